// The sandbox's request handling: forms, game queries, JSON bodies and encrypted envelopes,
// read on their own and then answered whole (store included). With the "sign" bit the input's
// fields are signed correctly first, so the fuzzer reaches the API handlers behind the checks.
#include <httplib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_common.h"
#include "sandbox/sandbox.h"
#include "sandbox/wire.h"

namespace {

// Goes to the sandbox as its clock and into signed requests as their timestamp, so the two agree
// on the time.
constexpr long long kClock = 1800000000;

// A fresh sandbox every few thousand inputs, so its orders and nonces do not pile up.
sandbox::Sandbox& Box() {
    static std::unique_ptr<sandbox::Sandbox> box;
    static int uses = 0;
    // The counter moves only when a box exists, because the first test short-circuits. Call 1
    // builds the box and leaves uses at 0; call 4097 brings it to 4096 and builds the next.
    if (!box || ++uses % 4096 == 0) {
        sandbox::Config cfg;
        cfg.log = "-";
        cfg.clock = kClock;
        cfg.window = 1LL << 40;  // fuzz runs outlast any window
        // Destroys the old sandbox before the new one is built. Assigning alone would construct
        // the new one while the old still lived.
        box.reset();
        box = std::make_unique<sandbox::Sandbox>(cfg);
        std::string error;
        if (!box->Open(error)) __builtin_trap();
    }
    return *box;
}

// The second input byte picks an entry modulo the count: with 14 entries, 15 gives index 1, the
// create path. Adding or reordering entries changes which path a saved input reaches.
const char* const kPaths[] = {
    "/api/charge/mall",           "/api/charge/create/",        "/api/charge/webview/commit", "/api/payment/order",
    "/api/payment/query",         "/api/kyc/token",             "/api/v1/payments/paypal",    "/api/v1/payments/credit_card",
    "/api/v1/client/orders/query", "/api/v1/pay/merchant",      "/pages/paypal",              "/pages/pay",
    "/pages/secure/submit",       "/api/no/such",
};

// Percent-encodes everything but letters, digits and "-._~", byte by byte, so "a b&" becomes
// "a%20b%26". The loop variable is unsigned so that isalnum gets a value in its range and the
// shift gives a valid hex index.
std::string Escape(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Joins the pairs in their order and keeps repeated keys. The flag has to match the one later
// given to ParseUrlEncoded; with it off, an "&" or "=" inside a value goes out raw and splits the
// text differently when read back.
std::string Form(const sandbox::Params& params, bool escape) {
    std::string out;
    for (const auto& p : params) {
        if (!out.empty()) out += '&';
        out += escape ? Escape(p.key) : p.key;
        out += '=';
        out += escape ? Escape(p.value) : p.value;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first two bytes steer the run and the rest is the text, which may be empty.
    if (size < 2) return 0;
    // Bit 1 selects POST, bit 2 signs the fields, bit 4 declares JSON, and bit 8 rebuilds the body
    // as JSON, which has an effect only together with bit 4. So 3 is a signed form by POST, and 12
    // is a GET with the fields as JSON.
    const uint8_t mode = data[0];
    const char* path = kPaths[data[1] % (sizeof kPaths / sizeof kPaths[0])];
    std::string_view text = AsText(data + 2, size - 2);

    // The readers on their own.
    auto form = sandbox::ParseUrlEncoded(text, true);
    FUZZ_CHECK(form.ok || !form.error.empty());
    FUZZ_CHECK(form.params.size() <= sandbox::kMaxParams);
    auto query = sandbox::ParseUrlEncoded(text, false);
    FUZZ_CHECK(query.ok || !form.ok);  // the query reader is the more lenient
    auto json = sandbox::ParseJsonObject(text);
    FUZZ_CHECK(json.ok || !json.error.empty());
    auto open = sandbox::OpenEnvelope(text, "0123456789abcdef");
    FUZZ_CHECK(open.ok || !open.error.empty());
    if (form.ok) {
        auto again = sandbox::ParseUrlEncoded(Form(form.params, true), true);
        // Pairs that were accepted once must survive being escaped and read again unchanged.
        FUZZ_CHECK(again.ok && again.params == form.params);
        (void)sandbox::GameSignature(form.params, true, "k");
        (void)sandbox::PayCenterSignature(form.params, "k");
    }

    // One whole request.
    const bool pay = std::string_view(path).rfind("/api/v1/", 0) == 0;
    httplib::Request req;
    req.path = path;
    req.method = (mode & 1) ? "POST" : "GET";
    std::string body(text);
    if ((mode & 2) && form.ok) {
        sandbox::Params p = form.params;
        if (pay) p.push_back({"app_key", "test-app-key-0001"});
        p.push_back({"timestamp", std::to_string(kClock)});
        // The signature is computed from the pairs already in p before its own pair is appended,
        // so it covers the timestamp and, for payment paths, the app key. A field added after this
        // step would not be covered.
        p.push_back({"signature", pay ? sandbox::PayCenterSignature(p, "test-secret-0001")
                                      : sandbox::GameSignature(p, req.method == "GET", "test-auth-key-0001")});
        body = Form(p, req.method == "POST");
    }
    if (mode & 4) {
        req.set_header("Content-Type", "application/json");
        if ((mode & 8) && form.ok) {
            nlohmann::json j = nlohmann::json::object();
            // Values become JSON strings, and a repeated key keeps its last value.
            for (const auto& p : form.params) j[p.key] = p.value;
            // The fields can hold bytes that are not UTF-8, on which dump would throw by default;
            // the replace handler substitutes them instead.
            body = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
    } else {
        req.set_header("Content-Type", "application/x-www-form-urlencoded");
    }
    if (req.method == "GET") {
        req.target = std::string(path) + "?" + body;
    } else {
        req.target = path;
        req.body = body;
    }
    // The request is built by hand and not read from a socket, so its params have to be filled
    // here. The reader's flag follows the method, as it did when the signed body was written.
    for (const auto& p : sandbox::ParseUrlEncoded(body, req.method == "POST").params) req.params.emplace(p.key, p.value);

    httplib::Response res;
    Box().Handle(req, res);
    if (std::string_view(path).rfind("/api/", 0) == 0 && res.get_header_value("Content-Type") == "application/json") {
        auto answer = nlohmann::json::parse(res.body, nullptr, false);
        // With exceptions off, malformed JSON parses to a discarded value, which is not an object,
        // so this check covers bad syntax too.
        FUZZ_CHECK(answer.is_object());
        FUZZ_CHECK(pay ? answer.contains("status") : answer.contains("code"));
    }
    return 0;
}
