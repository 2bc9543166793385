#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "content/sound.h"
#include "engine/assets.h"
#include "engine/context.h"

using namespace engine;

namespace {

const SoundClip* sound(const std::string& name) { return Assets::GetSound(Assets::FindSound(name)); }

// Widens each sample to int first, so -32768 gives 32768 and not an overflow. An empty clip has
// peak 0.
int peak(const SoundClip& c) {
    int m = 0;
    for (int16_t s : c.samples) m = std::max(m, std::abs(int(s)));
    return m;
}

// Loudness of n samples starting at `from`. The caller must keep n above 0 and the range inside
// the clip, as neither is checked.
double rms(const SoundClip& c, size_t from, size_t n) {
    double sum = 0;
    for (size_t i = from; i < from + n; ++i) sum += double(c.samples[i]) * c.samples[i];
    return std::sqrt(sum / double(n));
}

struct Cue {
    std::string name;
    double minSeconds, maxSeconds;
};
const Cue kEffects[] = {{"shot", 0.05, 0.4}, {"button", 0.02, 0.2}, {"nguyentu", 1.0, 4.0}, {"bom", 0.4, 2.0}, {"coin", 0.15, 0.8}};
const char* const kMusic[] = {"bg1", "bg2", "bg3", "bg4"};

class Sound : public ::testing::Test {
protected:
    void SetUp() override { content::RegisterSounds(); }
    // The assets live in a context: each test registers into its own.
    engine::Context context_;
    engine::Context::Scope scope_{context_};
};

TEST_F(Sound, EffectsAreShortMonoAndPeakNearMinusThreeDecibels) {
    for (const Cue& c : kEffects) {
        const SoundClip* s = sound(c.name);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_FALSE(s->music) << c.name;
        EXPECT_EQ(s->channels, 1) << c.name;
        EXPECT_EQ(s->sampleRate, 44100) << c.name;
        EXPECT_GE(s->seconds(), c.minSeconds) << c.name;
        EXPECT_LE(s->seconds(), c.maxSeconds) << c.name;
        int p = peak(*s);
        // The two limits allow peaks from 13107 to 24575 on the 16-bit scale.
        EXPECT_LT(p, 32767 * 0.75) << c.name << " clips or comes close";   // under about -2.5 dBFS
        EXPECT_GT(p, 32767 * 0.4) << c.name << " is too quiet";            // over about -8 dBFS
        // no click when a cue stops
        EXPECT_LT(std::abs(int(s->samples.back())), 300) << c.name;
    }
}

TEST_F(Sound, MusicLoopsSeamlesslyUnderTheEffects) {
    // Starts at full scale, so the first effect's peak replaces it and the minimum settles on the
    // quietest cue.
    int quietestEffect = 32767;
    for (const Cue& c : kEffects) quietestEffect = std::min(quietestEffect, peak(*sound(c.name)));
    for (const char* name : kMusic) {
        const SoundClip* s = sound(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_TRUE(s->music) << name;
        EXPECT_EQ(s->channels, 1) << name;
        EXPECT_EQ(s->sampleRate, 22050) << name;
        EXPECT_GE(s->seconds(), 8.0f) << name;
        EXPECT_LE(s->seconds(), 16.0f) << name;
        EXPECT_LT(peak(*s), quietestEffect) << name << " is as loud as an effect";
        EXPECT_GT(peak(*s), 32767 / 8) << name << " is nearly silent";
        // the jump from the last sample back to the first is like any step inside the loop
        const auto& v = s->samples;
        std::vector<int> steps;
        for (size_t i = 1; i < v.size(); ++i) steps.push_back(std::abs(v[i] - v[i - 1]));
        // Puts the 99th percentile of the step sizes in place without a full sort. With 1000 steps
        // that is index 990, so the few sharpest attacks do not loosen the limit for the join.
        std::nth_element(steps.begin(), steps.begin() + long(steps.size() * 99 / 100), steps.end());
        int typical = steps[steps.size() * 99 / 100];
        EXPECT_LE(std::abs(int(v.back()) - int(v.front())), typical) << name;
        // notes ringing at the end carry on into the start: just after the join the loop is
        // never silent, as it would be if the tails were cut off there
        size_t n = size_t(s->sampleRate / 100);
        // n is a hundredth of a second, 220 samples at 22050 Hz.
        EXPECT_GT(rms(*s, 0, n), 100) << name;
    }
}

TEST_F(Sound, TheFourTracksAreDifferentMusic) {
    // Normalised correlation over the shorter clip's length: 1 for the same waveform, -1 for its
    // inverse, near 0 for unrelated ones. Volume cancels out, so a louder copy of a track would
    // still score 1. The caller takes the absolute value, which catches inverted copies too.
    auto correlation = [](const SoundClip& a, const SoundClip& b) {
        size_t n = std::min(a.samples.size(), b.samples.size());
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < n; ++i) ab += double(a.samples[i]) * b.samples[i], aa += double(a.samples[i]) * a.samples[i], bb += double(b.samples[i]) * b.samples[i];
        return ab / std::sqrt(aa * bb);
    };
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) EXPECT_LT(std::fabs(correlation(*sound(kMusic[i]), *sound(kMusic[j]))), 0.5) << kMusic[i] << " " << kMusic[j];
}

TEST_F(Sound, RegisteringAgainChangesNothing) {
    SoundId shot = Assets::FindSound("shot");
    // Copied, since the store is cleared before the comparison; equal samples afterwards show that
    // the synthesis is repeatable.
    std::vector<int16_t> samples = sound("bg3")->samples;
    content::RegisterSounds();
    EXPECT_EQ(Assets::FindSound("shot"), shot);
    Assets::Clear();
    content::RegisterSounds();
    EXPECT_EQ(sound("bg3")->samples, samples);
}

}  // namespace
