#pragma once
// Named sound cues. The SDL front end mixes them; tests use the recording sink.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class SoundSink {
public:
    virtual ~SoundSink() = default;
    virtual void Play(std::string_view cue) = 0;
    virtual void Stop(std::string_view cue) = 0;  // every instance of the cue
    virtual void StopAll() {}
    // Loudness of effects and of music, 0 (silent) to 1 (as recorded); applies to what plays now.
    virtual void SetVolumes(float effects, float music) {
        (void)effects;
        (void)music;
    }
};

struct SoundEvent {
    enum Kind { Played, Stopped } kind;
    std::string cue;
};

// Plays nothing (the default: nothing is heard and nothing piles up without a front end).
class NullSound : public SoundSink {
public:
    void Play(std::string_view) override {}
    void Stop(std::string_view) override {}
};

class RecordingSound : public SoundSink {
public:
    void SetVolumes(float e, float m) override { effectsVolume = e, musicVolume = m; }
    float effectsVolume = 1, musicVolume = 1;
    void Play(std::string_view cue) override { events.push_back({SoundEvent::Played, std::string(cue)}); }
    void Stop(std::string_view cue) override { events.push_back({SoundEvent::Stopped, std::string(cue)}); }
    std::vector<std::string> played() const;
    int count(std::string_view cue) const;
    std::vector<SoundEvent> events;
};

namespace Audio {
void Play(std::string_view cue);
void Stop(std::string_view cue);
void StopAll();
// Kept here and handed to every sink installed later.
void SetVolumes(float effects, float music);
float effectsVolume();
float musicVolume();
// The sink in use; the default is silent. Tests install a RecordingSound.
void SetSink(std::shared_ptr<SoundSink> sink);
SoundSink* sink();
RecordingSound* recorder();  // the sink if it records, else null
}  // namespace Audio

}  // namespace engine
