#pragma once
// The mall answer and its gold pack record. The record travels the whole purchase road:
// built by the gold shop, shown and charged by the deposit panel, handed to the charge
// listeners; nobody changes it after the shop has filled it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/response.h"

namespace NetWork {

class ChargeMallResponse : public Response {
public:
    struct Commodity {
        int32_t id = 0;  // sent as "charge_id" when the pack is charged
        std::string type;
        double amount = 0;  // price in the charge currency
        // "1" cash reward, "2" diamond reward (the pack's gold), "start_time", "pack_id",
        // "card_number"
        std::map<std::string, double> extra_items;
        int32_t posision = 0;
        std::optional<int32_t> first_buy;
        std::string productId;
        int32_t extra_recommend = 0;

        bool IsFirstBuy() const { return first_buy.has_value() && *first_buy > 0; }
        int32_t UseChannelRecommend() const { return extra_recommend > 0 ? 1 : 0; }
        double RewardCash() const { return extra("1"); }
        double RewardDiamond() const { return extra("2"); }
        double StartTime() const { return extra("start_time"); }
        int32_t PackId() const;   // truncated toward zero
        int32_t CardNum() const;  // truncated toward zero

    private:
        double extra(const std::string& key) const {
            auto it = extra_items.find(key);
            return it == extra_items.end() ? 0.0 : it->second;
        }
    };

    struct Config {
        std::string diamond;
    };

    struct Data {
        std::vector<Commodity> list;
        Config config;
        std::vector<Commodity> season_card_list;
    };

    Data data;
};

// One member list per record, read and written alike (json_helper.h).
template <class V>
void Members(V& v, ChargeMallResponse::Commodity& r) {
    v("id", r.id);
    v("type", r.type);
    v("amount", r.amount);
    v("extra_items", r.extra_items);
    v("posision", r.posision);
    v("first_buy", r.first_buy);
    v("productId", r.productId);
    v("extra_recommend", r.extra_recommend);
}

template <class V>
void Members(V& v, ChargeMallResponse::Config& r) {
    v("diamond", r.diamond);
}

template <class V>
void Members(V& v, ChargeMallResponse::Data& r) {
    v("list", r.list);
    v("config", r.config);
    v("season_card_list", r.season_card_list);
}

}  // namespace NetWork
