#pragma once
// The objects of the payment and server side that live for the whole run: the payment
// configuration, the game-server dispatcher and the waiting indicator. A scene builder calls
// this; copies made by later scenes destroy themselves.
namespace payment {

void EnsurePaymentServices();

}  // namespace payment
