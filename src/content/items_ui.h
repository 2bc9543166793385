#pragma once
// The power-up items of every play room: the item bar, the item shop, the not-enough-gold
// pop-up, and the bomb and blast templates they use.
#include <array>

class ItemControl;

namespace content {

struct ItemOffer {
    const char* key;   // the stored counter
    const char* icon;  // sprite
    const char* name;  // as the shop shows it
    int price;         // gold
    void (ItemControl::*use)();
    bool pressUse;     // used on the press (the bomb, which the same touch then drags)
    bool lockedWhileMultiplier;
    const char* what;  // what it does, as the paytable says it
};

// Prices are ours; a multiplier's button is dimmed while one runs, so none is wasted.
const std::array<ItemOffer, 6>& ItemOffers();

// The bomb ("Bomb"), its explosion ("BombExplosion") and the atom blast ("AtomBlast"). Safe to
// call more than once.
void RegisterItemTemplates();

// Adds the item bar, the item shop, the pop-up, the home and free-gold buttons and the back key
// to the play room being built, on a canvas of their own drawn above the room's, so that their
// presses never reach the field. Call from a scene builder.
ItemControl* BuildItemPanels();

}  // namespace content
