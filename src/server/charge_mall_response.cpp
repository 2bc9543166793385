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

}  // namespace NetWork
