#pragma once
// The paytable of every play room: a help button that opens a panel listing each fish kind
// with its picture, hit points and reward, and each item with what it does, all read from the
// tables the game plays with (content::FishKinds, content::ItemOffers).
#include <string>

namespace engine {
class GameObject;
}

namespace content {

// "HP 7-10": the lowest and highest hit points a fish of the kind can be born with.
std::string HitPointText(int kind);
// "2-3 nets at bet 4": how many nets of the bet's damage such a fish takes (hit points over
// the damage, rounded up).
std::string NetsText(int kind, int bet);

// The rules behind the numbers, above the fish.
inline constexpr const char* kEconomyText =
    "Each shot costs the bet in gold, and the bet is the net's damage (7 at most: bets 8 and 9 cast wider nets).\n"
    "A fish pays the reward shown whatever the bet: a higher bet only catches it in fewer nets.";

// Adds the help button and the (hidden) paytable on a canvas above the item panels. Call from
// a room's scene builder. Returns the paytable's root node.
engine::GameObject* BuildPaytable();

}  // namespace content
