#pragma once
// The gold shop: eight packs of gold sold through the deposit panel, credited on a confirmed
// charge. It also holds the starting balance every reader of "gold" defaults to.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "economy/gold.h"
#include "engine/object.h"
#include "server/charge_mall_response.h"

namespace payment {
class Services;
}

class IAPManager : public engine::Component {
public:
    using Commodity = NetWork::ChargeMallResponse::Commodity;

    // The current context's shop component created last (null when none).
    static IAPManager* Current();

    // The services the shop sells through (the deposit panel, the charge callbacks); unset:
    // the current context's.
    payment::Services* services = nullptr;

    static constexpr const char* GOLD_50 = "com.tidefire.coral24.gold50";
    static constexpr const char* GOLD_100 = "com.tidefire.coral24.gold100";
    static constexpr const char* GOLD_200 = "com.tidefire.coral24.gold200";
    static constexpr const char* GOLD_500 = "com.tidefire.coral24.gold500";
    static constexpr const char* GOLD_1000 = "com.tidefire.coral24.gold1000";
    static constexpr const char* GOLD_2000 = "com.tidefire.coral24.gold2000";
    static constexpr const char* GOLD_5000 = "com.tidefire.coral24.gold5000";
    static constexpr const char* GOLD_10000 = "com.tidefire.coral24.gold10000";
    // The starting balance, the default of every read of "gold" and the ceiling of the free
    // refills: one value, kept beside the ledger's key so the lower libraries read it too.
    static constexpr int InitGoldCount = economy::kInitGoldCount;

    struct Pack {
        const char* productId;
        int gold;
        double price;  // US dollars
    };
    static constexpr std::array<Pack, 8> Packs = {{
        {GOLD_50, 50, 5},
        {GOLD_100, 100, 10},
        {GOLD_200, 200, 20},
        {GOLD_500, 500, 50},
        {GOLD_1000, 1000, 100},
        {GOLD_2000, 2000, 200},
        {GOLD_5000, 5000, 500},
        {GOLD_10000, 10000, 999},
    }};
    // Exact comparison, in table order; null when none matches.
    static const Pack* FindPack(std::string_view productId);
    // The record the shop hands to the deposit panel; an unknown id gets the first pack's values.
    static Commodity MakeCommodity(const std::string& productId);
    // Gives the purchase ledger the pack table and the balance's key, for orders credited
    // with no shop open. Called once at start.
    static void RegisterPurchases();

    void Buy_50Gold() { BuyProductID(GOLD_50); }
    void Buy_100Gold() { BuyProductID(GOLD_100); }
    void Buy_200Gold() { BuyProductID(GOLD_200); }
    void Buy_500Gold() { BuyProductID(GOLD_500); }
    void Buy_1000Gold() { BuyProductID(GOLD_1000); }
    void Buy_2000Gold() { BuyProductID(GOLD_2000); }
    void Buy_5000Gold() { BuyProductID(GOLD_5000); }
    void Buy_10000Gold() { BuyProductID(GOLD_10000); }
    void BuyProductID(const std::string& productId);

    // Credits the pack named by the product id, through the purchase ledger (once per order).
    void ChargeSuccess(const Commodity& commodity);
    void ChargeFailed(const Commodity& commodity);

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    payment::Services* servicesOrCurrent() const;
    bool registered_ = false;
};
