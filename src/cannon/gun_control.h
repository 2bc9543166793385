#pragma once
// The cannon of a play scene: aims and fires at each tap, holds the bet level, turns into the
// rocket for one free shot. The game-wide reward multiplier is the ledger's; BonusCoin is its
// name here.
#include <cstdint>
#include <string>
#include <string_view>

#include "economy/ui_text_spawm_control.h"
#include "engine/math.h"
#include "engine/object.h"

namespace engine {
class Animator;
class UiText;
}
class FishControl;

namespace cannon {
// Stored switches of the settings panel (1 on, 0 off; off when absent): holding the pointer
// on the sea keeps firing at it; a long press on a fish keeps the cannon on that fish.
inline constexpr const char* kAutoFireKey = "settings_autofire";
inline constexpr const char* kTargetLockKey = "settings_targetlock";
inline constexpr float kAutoFireSeconds = 0.25f;  // the cannon's pace: one shot per interval
inline constexpr float kLongPressSeconds = 0.5f;
// The controller's aim marker crosses the screen's width in about 1.4 s at full stick.
inline constexpr float kAimPixelsPerSecond = 1400;
// The stored bet of a room ("bet_Play2"): a player who comes back finds the bet they left.
std::string BetKey(std::string_view room);
}  // namespace cannon

class GunControl : public engine::Component {
public:
    static inline engine::Ref<GunControl> Instance;
    engine::Ref<engine::GameObject> Bullet;    // template carrying BulletControl
    static inline int32_t& BonusCoin = UiTextSpawmControl::BonusCoin;  // 1, or 2 or 3 while an item runs
    engine::Ref<engine::GameObject> tenlua;    // the rocket, inactive until needed
    engine::Ref<engine::GameObject> _effboom;  // template of the explosion
    engine::Ref<engine::GameObject> popUp;     // not enough gold
    bool _checkfire = false;  // shots and bet changes are accepted
    bool _tenlua = false;     // the rocket is armed: the next tap launches it
    engine::Ref<engine::Animator> _ani;
    int32_t _levelGun = 1;    // bet level 1..9: the cost of a shot and its net's strength
    engine::Ref<engine::UiText> TextBet;          // the bet shown on the cannon; pulses on a change
    engine::Ref<engine::GameObject> fireArea;     // Space fires only where a tap would (this node under the pointer)
    // Shown on the locked fish while the lock lasts: without it the cannon seems to fire by itself.
    engine::Ref<engine::GameObject> lockMarker;
    // Shown while the lock lasts; a tap on it lets go of the fish without a shot.
    engine::Ref<engine::GameObject> lockSwitch;
    // Where the bet is kept between visits (cannon::BetKey of the room); not kept when empty.
    std::string betKey;

    void Fire();
    void PlusGun();
    void MinusGun();
    // A rocket earned while the cannon is busy with one (changing, armed, flying or
    // regrowing) waits and starts as soon as the cannon is ready again: two rockets must not
    // share the one rocket object.
    void ChangtoRocket();
    int pendingRockets() const { return pendingRockets_; }

    // The fish the cannon is locked on, or null.
    FishControl* lockedFish() const;
    void ReleaseLock();

    void Start() override;
    // Keys: Up, Right, + raise the bet; Down, Left, - lower it; Space fires at the pointer.
    // Controller: the left stick moves the aim marker, A or the right trigger fires at it (held,
    // with auto-fire on, every kAutoFireSeconds), the right and left shoulders raise and lower the bet.
    void Update() override;
    void LateUpdate() override;  // the lock marker follows the fish after it has swum
    void OnDestroy() override;

private:
    bool rocketBusy_ = false;
    int pendingRockets_ = 0;
    void launchRocket(engine::Vec3 p);
    void explode();
    void ready();
    void showBet(bool pulse);
    void storeBet();
    void fireAt(engine::Vec2 screen);
    void holdAndLock();
    void gamepad();
    bool fieldAt(engine::Vec2 screen) const;

    // The controller's aim point (logical screen pixels) and its marker, made when a controller
    // is first used: play without one makes nothing.
    engine::Vec2 aim_{960, 540};
    engine::Ref<engine::GameObject> aimMarker_;
    double nextPadShot_ = 0;
public:
    engine::Vec2 aimPoint() const { return aim_; }
    engine::GameObject* aimMarker() const { return aimMarker_.get(); }
private:

    bool holding_ = false;   // the pointer went down on the sea and is still down
    double heldSince_ = 0;
    double nextAutoShot_ = 0;
    engine::Vec2 pressedAt_;
    engine::Ref<FishControl> locked_;
};
