// The four background loops, 22050 Hz mono. Every note that rings past the end of a loop wraps
// round to its start, and every sound that runs through the whole loop completes whole cycles
// in it, so the loops join without a click.
#include "content/sound.h"
#include "content/sound_synth.h"

namespace content::synth {
namespace {

constexpr int kRate = 22050;

// A table oscillator with a float phase, cheaper than sine(double) per sample.
struct Osc {
    float ph = 0, inc = 0;
    explicit Osc(float hz) : inc(hz / float(kRate)) {}
    float next() {
        ph += inc;
        if (ph >= 1) ph -= 1;
        float f = ph * float(SineTable::kN);
        int i = int(f);
        return kSine.v[i] + (kSine.v[i + 1] - kSine.v[i]) * (f - float(i));
    }
};

// A rendered note, mixed into tracks as often as the score repeats it: most notes of a loop are
// the same few pitches and drum hits, and mixing costs far less than synthesising.
struct Voice {
    std::vector<float> s;
};
void mix(Track& tr, float start, const Voice& v, float level) {
    size_t i0 = size_t(std::lround(start * float(tr.rate)));
    tr.addRun(i0, v.s.size(), [&](size_t k) { return v.s[k] * level; });
}
template <class F>
Voice voice(float seconds, F&& value) {
    Voice v;
    v.s.resize(size_t(seconds * float(kRate)));
    float dt = 1.0f / float(kRate);
    for (size_t k = 0; k < v.s.size(); ++k) v.s[k] = value(float(k) * dt);
    return v;
}
struct VoiceCache {
    std::vector<std::pair<int64_t, Voice>> items;
    template <class F>
    const Voice& get(int64_t key, F&& make) {
        for (auto& [k, v] : items)
            if (k == key) return v;
        items.push_back({key, make()});
        return items.back().second;
    }
};
int64_t key(int kind, float note, int variant = 0) { return int64_t(kind) << 40 | int64_t(std::lround(note * 16)) << 8 | int64_t(variant); }

// A frequency nudged so that it completes whole cycles over `seconds`.
float looped(float hz, float seconds) { return std::max(1.0f, std::round(hz * seconds)) / seconds; }

// Feedback echo that wraps round the loop; a few turns settle it into a seamless state.
void echo(Track& tr, float delaySeconds, float feedback, float wet) {
    size_t n = tr.size(), d = size_t(delaySeconds * float(tr.rate));
    std::vector<float> dry = tr.s, wetBuf(n, 0.0f);
    // the second turn starts with the first turn's echoes: by then they have died to nothing
    for (int turn = 0; turn < 2; ++turn)
        for (size_t i = 0, j = n - d; i < n; ++i, ++j) {
            if (j == n) j = 0;
            wetBuf[i] = dry[j] * wet + wetBuf[j] * feedback;
        }
    for (size_t i = 0; i < n; ++i) tr.s[i] = dry[i] + wetBuf[i];
}

thread_local VoiceCache cache;  // for one track at a time; cleared after each

// Mallet: a sine with its bright fourth partial dying quickly.
void marimba(Track& tr, float start, float note, float level) {
    const Voice& v = cache.get(key(1, note), [&] {
        float hz = midiHz(note);
        Osc a(hz), b(hz * 3.93f);
        float e1 = 1, k1 = std::exp(-1.0f / (0.24f * kRate)), e2 = 1, k2 = std::exp(-1.0f / (0.05f * kRate));
        return voice(0.7f, [&](float t) {
            e1 *= k1, e2 *= k2;
            float at = std::min(1.0f, t * 500.0f) * std::min(1.0f, (0.7f - t) * 10.0f);
            return at * (e1 * a.next() + 0.35f * e2 * b.next());
        });
    });
    mix(tr, start, v, level);
}

void softBass(Track& tr, float start, float note, float level, float length = 0.9f) {
    const Voice& v = cache.get(key(2, note, int(length * 10)), [&] {
        float hz = midiHz(note);
        Osc a(hz), b(hz * 2);
        float e = 1, k = std::exp(-1.0f / (0.35f * kRate));
        return voice(length, [&](float t) {
            e *= k;
            float at = std::min(1.0f, t * 166.7f) * std::min(1.0f, (length - t) * 20.0f);
            return at * e * (a.next() + 0.3f * b.next());
        });
    });
    mix(tr, start, v, level);
}

// Percussion made of band-passed noise with a quick attack and an exponential decay; each kind
// keeps a few seeded variants so that repeated hits do not sound stamped.
struct NoiseHit {
    int cacheKind;
    uint32_t variants, seedBase;
    float centreHz, q;
    float decaySeconds, seconds, attackPerSecond, gain;
};
const NoiseHit kShaker{3, 4, 1, 6500, 0.6f, 0.018f, 0.08f, 333.3f, 1.0f};
const NoiseHit kClap{6, 2, 3, 1700, 0.8f, 0.06f, 0.25f, 500.0f, 2.0f};

void hit(Track& tr, const NoiseHit& d, float start, float level, uint32_t seed) {
    uint32_t variant = seed % d.variants;
    const Voice& v = cache.get(key(d.cacheKind, 0, int(variant)), [&] {
        Noise n(variant + d.seedBase);
        BandPass bp;
        bp.set(d.centreHz, kRate, d.q);
        float e = 1, k = std::exp(-1.0f / (d.decaySeconds * kRate));
        return voice(d.seconds, [&](float t) {
            e *= k;
            return std::min(1.0f, t * d.attackPerSecond) * e * bp(n.next()) * d.gain;
        });
    });
    mix(tr, start, v, level);
}

// A sunny marimba arpeggio over C - Am - F - G.
Track marimbaArpeggio() {
    const float beat = 0.5f;  // 120 a minute
    Track tr(kRate, 16 * beat, true);
    const int chords[4][3] = {{60, 64, 67}, {60, 64, 69}, {60, 65, 69}, {59, 62, 67}};
    const int roots[4] = {48, 45, 41, 43};
    const int pattern[8] = {0, 1, 2, 3, 2, 1, 2, 1};
    for (int bar = 0; bar < 4; ++bar) {
        for (int e = 0; e < 8; ++e) {
            int idx = pattern[e];
            float note = float(idx == 3 ? chords[bar][0] + 12 : chords[bar][idx]);
            float level = e % 2 == 0 ? 0.5f : 0.36f;
            marimba(tr, float(bar * 8 + e) * beat / 2, note, level);
            hit(tr, kShaker, float(bar * 8 + e) * beat / 2 + beat / 4, 0.06f, uint32_t(bar * 8 + e + 1));
        }
        softBass(tr, float(bar * 4) * beat, float(roots[bar]), 0.45f);
        softBass(tr, float(bar * 4 + 2) * beat, float(roots[bar] + 7), 0.32f);
        // a little answering figure up high in the last bar
        if (bar == 3)
            for (int k = 0; k < 3; ++k) marimba(tr, float(bar * 4 + 2) * beat + float(k) * beat / 2, float(79 - k * 3), 0.22f);
    }
    return tr;
}

// A slow, warm pad with bubbles rising through it.
Track padWithBubbles() {
    const float chordLen = 3.0f;
    Track tr(kRate, 4 * chordLen, true);
    // the pad holds no high notes, so it is rendered at half the rate and blended up
    Track pad(kRate / 2, 4 * chordLen, true);
    const int chords[4][4] = {{57, 60, 64, 67}, {53, 57, 60, 64}, {55, 60, 64, 71}, {55, 59, 62, 64}};
    const float halfRate = float(kRate / 2);
    for (int c = 0; c < 4; ++c) {
        float start = float(c) * chordLen;
        for (int k = 0; k < 4; ++k) {
            float hz = midiHz(float(chords[c][k]));
            // two slightly detuned voices on the outer notes, one on the inner ones
            bool pair = k == 0 || k == 3;
            float pa = 0, pb = 0.3f, ia = hz * (pair ? 0.9975f : 1.0f) / halfRate, ib = hz * 1.0025f / halfRate;
            float rel = 1, kRel = std::exp(-1.0f / (0.5f * halfRate));
            render(pad, start, chordLen + 1.6f, [&](float t, size_t) {
                float env = t < chordLen ? std::min(1.0f, t * (1.0f / 0.9f)) : (rel *= kRel);
                advance(pa, ia);
                if (!pair) return 0.17f * env * sine01(pa);
                advance(pb, ib);
                return 0.1f * env * (sine01(pa) + sine01(pb));
            });
        }
        softBass(tr, start, float(chords[c][0] - 12), 0.25f, chordLen + 1.0f);
    }
    size_t n = tr.size(), m = pad.size();
    for (size_t i = 0; i < n; ++i) {
        size_t j = std::min(i / 2, m - 1);
        size_t j1 = j + 1 == m ? 0 : j + 1;  // the loop joins back to its start
        tr.s[i] += (i & 1) ? 0.5f * (pad.s[j] + pad.s[j1]) : pad.s[j];
    }
    // bubbles: quick rising chirps
    Noise rnd(42);
    for (int i = 0; i < 22; ++i) {
        float at = (rnd.next() * 0.5f + 0.5f) * tr.size() / float(kRate);
        float f0 = 520 + 380 * (rnd.next() * 0.5f + 0.5f), dur = 0.05f + 0.03f * (rnd.next() * 0.5f + 0.5f);
        float ph = 0;
        render(tr, at, dur, [&](float t, size_t) {
            float u = t / dur;
            advance(ph, f0 * (1 + 2.5f * u) / kRate);
            return 0.14f * sine(0.5f * u) * sine(ph);
        });
    }
    echo(tr, 0.37f, 0.3f, 0.25f);
    return tr;
}

// Plucked string (Karplus-Strong): a burst of noise ringing in a tuned, damped delay line.
void pluck(Track& tr, float start, float note, float level, float length, uint32_t seed) {
    const Voice& v = cache.get(key(4, note, int(seed % 2)), [&] {
        float hz = midiHz(note);
        size_t n = std::max<size_t>(2, size_t(float(kRate) / hz));
        std::vector<float> line(n);
        Noise rnd(seed % 2 + 7);
        LowPass lp;
        lp.set(1200, kRate);
        for (auto& x : line) x = lp(rnd.next());
        size_t pos = 0;
        return voice(length, [&](float t) {
            size_t next = pos + 1 == n ? 0 : pos + 1;
            float cur = line[pos], nxt = line[next];
            line[pos] = 0.5f * (cur + nxt) * 0.996f;
            pos = next;
            return cur * std::min(1.0f, (length - t) * 20.0f);
        });
    });
    mix(tr, start, v, level);
}

void kick(Track& tr, float start, float level) {
    const Voice& v = cache.get(key(5, 0), [&] {
        float ph = 0, sweep = 70.0f, ks = std::exp(-1.0f / (0.035f * kRate));
        float e = 1, k = std::exp(-1.0f / (0.14f * kRate));
        return voice(0.35f, [&](float t) {
            advance(ph, (45.0f + sweep) / kRate);
            sweep *= ks;
            e *= k;
            return std::min(1.0f, t * 500.0f) * e * sine(ph);
        });
    });
    mix(tr, start, v, level);
}

// Electric-piano stab: a two-operator FM tone (phase modulation).
void stab(Track& tr, float start, float note, float level) {
    const Voice& v = cache.get(key(7, note), [&] {
        float hz = midiHz(note);
        Osc car(hz), mod(hz);
        float e = 1, k = std::exp(-1.0f / (0.22f * kRate));
        return voice(0.6f, [&](float t) {
            e *= k;
            advance(car.ph, car.inc);
            float m = mod.next() * 0.3f * e;
            return std::min(1.0f, t * 250.0f) * e * std::min(1.0f, (0.6f - t) * 20.0f) * sine(car.ph + m);
        });
    });
    mix(tr, start, v, level);
}

// A plucked-bass groove with a light kit and keyboard stabs.
Track bassGroove() {
    const float beat = 0.6f, six = beat / 4;  // 100 a minute, sixteenths
    Track tr(kRate, 16 * beat, true);
    const int steps[6] = {0, 3, 6, 8, 11, 14};
    const int bass[4][6] = {{45, 45, 48, 50, 52, 55}, {45, 45, 48, 50, 48, 43}, {41, 41, 45, 48, 50, 48}, {43, 43, 47, 50, 52, 50}};
    const int chord[4][3] = {{69, 72, 76}, {69, 72, 76}, {65, 69, 72}, {67, 71, 74}};
    for (int bar = 0; bar < 4; ++bar) {
        float b0 = float(bar) * 4 * beat;
        for (int i = 0; i < 6; ++i) pluck(tr, b0 + float(steps[i]) * six, float(bass[bar][i]), 0.9f, 0.55f, uint32_t(bar * 10 + i + 1));
        kick(tr, b0, 0.8f);
        kick(tr, b0 + 2 * beat, 0.8f);
        kick(tr, b0 + 3.5f * beat, 0.5f);
        hit(tr, kClap, b0 + beat, 0.35f, uint32_t(bar * 2 + 100));
        hit(tr, kClap, b0 + 3 * beat, 0.35f, uint32_t(bar * 2 + 101));
        for (int e = 0; e < 8; ++e) hit(tr, kShaker, b0 + float(e) * beat / 2, e % 2 ? 0.09f : 0.05f, uint32_t(bar * 8 + e + 300));
        for (float at : {1.5f, 3.5f})
            for (int n = 0; n < 3; ++n) stab(tr, b0 + at * beat, float(chord[bar][n]), 0.12f);
    }
    return tr;
}

// An FM bell: a carrier and an inharmonic modulator whose depth fades, so the strike is bright
// and the ring soft.
void bell(Track& tr, float start, float note, float level, float length) {
    const Voice& v = cache.get(key(8, note, int(length * 10)), [&] {
        float hz = midiHz(note);
        Osc car(hz), mod(hz * 3.5f);
        float e = 1, k = std::exp(-1.0f / (1.1f * kRate)), ie = 1, ki = std::exp(-1.0f / (0.35f * kRate));
        return voice(length, [&](float t) {
            e *= k, ie *= ki;
            advance(car.ph, car.inc);
            float m = mod.next() * (0.03f + 0.18f * ie);
            float fadeOut = std::min(1.0f, (length - t) * 4.0f);
            return std::min(1.0f, t * 333.3f) * e * fadeOut * sine(car.ph + m);
        });
    });
    mix(tr, start, v, level);
}

// A dreamy bell melody over a soft drone, with an echo.
Track bellMelody() {
    const float beat = 0.75f;  // 80 a minute
    const float len = 16 * beat;
    Track tr(kRate, len, true);
    struct N {
        float at, note, dur;
    };
    const N melody[] = {{0, 69, 1},    {1, 71, 1},    {2, 74, 1},   {3, 76, 2},  {5, 74, 1},  {6, 71, 1},
                        {7, 69, 1},    {8, 66, 1},    {9, 69, 0.5f}, {9.5f, 71, 0.5f}, {10, 69, 1}, {11, 66, 1},
                        {12, 64, 1.5f}, {13.5f, 66, 0.5f}, {14, 62, 2}};
    for (const N& n : melody) bell(tr, n.at * beat, n.note, 0.35f, 2.2f);
    // the drone completes whole cycles in the loop, and swells twice round it
    float d1 = looped(midiHz(50), len), d2 = looped(midiHz(57), len), lfo = 2.0f / len;
    Osc o1(d1), o2(d2);
    Osc sw(lfo);
    for (size_t i = 0; i < tr.size(); ++i) {
        float swell = 0.75f + 0.25f * sw.next();
        tr.s[i] += swell * (0.11f * o1.next() + 0.07f * o2.next());
    }
    echo(tr, beat * 0.75f, 0.35f, 0.35f);
    return tr;
}

}  // namespace

void registerMusic() {
    struct Loop {
        const char* name;
        Track (*make)();
    };
    const Loop loops[] = {{"bg1", marimbaArpeggio}, {"bg2", padWithBubbles}, {"bg3", bassGroove}, {"bg4", bellMelody}};
    for (const Loop& l : loops) {
        Track tr = l.make();
        cache.items.clear();
        normalise(tr, 0.35f);  // about -9 dBFS, under the effects
        store(l.name, tr, true);
    }
}

}  // namespace content::synth
