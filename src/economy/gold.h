#pragma once
// The ledger's stored-settings keys and defaults, shared by every writer of the balance.
#include <cstdint>

namespace economy {

// The starting balance, the default of every read of "gold" (the gold shop's InitGoldCount).
inline constexpr int kInitGoldCount = 1000;

inline constexpr const char* kGoldKey = "gold";    // integer
inline constexpr const char* kExpKey = "EXP";      // float, experience since the last level-up
inline constexpr const char* kLevelKey = "level";  // integer, from 1

int ReadGold();
float ReadExp();
int ReadLevel();
// Experience needed to leave level L: 500 x L + 450, in 64 bits (a 32-bit product overflows
// from level 4,294,967).
int64_t LevelThreshold(int level);

// a + b computed in 64 bits and held at the int32 limits: a stored balance or level never
// wraps around, however long the game is played.
int SaturatedAdd(int64_t a, int64_t b);
// Adds delta (negative to debit) to the stored balance the same way; returns the new balance.
int AddGold(int64_t delta);

}  // namespace economy
