#pragma once
// The ledger's stored-settings keys and defaults, shared by every writer of the balance.
namespace economy {

// The starting balance, the default of every read of "gold" (the gold shop's InitGoldCount).
inline constexpr int kInitGoldCount = 1000;

inline constexpr const char* kGoldKey = "gold";    // integer
inline constexpr const char* kExpKey = "EXP";      // float, experience since the last level-up
inline constexpr const char* kLevelKey = "level";  // integer, from 1

int ReadGold();
float ReadExp();
int ReadLevel();
// Experience needed to leave level L: 500 x L + 450.
int LevelThreshold(int level);

}  // namespace economy
