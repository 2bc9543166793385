#pragma once
// The scene "CardForm": the card form over the sea, for looking at it (screenshots) and trying it.

namespace content {

void RegisterCardFormPreview();

}  // namespace content
