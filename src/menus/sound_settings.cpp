#include "menus/sound_settings.h"

#include <algorithm>
#include <string>

#include "cannon/gun_control.h"
#include "economy/audio_control.h"
#include "engine/display.h"
#include "engine/input.h"
#include "store/settings.h"
#include "engine/sound.h"
#include "engine/ui.h"
#include "engine/ui_slider.h"

using namespace engine;

namespace {
int storedVolume(const char* volumeKey, const char* switchKey) {
    if (store::Settings::HasKey(volumeKey)) return std::clamp(store::Settings::GetInt(volumeKey, 100), 0, 100);
    return store::Settings::GetInt(switchKey, 1) != 0 ? 100 : 0;
}
void applyVolumes() {
    int sound = menus::StoredSoundVolume(), music = menus::StoredMusicVolume();
    AudioControl::_isSound = sound > 0;
    AudioControl::_isMusic = music > 0;
    Audio::SetVolumes(float(sound) / 100.0f, float(music) / 100.0f);
}
}  // namespace

int menus::StoredSoundVolume() { return storedVolume(kSoundVolumeKey, kSoundSwitchKey); }
int menus::StoredMusicVolume() { return storedVolume(kMusicVolumeKey, kMusicSwitchKey); }

void menus::ApplyStoredSoundSwitches() { applyVolumes(); }

void menus::KeepWindowModeChoices() {
    Display::SetOnChosen([](bool on) { store::Settings::SetInt(kFullscreenKey, on ? 1 : 0); });
}

void menus::ApplyStoredWindowMode() { Display::Restore(store::Settings::GetInt(kFullscreenKey, 0) != 0); }

void SoundSettingsPanel::Start() {
    Ref<SoundSettingsPanel> self(this);
    auto percent = [](float v) { return int(v * 100 + 0.5f); };
    if (UiSlider* s = soundSlider.get())
        s->onChanged = [self, percent](float v) {
            if (SoundSettingsPanel* p = self.get()) p->SetSoundVolume(percent(v));
        };
    if (UiSlider* s = musicSlider.get())
        s->onChanged = [self, percent](float v) {
            if (SoundSettingsPanel* p = self.get()) p->SetMusicVolume(percent(v));
        };
    showIcons();
}

void SoundSettingsPanel::Update() {
    if (Gamepad::GetButtonDown(PadButton::Start)) {
        GameObject* p = panel.get();
        if (p && p->activeSelf())
            Close();
        else
            Open();
    }
    // F11 or Alt+Enter may switch while the panel shows.
    if (shownFullscreen_ != Display::fullscreen()) showIcons();
}

void SoundSettingsPanel::Open() {
    if (GameObject* p = panel.get()) p->SetActive(true);
    showIcons();
}

void SoundSettingsPanel::Close() {
    if (GameObject* p = panel.get()) p->SetActive(false);
}

void SoundSettingsPanel::SetSoundVolume(int percent) {
    store::Settings::SetInt(menus::kSoundVolumeKey, std::clamp(percent, 0, 100));
    applyVolumes();
    showIcons();
}

void SoundSettingsPanel::SetMusicVolume(int percent) {
    const bool wasOn = AudioControl::_isMusic;
    store::Settings::SetInt(menus::kMusicVolumeKey, std::clamp(percent, 0, 100));
    applyVolumes();
    AudioControl* audio = AudioControl::Instance.get();
    if (audio && wasOn && !AudioControl::_isMusic) audio->Offbg();
    if (audio && !wasOn && AudioControl::_isMusic) audio->openbg();
    showIcons();
}

void SoundSettingsPanel::ToggleSound() { SetSoundVolume(menus::StoredSoundVolume() > 0 ? 0 : 100); }

void SoundSettingsPanel::ToggleMusic() { SetMusicVolume(menus::StoredMusicVolume() > 0 ? 0 : 100); }

namespace {
void Flip(const char* key) { store::Settings::SetInt(key, store::Settings::GetInt(key, 0) != 0 ? 0 : 1); }
void ShowSwitch(UiText* label, const char* name, bool on) {
    if (label) label->text = std::string(name) + (on ? " ON" : " OFF");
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

void SoundSettingsPanel::ToggleFullscreen() {
    Display::ToggleFullscreen();
    showIcons();
}

void SoundSettingsPanel::showIcons() {
    ShowSwitch(autoFireLabel.get(), "AUTO-FIRE", store::Settings::GetInt(cannon::kAutoFireKey, 0) != 0);
    ShowSwitch(targetLockLabel.get(), "TARGET LOCK", store::Settings::GetInt(cannon::kTargetLockKey, 0) != 0);
    shownFullscreen_ = Display::fullscreen();
    ShowSwitch(fullscreenLabel.get(), "FULLSCREEN", shownFullscreen_);
    const int sound = menus::StoredSoundVolume(), music = menus::StoredMusicVolume();
    if (UiImage* i = soundIcon.get()) i->setSprite(sound > 0 ? "ui_sound_on" : "ui_sound_off");
    if (UiImage* i = musicIcon.get()) i->setSprite(music > 0 ? "ui_music_on" : "ui_music_off");
    if (UiSlider* s = soundSlider.get(); s && !s->dragging()) s->SetValueWithoutNotify(float(sound) / 100.0f);
    if (UiSlider* s = musicSlider.get(); s && !s->dragging()) s->SetValueWithoutNotify(float(music) / 100.0f);
    if (UiText* t = soundValue.get()) t->text = std::to_string(sound) + " %";
    if (UiText* t = musicValue.get()) t->text = std::to_string(music) + " %";
}
