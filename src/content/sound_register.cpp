/*
 * Turns finished float tracks into mono 16-bit clips and hands each one either to the calling
 * thread's output vector or to the asset table. RegisterSounds fills that table once, effects
 * before music.
 */
#include "content/sound.h"
#include "content/sound_synth.h"

namespace content {
namespace synth {

namespace {
thread_local std::vector<engine::SoundClip>* tlsOut = nullptr;
}  // namespace

void SetSoundOutput(std::vector<engine::SoundClip>* out) { tlsOut = out; }

void normalise(Track& tr, float peak) {
    float m = 0;
    for (float v : tr.s) m = std::max(m, std::fabs(v));
    // A silent or empty track has no peak to scale by, and dividing by zero would spoil it.
    if (m <= 0) return;
    float k = peak / m;
    for (float& v : tr.s) v *= k;
}

engine::SoundId store(const std::string& name, const Track& tr, bool music) {
    engine::SoundClip clip;
    clip.name = name;
    clip.sampleRate = tr.rate;
    clip.channels = 1;
    clip.music = music;
    clip.samples.resize(tr.s.size());
    // Clamping comes before scaling, so a sample of 1.2 becomes 32767 instead of overflowing
    // int16_t.
    for (size_t i = 0; i < tr.s.size(); ++i) clip.samples[i] = int16_t(std::lround(std::clamp(tr.s[i], -1.0f, 1.0f) * 32767.0f));
    if (tlsOut) {
        tlsOut->push_back(std::move(clip));
        return 0;
    }
    return engine::Assets::AddSound(std::move(clip));
}

}  // namespace synth

void RegisterSounds() {
    // music goes last, so its last track says that a previous call finished
    if (engine::Assets::FindSound("bg4") != 0) return;
    synth::registerEffects();
    synth::registerMusic();
}

}  // namespace content
