// The simple modal dialog and the sound settings panel of the home menu.
#include <gtest/gtest.h>

#include <string>

#include "economy/audio_control.h"
#include "store/settings.h"
#include "engine/sound.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "menus/scenes.h"
#include "menus/sound_settings.h"

using namespace engine;
using namespace menus_test;
using engine::testing::Harness;

namespace {

int Dialogs() { return int(FindObjectsOfType<SimpleDialog>().size()); }

// The node needs a UiRect, since the component is used without a check. A rect at x 0, y 50 with
// width 200 and height 100 gives (100, 100), in the screen coordinates that TapScreen takes.
Vec2 Centre(const Ref<GameObject>& node) {
    Rect r = node->GetComponent<UiRect>()->screenRect();
    return {r.x + r.w / 2, r.y + r.h / 2};
}

// A button under the dialog that counts its clicks.
struct Behind : Component {
    int clicks = 0;
    void click() { ++clicks; }
};

// Build runs the function before it returns, so the pointer is set by the time it is handed back.
// The component belongs to its node, and the pointer is good only while that node exists.
Behind* MakeButtonBehind(Harness& h, Vec2 at) {
    Behind* b = nullptr;
    h.Build([&] {
        GameObject* canvas = MakeCanvas("Under");
        GameObject* node = UI::CreateNode("Button", canvas, at, {200, 100});
        UI::AddImage(node, "");
        b = node->AddComponent<Behind>();
        node->AddComponent<Button>()->AddListener(b, &Behind::click);
    });
    return b;
}

}  // namespace

TEST(SimpleDialog, TheMessageDialogHasItsTitleTextAndNoCloseButtonAndATapOnTheOverlayClosesIt) {
    Harness h;
    RegisterScenes();
    h.LoadScene("Home");
    Behind* behind = MakeButtonBehind(h, {100, 100});
    // The argument shows up nowhere in the dialog: the title and text checked below are fixed.
    Home()->Show_message("12");
    h.Step();
    ASSERT_EQ(Dialogs(), 1);
    SimpleDialog* d = FindObjectOfType<SimpleDialog>();
    EXPECT_EQ(d->title, "Simple Dialog");
    EXPECT_EQ(d->text, "This is a simple <i>modal</i> Dialog.");
    EXPECT_FALSE(d->closeButton.alive());
    // The label keeps the tags: the text drawing styles them ("modal" in italics).
    UiText* label = d->window->Find("Text")->GetComponent<UiText>();
    EXPECT_EQ(label->text, "This is a simple <i>modal</i> Dialog.");
    EXPECT_TRUE(label->richText);

    // Taps on the window keep it; the button behind the overlay gets nothing.
    h.TapScreen(Centre(d->window));
    EXPECT_EQ(Dialogs(), 1);
    // This point lies on the button and outside the window. The first tap there is taken by the
    // overlay, so the count stays 0 and the dialog closes. The same tap afterwards raises the
    // count to 1, which shows that the dialog was what held the click back.
    h.TapScreen({100, 100});
    EXPECT_EQ(behind->clicks, 0);
    h.Step();
    EXPECT_EQ(Dialogs(), 0);
    h.TapScreen({100, 100});
    EXPECT_EQ(behind->clicks, 1);
}

