// The checkout's channels: pay-center PayPal, game-server PayPal and pay-center card. Each
// launches an order and confirms it with its own back end, and turns the answers into one
// verdict; none of them credits anything.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "engine/crypto.h"
#include "payment/checkout.h"
#include "payment/courier_pay_center_manager.h"
#include "payment/credit_card_ui.h"
#include "payment/deposit_info_ui.h"
#include "payment/pay_center_request.h"
#include "payment/pay_center_response.h"
#include "payment/purchases.h"
#include "server/api_requests.h"
#include "server/api_responses.h"
#include "server/courier_manager.h"
#include "server/debug_log.h"
#include "server/helper_funcs.h"
#include "server/http_resp_code.h"

namespace payment {

namespace L = store::PurchaseLedger;
using NetWork::DebugLog;
using Kind = Verdict::Kind;

namespace {

constexpr const char* kDepositWait = "DepositInfoUI";
constexpr const char* kCardWait = "CreditCardUI";
constexpr const char* kPageWait = "PageletCanvas";

// The pay center's "order not found".
constexpr int32_t kPayCenterNoOrder = 1404;

std::string capitalised(std::string s) {
    if (!s.empty()) s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

// Texts that a back end answers for an order it has no record of.
bool saysNoSuchOrder(const std::string& text) {
    return text.find("unknown order") != std::string::npos || text.find("not found") != std::string::npos;
}

// A game-server code the server itself answered (not a call that never left or got through).
bool serverAnswered(int32_t code) { return code > 0 && code != NetWork::HttpRespCode::BusyPath; }

bool payCenterBusy(const NetWorkPayC::PayCenterResponse& answer) {
    return answer.error && answer.error->error_code == NetWork::HttpRespCode::BusyPath;
}

// The verdict of an order state both back ends share.
Verdict fromState(int32_t status, const char* declinedText) {
    using S = NetWorkPayC::QueryOrderState;
    switch (S(status)) {
        case S::PaySuccess: return Verdict::Of(Kind::Paid);
        case S::PayFailed: return Verdict::Of(Kind::Declined, declinedText);
        case S::PayCancel: return Verdict::Of(Kind::Cancelled);
        case S::PayBacking:
        case S::PayBacked: return Verdict::Of(Kind::Failed, "the payment was refunded");
        case S::Creat:
        case S::Paying: break;
    }
    return Verdict::Of(Kind::Unknown, "the payment is not finished (state " + std::to_string(status) + ")");
}

// A pay-center answer that failed: the back end's refusal, or a call that never got one.
Verdict fromPayCenterFailure(const NetWorkPayC::PayCenterResponse& answer) {
    if (!answer.error || answer.error->error_code == 0 || payCenterBusy(answer)) {
        // The dispatcher's own envelope (transport failure, HTTP error) or no answer at all:
        // the back end may have taken the order.
        std::string why = answer.error ? answer.error->error_msg : answer.parseError;
        return Verdict::Of(Kind::Unknown, why.empty() ? "no answer from the pay center" : why, false);
    }
    if (answer.error->error_code == kPayCenterNoOrder) return Verdict::Of(Kind::NotKnown, answer.error->error_msg);
    return Verdict::Of(Kind::Unknown, answer.ErrorString());
}

// The pay center's order query, by number; without one, the game server's query by the
// client's order id (the launch answer that carried the number was lost).
class PayCenterConfirm {
public:
    explicit PayCenterConfirm(const char* declined) : declined_(declined) {}

    void Confirm(const L::Order& order, const PageEnd* end, const char* waitName, std::function<void(Verdict)> done) {
        if (order.order_no.empty()) return byClientId(order, std::move(done));
        auto reply = std::move(done);
        const char* declined = declined_;
        auto q = std::make_shared<NetWorkPayC::QueryOrderRequest>(order.order_no, [reply, declined](const NetWorkPayC::QueryOrderResponse& answer) mutable {
            if (answer.IsFailed()) return reply(fromPayCenterFailure(answer));
            if (answer.data.status != int32_t(NetWorkPayC::QueryOrderState::PaySuccess)) {
                std::string code = answer.error ? std::to_string(answer.error->error_code) : std::string();
                std::string msg = answer.error ? answer.error->error_msg : std::string();
                DebugLog::Log(std::string(DebugLog::DepositError) + "ConfirmResult: status=" +
                              std::to_string(answer.data.status) + " error_code=" + code + " tips_msg=" + msg +
                              DebugLog::End);
            }
            Verdict v = fromState(answer.data.status, declined);
            if (v.kind == Kind::Declined && answer.error && !answer.error->error_msg.empty())
                v.reason = capitalised(answer.error->error_msg);
            v.order_no = answer.data.order_no;
            v.app_order_id = answer.data.app_order_id;
            v.currency = answer.data.currency;
            char* stop = nullptr;
            double amount = std::strtod(answer.data.amount.c_str(), &stop);
            if (!answer.data.amount.empty() && stop && *stop == '\0' && std::isfinite(amount)) v.amount = amount;
            reply(std::move(v));
        });
        // A page that ended tells the pay center how: reached its end (1) or closed (0).
        if (end) q->AddParam("pay_status", end->kind == PageEnd::Kind::EndAddress ? 1 : 0);
        q->waitName(waitName);
        q->Get();
    }

    static std::string Path(const L::Order& order) {
        return order.order_no.empty() ? "game:payment/query" : "payc:client/orders/query";
    }

private:
    void byClientId(const L::Order& order, std::function<void(Verdict)> done) {
        auto reply = std::move(done);
        const char* declined = declined_;
        auto q = std::make_shared<NetWork::QueryOrderPayCRequest>(
            order.app_order_id, [reply, declined](const NetWork::QueryOrderPayCResponse& answer) mutable {
                if (answer.code != 0) {
                    if (serverAnswered(answer.code) && saysNoSuchOrder(answer.error + " " + answer.message))
                        return reply(Verdict::Of(Kind::NotKnown, "the game server has no such order"));
                    return reply(Verdict::Of(Kind::Unknown, "code " + std::to_string(answer.code) + " " + answer.error,
                                             serverAnswered(answer.code)));
                }
                Verdict v = fromState(answer.data.status, declined);
                v.order_no = answer.data.order_no;
                v.app_order_id = answer.data.app_order_id;
                v.amount = answer.data.amount;
                reply(std::move(v));
            });
        q->CallOnceWhenError = true;
        q->Post();
    }

    const char* declined_;
};

// The pay center's answer to a launch of either method.
template <class Answer>
bool launchRefused(const Answer& answer, const L::Order& order, LaunchResult& out, bool cardRefusals) {
    if (!answer.IsFailed()) {
        if (!answer.data.app_order_id.empty() && answer.data.app_order_id != order.app_order_id) {
            // Not the answer to this launch: nothing of it is used.
            out.kind = LaunchResult::Kind::Ended;
            out.verdict = Verdict::Of(Kind::Unknown, "the launch answer names another order", false);
            return true;
        }
        return false;
    }
    out.kind = LaunchResult::Kind::Ended;
    if (payCenterBusy(answer)) {
        // Not sent: another call of this path was in flight, so nothing was charged.
        out.verdict = Verdict::Of(Kind::Failed, "another payment call is in flight", false);
        return true;
    }
    out.verdict = fromPayCenterFailure(answer);
    if (out.verdict.kind == Kind::NotKnown) out.verdict.kind = Kind::Unknown;
    if (answer.error && answer.error->error_code != 0) {
        // The pay center refused the launch itself: nothing was charged.
        const int32_t code = answer.error->error_code;
        std::string msg = answer.error->error_msg.empty() ? "refused by the pay center" : answer.error->error_msg;
        if (cardRefusals && code >= 2000 && code < 3000)
            out.verdict = Verdict::Of(Kind::Declined, capitalised(msg));
        else
            out.verdict = Verdict::Of(Kind::Failed, msg);
    }
    return true;
}

class PayCenterPaypal : public Channel {
public:
    void Launch(const L::Order& order, const Commodity& commodity, CardDetails*,
                std::function<void(LaunchResult)> done) override {
        auto reply = std::move(done);
        L::Order o = order;
        Commodity c = commodity;
        auto r = std::make_shared<NetWorkPayC::LaunchPaypalRequest>([reply, o, c](const NetWorkPayC::LaunchPaypalResponse& answer) mutable {
            LaunchResult out;
            if (launchRefused(answer, o, out, false)) {
                HelperFuncsNotifyFailed();
                DebugLog::Log(std::string(DebugLog::DepositError) + "LaunchPaypalCharge_PayC: status=" +
                              (answer.status ? std::to_string(*answer.status) : std::string()) + " " +
                              answer.ErrorString() + DebugLog::End);
                return reply(std::move(out));
            }
            out.order_no = answer.data.order_no;
            DebugLog::Log(std::string(DebugLog::Deposit) + "LaunchPaypalCharge_PayC.order_no => " + answer.data.order_no +
                          DebugLog::End);
            if (answer.data.step == "webview") {
                out.kind = LaunchResult::Kind::Page;
                out.page.deposite_type = DepositInfoUI::channel_key_paypal;
                out.page.order_no = answer.data.order_no;
                out.page.order_id = o.app_order_id;
                out.page.url = answer.data.url;
                out.page.charge_id = c.id;
                out.page.sub_string = answer.data.monitor.sub_string;
                out.page.currency = "USD";
            } else if (answer.data.step == "complete") {
                out.kind = LaunchResult::Kind::Confirm;
            } else {
                DebugLog::LogError("paypal 充值不应该出现的步骤 payc_response.data.step = " + answer.data.step);
                // The order was taken but its step is not one the game can follow: ask about it.
                out.kind = LaunchResult::Kind::Confirm;
            }
            reply(std::move(out));
        });
        r->AddParam("app_order_id", order.app_order_id);
        r->AddParam("amount", commodity.amount);
        r->AddParam("callback_url", std::string("http://"));
        r->AddParam("currency", std::string("USD"));
        r->waitName(kDepositWait);
        r->Post();
    }

    void Confirm(const L::Order& order, const PageEnd* end, std::function<void(Verdict)> done) override {
        confirm_.Confirm(order, end, end ? kPageWait : kDepositWait, std::move(done));
    }
    std::string ConfirmPath(const L::Order& order) const override { return PayCenterConfirm::Path(order); }
    bool PaysAtLaunch() const override { return true; }  // a "complete" launch is paid at once

private:
    static void HelperFuncsNotifyFailed() { NetWork::HelperFuncs::ShowNotification("<color=#00FFDFFF>Failed</color>"); }
    PayCenterConfirm confirm_{"Payment declined"};
};

class ServerPaypal : public Channel {
public:
    void Launch(const L::Order&, const Commodity& commodity, CardDetails*,
                std::function<void(LaunchResult)> done) override {
        auto reply = std::move(done);
        auto r = std::make_shared<NetWork::ChargeCreateRequest>(
            "", DepositInfoUI::channel_key_paypal, commodity.id,
            [reply](const NetWork::ChargeCreateResponse& created) mutable {
                LaunchResult out;
                out.kind = LaunchResult::Kind::Ended;
                if (created.code != 0) {
                    // Nothing is paid on this channel without its page, which never opened.
                    out.verdict = Verdict::Of(Kind::Failed, "the payment page could not be opened",
                                              serverAnswered(created.code));
                    return reply(std::move(out));
                }
                DepositInfoUI::chargeCreateResponse = created;
                if (created.data.IsInRisk()) {
                    out.verdict = Verdict::Of(Kind::Failed, "payments are paused for this account for now");
                    return reply(std::move(out));
                }
                out.kind = LaunchResult::Kind::Page;
                // The game server's order id is its order number and what its web view commits.
                out.order_no = created.data.order_id;
                out.page.deposite_type = DepositInfoUI::channel_key_paypal;
                out.page.order_no = "";
                out.page.order_id = created.data.order_id;
                out.page.url = created.data.url;
                out.page.charge_id = created.data.charge_id;
                out.page.sub_string = created.data.monitor.sub_string;
                reply(std::move(out));
            });
        r->CallOnceWhenError = true;
        r->waitName = kDepositWait;
        r->Post();
    }

    void Confirm(const L::Order& order, const PageEnd* end, std::function<void(Verdict)> done) override {
        auto reply = std::move(done);
        if (order.order_no.empty()) return reply(Verdict::Of(Kind::Failed, "the payment page was never opened", false));
        // The commit closes the order at the game server and answers its state, the same
        // however often it comes (a view gone with the game is committed as closed).
        auto r = std::make_shared<NetWork::ChargeWebviewCommitRequest>(
            order.order_no, end ? end->url : std::string(), end ? end->url_params : std::string(),
            [reply](const NetWork::ChargeWebviewCommitResponse& answer) mutable {
                if (answer.code != 0) {
                    if (serverAnswered(answer.code) && saysNoSuchOrder(answer.error + " " + answer.message))
                        return reply(Verdict::Of(Kind::NotKnown, "the game server has no such order"));
                    return reply(Verdict::Of(Kind::Unknown, "code " + std::to_string(answer.code) +
                                                                (answer.error.empty() ? "" : ", " + answer.error),
                                             serverAnswered(answer.code)));
                }
                Verdict v = fromState(answer.data.status, "Payment declined");
                v.order_no = answer.data.order_id;
                v.amount = answer.data.charge_amount.money;
                reply(std::move(v));
            });
        r->CallOnceWhenError = true;
        r->waitName = kPageWait;
        r->Post();
    }
    std::string ConfirmPath(const L::Order&) const override { return "game:charge/webview/commit"; }
    bool PaysAtLaunch() const override { return false; }
};

void wipeParams(NetWorkPayC::PayCenterRequest& r) {
    for (auto& p : r.Params)
        if (auto* s = std::get_if<std::string>(&p.value)) engine::crypto::Wipe(*s);
    r.Params.clear();
}

class PayCenterCard : public Channel {
public:
    void Launch(const L::Order& order, const Commodity& commodity, CardDetails* card,
                std::function<void(LaunchResult)> done) override {
        auto reply = std::move(done);
        if (!card) {
            LaunchResult out;
            out.verdict = Verdict::Of(Kind::Failed, "no card was given", false);
            return reply(std::move(out));
        }
        L::Order o = order;
        Commodity c = commodity;
        auto holder = std::make_shared<std::weak_ptr<NetWorkPayC::LaunchCreditCardRequest>>();
        auto r = std::make_shared<NetWorkPayC::LaunchCreditCardRequest>([reply, o, c, holder](const NetWorkPayC::LaunchCreditCardResponse& answer) mutable {
            // The card data has done its work: it leaves memory with the request's fields.
            if (auto req = holder->lock()) wipeParams(*req);
            LaunchResult out;
            out.order_no = answer.data.order_no;
            if (answer.IsFailed()) {
                DebugLog::Log(std::string(DebugLog::DepositError) + "OnConfirm_PayC: status=" +
                              std::to_string(answer.Status()) + " " + answer.ErrorString() + DebugLog::End);
                if (!answer.data.order_no.empty() &&
                    (answer.data.app_order_id.empty() || answer.data.app_order_id == o.app_order_id)) {
                    // An order was made: its state says what became of it.
                    out.kind = LaunchResult::Kind::Confirm;
                    return reply(std::move(out));
                }
                launchRefused(answer, o, out, true);
                out.order_no.clear();
                return reply(std::move(out));
            }
            if (launchRefused(answer, o, out, true)) return reply(std::move(out));
            DebugLog::Log(std::string(DebugLog::Deposit) + "OnConfirm_PayC.order_no => " + answer.data.order_no +
                          DebugLog::End);
            const auto& data = answer.data;
            if (data.step == "webview") {
                out.kind = LaunchResult::Kind::Page;
                out.page.order_no = data.order_no;
                out.page.order_id = o.app_order_id;
                out.page.url = data.url;
                out.page.charge_id = c.id;
                out.page.sub_string = data.monitor.sub_string;
                if (auto scripts = data.HelperToJavaScript()) out.page.javascripts = std::move(*scripts);
                out.page.deposite_type = DepositInfoUI::channel_key_credit_card;
                out.page.currency = "USD";
            } else if (data.step == "complete") {
                out.kind = LaunchResult::Kind::Confirm;
            } else if (data.step == "browser") {
                out.kind = LaunchResult::Kind::Browser;
                out.url = data.url;
            } else {
                // "wait_form" asks for fields this game's form does not have.
                out.kind = LaunchResult::Kind::Ended;
                out.verdict = Verdict::Of(Kind::Failed, "this card needs details the game cannot ask for");
            }
            reply(std::move(out));
        });
        *holder = r;
        r->AddParam("app_order_id", order.app_order_id);
        r->AddParam("amount", commodity.amount);
        r->AddParam("callback_url", CreditCardUI::callbackUrl);
        r->AddParam("currency", std::string("USD"));
        r->AddParam("country", std::string("US"));
        r->AddParam("card_number", card->number);
        r->AddParam("cvc", card->cvc);
        r->AddParam("year", card->year);
        r->AddParam("month", card->month);
        r->AddParam("first_name", card->firstName);
        r->AddParam("last_name", card->lastName);
        r->AddParam("email", card->email);
        r->AddParam("white_list", std::string());
        r->waitName(kCardWait);
        NetWorkPayC::CourierPayCenterManager::Post(std::move(r));
    }

    void Confirm(const L::Order& order, const PageEnd* end, std::function<void(Verdict)> done) override {
        confirm_.Confirm(order, end, end ? kPageWait : kCardWait, std::move(done));
    }
    std::string ConfirmPath(const L::Order& order) const override { return PayCenterConfirm::Path(order); }
    bool PaysAtLaunch() const override { return true; }

private:
    PayCenterConfirm confirm_{"Card declined"};
};

template <class C>
std::unique_ptr<Channel> make() {
    return std::make_unique<C>();
}

}  // namespace

const std::vector<ChannelRow>& ChannelTable() {
    static const std::vector<ChannelRow> table = {
        {Purchases::kPayCenterPaypal, DepositInfoUI::channel_key_paypal, "PayPal", 1, &make<PayCenterPaypal>},
        {Purchases::kServerPaypal, DepositInfoUI::channel_key_paypal, "PayPal", 0, &make<ServerPaypal>},
        {Purchases::kPayCenterCard, DepositInfoUI::channel_key_credit_card, "Card", -1, &make<PayCenterCard>},
    };
    return table;
}

const ChannelRow* FindChannel(std::string_view id) {
    for (const ChannelRow& r : ChannelTable())
        if (id == r.id) return &r;
    return nullptr;
}

const ChannelRow* ChannelFor(std::string_view method, bool isPayCenter) {
    for (const ChannelRow& r : ChannelTable())
        if (method == r.method && (r.payCenter < 0 || (r.payCenter == 1) == isPayCenter)) return &r;
    return nullptr;
}

}  // namespace payment
