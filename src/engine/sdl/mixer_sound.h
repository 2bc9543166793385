#pragma once
// Sound cues through SDL2_mixer. A cue is the name of a registered SoundClip; it becomes a
// mixer chunk the first time it plays. Effects take any free channel; clips marked `music`
// loop on a reserved channel, one at a time.
#include <memory>
#include <string>
#include <string_view>

#include "engine/sound.h"

namespace engine::sdl {

class MixerSound : public SoundSink {
public:
    // Opens the audio device; null (and a reason) when there is none.
    static std::shared_ptr<MixerSound> Open(std::string* error);
    ~MixerSound() override;

    void Play(std::string_view cue) override;
    void Stop(std::string_view cue) override;
    void StopAll() override;
    void SetVolumes(float effects, float music) override;

    // The cue playing on a mixer channel, or empty (tests and diagnostics).
    std::string cueOnChannel(int channel) const;
    static constexpr int kMusicChannel = 0;

private:
    MixerSound();
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace engine::sdl
