// Pointer hit-testing: the topmost target takes a press; clicks need press and release on it.
#include <gtest/gtest.h>

#include "engine/input.h"
#include "engine/testing.h"
#include "engine/ui.h"

using namespace engine;
using engine::testing::Harness;

namespace {
// Counts through a member function, so that the listener can later be removed by naming the same
// object and method.
struct Clicks : Component {
    int n = 0;
    void OnClick() { ++n; }
};
}  // namespace

TEST(Ui, ClicksHitTheTopmostTargetAndOverlaysBlock) {
    Harness h;
    Button *low = nullptr, *high = nullptr;
    GameObject* overlay = nullptr;
    Clicks* counter = nullptr;
    h.Build([&] {
        GameObject* canvas = CreateGameObject("Canvas");
        canvas->AddComponent<Canvas>();
        counter = canvas->AddComponent<Clicks>();
        GameObject* a = UI::CreateNode("Low", canvas, {500, 500}, {400, 400});
        UI::AddImage(a, "");
        low = a->AddComponent<Button>();
        // High covers 550 to 650 inside Low's 300 to 700 and was created later. The point (600,
        // 600) is on both, (400, 400) on Low only.
        GameObject* b = UI::CreateNode("High", canvas, {600, 600}, {100, 100});
        UI::AddImage(b, "");
        high = b->AddComponent<Button>();
        GameObject* label = UI::CreateNode("Label", b, {0, 0}, {100, 100});
        UI::AddText(label, "x", 20);  // text is not a target: clicks fall through to the button
        // Covers the whole 1920 x 1080 screen but starts inactive, so it does not catch the first
        // taps.
        overlay = UI::CreateNode("Overlay", canvas, {960, 540}, {1920, 1080});
        UI::AddImage(overlay, "", Color(0, 0, 0, 0.5f));
        overlay->SetActive(false);
    });
    low->AddListener(counter, &Clicks::OnClick);
    int highClicks = 0;
    // A lambda cannot be named again, so its listener is removed by the id returned here.
    int id = high->AddListener(counter, [&] { ++highClicks; });
    h.TapScreen({400, 400});
    EXPECT_EQ(counter->n, 1);
    h.TapScreen({600, 600});
    EXPECT_EQ(highClicks, 1);
    EXPECT_EQ(counter->n, 1);
    // Released elsewhere: no click.
    h.PointerDown({600, 600});
    h.Step();
    h.PointerUp({100, 100});
    h.Step();
    EXPECT_EQ(highClicks, 1);
    EXPECT_TRUE(UI::HitTest({100, 100}) == nullptr);
    overlay->SetActive(true);
    // The overlay has no listener; it takes the tap simply by lying on top.
    h.TapScreen({400, 400});
    EXPECT_EQ(counter->n, 1);
    overlay->SetActive(false);
    high->RemoveListener(id);
    low->RemoveListener(counter, &Clicks::OnClick);
    h.TapScreen({600, 600});
    h.TapScreen({400, 400});
    EXPECT_EQ(highClicks, 1);
    EXPECT_EQ(counter->n, 1);
}

namespace {
// Adds one entry per frame to each list, so an index is a frame number.
struct KeyWatcher : Component {
    std::vector<int> escapes, presses;
    void Update() override {
        escapes.push_back(Input::GetKeyDown(Key::Escape));
        presses.push_back(Input::GetMouseButtonDown(0));
    }
};
}  // namespace

TEST(Input, EdgesAreSeenInExactlyOneFrame) {
    Harness h;
    auto* w = CreateGameObject("w")->AddComponent<KeyWatcher>();
    h.Step();
    h.PressKey(Key::Escape);
    h.Step();
    // Down and up queued in the same frame still show as a press first.
    InputFeed::PointerDown({10, 20});
    InputFeed::PointerUp({10, 20});
    h.Step(2);
    // Five frames: one step, one inside PressKey, one step, then two. Escape shows in the second
    // only. The pointer press shows in the fourth, although its release was queued with it.
    EXPECT_EQ(w->escapes, (std::vector<int>{0, 1, 0, 0, 0}));
    EXPECT_EQ(w->presses, (std::vector<int>{0, 0, 0, 1, 0}));
    EXPECT_EQ(Input::mousePosition(), Vec2(10, 20));
}

TEST(Ui, AModalCanvasTakesEveryPressInItsFrameWhileShownAndJustAfter) {
    struct Case {
        const char* name;
        bool modal;
        bool closeFirst;     // the dialog goes before the tap
        double waitAfter;    // seconds between its going and the tap
        int lowClicks;       // clicks the button under it gets
    };
    const Case cases[] = {
        {"a hole in a plain canvas lets the tap through", false, false, 0, 1},
        {"a hole in a dialog does not", true, false, 0, 0},
        {"a tap right after the dialog went is kept", true, true, 0.1, 0},
        {"a later tap reaches the button", true, true, 0.5, 1},
        {"a plain canvas keeps nothing once gone", false, true, 0.1, 1},
    };
    for (const Case& c : cases) {
        Harness h;
        Clicks* low = nullptr;
        GameObject* dialog = nullptr;
        h.Build([&] {
            GameObject* scene = CreateGameObject("Scene");
            scene->AddComponent<Canvas>();
            GameObject* b = UI::CreateNode("History", scene, {960, 130}, {360, 100});
            UI::AddImage(b, "");
            low = b->AddComponent<Clicks>();
            b->AddComponent<Button>()->AddListener(low, &Clicks::OnClick);
            dialog = CreateGameObject("Dialog");
            Canvas* canvas = dialog->AddComponent<Canvas>();
            canvas->sortingOrder = 600;
            canvas->modal = c.modal;
            // A panel whose lower part holds no target at all.
            UI::CreateNode("Frame", dialog, {960, 540}, {1240, 1000});
            UI::AddImage(UI::CreateNode("Top", dialog, {960, 900}, {1240, 200}), "");
        });
        h.Step();
        if (c.closeFirst) {
            dialog->SetActive(false);
            h.RunFor(c.waitAfter);
        }
        h.TapScreen({960, 130});
        EXPECT_EQ(low->n, c.lowClicks) << c.name;
    }
}
