#pragma once
// Everything the game registers with the engine: art, sounds, the gallery and the game's scenes.
// Explicit calls, not static initialisers (the linker drops those from static libraries).

namespace payment {
class Services;
}

namespace content {

// Safe to call more than once. The scenes are handed the game's services, which live in the
// same context; their objects are made by services.Start() before the first scene loads.
void RegisterAll(payment::Services& services);

}  // namespace content
