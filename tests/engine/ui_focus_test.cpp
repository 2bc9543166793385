// The controller's focus: the d-pad moves a ring between what a tap could reach, A presses
// buttons and focuses text inputs, sliders step left and right, a panel that opens takes the
// focus, the pointer hides the ring, and nothing is made before the d-pad is used.
#include <gtest/gtest.h>

#include "engine/input.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "engine/ui_focus.h"
#include "engine/ui_input.h"
#include "engine/ui_slider.h"

using namespace engine;
using engine::testing::Harness;

namespace {

struct Screen3 {
    GameObject* canvas = nullptr;
    GameObject* left = nullptr;    // button at (400, 600)
    GameObject* right = nullptr;   // button at (1400, 600)
    GameObject* below = nullptr;   // text input at (400, 300)
    GameObject* panel = nullptr;   // a blocker over everything, inactive, with one button
    GameObject* panelButton = nullptr;
    GameObject* slider = nullptr;  // on the panel
    int leftClicks = 0, rightClicks = 0, panelClicks = 0;
};

GameObject* button(GameObject* parent, const char* name, Vec2 at, int* clicks) {
    GameObject* b = UI::CreateNode(name, parent, at, {200, 100});
    UI::AddImage(b, "");
    b->AddComponent<Button>()->AddListener(parent->GetComponent<Canvas>() ? parent->GetComponent<Canvas>()
                                                                           : parent->parent()->GetComponent<Canvas>(),
                                           [clicks] { ++*clicks; });
    return b;
}

Screen3 make(Harness& h) {
    Screen3 s;
    h.Build([&] {
        s.canvas = CreateGameObject("Canvas");
        s.canvas->AddComponent<Canvas>();
        s.left = button(s.canvas, "Left", {400, 600}, &s.leftClicks);
        s.right = button(s.canvas, "Right", {1400, 600}, &s.rightClicks);
        s.below = UI::CreateNode("Input", s.canvas, {400, 300}, {400, 60});
        UI::AddImage(s.below, "");
        s.below->AddComponent<TextInput>();
        GameObject* top = CreateGameObject("PanelCanvas");
        top->AddComponent<Canvas>()->sortingOrder = 10;
        s.panel = UI::CreateNode("Panel", top, {960, 540}, {1920, 1080});
        UI::AddImage(s.panel, "");
        s.panelButton = UI::CreateNode("Close", s.panel, {0, -200}, {200, 100});
        UI::AddImage(s.panelButton, "");
        s.panelButton->AddComponent<Button>()->AddListener(top->GetComponent<Canvas>(), [&s] { ++s.panelClicks; });
        s.slider = UI::CreateNode("Slider", s.panel, {0, 100}, {400, 40});
        UI::AddImage(s.slider, "");
        s.slider->AddComponent<UiSlider>()->value = 0.5f;
        s.panel->SetActive(false);
    });
    h.Step();
    return s;
}

void press(Harness& h, PadButton b) {
    InputFeed::PadButtonDown(b);
    InputFeed::PadButtonUp(b);
    h.Step(2);
}

}  // namespace

TEST(UiFocus, NothingIsMadeUntilTheDpadIsUsedAndAAloneShowsNoRing) {
    Harness h;
    Screen3 s = make(h);
    InputFeed::PadConnected(1);
    h.RunFor(0.5);
    press(h, PadButton::A);
    EXPECT_EQ(UiFocus::ring(), nullptr);
    EXPECT_EQ(UiFocus::current(), nullptr);
    EXPECT_EQ(s.leftClicks + s.rightClicks, 0);
}

TEST(UiFocus, TheDpadMovesTheRingAndAPressesWhatItIsOn) {
    Harness h;
    Screen3 s = make(h);
    InputFeed::PadConnected(1);
    press(h, PadButton::DpadDown);  // the first press shows the ring: nearest the top left
    ASSERT_TRUE(UiFocus::ringShown());
    EXPECT_EQ(UiFocus::current(), s.left);
    ASSERT_NE(UiFocus::ring(), nullptr);
    EXPECT_TRUE(UiFocus::ring()->activeSelf());
    press(h, PadButton::DpadRight);
    EXPECT_EQ(UiFocus::current(), s.right);
    press(h, PadButton::DpadRight);  // nothing further right: it stays
    EXPECT_EQ(UiFocus::current(), s.right);
    press(h, PadButton::A);
    EXPECT_EQ(s.rightClicks, 1);
    press(h, PadButton::DpadLeft);
    press(h, PadButton::DpadDown);
    EXPECT_EQ(UiFocus::current(), s.below);
    // A on a text input focuses it for typing (on the keyboard).
    press(h, PadButton::A);
    EXPECT_TRUE(s.below->GetComponent<TextInput>()->isFocused());
    // The ring's four bars frame the focused node.
    std::vector<GameObject*> bars;
    UI::CollectNodes(UiFocus::ring(), bars);
    ASSERT_EQ(bars.size(), 5u);
    Rect top = bars[1]->GetComponent<UiRect>()->screenRect();
    EXPECT_GT(top.w, 400);
    // A press of the pointer hides the ring; the d-pad brings it back where it was.
    h.TapScreen({1700, 100});
    EXPECT_FALSE(UiFocus::ringShown());
    press(h, PadButton::DpadUp);
    EXPECT_TRUE(UiFocus::ringShown());
    EXPECT_EQ(UiFocus::current(), s.below);
}

