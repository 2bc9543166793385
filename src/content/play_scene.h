#pragma once
// The room "Play": the play field, the cannon with its shots, the ledger's interface and the
// sound controller, and the templates they use.
#include <array>

#include "engine/math.h"

class UiTextSpawmControl;

namespace content {

// Shots. The catch circle of a net is its drawn circle (content::NetArtRadius), so what the
// player sees is what the net catches.
inline constexpr float kBulletSpeed = 0.05f;  // seconds of flight per world unit: 20 units a second
// Per bet: wider each level; bets 8 and 9 add no damage, so their nets grow faster. The steps
// are set by the balance tool (bench/content_balance), one bet at a time.
inline constexpr std::array<float, 9> kNetRadius = {0.50f, 0.85f, 0.855f, 0.915f, 0.95f, 1.05f, 1.15f, 1.80f, 2.30f};
// The net opens from half size with a springy overshoot (to about 1.18 x early in the catch
// window).
inline constexpr float kNetStartScale = 0.5f;

// Layout of the 1920 x 1080 screen (world units are 100 pixels, the origin at its centre).
inline constexpr engine::Vec3 kCannonAt{0, -4.75f, 0};  // the barrel's rotation centre
inline constexpr engine::Vec2 kMinusButtonAt{700, 72}, kPlusButtonAt{1220, 72};
inline constexpr engine::Vec2 kBetButtonSize{112, 112};
inline constexpr engine::Vec2 kBetPlateAt{960, 26}, kBetPlateSize{96, 50};
// The cannon with its bet buttons, on the screen: the reward numbers keep out of it.
inline constexpr engine::Vec2 kCannonAreaAt{960, 100}, kCannonAreaSize{640, 200};
inline constexpr engine::Vec2 kGoldPanelAt{1450, 880}, kGoldPanelSize{420, 96};
inline constexpr engine::Vec2 kCoinIconAt{1300, 880};  // where the coins fly: world (3.4, 3.4)
inline constexpr engine::Vec2 kLevelPanelAt{290, 1010}, kLevelPanelSize{500, 96};
inline constexpr engine::Vec2 kGaugeAt{1420, 130}, kGaugeSize{56, 200};
inline constexpr engine::Vec2 kLockSwitchAt{960, 1010}, kLockSwitchSize{420, 80};  // top centre: the corners hold buttons
inline constexpr engine::Vec2 kPopUpSize{760, 420};

// The fish, shot, effect and score-text templates. Safe to call more than once.
void RegisterPlayTemplates();

// What every play room holds besides its background and its fish: the sound controller (one
// for the whole run), the camera, the cannon with its rocket and the interface (tap area,
// level and experience, balance, rocket gauge, bet buttons, pop-up, ledger). Call inside a
// scene builder, after RegisterPlayTemplates. The ledger's rocket event is wired to the
// cannon; the caller wires its level-up to the room's fish registry.
UiTextSpawmControl* BuildPlayRoom();

// The templates and the four play rooms, "Play" among them (content/rooms.h). Safe to call
// more than once.
void RegisterPlay();

}  // namespace content
