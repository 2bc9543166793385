// The mixer's volumes reach its channels, and a machine without a sound card opens no device,
// says why once and prints none of ALSA's own error lines on stderr.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/context.h"
#include "engine/sdl/mixer_sound.h"
#include "engine/sound.h"

using namespace engine;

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
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // ALSA the way a desktop run would reach it.
        dup2(fds[1], 2);
        close(fds[0]);
        setenv("SDL_AUDIODRIVER", "alsa", 1);
        std::string why;
        auto m = sdl::MixerSound::Open(&why);
        _exit(m ? 3 : 0);
    }
    close(fds[1]);
    std::string err;
    char buf[512];
    for (ssize_t k; (k = read(fds[0], buf, sizeof buf)) > 0;) err.append(buf, size_t(k));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "ALSA opened a device here";
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
}
