#pragma once
// The little synthesiser behind the game's sounds: table oscillators, envelopes, noise, simple
// filters and plucked strings, all writing into float buffers. Loops are rendered so that sound
// running past the end wraps round to the start, which makes them join without a seam.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/assets.h"

namespace content::synth {

constexpr float kTau = 6.28318531f;

// Sine from a table with linear interpolation; phase in cycles.
struct SineTable {
    static constexpr int kN = 4096;
    float v[kN + 1];
    SineTable() {
        for (int i = 0; i <= kN; ++i) v[i] = std::sin(float(i) * kTau / kN);
    }
};
inline const SineTable kSine;
inline float sine(float phase) {
    float fl = float(int(phase));
    if (fl > phase) fl -= 1;
    float f = (phase - fl) * float(SineTable::kN);
    int i = std::min(int(f), SineTable::kN - 1);
    float t = f - float(i);
    return kSine.v[i] + (kSine.v[i + 1] - kSine.v[i]) * t;
}
// The same for a phase already in [0, 1).
inline float sine01(float phase) {
    float f = phase * float(SineTable::kN);
    int i = int(f);
    return kSine.v[i] + (kSine.v[i + 1] - kSine.v[i]) * (f - float(i));
}
// Phase accumulators kept in [0, 1) so float precision holds over long sounds.
inline void advance(float& phase, float inc) {
    phase += inc;
    if (phase >= 1) phase -= 1;
}

inline float midiHz(float note) { return 440.0f * std::pow(2.0f, (note - 69.0f) / 12.0f); }

struct Noise {
    uint32_t s;
    explicit Noise(uint32_t seed) : s(seed ? seed : 1) {}
    float next() {  // -1..1
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return float(int32_t(s)) * (1.0f / 2147483648.0f);
    }
};

// A sound being built: float samples, optionally treated as a loop.
struct Track {
    int rate;
    std::vector<float> s;
    bool loop = false;
    Track(int sampleRate, float seconds, bool looping = false)
        : rate(sampleRate), s(size_t(std::lround(seconds * float(sampleRate))), 0.0f), loop(looping) {}
    size_t size() const { return s.size(); }
    // Adds v at sample i; past the end of a loop it wraps to the start.
    void add(size_t i, float v) {
        if (i < s.size())
            s[i] += v;
        else if (loop)
            s[i % s.size()] += v;
    }
    // The same for a run of samples from i, without a check per sample where none is needed.
    template <class F>
    void addRun(size_t i0, size_t n, F&& value) {
        size_t k = 0;
        size_t direct = i0 < s.size() ? std::min(n, s.size() - i0) : 0;
        for (; k < direct; ++k) s[i0 + k] += value(k);
        for (; k < n; ++k) add(i0 + k, value(k));
    }
};

// A voice renders one note: value(t) for t seconds after its start, for `length` seconds.
template <class F>
void render(Track& tr, float start, float length, F&& value) {
    size_t i0 = size_t(std::lround(start * float(tr.rate)));
    size_t n = size_t(length * float(tr.rate));
    float dt = 1.0f / float(tr.rate);
    tr.addRun(i0, n, [&](size_t k) { return value(float(k) * dt, k); });
}

// Attack then exponential decay.
inline float pluckEnv(float t, float attack, float decay) {
    return t < attack ? t / attack : std::exp(-(t - attack) / decay);
}
// Attack, hold at 1 until `release`, then an exponential release.
inline float padEnv(float t, float attack, float release, float tail) {
    if (t < attack) return t / attack;
    if (t < release) return 1.0f;
    return std::exp(-(t - release) / tail);
}

// One-pole low-pass, coefficient from a cut-off frequency.
struct LowPass {
    float y = 0, a = 0;
    void set(float hz, int rate) { a = 1.0f - std::exp(-kTau * hz / float(rate)); }
    float operator()(float x) { return y += a * (x - y); }
};

// State-variable filter (band-pass output); Chamberlin form.
struct BandPass {
    float low = 0, band = 0, f = 0, q = 0.5f;
    void set(float hz, int rate, float damping) {
        f = 2.0f * std::sin(3.14159265f * std::min(hz, float(rate) / 6.0f) / float(rate));
        q = damping;
    }
    float operator()(float x) {
        low += f * band;
        float high = x - low - q * band;
        band += f * high;
        return band;
    }
};

// Scales a track so that its largest sample has magnitude `peak` (0..1).
void normalise(Track& tr, float peak);
// Registers a finished track as a 16-bit clip.
engine::SoundId store(const std::string& name, const Track& tr, bool music);
// While set on a thread, store() appends there instead of adding to engine::Assets (and returns 0).
void SetSoundOutput(std::vector<engine::SoundClip>* out);
void registerEffects();
void registerMusic();

}  // namespace content::synth