TEST(SimpleDialog, TheCloseButtonClosesAndTheTitleBarDragsTheWindow) {
    Harness h;
    RegisterScenes();
    h.LoadScene("Home");
    SimpleDialog* d = Home()->ShowSimpleDialog("Title", "Text", true, menus::DialogIcon::Warning);
    ASSERT_NE(d, nullptr);
    h.Step();
    ASSERT_TRUE(d->closeButton.alive());
    EXPECT_EQ(d->closeButton->Find("Text")->GetComponent<UiText>()->text, "Close");

    Vec2 start = d->window->transform()->position().xy();
    // The grip is 150 to the right of the bar's centre, so the drag has to keep the distance
    // between pointer and window. A window that jumped to the pointer would miss the expected
    // place.
    Vec2 grip = Centre(d->titleBar) + Vec2{150, 0};
    h.PointerDown(grip);
    h.Step();
    EXPECT_TRUE(d->dragging());
    InputFeed::PointerMove(grip + Vec2{-300, -200});
    h.Step();
    // Both moves are measured from the grip, not from one another. The window must end 400 left
    // and 250 down in y from its start, the last offset alone, and not the sum of 700 and 450.
    InputFeed::PointerMove(grip + Vec2{-400, -250});
    h.Step();
    h.PointerUp(grip + Vec2{-400, -250});
    h.Step();
    EXPECT_FALSE(d->dragging());
    Vec2 moved = d->window->transform()->position().xy();
    EXPECT_NEAR(moved.x, start.x - 400, 1e-3);
    EXPECT_NEAR(moved.y, start.y - 250, 1e-3);
    EXPECT_EQ(Dialogs(), 1);  // a drag that ends over the overlay does not close it

    // The pointer moving after the release leaves the window where it is.
    InputFeed::PointerMove({1800, 1000});
    h.Step();
    EXPECT_EQ(d->window->transform()->position().xy(), moved);

    // A press on the text of the window does not drag.
    h.PointerDown(moved);
    h.Step();
    EXPECT_FALSE(d->dragging());
    h.PointerUp(moved);
    h.Step();

    h.TapScreen(Centre(d->closeButton));
    h.Step();
    EXPECT_EQ(Dialogs(), 0);
}

TEST(SimpleDialog, TheWindowCannotBeDraggedOffTheScreen) {
    Harness h;
    // No scene is loaded here: the dialog can be created in an empty world, without the home menu.
    SimpleDialog* d = SimpleDialog::Create("T", "x", false);
    h.Step();
    Vec2 grip = Centre(d->titleBar);
    h.PointerDown(grip);
    h.Step();
    // The target lies far beyond x 0 and y 1080, so a window that simply followed the pointer
    // would fail both checks. They bound the window's position, not its whole rect.
    InputFeed::PointerMove({-3000, 5000});
    h.Step();
    Vec3 p = d->window->transform()->position();
    EXPECT_GE(p.x, 0);
    EXPECT_LE(p.y, 1080);
}

namespace {
struct Switches {
    bool sound = AudioControl::_isSound, music = AudioControl::_isMusic;
    ~Switches() {
        AudioControl::_isSound = sound;
        AudioControl::_isMusic = music;
        Audio::SetVolumes(1, 1);
    }
};

SoundSettingsPanel* MakeSettings(Harness& h) {
    // The icon checks compare sprites, so the four names need four different ones. Sprites already
    // registered are kept, and a name without one gets a small image.
    for (const char* icon : {"ui_sound_on", "ui_sound_off", "ui_music_on", "ui_music_off"})
        if (!Assets::FindSprite(icon)) Assets::AddSpriteFromImage(icon, Image(4, 4));
    SoundSettingsPanel* s = nullptr;
    h.Build([&] {
        GameObject* canvas = MakeCanvas("Settings");
        GameObject* panel = UI::CreateNode("Panel", canvas, {960, 540}, {600, 400});
        panel->SetActive(false);
        // The component sits on the canvas and not on the panel, so its own object stays active
        // while the panel is hidden.
        s = canvas->AddComponent<SoundSettingsPanel>();
        s->panel = panel;
        s->soundIcon = UI::AddImage(UI::CreateNode("Sound", panel, {-100, 0}, {100, 100}), "");
        s->musicIcon = UI::AddImage(UI::CreateNode("Music", panel, {100, 0}, {100, 100}), "");
    });
    // After this step the icons already show the current switches, without a call to Open; the
    // test of the stored switches relies on that.
    h.Step();
    return s;
}
}  // namespace

TEST(SoundSettings, SwitchesDriveTheSoundControllerAndAreStored) {
    Switches keep;
    Harness h;
    RegisterScenes();
    h.LoadScene("Home");
    h.Step();
    SoundSettingsPanel* s = MakeSettings(h);
    s->Open();
    EXPECT_TRUE(s->panel->activeSelf());
    h.sound().events.clear();

    s->ToggleSound();
    EXPECT_FALSE(AudioControl::_isSound);
    EXPECT_EQ(store::Settings::GetInt("settings_sound_volume", -1), 0);
    AudioControl::Instance->clickButton();
    EXPECT_TRUE(h.cues().empty());

    int track = AudioControl::_indexMusic;
    s->ToggleMusic();
    EXPECT_FALSE(AudioControl::_isMusic);
    EXPECT_EQ(store::Settings::GetInt("settings_music_volume", -1), 0);
    ASSERT_EQ(h.sound().events.size(), 1u);
    EXPECT_EQ(h.sound().events[0].kind, SoundEvent::Stopped);
    EXPECT_EQ(h.sound().events[0].cue, "bg" + std::to_string(track));

    s->ToggleMusic();
    EXPECT_TRUE(AudioControl::_isMusic);
    EXPECT_EQ(store::Settings::GetInt("settings_music_volume", -1), 100);
    ASSERT_EQ(h.sound().events.size(), 2u);
    EXPECT_EQ(h.sound().events[1].kind, SoundEvent::Played);
    s->ToggleSound();
    EXPECT_TRUE(AudioControl::_isSound);
    s->Close();
    EXPECT_FALSE(s->panel->activeSelf());
}

