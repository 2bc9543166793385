// A scripted headless run of a small scene: the taps and keys of the script reach the game,
// its cues are recorded, and screenshots show the frames they name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "engine/context.h"
#include "engine/input.h"
#include "engine/render.h"
#include "engine/sound.h"
#include "engine/world.h"
#include "test_image.h"

using namespace engine;
using sdltest::Rgb;

namespace {

// The two colours differ by 210 in both red and blue, so a picture check cannot mistake one state
// of the target for the other.
const Rgb kRed{230, 20, 20}, kBlue{20, 20, 230};

// Plays "shot" on a tap (and turns its sprite blue when the tap hits it), "back" on escape and
// "bye" when the game quits.
class TapCue : public Component {
public:
    // The cue sounds for a tap anywhere, while the sprite changes just for a tap inside its
    // bounds. That lets a test tell a tap that arrived from a tap that hit. The scene must have a
    // main camera and a SpriteRenderer beside this component, as neither is checked for null.
    void Update() override {
        if (Input::GetMouseButtonDown(0)) {
            Audio::Play("shot");
            Camera* cam = Camera::main();
            Vec3 w = cam->ScreenToWorldPoint({Input::mousePosition().x, Input::mousePosition().y, 0});
            if (GetComponent<SpriteRenderer>()->worldBounds().Contains({w.x, w.y}))
                GetComponent<SpriteRenderer>()->setSprite("run_blue");
        }
        if (Input::GetKeyDown(Key::Escape)) Audio::Play("back");
    }
    void OnApplicationQuit() override { Audio::Play("bye"); }
};

// The camera stands at z -10 and looks at a target at z 0. The sprite names used here and in
// TapCue are the ones SetUp registers, so SetUp has to run before the scene is built.
void buildScene() {
    GameObject* cam = CreateGameObject("Main Camera");
    cam->tag = "MainCamera";
    cam->transform()->setPosition({0, 0, -10});
    cam->AddComponent<Camera>();
    GameObject* target = CreateGameObject("target");
    target->transform()->setPosition({-3, 2, 0});
    target->AddComponent<SpriteRenderer>()->setSprite("run_red");
    target->AddComponent<TapCue>();
}

class HeadlessRun : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        dir_ = sdltest::TempDir();
        env_.settingsPath = dir_ + "/settings.db";
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string write(const std::string& name, const std::string& text) {
        std::string p = dir_ + "/" + name;
        std::ofstream(p) << text;
        return p;
    }
    // One run of the game in a context of its own, as main makes one before registering its
    // content.
    app::RunResult run(const app::Options& o) {
        engine::Context context;
        engine::Context::Scope current(context);
        sdltest::SolidSprite("run_red", 100, 100, kRed);
        sdltest::SolidSprite("run_blue", 100, 100, kBlue);
        World::RegisterScene("TestTapScene", buildScene);
        return app::Run(o, env_);
    }
    std::string dir_;
    app::RunEnvironment env_;
};

TEST_F(HeadlessRun, ScriptedTapsAndKeysReachTheGame) {
    app::Options o;
    o.headless = true;
    o.scene = "TestTapScene";
    // The target sits at world (-3, 2): screen (660, 740).
    o.scriptPath = write("s.txt",
                         "# tap beside the target, then on it, then go back\n"
                         "wait 0.25\n"
                         "tap 100 100\n"
                         "wait 0.2\n"
                         "screenshot " + dir_ + "/before.png\n"
                         "wait 0.05\n"
                         "tapworld -3 2\n"
                         "wait 0.2\n"
                         "key escape\n"
                         "screenshot " + dir_ + "/after.png\n");
    app::ScreenshotRequest first;
    first.path = dir_ + "/first.png";
    first.when = app::ScreenshotRequest::When::Frame;
    first.frame = 1;
    o.screenshots.push_back(first);

    app::RunResult r = run(o);
    ASSERT_EQ(r.exitCode, 0) << r.error;
    std::vector<std::string> played;
    for (auto& e : r.sounds)
        if (e.kind == SoundEvent::Played) played.push_back(e.cue);
    EXPECT_EQ(played, (std::vector<std::string>{"shot", "shot", "back", "bye"}));
    // The last command runs before frame 43 (0.7 s); the run ends two frames later.
    EXPECT_EQ(r.frames, 44);

    for (const char* name : {"first", "before", "after"}) {
        sdltest::Picture pic(dir_ + "/" + name + ".png");
        ASSERT_TRUE(pic.ok()) << name;
        EXPECT_EQ(pic.width(), 1920);
        EXPECT_EQ(pic.height(), 1080);
        EXPECT_GE(pic.distinctColours(), 2u) << name;
        EXPECT_TRUE(pic.at(660, 740).near(std::string(name) == "after" ? kBlue : kRed)) << name;
    }
}

TEST_F(HeadlessRun, AScreenshotRightBeforeQuitIsTaken) {
    app::Options o;
    o.headless = true;
    o.scene = "TestTapScene";
    o.scriptPath = write("q.txt", "wait 0.1\nscreenshot " + dir_ + "/last.png\nquit\n");
    app::RunResult r = run(o);
    ASSERT_EQ(r.exitCode, 0) << r.error;
    sdltest::Picture pic(dir_ + "/last.png");
    ASSERT_TRUE(pic.ok());
    EXPECT_TRUE(pic.at(660, 740).near(kRed));
}

TEST_F(HeadlessRun, LimitsAndLateScreenshots) {
    app::Options o;
    o.headless = true;
    o.scene = "TestTapScene";
    o.seconds = 0.5;
    app::ScreenshotRequest late;
    late.path = dir_ + "/late.png";
    late.when = app::ScreenshotRequest::When::Time;
    late.seconds = 2.0;
    o.screenshots.push_back(late);
    app::RunResult r = run(o);
    EXPECT_EQ(r.frames, 30);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.error.find("was not taken"), std::string::npos) << r.error;

    // Without a limit the run lasts until the last timed screenshot.
    o.seconds = 0;
    o.scriptPath = write("short.txt", "tap 1 1\n");
    app::RunResult r2 = run(o);
    EXPECT_EQ(r2.exitCode, 0) << r2.error;
    EXPECT_EQ(r2.frames, 120);
    EXPECT_TRUE(sdltest::Picture(late.path).ok());
}

TEST_F(HeadlessRun, AScriptThatIsAFolderEndsTheRunWithTwo) {
    app::Options o;
    o.headless = true;
    o.scene = "TestTapScene";
    o.scriptPath = dir_;
    app::RunResult r = run(o);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.error.find("it is a folder"), std::string::npos) << r.error;
}

TEST_F(HeadlessRun, UnwritableScreenshotFailsTheRun) {
    app::Options o;
    o.headless = true;
    o.scene = "TestTapScene";
    o.frames = 2;
    app::ScreenshotRequest bad;
    bad.path = dir_ + "/no/such/folder/x.png";
    o.screenshots.push_back(bad);
    app::RunResult r = run(o);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.error.find("cannot write screenshot " + bad.path), std::string::npos) << r.error;
}

}  // namespace
