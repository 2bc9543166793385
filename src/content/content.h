#pragma once
// Everything the game registers with the engine: art, sounds, the gallery and the game's scenes.
// Explicit calls, not static initialisers (the linker drops those from static libraries).

namespace content {

// Safe to call more than once.
void RegisterAll();

}  // namespace content
