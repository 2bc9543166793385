#pragma once
// The scene "Gallery": every fish, cannon level with its bullet and net, effect, background
// and UI piece on one screen, for reviewing the art from a single screenshot.

namespace content {

void RegisterGallery();

}  // namespace content
