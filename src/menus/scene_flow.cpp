#include "menus/scene_flow.h"

#include "economy/audio_control.h"
#include "economy/gold.h"
#include "engine/input.h"
#include "engine/platform.h"
#include "store/settings.h"
#include "engine/world.h"
#include "menus/sound_settings.h"
#include "payment/checkout.h"
#include "payment/deposit_info_ui.h"

using namespace engine;

namespace {
constexpr int kAdReward = 50;

// The controller's B arrives as the back key too (engine/input.h).
bool BackPressed() { return Input::GetKeyDown(Key::Escape); }
}  // namespace

void splashControl::Start() {
    menus::ApplyStoredSoundSwitches();
    // Once a launch: the window opens as the player left it.
    menus::ApplyStoredWindowMode();
    Invoke(&splashControl::Play, menus::kSplashSeconds);
}

void splashControl::Update() {
    if (BackPressed()) Application::Quit();
}

void splashControl::Play() { LoadScene(menus::kHomeScene); }

void MainStartControl::Start() {
    // Runs before the music restarts, so the stored switches are in place by the time openbg is
    // called.
    menus::ApplyStoredSoundSwitches();
    if (AudioControl* a = AudioControl::Instance.get()) {
        a->Offbg();
        a->openbg();
    }
}

void MainStartControl::Update() {
    if (BackPressed() && !payment::Checkout::BackKeyTaken()) Application::Quit();
}

void MainPlayControl::Update() {
    if (BackPressed() && !payment::Checkout::BackKeyTaken()) LoadScene(menus::kHomeScene);
}

void shopScenes::Update() {
    // With a payment layer over the shop, the back key closes that layer first.
    if (payment::Checkout::BackKeyTaken()) return;
    if (BackPressed()) HomeButoon();
}

void shopScenes::HomeButoon() { LoadScene(menus::kHomeScene); }

// The support mail goes through the deposit panel, which this build does not have yet.
void shopScenes::SendEmail() {}

void shopScenes::showAds() {
    economy::AddGold(kAdReward);
    if (GameObject* t = thuong.get()) t->SetActive(true);
    if (GameObject* a = ads.get(); a && a->activeSelf()) a->SetActive(false);
}

void shopScenes::candcleAds() {
    if (GameObject* a = ads.get()) a->SetActive(false);
}

void openShop::OpenShop() {
    if (GameObject* p = popUp.get()) p->SetActive(true);
}
