/*
 * Forwards cue calls to one process-wide sink, silent until SetSink installs another; a recording
 * sink's events are read back here by scanning them.
 */
#include "engine/sound.h"

#include <algorithm>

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
// The static is built on the first call, so other files' static initializers can already play
// cues; the reference lets SetSink replace it.
std::shared_ptr<SoundSink>& current() {
    static std::shared_ptr<SoundSink> s = std::make_shared<NullSound>();
    return s;
}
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
void Audio::SetSink(std::shared_ptr<SoundSink> s) { current() = std::move(s); }
SoundSink* Audio::sink() { return current().get(); }
RecordingSound* Audio::recorder() { return dynamic_cast<RecordingSound*>(current().get()); }

}  // namespace engine
