// Cues through SDL2_mixer on the dummy audio device: effects stack on free channels, music
// takes the reserved channel one track at a time, and stopping a cue stops every instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/assets.h"
#include "engine/context.h"
#include "engine/log.h"
#include "engine/sdl/mixer_sound.h"

using namespace engine;

namespace {

// Fills a clip with a sawtooth that runs from -10000 to 9600 over 50 samples. The sample count
// includes the channels, so 3 seconds in stereo is 66150 * 2 = 132300 samples.
void addTone(const std::string& name, float seconds, bool music, int channels = 1) {
    SoundClip c;
    c.name = name;
    c.channels = channels;
    c.sampleRate = 22050;
    c.music = music;
    c.samples.resize(size_t(seconds * float(c.sampleRate)) * size_t(channels));
    for (size_t i = 0; i < c.samples.size(); ++i) c.samples[i] = int16_t((i % 50) * 400 - 10000);
    Assets::AddSound(std::move(c));
}

// Index in the result is the channel number, and an idle channel gives an empty string.
// kMusicChannel must stay below 32, because the test indexes the snapshot with it unchecked.
std::vector<std::string> playing(const sdl::MixerSound& m) {
    std::vector<std::string> out;
    for (int ch = 0; ch < 32; ++ch) out.push_back(m.cueOnChannel(ch));
    return out;
}
int count(const std::vector<std::string>& v, const std::string& cue) { return int(std::count(v.begin(), v.end(), cue)); }

TEST(Mixer, ChannelsFollowTheCues) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Context game;  // the clips are its assets
    Context::Scope current(game);
    addTone("mx_beep", 2.0f, false);
    addTone("mx_song", 3.0f, true, 2);
    addTone("mx_song2", 3.0f, true);
    std::string why;
    auto mixer = sdl::MixerSound::Open(&why);
    if (!mixer) GTEST_SKIP() << "no dummy audio device: " << why;

    mixer->Play("mx_beep");
    mixer->Play("mx_beep");
    mixer->Play("mx_song");
    auto now = playing(*mixer);
    EXPECT_EQ(count(now, "mx_beep"), 2);
    EXPECT_EQ(now[sdl::MixerSound::kMusicChannel], "mx_song");

    mixer->Play("mx_song2");  // one track at a time
    now = playing(*mixer);
    EXPECT_EQ(count(now, "mx_song"), 0);
    EXPECT_EQ(now[sdl::MixerSound::kMusicChannel], "mx_song2");

    mixer->Stop("mx_beep");
    now = playing(*mixer);
    EXPECT_EQ(count(now, "mx_beep"), 0);
    EXPECT_EQ(now[sdl::MixerSound::kMusicChannel], "mx_song2");

    mixer->Stop("mx_song2");
    EXPECT_EQ(playing(*mixer)[sdl::MixerSound::kMusicChannel], "");

    LogCapture log;
    mixer->Play("mx_nothing");
    mixer->Play("mx_nothing");
    EXPECT_EQ(log.count("no sound named \"mx_nothing\""), 1);
}

}  // namespace
