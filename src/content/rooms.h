#pragma once
// The four play rooms, "Play", "Play2", "Play3" and "Play4", as tables: the spawners of normal
// play, the formations they start, the bonus group with its four patterns, the wave, the
// backgrounds and the water. Later rooms hold bigger and richer fish.
//
// Debugging and screenshots: FISHGAME_DEBUG_BONUS=P makes pattern P (1 to 4) the room's bonus
// pattern; FISHGAME_DEBUG_BONUS=P@S also plays a level-up S seconds into the room (the stored
// level goes up by one and the wave starts).
#include <string>
#include <vector>

namespace content {

// A chain or flock guide (invisible, no tag): it leads `minCount` to `maxCount` - 1 fish of a
// kind. Chain followers trail at the fish's length plus `gap`.
struct GuideDef {
    std::string name;
    int kind;
    int minCount, maxCount;  // a bonus row or arc line has exactly minCount
    float gap = 0.2f;
};

struct SpawnerDef {
    std::string name;
    std::vector<std::string> templates;  // index 1 a chain guide, index 2 a flock guide
    float countTime;
    float StartWaitTime;
    float _distance;
};

struct BonusDef {
    std::vector<std::string> rows;  // row templates of patterns 1 to 3, bottom row first
    std::vector<float> distances;   // per row
    std::vector<std::string> arcs;  // arc-line templates of pattern 4, innermost first
    int pattern;                    // 1 to 4: the one the room's selector switches on
};

struct RoomDef {
    std::string scene;
    std::vector<SpawnerDef> spawners;
    BonusDef bonus;
};

const std::vector<GuideDef>& ChainGuides();  // "Chain<kind>"
const std::vector<GuideDef>& FlockGuides();  // "Flock<kind>"
const std::vector<GuideDef>& RowGuides();    // "Row<kind>"
const std::vector<GuideDef>& ArcGuides();    // "Arc<kind>"
const std::vector<RoomDef>& Rooms();

inline constexpr float kWaterSpeed = 0.5f;

// Registers the guide and wave templates and the four rooms. Safe to call more than once.
void RegisterRooms();

}  // namespace content
