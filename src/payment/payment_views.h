#pragma once
// What the charge flows hand over to the web payment view. The views open through the
// services object (services.h), which the panels fill when they start (PageletCanvas and
// CreditCardUI, in their Init), so that the deposit panel reaches their Show without
// depending on them. A flow that finds no view logs the fact and ends without a result, as
// with a page that never loads.
//
// A view reports how the player ended the payment to the checkout (checkout.h), which
// confirms the order with its back end and settles it.
#include <string>
#include <vector>

#include "payment/function_define.h"
#include "payment/pay_center_response.h"

namespace payment {

// The parameters with which the flows open the web payment view.
struct PageletParams {
    std::string deposite_type;  // "paypal" or "credit_card"
    int32_t charge_id = 0;
    std::string order_id;  // the client (or game-server) order id
    std::string order_no;  // the pay-center order number ("" in the game-server flow)
    std::string channel;
    std::string url;
    std::string currency;  // "USD" when empty
    std::vector<std::string> sub_string;  // end markers
    std::vector<NetWorkPayC::JavaScript> javascripts;
    std::string checkout_id;  // the order the checkout opened the view for

    // True when the address is not empty and contains one of the end markers.
    bool CheckChargeEnd(const std::string& address) const;
    // The script of the first entry whose marker the address contains, else "".
    std::string CheckEvaluateJavaScript(const std::string& address) const;
    // Replaces every script (Base64 of UTF-8) by its decoding.
    void DeBase64JS();
    // The developer panel's text of the scripts, with their markers in colour tags.
    std::string JavaScriptsToString() const;
};

}  // namespace payment