TEST(UiFocus, APanelThatOpensTakesTheFocusAndItsSliderSteps) {
    Harness h;
    Screen3 s = make(h);
    InputFeed::PadConnected(1);
    press(h, PadButton::DpadDown);
    EXPECT_EQ(UiFocus::current(), s.left);
    s.panel->SetActive(true);  // covers the buttons under it
    h.Step();
    GameObject* now = UiFocus::current();
    EXPECT_TRUE(now == s.slider || now == s.panelButton);
    press(h, PadButton::DpadUp);
    EXPECT_EQ(UiFocus::current(), s.slider);
    auto* slider = s.slider->GetComponent<UiSlider>();
    float changed = -1;
    slider->onChanged = [&changed](float v) { changed = v; };
    press(h, PadButton::DpadRight);
    EXPECT_FLOAT_EQ(slider->value, 0.55f);
    EXPECT_FLOAT_EQ(changed, 0.55f);
    press(h, PadButton::DpadLeft);
    press(h, PadButton::DpadLeft);
    EXPECT_FLOAT_EQ(slider->value, 0.45f);
    press(h, PadButton::DpadDown);
    EXPECT_EQ(UiFocus::current(), s.panelButton);
    press(h, PadButton::A);
    EXPECT_EQ(s.panelClicks, 1);
    EXPECT_EQ(s.leftClicks, 0);
}

TEST(UiSlider, APressOrDragSetsTheValueFromThePointer) {
    Harness h;
    Screen3 s = make(h);
    s.panel->SetActive(true);
    h.Step();
    auto* slider = s.slider->GetComponent<UiSlider>();
    // The slider spans x 760..1160 at y 640.
    h.PointerDown({860, 640});
    h.Step();
    EXPECT_FLOAT_EQ(slider->value, 0.25f);
    InputFeed::PointerMove({1100, 640});
    h.Step();
    EXPECT_FLOAT_EQ(slider->value, 0.85f);
    InputFeed::PointerMove({2000, 640});  // past the end: full
    h.Step();
    EXPECT_FLOAT_EQ(slider->value, 1.0f);
    h.PointerUp({2000, 640});
    h.Step();
    EXPECT_FALSE(slider->dragging());
    // A press elsewhere does not move it.
    h.TapScreen({200, 200});
    EXPECT_FLOAT_EQ(slider->value, 1.0f);
}

TEST(UiFocus, ClosingThePanelFromItsFocusedButtonMovesTheRingToWhatIsUnder) {
    Harness h;
    Screen3 s = make(h);
    GameObject* panel = s.panel;
    s.panelButton->GetComponent<Button>()->AddListener(s.panelButton->GetComponent<Button>(),
                                                       [panel] { panel->SetActive(false); });
    s.panel->SetActive(true);
    InputFeed::PadConnected(1);
    press(h, PadButton::DpadDown);
    ASSERT_TRUE(UiFocus::current() == s.panelButton || UiFocus::current() == s.slider);
    if (UiFocus::current() == s.slider) press(h, PadButton::DpadDown);
    ASSERT_EQ(UiFocus::current(), s.panelButton);
    press(h, PadButton::A);
    EXPECT_FALSE(s.panel->activeSelf());
    GameObject* now = UiFocus::current();
    EXPECT_TRUE(now == s.left || now == s.right || now == s.below);
    // The ring frames the new node, not the closed button.
    std::vector<GameObject*> bars;
    UI::CollectNodes(UiFocus::ring(), bars);
    ASSERT_EQ(bars.size(), 5u);
    Rect top = bars[1]->GetComponent<UiRect>()->screenRect();
    Rect r = now->GetComponent<UiRect>()->screenRect();
    EXPECT_NEAR(top.x + top.w / 2, r.x + r.w / 2, 1);
}
