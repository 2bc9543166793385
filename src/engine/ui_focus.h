#pragma once
// Controller focus over the interface: the d-pad moves a visible ring between what a tap could
// reach (buttons, text inputs, sliders; not what a panel or dialog covers) and A presses it.
// Nothing is made or changed until a controller's d-pad or A is used.
#include "engine/math.h"
#include "engine/object.h"

namespace engine {

namespace UiFocus {
// The focused node (a button's, a text input's or a slider's), or null.
GameObject* current();
// Puts the focus (and the ring) on a node; null takes it away.
void Set(GameObject* node);
// The ring is shown: A belongs to the focused node, not to the game.
bool ringShown();
// The ring's node (tests, screenshots), or null before it is made.
GameObject* ring();
}  // namespace UiFocus

namespace detail {
void FocusStep();  // after the pointer's UI step
void FocusReset();  // a new world starts without focus
}

}  // namespace engine
