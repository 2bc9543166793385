// The sound controller: one cue per operation, the two switches, and the background track.
#include <gtest/gtest.h>

#include <functional>

#include "economy/audio_control.h"
#include "engine/testing.h"
#include "engine/world.h"

using namespace engine;
using engine::testing::Harness;

namespace {

// Read before any test runs (a constant initialiser): the track number a fresh start has.
const int kIndexMusicAtStart = AudioControl::_indexMusic;

// The switches and the track number are process-wide: every test leaves them as it found them.
struct Switches {
    // The default member initialisers take the snapshot when the guard is constructed, so it must
    // be declared before the test's first write to a switch.
    bool sound = AudioControl::_isSound, music = AudioControl::_isMusic;
    int index = AudioControl::_indexMusic;
    ~Switches() {
        AudioControl::_isSound = sound;
        AudioControl::_isMusic = music;
        AudioControl::_indexMusic = index;
    }
};

// The pointer is handed back after Build has returned, so the controller's start-up hooks have
// already run when a test calls it.
AudioControl* Make() {
    AudioControl* a = nullptr;
    World::current().Build([&] { a = CreateGameObject("AudioControl")->AddComponent<AudioControl>(); });
    return a;
}

}  // namespace

TEST(Sound, EachEffectPlaysItsCueOnlyWhileSoundIsOn) {
    struct Case {
        void (AudioControl::*op)();
        const char* cue;
    } cases[] = {{&AudioControl::shoot, "shot"},       {&AudioControl::clickButton, "button"},
                 {&AudioControl::nguyentu, "nguyentu"}, {&AudioControl::boom, "bom"},
                 {&AudioControl::coin, "coin"}};
    Switches keep;
    for (const Case& c : cases) {
        // A new harness for each case starts with an empty cue list, so the exact comparison below
        // sees this effect's cue alone.
        Harness h;
        AudioControl* a = Make();
        AudioControl::_isSound = true;
        (a->*c.op)();
        EXPECT_EQ(h.cues(), std::vector<std::string>{c.cue});
        AudioControl::_isSound = false;
        (a->*c.op)();
        // The count is still 1 from the call with sound on: the second call added nothing.
        EXPECT_EQ(h.cues().size(), 1u) << c.cue;
    }
}

TEST(Sound, TheFirstOffStopsTrackOneAndOffWorksWithTheSwitchesOff) {
    Switches keep;
    Harness h;
    AudioControl* a = Make();
    EXPECT_EQ(kIndexMusicAtStart, 1);
    // Tests that call openbg draw new numbers, so the start value is put back here. Offbg builds
    // the cue from this number: 1 gives "bg1".
    AudioControl::_indexMusic = kIndexMusicAtStart;  // no track drawn yet
    AudioControl::_isSound = false;
    AudioControl::_isMusic = false;
    a->Offbg();
    ASSERT_EQ(h.sound().events.size(), 1u);
    EXPECT_EQ(h.sound().events[0].kind, SoundEvent::Stopped);
    EXPECT_EQ(h.sound().events[0].cue, "bg1");
}

TEST(Sound, WithMusicOffOpenbgDoesNothingAndKeepsTheTrackNumber) {
    Switches keep;
    Harness h;
    AudioControl* a = Make();
    AudioControl::_isMusic = false;
    AudioControl::_indexMusic = 3;
    a->openbg();
    EXPECT_TRUE(h.sound().events.empty());
    EXPECT_EQ(AudioControl::_indexMusic, 3);
}

TEST(Sound, EnteringTheHomeMenuTwiceStopsTheFirstTrackBeforeTheSecondStarts) {
    Switches keep;
    AudioControl::_isMusic = true;
    Harness h(1.0 / 60, 11);
    AudioControl* a = Make();
    std::vector<int> drawn;
    for (int visit = 0; visit < 40; ++visit) {
        // Offbg has to come first because it stops the track the current number names, and openbg
        // then replaces that number. In the other order the old track's number would be lost and
        // it would play on.
        a->Offbg();
        a->openbg();
        drawn.push_back(AudioControl::_indexMusic);
    }
    // Replay the events: at most one track plays at any time.
    std::string playing;
    for (const SoundEvent& e : h.sound().events) {
        if (e.kind == SoundEvent::Played) {
            EXPECT_TRUE(playing.empty()) << e.cue << " over " << playing;
            playing = e.cue;
        } else if (e.cue == playing) {
            // A stop for a track that is not playing changes nothing. The first visit produces
            // one, since Offbg runs there before any track has started.
            playing.clear();
        }
    }
    // Forty visits are enough that each of the four tracks should turn up; a draw that could never
    // reach 1 or 4 fails here.
    for (int track = 1; track <= 4; ++track)
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), track), drawn.end()) << "track " << track;
    for (int d : drawn) EXPECT_TRUE(d >= 1 && d <= 4);
}

TEST(Sound, TheControllerSurvivesSceneLoadsAndTheNewestIsTheInstance) {
    Harness h;
    World::RegisterScene("SoundTestA", [] { CreateGameObject("a"); });
    World::RegisterScene("SoundTestB", [] { CreateGameObject("b"); });
    h.LoadScene("SoundTestA");
    AudioControl* first = Make();
    EXPECT_EQ(AudioControl::Instance, first);
    h.LoadScene("SoundTestB");
    h.Step();
    ASSERT_TRUE(Ref<AudioControl>(first).alive());
    EXPECT_EQ(AudioControl::Instance, first);
    AudioControl* second = Make();
    EXPECT_EQ(AudioControl::Instance, second);
}
