#pragma once
// The home menu's settings panel: switches for sound effects and music, kept in the stored
// settings and applied to the sound controller's switches.
#include "engine/object.h"

namespace engine {
class UiImage;
class UiText;
}

namespace menus {

// Integers, 1 on and 0 off; on when absent.
inline constexpr const char* kSoundSwitchKey = "settings_sound";
inline constexpr const char* kMusicSwitchKey = "settings_music";

// Sets the sound controller's switches from the stored settings.
void ApplyStoredSoundSwitches();

}  // namespace menus

class SoundSettingsPanel : public engine::Component {
public:
    engine::Ref<engine::GameObject> panel;
    engine::Ref<engine::UiImage> soundIcon;  // "ui_sound_on" / "ui_sound_off"
    engine::Ref<engine::UiImage> musicIcon;  // "ui_music_on" / "ui_music_off"
    engine::Ref<engine::UiText> autoFireLabel;    // "AUTO-FIRE ON" / "AUTO-FIRE OFF"
    engine::Ref<engine::UiText> targetLockLabel;  // "TARGET LOCK ON" / "TARGET LOCK OFF"

    void Open();
    void Close();
    void ToggleSound();
    // Off stops the current track at once; on starts a new one.
    void ToggleMusic();
    // The cannon's switches (stored; the cannon reads them as it plays).
    void ToggleAutoFire();
    void ToggleTargetLock();

    void Start() override;

private:
    void showIcons();
};
