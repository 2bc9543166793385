// The effect cues, 44100 Hz mono.
#include "content/sound.h"
#include "content/sound_synth.h"

namespace content::synth {
namespace {

constexpr int kRate = 44100;

// Exponential glides and decays as running products: no exp() per sample.
struct Decay {
    float v, k;
    Decay(float start, float seconds, int rate) : v(start), k(std::exp(-1.0f / (seconds * float(rate)))) {}
    float next() { return v *= k; }
};

// The cannon: a punchy pop, a falling tone over a short burst of filtered air.
Track shot() {
    Track tr(kRate, 0.2f);
    float ph = 0;
    Decay env(1, 0.045f, kRate), glide(800, 0.018f, kRate), nEnv(1, 0.028f, kRate), sweep(2600, 0.03f, kRate);
    Noise noise(11);
    BandPass bp;
    for (size_t i = 0; i < tr.size(); ++i) {
        float t = float(i) / kRate;
        advance(ph, (170.0f + glide.next()) / kRate);
        float sw = sweep.next();
        if ((i & 15) == 0) bp.set(900.0f + sw, kRate, 0.7f);
        float attack = std::min(1.0f, t * 500.0f);
        tr.s[i] = attack * (0.8f * env.next() * sine(ph) + 0.5f * nEnv.next() * bp(noise.next()));
    }
    return tr;
}

// A soft click for buttons.
Track button() {
    Track tr(kRate, 0.07f);
    float ph = 0;
    Decay env(1, 0.012f, kRate), glide(500, 0.01f, kRate);
    LowPass lp;
    lp.set(3000, kRate);
    Noise noise(5);
    for (size_t i = 0; i < tr.size(); ++i) {
        float t = float(i) / kRate;
        advance(ph, (900.0f + glide.next()) / kRate);
        float attack = std::min(1.0f, t * 666.7f);
        tr.s[i] = attack * env.next() * (0.8f * sine(ph) + 0.25f * lp(noise.next()));
    }
    return tr;
}

// The atom bomb: a deep boom with a rumble, and a shimmer that rises out of it.
Track atomBomb() {
    Track tr(kRate, 2.6f);
    float ph = 0;
    Noise noise(99);
    LowPass lp;
    Decay boomEnv(1, 0.7f, kRate), rumbleEnv(1, 0.5f, kRate), glide(55, 0.35f, kRate), cut(2200, 0.25f, kRate);
    const int partials = 4;
    float sp[partials] = {};
    float swell = 0, rise = 1;
    for (size_t i = 0; i < tr.size(); ++i) {
        float t = float(i) / kRate;
        advance(ph, (30.0f + glide.next()) / kRate);
        float c = cut.next();
        if ((i & 31) == 0) {
            lp.set(180.0f + c, kRate);
            swell = std::min(1.0f, std::max(0.0f, (t - 0.15f) / 0.9f)) * std::exp(-std::max(0.0f, t - 1.2f) / 0.45f);
            rise = std::pow(2.0f, std::min(t, 1.8f) * 1.1f);
        }
        float attack = std::min(1.0f, t * 250.0f);
        float boom = boomEnv.next() * sine01(ph) * 0.9f + rumbleEnv.next() * lp(noise.next()) * 0.9f;
        // the shimmer: partials gliding upwards, swelling then fading, with a tremolo
        float shimmer = 0;
        if (swell > 0.0005f) {
            for (int k = 0; k < partials; ++k) {
                advance(sp[k], (330.0f + 220.0f * float(k)) * rise * (1.0f + 0.003f * float(k)) / kRate);
                shimmer += sine01(sp[k]) / float(k + 1);
            }
            shimmer *= swell * (0.75f + 0.25f * sine(t * 11.0f)) * 0.35f;
        }
        tr.s[i] = attack * boom + shimmer;
    }
    return tr;
}

// An explosion: a low thump and a roar of noise that darkens as it dies, with crackles.
Track explosion() {
    Track tr(kRate, 1.2f);
    float ph = 0;
    Noise noise(7), crackle(8);
    LowPass lp, lp2;
    Decay env(1, 0.26f, kRate), thump(1, 0.12f, kRate), glide(60, 0.06f, kRate), c1(5000, 0.12f, kRate), c2(1500, 0.2f, kRate);
    for (size_t i = 0; i < tr.size(); ++i) {
        float t = float(i) / kRate;
        advance(ph, (38.0f + glide.next()) / kRate);
        float e = env.next(), th = thump.next(), a1 = c1.next(), a2 = c2.next();
        if ((i & 31) == 0) {
            lp.set(250.0f + a1, kRate);
            lp2.set(120.0f + a2, kRate);
        }
        float attack = std::min(1.0f, t * 333.3f);
        float n = noise.next();
        float roar = 0.6f * lp(n) + 0.6f * lp2(n);
        float c = crackle.next();
        float crack = (std::fabs(c) > 0.9993f && t > 0.1f) ? c * 1.8f * e : 0.0f;
        tr.s[i] = attack * (e * roar + th * sine(ph) * 0.9f) + crack;
    }
    return tr;
}

// The coin: a bright two-note chime.
Track coin() {
    Track tr(kRate, 0.5f);
    struct Note {
        float start, hz, decay, level;
    };
    for (Note n : {Note{0.0f, 987.77f, 0.12f, 0.8f}, Note{0.075f, 1318.5f, 0.22f, 1.0f}}) {
        float p1 = 0, p2 = 0, p3 = 0;
        Decay env(1, n.decay, kRate);
        render(tr, n.start, float(tr.size()) / float(kRate) - n.start, [&](float t, size_t) {
            advance(p1, n.hz / kRate);
            advance(p2, n.hz * 2.0f / kRate);
            advance(p3, n.hz * 3.01f / kRate);
            float e = env.next();
            float a = std::min(1.0f, t * 500.0f);
            return n.level * a * e * (sine(p1) + 0.3f * sine(p2) * e + 0.12f * sine(p3) * e);
        });
    }
    return tr;
}

}  // namespace

void registerEffects() {
    struct Cue {
        const char* name;
        Track (*make)();
        float peak;
    };
    // peaks: about -3 dBFS, the click softer
    const Cue cues[] = {{"shot", shot, 0.70f}, {"button", button, 0.45f}, {"nguyentu", atomBomb, 0.71f},
                        {"bom", explosion, 0.71f}, {"coin", coin, 0.62f}};
    for (const Cue& c : cues) {
        Track tr = c.make();
        // a short fade at the very end, so no cue stops on a click
        size_t fadeN = std::min<size_t>(tr.size(), 220);
        for (size_t i = 0; i < fadeN; ++i) tr.s[tr.size() - 1 - i] *= float(i) / float(fadeN);
        normalise(tr, c.peak);
        store(c.name, tr, false);
    }
}

}  // namespace content::synth
