/*
 * Keeps the sound, music, auto-fire and target-lock switches in the stored settings and shows them
 * on the panel. Sound and music also live in AudioControl's static flags, which are loaded from
 * the settings and written back by the toggles. The two cannon switches have no copy here and are
 * read from the settings whenever they are shown.
 */
#include "menus/sound_settings.h"

#include <string>

#include "cannon/gun_control.h"
#include "economy/audio_control.h"
#include "engine/settings.h"
#include "engine/ui.h"

using namespace engine;

void menus::ApplyStoredSoundSwitches() {
    AudioControl::_isSound = Settings::GetInt(kSoundSwitchKey, 1) != 0;
    AudioControl::_isMusic = Settings::GetInt(kMusicSwitchKey, 1) != 0;
}

void SoundSettingsPanel::Start() { showIcons(); }

void SoundSettingsPanel::Open() {
    if (GameObject* p = panel.get()) p->SetActive(true);
    showIcons();
}

void SoundSettingsPanel::Close() {
    if (GameObject* p = panel.get()) p->SetActive(false);
}

void SoundSettingsPanel::ToggleSound() {
    AudioControl::_isSound = !AudioControl::_isSound;
    Settings::SetInt(menus::kSoundSwitchKey, AudioControl::_isSound ? 1 : 0);
    showIcons();
}

void SoundSettingsPanel::ToggleMusic() {
    AudioControl* audio = AudioControl::Instance.get();
    // Offbg is called while the flag is still on, and openbg only once it is on again, so both run
    // with _isMusic true. Without an AudioControl the flag and the stored value still change.
    if (AudioControl::_isMusic) {
        if (audio) audio->Offbg();
        AudioControl::_isMusic = false;
    } else {
        AudioControl::_isMusic = true;
        if (audio) audio->openbg();
    }
    Settings::SetInt(menus::kMusicSwitchKey, AudioControl::_isMusic ? 1 : 0);
    showIcons();
}

namespace {
// An absent key counts as 0, so the first flip stores 1: unlike sound and music, these switches
// start off.
void Flip(const char* key) { Settings::SetInt(key, Settings::GetInt(key, 0) != 0 ? 0 : 1); }
void ShowSwitch(UiText* label, const char* name, const char* key) {
    if (label) label->text = std::string(name) + (Settings::GetInt(key, 0) != 0 ? " ON" : " OFF");
}
}  // namespace

void SoundSettingsPanel::ToggleAutoFire() {
    Flip(cannon::kAutoFireKey);
    showIcons();
}

void SoundSettingsPanel::ToggleTargetLock() {
    Flip(cannon::kTargetLockKey);
    showIcons();
}

void SoundSettingsPanel::showIcons() {
    ShowSwitch(autoFireLabel.get(), "AUTO-FIRE", cannon::kAutoFireKey);
    ShowSwitch(targetLockLabel.get(), "TARGET LOCK", cannon::kTargetLockKey);
    if (UiImage* i = soundIcon.get()) i->setSprite(AudioControl::_isSound ? "ui_sound_on" : "ui_sound_off");
    if (UiImage* i = musicIcon.get()) i->setSprite(AudioControl::_isMusic ? "ui_music_on" : "ui_music_off");
}
