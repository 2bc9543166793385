#pragma once
// The web payment view: a full-screen panel that shows a payment page (PayPal, or a card
// issuer's secure page) in the engine's web view, watches the address the page reaches,
// adds the helper scripts of known pages, and reports how the page ended to the checkout
// (checkout.h): the page reached an end marker, the player or the page closed the view, or
// the browser failed. The checkout confirms and settles the order. A scene singleton.
//
// The desktop developer path (FISHGAME_PAYMENT_DEVELOPER=1, or the services' `developerRun`
// option): the page opens in the desktop's browser and a developer panel commits by hand.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/object.h"
#include "engine/webview.h"
#include "payment/function_define.h"
#include "payment/payment_views.h"
#include "server/api_responses.h"
#include "server/instance_mono_base.h"
#include "server/interval_time.h"

namespace engine {
class TextInput;
class UiRect;
class UiText;
}  // namespace engine

namespace payment {

class PageletCanvas : public NetWork::InstanceMonoBase<PageletCanvas> {
public:
    static constexpr const char* kWaitName = "PageletCanvas";
    static inline const std::array<std::string, 5> URLKeywords = {"paypal", "3ds", "arcot", "reddot", "glocash"};
    // The services' option, else FISHGAME_PAYMENT_DEVELOPER.
    static bool DeveloperRun();

    engine::Ref<engine::GameObject> gob_MobilePlatform;
    engine::Ref<engine::GameObject> webViewTemp;  // the page area's template node
    engine::Ref<engine::UiRect> rtf_WebRect, rtf_DevpWebRect;
    engine::Ref<engine::TextInput> inputField;
    engine::Ref<engine::UiText> desc;
    engine::Ref<engine::GameObject> gob_Editor;
    engine::Ref<engine::TextInput> if_order_id, if_end_url, if_url_params, if_js;
    NetWork::IntervalTime intervalTime{1.0f};
    int32_t buyStatus = 0;
    Commodity commodity;
    PageletParams pageletParams;
    bool hasParams = false;
    std::unique_ptr<engine::WebView> webView;

    void Show(const Commodity& c, const PageletParams& params);
    void OnClose(bool dis);
    void OnCommit();
    void OnGo();
    void OnBack();
    void OnCopy();
    void SetDevp();
    bool IsShowing() const;

    // Ends the payment as the page left it: pay_status 1 when it reached an end address, 0
    // when it was closed. The checkout commits it with the order's own channel.
    void ConfirmCommit(const std::string& order_no, int32_t pay_status, const std::string& end_url,
                       const std::string& url_params);

    void Update() override;

    // The panel's web-view handlers (public for the developer and for tests).
    void PageStarted(const std::string& url);
    void PageFinished(int status, const std::string& url);
    void ShouldClose();
    void WebViewFailed(const std::string& reason);

protected:
    void Init() override;
    void OnDestroy() override;

private:
    void AutoCreateWebView();
    void releaseWebView();
    void hidePanel();
    void placeWebView();
    void endPayment(int kind, const std::string& url, const std::string& urlParams, const std::string& reason);
    bool everLoaded_ = false;
    engine::Ref<engine::GameObject> panel_;
    engine::Ref<engine::GameObject> page_;  // the live copy of the page area
};

// Builds the panel object (canvas over the scenes, the panel hidden) with its PageletCanvas;
// a second one destroys itself.
engine::GameObject* CreatePageletCanvas();

}  // namespace payment
