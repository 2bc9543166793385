#include "payment/pagelet_canvas.h"

#include <cstdlib>

#include "engine/platform.h"
#include "engine/render.h"
#include "engine/ui.h"
#include "engine/ui_input.h"
#include "engine/world.h"
#include "payment/checkout.h"
#include "payment/services.h"
#include "server/debug_log.h"
#include "server/helper_funcs.h"

namespace payment {

using engine::GameObject;
using engine::UiText;
using NetWork::DebugLog;
namespace HelperFuncs = NetWork::HelperFuncs;

namespace {

constexpr engine::Color kOutline{0.05f, 0.08f, 0.2f, 0.9f};
constexpr float kToolbarHeight = 110;
constexpr float kPageMargin = 40;

// Returns the text component rather than its node, so a caller can still change colour or weight
// on the result.
UiText* label(GameObject* parent, std::string_view name, engine::Vec2 at, engine::Vec2 size, std::string_view text,
              float font, engine::TextAlign align = engine::TextAlign::Center) {
    UiText* t = engine::UI::AddText(engine::UI::CreateNode(name, parent, at, size), text, font,
                                    engine::Color::white(), align);
    t->outline = kOutline;
    return t;
}

// The caption becomes a child node named "Text" of the same size; an empty caption creates no
// child at all.
GameObject* button(GameObject* parent, std::string_view name, engine::Vec2 at, engine::Vec2 size,
                   std::string_view caption, float font = 36) {
    GameObject* n = engine::UI::CreateNode(name, parent, at, size);
    engine::UI::AddImage(n, "ui_button")->sliceBorder = 24;
    if (!caption.empty()) label(n, "Text", {0, 0}, size, caption, font)->bold = true;
    n->AddComponent<engine::Button>();
    return n;
}

// A text input: a white box with its text and placeholder.
GameObject* input(GameObject* parent, std::string_view name, engine::Vec2 at, engine::Vec2 size,
                  std::string_view placeholder) {
    GameObject* n = engine::UI::CreateNode(name, parent, at, size);
    engine::UI::AddImage(n, "", engine::Color(1, 1, 1, 0.95f));
    // 24 units narrower than the box and centred in it, which leaves 12 units free at each side of
    // the text.
    engine::Vec2 inner{size.x - 24, size.y};
    UiText* t = engine::UI::AddText(engine::UI::CreateNode("Text", n, {0, 0}, inner), "", 30,
                                    engine::Color(0.1f, 0.1f, 0.1f, 1), engine::TextAlign::Left);
    (void)t;
    engine::UI::AddText(engine::UI::CreateNode("Placeholder", n, {0, 0}, inner), placeholder, 30,
                        engine::Color(0.45f, 0.45f, 0.45f, 1), engine::TextAlign::Left);
    n->AddComponent<engine::TextInput>();
    return n;
}

// Yields null when the root, the path or the component is missing, so Init can wire whatever part
// of the tree exists.
engine::Button* buttonAt(GameObject* root, std::string_view path) {
    GameObject* g = root ? root->Find(path) : nullptr;
    return g ? g->GetComponent<engine::Button>() : nullptr;
}

template <class T>
T* componentAt(GameObject* root, std::string_view path) {
    GameObject* g = root ? root->Find(path) : nullptr;
    return g ? g->GetComponent<T>() : nullptr;
}

}  // namespace

GameObject* CreatePageletCanvas() {
    GameObject* root = engine::CreateGameObject("PageletCanvas");
    // Over the scenes and the deposit panel and card form, under the waiting cells.
    root->AddComponent<engine::Canvas>()->sortingOrder = 950;
    const float w = float(engine::Screen::width()), h = float(engine::Screen::height());

    GameObject* panel = engine::UI::CreateNode("Panel", root, {w / 2, h / 2}, {w, h});
    // Opaque, and takes presses behind it: the dialogs under the view (the card form's title)
    // would show through the margin between the toolbar and the page.
    engine::UI::AddImage(panel, "", engine::Color(0.02f, 0.05f, 0.12f, 1));

    // Device group: toolbar at the top, the page below it.
    GameObject* mobile = engine::UI::CreateNode("MobilePlatform", panel, {0, 0}, {w, h});
    // The page sits below the toolbar with a margin around it.
    const float pageTop = h / 2 - kToolbarHeight - kPageMargin, pageBottom = -h / 2 + kPageMargin;
    const float pageW = w - 4 * kPageMargin;
    engine::UI::CreateNode("WebRect", mobile, {0, (pageTop + pageBottom) / 2}, {pageW, pageTop - pageBottom});
    engine::UI::CreateNode("DevpWebRect", mobile, {0, (pageTop - 40 + pageBottom) / 2}, {pageW, pageTop - 40 - pageBottom});
    GameObject* pagelet = engine::UI::CreateNode("Pagelet", mobile, {0, 0}, {w, h});
    engine::UI::AddImage(pagelet, "", engine::Color::white());  // the page's white background
    label(pagelet, "Spinner", {0, 0}, {600, 80}, "Loading...", 40)->color = engine::Color(0.3f, 0.3f, 0.3f, 1);
    pagelet->SetActive(false);

    GameObject* toolbar = engine::UI::CreateNode("Toolbar", mobile, {0, h / 2 - kToolbarHeight / 2}, {w, kToolbarHeight});
    engine::UI::AddImage(toolbar, "", engine::Color(0.08f, 0.12f, 0.25f, 1));
    input(toolbar, "InputField", {-470, 0}, {940, 76}, "https://");
    button(toolbar, "Go", {70, 0}, {120, 76}, "GO");
    button(toolbar, "Back", {210, 0}, {130, 76}, "BACK");
    GameObject* scroll = engine::UI::CreateNode("DescScrollView", toolbar, {560, 0}, {540, 90});
    GameObject* viewport = engine::UI::CreateNode("Viewport", scroll, {0, 0}, {540, 90});
    label(viewport, "Content", {0, 0}, {540, 90}, "", 22, engine::TextAlign::Left);
    button(toolbar, "Close", {w / 2 - 70, 0}, {110, 80}, "X", 44);

    // Developer group.
    GameObject* editor = engine::UI::CreateNode("Editor", panel, {0, 0}, {w, h});
    label(editor, "Title", {0, 450}, {1200, 80}, "Payment page (developer): opened in the desktop browser", 40);
    struct Field {
        const char* name;
        const char* caption;
        float y;
    } fields[] = {{"order_id", "order_id", 330}, {"end_url", "end_url", 230}, {"url_params", "url_params", 130},
                  {"js", "scripts", 30}};
    for (auto& f : fields) {
        label(editor, std::string(f.name) + "_Label", {-700, f.y}, {300, 70}, f.caption, 34, engine::TextAlign::Right);
        input(editor, f.name, {80, f.y}, {1200, 76}, "");
    }
    button(editor->Find("js"), "Copy", {690, 0}, {150, 76}, "COPY", 32);
    // The scripts' page markers, drawn in colour (the field above shows its tags as typed).
    label(editor, "js_View", {80, -60}, {1200, 60}, "", 30, engine::TextAlign::Left);
    button(editor, "Commit", {-200, -300}, {320, 110}, "COMMIT", 44);
    button(editor, "Close", {200, -300}, {320, 110}, "CLOSE", 44);
    editor->SetActive(false);

    root->AddComponent<PageletCanvas>();
    return root;
}

bool PageletCanvas::DeveloperRun() {
    if (const Services* s = Services::Find()) return s->DeveloperRun();
    const char* v = std::getenv("FISHGAME_PAYMENT_DEVELOPER");
    return v && *v == '1';
}

void PageletCanvas::Init() {
    GameObject* root = gameObject();
    panel_ = root->Find("Panel");
    GameObject* panel = panel_.get();
    gob_MobilePlatform = panel ? panel->Find("MobilePlatform") : nullptr;
    gob_Editor = panel ? panel->Find("Editor") : nullptr;
    GameObject* mobile = gob_MobilePlatform.get();
    GameObject* editor = gob_Editor.get();
    rtf_WebRect = componentAt<engine::UiRect>(mobile, "WebRect");
    rtf_DevpWebRect = componentAt<engine::UiRect>(mobile, "DevpWebRect");
    webViewTemp = mobile ? mobile->Find("Pagelet") : nullptr;
    inputField = componentAt<engine::TextInput>(mobile, "Toolbar/InputField");
    desc = componentAt<UiText>(mobile, "Toolbar/DescScrollView/Viewport/Content");
    if (engine::Button* b = buttonAt(mobile, "Toolbar/Go")) b->AddListener(this, &PageletCanvas::OnGo);
    if (engine::Button* b = buttonAt(mobile, "Toolbar/Back")) b->AddListener(this, [this] { OnBack(); });
    if (engine::Button* b = buttonAt(mobile, "Toolbar/Close")) b->AddListener(this, [this] { OnClose(true); });
    if_order_id = componentAt<engine::TextInput>(editor, "order_id");
    if_end_url = componentAt<engine::TextInput>(editor, "end_url");
    if_url_params = componentAt<engine::TextInput>(editor, "url_params");
    if_js = componentAt<engine::TextInput>(editor, "js");
    if (engine::Button* b = buttonAt(editor, "Commit")) b->AddListener(this, &PageletCanvas::OnCommit);
    if (engine::Button* b = buttonAt(editor, "Close")) b->AddListener(this, [this] { OnClose(true); });
    if (engine::Button* b = buttonAt(editor, "js/Copy")) b->AddListener(this, &PageletCanvas::OnCopy);

    if (panel) panel->SetActive(false);
    intervalTime = NetWork::IntervalTime(1.0f);
    // Players get the toolbar's close button only; the developer path keeps the address bar.
    if (!DeveloperRun()) SetDevp();

    engine::Ref<PageletCanvas> self(this);
    if (Services* s = Services::Find())
        s->showPagelet = [self](const Commodity& c, const PageletParams& p) {
            if (PageletCanvas* v = self.get()) v->Show(c, p);
        };
}

void PageletCanvas::OnDestroy() {
    webView.reset();
    if (Instance.get() == this)
        if (Services* s = Services::Find()) s->showPagelet = nullptr;
}

// Flips the address bar, its buttons and the status text together, taking the field's own active
// flag as the current state. The page frame depends on that flag, so the web view is placed again
// afterwards.
void PageletCanvas::SetDevp() {
    GameObject* mobile = gob_MobilePlatform.get();
    engine::TextInput* field = inputField.get();
    if (!mobile || !field) return;
    bool show = !field->gameObject()->activeSelf();
    field->gameObject()->SetActive(show);
    for (const char* path : {"Toolbar/Go", "Toolbar/Back", "Toolbar/DescScrollView"})
        if (GameObject* g = mobile->Find(path)) g->SetActive(show);
    placeWebView();
}

bool PageletCanvas::IsShowing() const {
    GameObject* p = panel_.get();
    return p && p->activeSelf();
}

void PageletCanvas::Show(const Commodity& c, const PageletParams& params) {
    buyStatus = 0;
    everLoaded_ = false;
    commodity = c;
    pageletParams = params;
    pageletParams.DeBase64JS();
    hasParams = true;
    if (GameObject* p = panel_.get()) p->SetActive(true);
    if (engine::TextInput* t = if_url_params.get()) t->setText("");

    if (DeveloperRun()) {
        if (engine::IsWebAddress(pageletParams.url))
            engine::Application::OpenURL(pageletParams.url);
        else
            DebugLog::LogError("PageletCanvas: the payment address is not http or https");
        if (GameObject* e = gob_Editor.get()) e->SetActive(true);
        if (GameObject* m = gob_MobilePlatform.get()) m->SetActive(false);
        if (engine::TextInput* t = if_order_id.get()) t->setText(pageletParams.order_id);
        if (engine::TextInput* t = if_end_url.get()) t->setText("");
        if (engine::TextInput* t = if_js.get()) t->setText(pageletParams.JavaScriptsToString());
        if (UiText* v = componentAt<UiText>(gob_Editor.get(), "js_View")) {
            std::string markers;
            for (const auto& js : pageletParams.javascripts)
                markers += (markers.empty() ? "" : "   ") + std::string("<color=#ff0000ff>") + js.sub_string + "</color>";
            v->text = markers.empty() ? "" : "markers: " + markers;
        }
        return;
    }
    DebugLog::Log("PageletCanvas Show");
    if (GameObject* e = gob_Editor.get()) e->SetActive(false);
    if (GameObject* m = gob_MobilePlatform.get()) m->SetActive(true);
    AutoCreateWebView();
    if (engine::TextInput* t = inputField.get()) t->setText(pageletParams.url);
    if (webView && !webView->Load(pageletParams.url))
        DebugLog::LogError("PageletCanvas: the payment address is not http or https");
}

void PageletCanvas::AutoCreateWebView() {
    if (webView) return;
    // The page area is a copy of the template next to it, shown while the page is there.
    if (GameObject* templ = webViewTemp.get()) {
        GameObject* parent = templ->parent();
        GameObject* copy = engine::UI::CreateNode("Pagelet(Clone)", parent, {0, 0}, {1, 1});
        engine::UI::AddImage(copy, "", engine::Color::white());
        label(copy, "Spinner", {0, 0}, {600, 80}, "Loading...", 40)->color = engine::Color(0.3f, 0.3f, 0.3f, 1);
        page_ = copy;
    }
    webView = engine::WebViews::Create();
    DebugLog::Log("AutoCreateWebView success");
    engine::Ref<PageletCanvas> self(this);
    webView->onPageStarted = [self](const std::string& url) {
        if (PageletCanvas* v = self.get()) v->PageStarted(url);
    };
    webView->onPageFinished = [self](int status, const std::string& url) {
        if (PageletCanvas* v = self.get()) v->PageFinished(status, url);
    };
    // Load errors, progress, page messages and downloads change nothing here.
    webView->onPageError = [](const std::string&, const std::string&) {};
    webView->onCloseRequested = [self] {
        if (PageletCanvas* v = self.get()) v->ShouldClose();
    };
    webView->onFailed = [self](const std::string& reason) {
        if (PageletCanvas* v = self.get()) v->WebViewFailed(reason);
    };
    // The page holds the keyboard: its Escape is the game's back key, which closes the view.
    webView->onBackKey = [self] {
        if (PageletCanvas* v = self.get(); v && v->IsShowing()) v->OnClose(true);
    };
    placeWebView();
    webView->SetVisible(true);
}

// Gives the web view and its white background node the same frame. It tolerates a missing web view
// or page node, since Init reaches it through SetDevp before either exists.
void PageletCanvas::placeWebView() {
    // The toolbar's developer line shown: the smaller frame.
    engine::TextInput* field = inputField.get();
    bool devp = field && field->gameObject()->activeSelf();
    engine::UiRect* r = devp ? rtf_DevpWebRect.get() : rtf_WebRect.get();
    if (!r) return;
    engine::Rect frame = r->screenRect();
    if (GameObject* p = page_.get()) {
        if (auto* pr = p->GetComponent<engine::UiRect>()) {
            pr->size = {frame.w, frame.h};
            // Copying the local position works because the page node and both frame nodes share
            // the MobilePlatform parent.
            p->transform()->setLocalPosition(r->transform()->localPosition());
        }
    }
    if (webView) webView->SetFrame(frame);
}

// May be called repeatedly: a commit releases the view at once and OnClose does so again later.
// The page node is handled separately from the web view, so it goes away even when no view is
// left.
void PageletCanvas::releaseWebView() {
    if (webView) {
        webView->Stop();
        webView->ClearCache();
        webView->SetVisible(false);
        // Destroying it ends its browser; the next Show makes a new one.
        webView.reset();
    }
    if (GameObject* p = page_.get()) engine::Destroy(p);
    page_ = nullptr;
}

void PageletCanvas::hidePanel() {
    if (GameObject* p = panel_.get()) p->SetActive(false);
}

// The address is polled, which also catches addresses reached without a page callback. The
// buyStatus test stops polling from committing twice. Status 1 tells the pay center that the page
// reached an end marker, as opposed to 0 for a closed view.
void PageletCanvas::Update() {
    if (!IsShowing() || !intervalTime.IsNextTime() || !webView) return;
    std::string address = webView->url();
    if (buyStatus == 0 && hasParams && pageletParams.CheckChargeEnd(address))
        ConfirmCommit(pageletParams.order_no, 1, address, "");
}

void PageletCanvas::PageStarted(const std::string& url) {
    if (UiText* d = desc.get()) d->text = "PageletCanvas PageStarted: " + url;
    DebugLog::Log("PageletCanvas PageStarted: " + url);
}

void PageletCanvas::PageFinished(int status, const std::string& url) {
    (void)status;
    if (UiText* d = desc.get()) d->text = "PageletCanvas PageFinished: " + url;
    DebugLog::Log("PageletCanvas PageFinished: " + url);
    if (GameObject* p = page_.get())
        if (GameObject* s = p->Find("Spinner")) s->SetActive(false);
    everLoaded_ = true;
    if (!hasParams || !webView) return;
    std::string script = pageletParams.CheckEvaluateJavaScript(url);
    if (script.empty()) return;
    // An issuer's script can carry a code: its size and page marker only.
    std::string marker;
    for (const auto& js : pageletParams.javascripts)
        if (url.find(js.sub_string) != std::string::npos) {
            marker = js.sub_string;
            break;
        }
    DebugLog::Log("PageletCanvas AddJavaScript: " + std::to_string(script.size()) + " bytes for pages of \"" + marker +
                  "\"");
    engine::Ref<PageletCanvas> self(this);
    webView->AddJavaScript(script, [self](const engine::ScriptResult& added) {
        PageletCanvas* v = self.get();
        if (!added.ok()) {
            DebugLog::LogError("PageletCanvas AddJavaScript failed: " + added.identifier + " " + added.data);
            return;
        }
        DebugLog::Log("PageletCanvas AddJavaScript success: " + added.identifier);
        if (!v || !v->webView) return;
        v->webView->EvaluateJavaScript("setTimeout(all,1000);", [self](const engine::ScriptResult& scheduled) {
            if (scheduled.ok()) {
                DebugLog::Log("PageletCanvas EvaluateJavaScript success: " + scheduled.identifier);
                return;
            }
            DebugLog::LogError("PageletCanvas EvaluateJavaScript failed: " + scheduled.identifier + " " +
                               scheduled.data);
            PageletCanvas* v2 = self.get();
            if (!v2 || !v2->webView) return;
            v2->webView->EvaluateJavaScript("all();", [](const engine::ScriptResult& ran) {
                DebugLog::Log("PageletCanvas EvaluateJavaScript all(): " + ran.resultCode + " " + ran.data);
            });
        });
    });
}

void PageletCanvas::ShouldClose() { OnClose(false); }

void PageletCanvas::WebViewFailed(const std::string& reason) {
    endPayment(int(PageEnd::Kind::BrowserFailed), webView ? webView->url() : std::string(), "", reason);
}

void PageletCanvas::OnClose(bool dis) {
    (void)dis;  // the view is always destroyed: it owns a browser process
    ConfirmCommit(pageletParams.order_no, 0, webView ? webView->url() : std::string(), "");
}

void PageletCanvas::OnCommit() {
    ConfirmCommit(pageletParams.order_no, 1, if_end_url ? if_end_url->text() : std::string(),
                  if_url_params ? if_url_params->text() : std::string());
}

void PageletCanvas::OnGo() {
    if (!webView) return;
    std::string address = inputField ? inputField->text() : std::string();
    if (!webView->Load(address)) DebugLog::LogWarning("PageletCanvas OnGo: not a web address");
}

void PageletCanvas::OnBack() {
    if (webView) webView->GoBack();
}

// Copies the first script only, in its decoded form and without the marker line and markup that
// the text field shows around it.
void PageletCanvas::OnCopy() {
    if (!pageletParams.javascripts.empty()) engine::Clipboard::Set(pageletParams.javascripts.front().script);
}

void PageletCanvas::ConfirmCommit(const std::string& order_no, int32_t pay_status, const std::string& end_url,
                                  const std::string& url_params) {
    (void)order_no;  // the checkout knows the order by its own id
    endPayment(int(pay_status == 1 ? PageEnd::Kind::EndAddress : PageEnd::Kind::Closed), end_url, url_params, "");
}

void PageletCanvas::endPayment(int kind, const std::string& url, const std::string& urlParams,
                               const std::string& reason) {
    // Nothing more is needed of the page: its browser ends now, whatever the answer.
    releaseWebView();
    hidePanel();
    if (!hasParams || buyStatus != 0) return;
    buyStatus = 1;
    PageEnd end;
    end.kind = PageEnd::Kind(kind);
    end.url = url;
    end.url_params = urlParams;
    end.reason = reason;
    end.everLoaded = everLoaded_;
    if (end.kind == PageEnd::Kind::BrowserFailed) DebugLog::LogError("PageletCanvas: the payment page failed: " + reason);
    if (Checkout* c = Checkout::Instance.get()) c->PageEnded(pageletParams.checkout_id, end);
}

// A case-sensitive substring search over the whole address, query included. The marker "pay/done"
// therefore matches an address ending in "/pay/done?id=5".
bool PageletParams::CheckChargeEnd(const std::string& address) const {
    if (address.empty()) return false;
    for (const std::string& marker : sub_string)
        // An empty marker would end every payment at its first page.
        if (!marker.empty() && address.find(marker) != std::string::npos) return true;
    return false;
}

// The first matching entry in list order wins, so a more specific marker has to come before a
// general one. An empty result means that no script is needed, and PageFinished stops there.
std::string PageletParams::CheckEvaluateJavaScript(const std::string& address) const {
    for (const auto& js : javascripts)
        if (address.find(js.sub_string) != std::string::npos) return js.script;
    return "";
}

// Overwrites each script with its decoded text, so a second call on the same object would try to
// decode plain script.
void PageletParams::DeBase64JS() {
    for (auto& js : javascripts) js.script = HelperFuncs::Base64StringToString(js.script);
}

std::string PageletParams::JavaScriptsToString() const {
    std::string out;
    for (const auto& js : javascripts)
        out += " <size=36><color=#ff0000ff>sub_string=" + js.sub_string + "</color></size>\nscript=" + js.script + "\n";
    return out;
}

}  // namespace payment
