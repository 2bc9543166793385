#pragma once
// The charge data the deposit panel and the card form fill before a launch.
#include <cstdint>
#include <string>

namespace payment {

struct DepositChargeData {
    std::string name;         // channel name: "paypal" or "credit_card"
    std::string method;       // payment method within the channel; "" for PayPal
    std::string merchant_id;
    std::string app_order_id;  // a new client order id per attempt
    double amount = 0;
    std::string call_back_url;
    std::string currency;
    int32_t charge_id = 0;  // the commodity's id
};

}  // namespace payment
