#include "economy/gold.h"

#include "store/settings.h"

namespace economy {

int ReadGold() { return store::Settings::GetInt(kGoldKey, kInitGoldCount); }
float ReadExp() { return store::Settings::GetFloat(kExpKey, 0.0f); }
int ReadLevel() { return store::Settings::GetInt(kLevelKey, 1); }
int64_t LevelThreshold(int level) { return 500 * int64_t(level) + 450; }

int SaturatedAdd(int64_t a, int64_t b) {
    // b is held to twice the int32 range first, so the sum itself cannot overflow.
    constexpr int64_t lo = INT32_MIN, hi = INT32_MAX;
    a = a < lo ? lo : a > hi ? hi : a;
    b = b < 2 * lo ? 2 * lo : b > 2 * hi ? 2 * hi : b;
    int64_t sum = a + b;
    return int(sum < lo ? lo : sum > hi ? hi : sum);
}

int AddGold(int64_t delta) {
    int gold = SaturatedAdd(ReadGold(), delta);
    store::Settings::SetInt(kGoldKey, gold);
    return gold;
}

}  // namespace economy
