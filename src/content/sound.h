#pragma once
// The game's sounds, synthesised at start-up and registered with engine::Assets by name:
//   effects (44100 Hz mono): "shot", "button", "nguyentu", "bom", "coin";
//   music (22050 Hz mono, music = true, loops that join seamlessly): "bg1" .. "bg4".
// Effects peak near -3 dBFS; the music sits lower (about -9 dBFS) under them.

namespace content {

// Synthesises and registers every sound; later calls do nothing while they are registered.
void RegisterSounds();

}  // namespace content
