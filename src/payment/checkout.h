#pragma once
// The checkout: the one owner of every order in flight. It writes the order to the purchase
// ledger before the launch leaves, launches it through the order's channel, opens the page
// the answer asks for, confirms the order with its back end, settles it in the ledger and
// tells the player one outcome. Orders a past run left pending are asked about on their own.
// The deposit panel, the card form and the web view show and report what the player did;
// none of them decides "paid".
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/purchase_ledger.h"
#include "payment/function_define.h"
#include "payment/payment_views.h"
#include "server/instance_mono_base.h"

namespace payment {

// How an order stands after its back end answered (or failed to).
struct Verdict {
    enum class Kind {
        Paid,
        Cancelled,  // by the player
        Declined,   // the back end refused the payment
        Failed,     // it cannot be paid (with its reason)
        Unknown,    // no decisive answer: the order stays pending and is asked about again
        NotKnown,   // the back end answered that it has no such order
    };
    Kind kind = Kind::Unknown;
    std::string reason;
    bool answered = false;  // the back end itself answered (not a transport failure)
    // The answer's own description of the order: a payment is credited only to the order it names.
    std::string order_no;
    std::string app_order_id;
    std::string currency;
    std::optional<double> amount;

    static Verdict Of(Kind k, std::string why = {}, bool answered = true) {
        Verdict v;
        v.kind = k;
        v.reason = std::move(why);
        v.answered = answered;
        return v;
    }
};

// Card data from the form, for one launch. Wiped when it goes.
struct CardDetails {
    std::string number, cvc, month, year, firstName, lastName, email;
    CardDetails() = default;
    CardDetails(const CardDetails&) = delete;
    CardDetails& operator=(const CardDetails&) = delete;
    ~CardDetails();
};

// What a launch answer asks for next.
struct LaunchResult {
    enum class Kind { Page, Confirm, Browser, Ended };
    Kind kind = Kind::Ended;
    std::string order_no;
    PageletParams page;  // Page
    std::string url;     // Browser: the address the desktop's browser opens
    Verdict verdict;     // Ended: the launch settled it (refused, or lost on the way)
};

// How a payment page ended.
struct PageEnd {
    enum class Kind { EndAddress, Closed, BrowserFailed };
    Kind kind = Kind::Closed;
    std::string url;         // the address the page was on
    std::string url_params;  // the developer panel's extra parameters
    std::string reason;      // BrowserFailed: why
    bool everLoaded = false; // a page of it finished loading
};

// One back end and method. Calls answer exactly once.
class Channel {
public:
    virtual ~Channel() = default;
    virtual void Launch(const store::PurchaseLedger::Order& order, const Commodity& commodity, CardDetails* card,
                        std::function<void(LaunchResult)> done) = 0;
    // `end`: how the page ended (null when no page was shown, or when asking later).
    virtual void Confirm(const store::PurchaseLedger::Order& order, const PageEnd* end,
                         std::function<void(Verdict)> done) = 0;
    // The API path Confirm calls for this order: calls to one path go one at a time.
    virtual std::string ConfirmPath(const store::PurchaseLedger::Order& order) const = 0;
    // Whether a launch alone can take the money (then an order whose launch answer was lost
    // must be asked about; otherwise nothing was paid without a page).
    virtual bool PaysAtLaunch() const = 0;
};

// The channel table: adding a channel is a class and a row here.
struct ChannelRow {
    const char* id;       // the ledger's channel
    const char* method;   // the deposit panel's choice: "paypal" or "credit_card"
    const char* history;  // the name HISTORY shows
    int payCenter;        // which `isPayCenter` picks it: 1 true, 0 false, -1 either
    std::unique_ptr<Channel> (*make)();
};
const std::vector<ChannelRow>& ChannelTable();
const ChannelRow* FindChannel(std::string_view id);
const ChannelRow* ChannelFor(std::string_view method, bool isPayCenter);

class Checkout : public NetWork::InstanceMonoBase<Checkout> {
public:
    static constexpr const char* kCancelledText = "Payment cancelled";
    static constexpr const char* kUnknownText = "We could not confirm this payment yet. We will check again.";
    static constexpr float kRequerySeconds = 60;
    // An order its back end does not know is closed after this many such answers, spread
    // over at least this long (a back end that lost a day's orders is not a lost payment).
    static constexpr int kNotKnownAnswers = 3;
    static constexpr int64_t kNotKnownSeconds = 24 * 3600;

    // Starts a purchase of `commodity` by `method` ("paypal" or "credit_card", with the card's
    // data). False when it could not start; the player is told why.
    bool Buy(const Commodity& commodity, std::string_view method, std::unique_ptr<CardDetails> card = nullptr);
    // A launch has left and its answer has not come back.
    bool LaunchInFlight() const;
    // An order of this run is being paid or confirmed.
    bool Busy() const { return !attempts_.empty(); }

    // The web view's report: the page of `app_order_id` ended.
    void PageEnded(const std::string& app_order_id, const PageEnd& end);

    // Asks about every pending order that no attempt of this run holds, each on its own.
    void CheckPending();
    bool Resuming() const { return resumeInFlight_ > 0; }

    // The back key this frame went to a payment layer (or was held while a launch runs).
    bool TookBackKey() const;
    static bool BackKeyTaken();  // the same, false without a checkout

    // The outcome the player is told for a verdict ("+500 gold" is told by the credit).
    static std::string OutcomeText(const Verdict& v);

    void Start() override;
    void Update() override;
    void OnApplicationPause(bool paused) override;

protected:
    void Init() override;
    void OnDestroy() override;

private:
    struct Attempt {
        std::string id;
        Commodity commodity;
        std::shared_ptr<Channel> channel;
        enum class Stage { Launching, Page, Browser, Confirming } stage = Stage::Launching;
        std::string method;
    };

    void onLaunched(const std::string& id, LaunchResult result);
    void confirm(const std::string& id, std::optional<PageEnd> end);
    void settle(const std::string& id, const Verdict& v);
    void settleResumed(const store::PurchaseLedger::Order& order, const Verdict& v);
    bool openerShowing(const Attempt& a) const;
    // Calls to one API path go one at a time; each is started when the one before has answered.
    void lane(const std::string& path, std::function<void(std::function<void()> done)> call, bool first = false);
    void laneNext(const std::string& path);
    bool closeUnpaid(const std::string& id, const Verdict& v);
    std::shared_ptr<Channel> channelOf(const ChannelRow* row);

    std::map<std::string, Attempt> attempts_;
    std::map<std::string, std::shared_ptr<Channel>> channels_;
    struct Lane {
        bool busy = false;
        std::deque<std::function<void(std::function<void()>)>> waiting;
    };
    std::map<std::string, Lane> lanes_;
    int resumeInFlight_ = 0;
    bool resumeAnswered_ = false;  // the last pass heard its back ends
    double nextRequery_ = -1;
    long backFrame_ = -1;
};

// Verifies that a paid answer is about `order` at the pack's price: false (and why) otherwise.
bool AnswerIsTheOrder(const store::PurchaseLedger::Order& order, const Verdict& v, std::string& why);

}  // namespace payment
