#pragma once
// The home menu's settings panel: sliders for the loudness of sound effects and music (each
// with a mute switch on its icon), the cannon's switches and fullscreen, all kept in the
// stored settings and applied at once.
#include "engine/object.h"

namespace engine {
class UiImage;
class UiSlider;
class UiText;
}

namespace menus {

// Integers 0 to 100 (percent); absent, the old on/off switches decide (off: 0, else 100).
inline constexpr const char* kSoundVolumeKey = "settings_sound_volume";
inline constexpr const char* kMusicVolumeKey = "settings_music_volume";
// The old switches, 1 on and 0 off; read only where the volumes were never stored.
inline constexpr const char* kSoundSwitchKey = "settings_sound";
inline constexpr const char* kMusicSwitchKey = "settings_music";

int StoredSoundVolume();
int StoredMusicVolume();
// Sets the sound controller's switches (on above 0) and the mixer's volumes from the stored
// settings.
void ApplyStoredSoundSwitches();

// The window's mode, 1 desktop fullscreen and 0 a window; absent, a window.
inline constexpr const char* kFullscreenKey = "settings_fullscreen";
// From now on in this context, every choice of the window's mode (F11, Alt+Enter, the
// FULLSCREEN switch) is stored.
void KeepWindowModeChoices();
// Puts the window in the stored mode, storing nothing.
void ApplyStoredWindowMode();

}  // namespace menus

class SoundSettingsPanel : public engine::Component {
public:
    engine::Ref<engine::GameObject> panel;
    engine::Ref<engine::UiImage> soundIcon;  // "ui_sound_on" / "ui_sound_off"
    engine::Ref<engine::UiImage> musicIcon;  // "ui_music_on" / "ui_music_off"
    engine::Ref<engine::UiSlider> soundSlider;
    engine::Ref<engine::UiSlider> musicSlider;
    engine::Ref<engine::UiText> soundValue;  // "70 %"
    engine::Ref<engine::UiText> musicValue;
    engine::Ref<engine::UiText> autoFireLabel;    // "AUTO-FIRE ON" / "AUTO-FIRE OFF"
    engine::Ref<engine::UiText> targetLockLabel;  // "TARGET LOCK ON" / "TARGET LOCK OFF"
    engine::Ref<engine::UiText> fullscreenLabel;  // "FULLSCREEN ON" / "FULLSCREEN OFF"

    void Open();
    void Close();
    // Mute switches: 0, or back to full (100) from 0.
    void ToggleSound();
    // 0 stops the current track at once; up from 0 starts a new one.
    void ToggleMusic();
    void SetSoundVolume(int percent);
    void SetMusicVolume(int percent);
    // The cannon's switches (stored; the cannon reads them as it plays).
    void ToggleAutoFire();
    void ToggleTargetLock();
    void ToggleFullscreen();

    void Start() override;
    void Update() override;  // the controller's Start opens and closes the panel

private:
    void showIcons();
    bool shownFullscreen_ = false;
};
