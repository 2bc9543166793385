/*
 * Fills the mall answer from JSON and turns two of a pack's extra values into integers. Reading
 * goes from the whole answer to its data, then to the lists and the packs in them, one from_json
 * overload for each level.
 */
#include "server/charge_mall_response.h"

#include <cmath>
#include <limits>

namespace NetWork {
namespace {
// A cast of an out-of-range double is undefined; the server's numbers are not trusted.
int32_t truncated(double v) {
    // NaN must go first: it compares false with both limits below and would reach the cast.
    if (std::isnan(v)) return 0;
    v = std::trunc(v);
    // Values beyond the range stick to the nearest limit: 3.9 gives 3, -3.9 gives -3 and 1e12
    // gives 2147483647.
    if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}
}  // namespace

int32_t ChargeMallResponse::Commodity::PackId() const { return truncated(extra("pack_id")); }
int32_t ChargeMallResponse::Commodity::CardNum() const { return truncated(extra("card_number")); }

void from_json(const Json& j, ChargeMallResponse::Commodity& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "id", r.id);
    JsonHelper::Read(j, "type", r.type);
    JsonHelper::Read(j, "amount", r.amount);
    JsonHelper::Read(j, "extra_items", r.extra_items);
    // The key is matched as spelled, so it cannot be corrected on this side alone.
    JsonHelper::Read(j, "posision", r.posision);
    JsonHelper::Read(j, "first_buy", r.first_buy);
    JsonHelper::Read(j, "productId", r.productId);
    JsonHelper::Read(j, "extra_recommend", r.extra_recommend);
}

void from_json(const Json& j, ChargeMallResponse::Config& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "diamond", r.diamond);
}

void from_json(const Json& j, ChargeMallResponse::Data& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "list", r.list);
    JsonHelper::Read(j, "config", r.config);
    JsonHelper::Read(j, "season_card_list", r.season_card_list);
}

void from_json(const Json& j, ChargeMallResponse& r) {
    // The cast picks the Response overload; without it this function would call itself without
    // end.
    from_json(j, static_cast<Response&>(r));
    JsonHelper::Read(j, "data", r.data);
}

}  // namespace NetWork
