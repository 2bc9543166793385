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

// Adds the help button and the (hidden) paytable on a canvas above the item panels. Call from
// a room's scene builder. Returns the paytable's root node.
engine::GameObject* BuildPaytable();

}  // namespace content
