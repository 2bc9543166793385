#pragma once
// The payment pages: plain HTML of our own. Every action ends on an address that holds
// kEndMarker, which launch answers name in "monitor.sub_string".
#include <string>
#include <string_view>

namespace sandbox {

inline constexpr std::string_view kEndMarker = "/pages/return";
inline constexpr std::string_view kSecureMarker = "/pages/secure";
// The code the card issuer's test page accepts; any other code declines the payment.
inline constexpr std::string_view kSecureCode = "1234";

std::string HtmlEscape(std::string_view text);

struct PageOrder {
    std::string order_no;
    std::string amount;
    std::string currency;
    int status = 0;
};

std::string CheckoutPage(const PageOrder& order);  // "Pay now" and "Cancel"
std::string BrowserPage(const PageOrder& order);   // the card payment's "browser" step
std::string SecurePage(const PageOrder& order);    // a code field and "Submit"
std::string ReturnPage(std::string_view orderNo, std::string_view result, int status);
std::string MissingOrderPage();
std::string IndexPage(std::string_view url);

// The helper script of the secure page: defines all(), which fills in the code and submits.
std::string SecurePageScript();

}  // namespace sandbox
