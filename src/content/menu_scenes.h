#pragma once
// The menu scenes: the splash ("Splash", where the game starts), the home menu "Home", the
// free-gold shop "Shop" and the gold shop's placeholder "Shop_IAP".
#include <array>

#include "engine/math.h"

namespace payment {
class Services;
}

namespace content {

// Registers the four scenes and the item templates. Safe to call more than once.
void RegisterMenus(payment::Services& services);

// Where the home menu's buttons are, for scripts and tests (logical screen pixels).
inline constexpr std::array<engine::Vec2, 4> kRoomButtonAt{{{300, 500}, {740, 500}, {1180, 500}, {1620, 500}}};
inline constexpr engine::Vec2 kRoomCardSize{400, 320};
inline constexpr engine::Vec2 kSettingsButtonAt{110, 120};
inline constexpr engine::Vec2 kFreeGoldShopButtonAt{540, 130};
inline constexpr engine::Vec2 kGoldShopButtonAt{900, 130};
inline constexpr engine::Vec2 kVideoButtonAt{1260, 130};
inline constexpr engine::Vec2 kRateButtonAt{1620, 130};

}  // namespace content
