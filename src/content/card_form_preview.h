#pragma once
// The scene "CardForm": the card form over the sea, for looking at it (screenshots) and trying it.

namespace payment {
class Services;
}

namespace content {

void RegisterCardFormPreview(payment::Services& services);

}  // namespace content
