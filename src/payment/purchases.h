#pragma once
// The ledger side of a purchase (engine/purchase_ledger.h): the pack table the gold and price
// of an order come from, where the balance lives, the one credit of a confirmed order, and the
// short messages the player is told. The checkout (checkout.h) decides when an order is paid.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "store/purchase_ledger.h"
#include "payment/function_define.h"

namespace payment::Purchases {

// Ledger channels (one per back end and method; checkout_channels.cpp maps each to its class).
inline constexpr const char* kPayCenterPaypal = "paypal";
inline constexpr const char* kServerPaypal = "paypal (game server)";
inline constexpr const char* kPayCenterCard = "credit_card";
inline constexpr const char* kShop = "shop";  // a success the shop heard with no order behind it

// The gold and price of a product, from the shop's pack table (set once at start by the shop).
using PackGold = std::function<std::optional<int64_t>(const std::string& productId)>;
using PackPrice = std::function<std::optional<double>(const std::string& productId)>;
void SetPackGold(PackGold table);
void SetPackPrice(PackPrice table);
std::optional<int64_t> GoldOf(const std::string& productId);
// Nothing without a price table (the order's own price counts then).
std::optional<double> PriceOf(const std::string& productId);
bool KnowsPrices();

// Where the stored balance lives (the shop's key and default).
void SetBalance(std::string key, int def);

// Writes the pending order. False (logged): the launch must not leave.
bool Begin(const std::string& app_order_id, const Commodity& commodity, const std::string& channel);
void LaunchAnswered(const std::string& app_order_id, const std::string& order_no);

// A confirmed payment: dispatches OnChargeSucc(commodity) and credits the order once with the
// pack table's gold (by a shop listening, or here when none is).
void Confirmed(const std::string& app_order_id, const Commodity& commodity);
// Credits a confirmed order with no one to hear it (an order paid while the game was away).
store::PurchaseLedger::CreditResult Credit(const std::string& app_order_id);

// The shop's credit for a success of `productId`: the order being confirmed, or the panel's
// latest order of that product, or else a new order credited at once.
store::PurchaseLedger::CreditResult CreditForShop(const std::string& productId);

// What the player is told ("+500 gold", "Payment cancelled"); the deposit panel shows it.
void SetMessageSink(std::function<void(const std::string&)> sink);
void Tell(const std::string& text);
std::string GoldText(int64_t gold);  // "+500 gold"

void ResetForTest();

}  // namespace payment::Purchases
