#include "engine/sound.h"

#include <algorithm>

#include "engine/context.h"

namespace engine {

std::vector<std::string> RecordingSound::played() const {
    std::vector<std::string> out;
    for (auto& e : events)
        if (e.kind == SoundEvent::Played) out.push_back(e.cue);
    return out;
}
int RecordingSound::count(std::string_view cue) const {
    // Stops are skipped: Played, Stopped, Played of one cue counts 2.
    return int(std::count_if(events.begin(), events.end(),
                             [&](const SoundEvent& e) { return e.kind == SoundEvent::Played && e.cue == cue; }));
}

namespace {
struct Volumes {
    float effects = 1, music = 1;
};
struct SoundState {
    std::shared_ptr<SoundSink> sink = std::make_shared<NullSound>();
    Volumes volumes;
};
SoundState& state() { return Context::current().module<SoundState>(detail::Module::Sound); }
std::shared_ptr<SoundSink>& current() { return state().sink; }
Volumes& volumes() { return state().volumes; }
}  // namespace

void Audio::Play(std::string_view cue) {
    if (auto& s = current()) s->Play(cue);
}
void Audio::Stop(std::string_view cue) {
    if (auto& s = current()) s->Stop(cue);
}
void Audio::StopAll() {
    if (auto& s = current()) s->StopAll();
}
void Audio::SetSink(std::shared_ptr<SoundSink> s) {
    current() = std::move(s);
    if (auto& c = current()) c->SetVolumes(volumes().effects, volumes().music);
}
void Audio::SetVolumes(float effects, float music) {
    volumes() = {std::clamp(effects, 0.0f, 1.0f), std::clamp(music, 0.0f, 1.0f)};
    if (auto& c = current()) c->SetVolumes(volumes().effects, volumes().music);
}
float Audio::effectsVolume() { return volumes().effects; }
float Audio::musicVolume() { return volumes().music; }
SoundSink* Audio::sink() { return current().get(); }
RecordingSound* Audio::recorder() { return dynamic_cast<RecordingSound*>(current().get()); }

}  // namespace engine
