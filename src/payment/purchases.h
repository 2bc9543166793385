#pragma once
// The charge flows' side of the purchase ledger (engine/purchase_ledger.h). An order is
// written before its launch leaves; its confirmation credits it once, whether or not a shop
// is open to hear it, however often it is confirmed; orders still pending at start are asked
// about again.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/purchase_ledger.h"
#include "payment/function_define.h"

namespace payment::Purchases {

// Ledger channels.
inline constexpr const char* kPayCenterPaypal = "paypal";
inline constexpr const char* kServerPaypal = "paypal (game server)";
inline constexpr const char* kPayCenterCard = "credit_card";
inline constexpr const char* kShop = "shop";  // a success the shop heard with no order behind it

inline constexpr int64_t kResumeSeconds = 7 * 24 * 3600;  // pending orders older than this are closed

// The gold a product is worth, from the shop's pack table (set once at start by the shop).
using PackGold = std::function<std::optional<int64_t>(const std::string& productId)>;
void SetPackGold(PackGold table);
std::optional<int64_t> GoldOf(const std::string& productId);

// Where the stored balance lives (the shop's key and default).
void SetBalance(std::string key, int def);

// Writes the pending order. False (logged): the launch must not leave.
bool Begin(const std::string& app_order_id, const Commodity& commodity, const std::string& channel);
void LaunchAnswered(const std::string& app_order_id, const std::string& order_no);

// A confirmed payment: dispatches OnChargeSucc(commodity) and credits the order once (by a
// shop listening, or here when none is).
void Confirmed(const std::string& app_order_id, const Commodity& commodity);
// A charge that ended unpaid: closes the order and dispatches OnChargeFailed.
void Failed(const std::string& app_order_id, const Commodity& commodity, int32_t errorCode,
            const std::string& errorMsg, bool isCallBack, bool cancelled = false);

// The shop's credit for a success of `productId`: the order being confirmed, or the panel's
// latest order of that product, or else a new order credited at once.
engine::PurchaseLedger::CreditResult CreditForShop(const std::string& productId);

// At start: closes pending orders older than kResumeSeconds and those whose launch never
// answered, and asks about the others one after another on their channel (the pay center's
// order query, the game server's web-view commit); paid ones are credited.
void ResumePending();
bool Resuming();

// What the player is told ("+500 gold", "Purchase failed"); the deposit panel shows it.
void SetMessageSink(std::function<void(const std::string&)> sink);
void Tell(const std::string& text);

// The last failure reported through Failed: what the caller recorded about it.
struct FailureRecord {
    std::string app_order_id;
    int32_t errorCode = 0;
    std::string errorMsg;
    bool isCallBack = false;
};
const FailureRecord& LastFailure();

void ResetForTest();

}  // namespace payment::Purchases
