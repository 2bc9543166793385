#pragma once
// The scene controllers: the splash, the home menu's scene, the play rooms and the shops, and
// the back key in each.
#include "engine/object.h"

namespace menus {
inline constexpr const char* kHomeScene = "Home";
inline constexpr float kSplashSeconds = 2.0f;
// Each menu scene has one node of this name where its notices go ("+500 gold", a gate's
// level, "Thanks!"): a strip that covers nothing the player needs on that screen.
inline constexpr const char* kToastSlot = "ToastSlot";
}  // namespace menus

// The splash: moves on to "Home" after 2 s; the back key quits.
class splashControl : public engine::Component {
public:
    void Play();

    void Start() override;
    void Update() override;
};

// The home menu's scene: a new background track at each visit; the back key quits.
class MainStartControl : public engine::Component {
public:
    void Start() override;
    void Update() override;
};

// A play room: the back key returns to "Home".
class MainPlayControl : public engine::Component {
public:
    void Update() override;
};

// The shop scene: free gold, the support mail, and the way home (also the back key).
class shopScenes : public engine::Component {
public:
    engine::Ref<engine::GameObject> thuong;  // the reward notice
    engine::Ref<engine::GameObject> ads;     // the free-gold offer panel

    void HomeButoon();
    void SendEmail();
    void showAds();
    void candcleAds();

    void Update() override;
};

// Shows a panel.
class openShop : public engine::Component {
public:
    engine::Ref<engine::GameObject> popUp;
    void OpenShop();
};
