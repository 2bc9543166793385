// The mixer's volumes reach its channels, and a machine without a sound card opens no device,
// says why once and prints none of ALSA's own error lines on stderr.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/context.h"
#include "engine/sdl/mixer_sound.h"
#include "engine/sound.h"
#include "support/child_process.h"

using namespace engine;
using fishgame::testing::ChildArg;
using fishgame::testing::ChildProcess;

TEST(SoundDevice, VolumesReachTheEffectsChannelsAndTheMusicChannel) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Context game;  // the volumes and the sink are its sound state
    Context::Scope current(game);
    std::string why;
    auto m = sdl::MixerSound::Open(&why);
    ASSERT_NE(m, nullptr) << why;
    m->SetVolumes(0.5f, 0.25f);
    EXPECT_EQ(Mix_Volume(sdl::MixerSound::kMusicChannel, -1), 32);
    EXPECT_EQ(Mix_Volume(5, -1), 64);
    m->SetVolumes(0, 1);
    EXPECT_EQ(Mix_Volume(sdl::MixerSound::kMusicChannel, -1), MIX_MAX_VOLUME);
    EXPECT_EQ(Mix_Volume(1, -1), 0);
    // A sink installed later gets the volumes set before it.
    Audio::SetVolumes(0.3f, 0.6f);
    auto rec = std::make_shared<RecordingSound>();
    Audio::SetSink(rec);
    EXPECT_FLOAT_EQ(rec->effectsVolume, 0.3f);
    EXPECT_FLOAT_EQ(rec->musicVolume, 0.6f);
    Audio::SetVolumes(1, 1);
    Audio::SetSink(std::make_shared<NullSound>());
}

TEST(SoundDevice, WithoutACardAlsaPrintsNothing) {
    if (access("/proc/asound/cards", F_OK) == 0) GTEST_SKIP() << "this machine has sound cards";
    // In a fresh process: ALSA and the mixer start there from nothing, as in a desktop run.
    ChildProcess child("SoundDeviceChild.OpensAlsa", {{"DRIVER", "alsa"}});
    ASSERT_TRUE(child.ok()) << child.error();
    int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << child.Describe(status);
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "ALSA opened a device here";
    std::string err = child.output(1 << 20);
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
}

// The child of the test above: opens the mixer on ALSA; exit status 3 when a device opened.
TEST(SoundDeviceChild, OpensAlsa) {
    const char* driver = ChildArg("DRIVER");
    if (!driver) GTEST_SKIP() << "the child process of WithoutACardAlsaPrintsNothing";
    setenv("SDL_AUDIODRIVER", driver, 1);
    std::string why;
    auto m = sdl::MixerSound::Open(&why);
    std::fflush(stdout);
    _exit(m ? 3 : 0);
}