TEST(SoundSettings, TheStoredSwitchesApplyWhenTheHomeMenuOpensAndShowOnTheIcons) {
    Switches keep;
    Harness h;
    RegisterScenes();
    store::Settings::SetInt("settings_sound", 0);
    store::Settings::SetInt("settings_music", 0);
    h.LoadScene("Home");
    h.Step();
    EXPECT_FALSE(AudioControl::_isSound);
    EXPECT_FALSE(AudioControl::_isMusic);
    // Music off: the home menu stops the old track and starts none.
    ASSERT_EQ(h.sound().events.size(), 1u);
    EXPECT_EQ(h.sound().events[0].kind, SoundEvent::Stopped);
    SoundSettingsPanel* s = MakeSettings(h);
    EXPECT_EQ(s->soundIcon->sprite, Assets::FindSprite("ui_sound_off"));
    EXPECT_EQ(s->musicIcon->sprite, Assets::FindSprite("ui_music_off"));
    s->ToggleMusic();
    EXPECT_EQ(s->musicIcon->sprite, Assets::FindSprite("ui_music_on"));
    EXPECT_EQ(s->soundIcon->sprite, Assets::FindSprite("ui_sound_off"));
}

TEST(SoundSettings, VolumesAreStoredInPercentAndReachTheMixerAtOnce) {
    Switches keep;
    Harness h;
    RegisterScenes();
    h.LoadScene("Home");
    h.Step();
    SoundSettingsPanel* s = MakeSettings(h);
    s->SetSoundVolume(40);
    EXPECT_EQ(store::Settings::GetInt("settings_sound_volume", -1), 40);
    EXPECT_FLOAT_EQ(h.sound().effectsVolume, 0.4f);
    EXPECT_TRUE(AudioControl::_isSound);
    h.sound().events.clear();
    s->SetMusicVolume(0);
    EXPECT_FALSE(AudioControl::_isMusic);
    EXPECT_FLOAT_EQ(h.sound().musicVolume, 0.0f);
    ASSERT_EQ(h.sound().events.size(), 1u);  // the track stops at 0
    EXPECT_EQ(h.sound().events[0].kind, SoundEvent::Stopped);
    s->SetMusicVolume(25);
    EXPECT_TRUE(AudioControl::_isMusic);
    EXPECT_FLOAT_EQ(h.sound().musicVolume, 0.25f);
    ASSERT_EQ(h.sound().events.size(), 2u);  // and a new one starts above it
    EXPECT_EQ(h.sound().events[1].kind, SoundEvent::Played);
    s->SetMusicVolume(60);
    EXPECT_EQ(h.sound().events.size(), 2u);  // louder is not a new track
    s->SetSoundVolume(140);
    EXPECT_EQ(store::Settings::GetInt("settings_sound_volume", -1), 100);
}

TEST(SoundSettings, TheOldSwitchesStillReadOffAsZeroAndOnAsFull) {
    Switches keep;
    Harness h;
    store::Settings::SetInt("settings_sound", 0);
    store::Settings::SetInt("settings_music", 1);
    EXPECT_EQ(menus::StoredSoundVolume(), 0);
    EXPECT_EQ(menus::StoredMusicVolume(), 100);
    store::Settings::SetInt("settings_sound_volume", 30);  // a stored volume wins over the old switch
    EXPECT_EQ(menus::StoredSoundVolume(), 30);
    menus::ApplyStoredSoundSwitches();
    EXPECT_TRUE(AudioControl::_isSound);
    EXPECT_FLOAT_EQ(Audio::effectsVolume(), 0.3f);
}
