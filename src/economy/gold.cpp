#include "economy/gold.h"

#include "engine/settings.h"

namespace economy {

int ReadGold() { return engine::Settings::GetInt(kGoldKey, kInitGoldCount); }
float ReadExp() { return engine::Settings::GetFloat(kExpKey, 0.0f); }
int ReadLevel() { return engine::Settings::GetInt(kLevelKey, 1); }
int LevelThreshold(int level) { return 500 * level + 450; }

}  // namespace economy
