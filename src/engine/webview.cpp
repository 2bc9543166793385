#include "engine/webview.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/context.h"
#include "engine/log.h"
#include "engine/platform.h"
#include "engine/render.h"
#include "engine/world.h"

namespace engine {

bool IsWebAddress(std::string_view url) {
    auto starts = [&](std::string_view p) {
        if (url.size() <= p.size()) return false;
        for (size_t i = 0; i < p.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
        return true;
    };
    return starts("http://") || starts("https://");
}

WindowGeometry WebViewHost::Window() {
    auto& p = Hooks().windowGeometry;
    return p ? p() : WindowGeometry{};
}

DesktopRect WebViewHost::ToDesktop(Rect r, const WindowGeometry& win) {
    const double W = Screen::width(), H = Screen::height();
    double scale = 1, offX = 0, offY = 0, originX = 0, originY = 0;
    if (win.valid && win.width > 0 && win.height > 0) {
        // The smaller ratio fits the whole screen into the window and the rest becomes equal bars.
        // A 1000x500 screen in a 1200x1000 window at the origin gives scale 1.2 and offY 200; a
        // rectangle at (100, 50) sized 200x100 then lands at (120, 620) sized 240x120.
        scale = std::min(win.width / W, win.height / H);
        offX = (win.width - W * scale) / 2;
        offY = (win.height - H * scale) / 2;
        originX = win.x;
        originY = win.y;
    }
    // Logical y grows upwards from the bottom; the desktop's grows downwards from the top.
    double left = originX + offX + r.x * scale;
    double top = originY + offY + (H - (r.y + r.h)) * scale;
    DesktopRect d;
    d.x = int(std::lround(left));
    d.y = int(std::lround(top));
    // Subtracting rounded edges lets neighbours meet without gap or overlap: left 10.4 and width
    // 10.4 give 21 - 10 = 11, where rounding the width alone would give 10. An empty rectangle
    // still gets one pixel.
    d.width = std::max(1, int(std::lround(left + r.w * scale)) - d.x);
    d.height = std::max(1, int(std::lround(top + r.h * scale)) - d.y);
    return d;
}

namespace {
// What Create gives without a factory: a view that reports at once that there is no browser.
class UnavailableWebView : public ScriptedWebView {
public:
    // The failure is queued, not raised here, which leaves the creator time to set onFailed. Until
    // it runs Load still accepts addresses, and loadPages = false keeps them from playing page
    // events.
    UnavailableWebView() {
        loadPages = false;
        PlayFailure("no web view on this platform");
    }
};
}  // namespace

std::unique_ptr<WebView> WebViews::Create() {
    if (auto& f = Hooks().makeWebView) {
        if (auto v = f()) return v;
    }
    return std::make_unique<UnavailableWebView>();
}

bool ExternalBrowserWebView::Load(const std::string& url) {
    // Checked before url_ changes, so a refused address leaves the previous one in place.
    if (!IsWebAddress(url)) {
        Log::Warning("WebView: not loading an address that is not http or https");
        return false;
    }
    url_ = url;
    return Application::OpenURL(url);
}

void ExternalBrowserWebView::AddJavaScript(const std::string&, ScriptCallback done) {
    // Answers inside the call itself, unlike ScriptedWebView, whose answer waits for poll.
    if (done) done({"external", kScriptUnsupported, "the external browser runs no scripts"});
}
void ExternalBrowserWebView::EvaluateJavaScript(const std::string&, ScriptCallback done) {
    if (done) done({"external", kScriptUnsupported, "the external browser runs no scripts"});
}

namespace {
struct ScriptedViews {
    std::vector<ScriptedWebView*> alive;
};
std::vector<ScriptedWebView*>& scriptedAlive(Context& c) {
    return c.module<ScriptedViews>(detail::Module::WebViews).alive;
}
}  // namespace

const std::vector<ScriptedWebView*>& ScriptedWebView::alive() { return scriptedAlive(Context::current()); }

ScriptedWebView::ScriptedWebView() : life_(std::make_shared<bool>(true)), context_(&Context::current()) {
    if (World* w = World::currentOrNull()) poller_ = w->AddPoller([this] { poll(); });
    scriptedAlive(*context_).push_back(this);
}

ScriptedWebView::~ScriptedWebView() {
    if (poller_)
        if (World* w = World::currentOrNull()) w->RemovePoller(poller_);
    auto& a = scriptedAlive(*context_);
    a.erase(std::remove(a.begin(), a.end(), this), a.end());
}

void ScriptedWebView::poll() {
    // life_ goes away with the view, so the weak pointer tells whether this still exists after a
    // handler ran.
    std::weak_ptr<bool> guard = life_;
    // Only what was queued before this poll; handlers may queue more for the next one.
    size_t n = queue_.size();
    for (size_t i = 0; i < n && !queue_.empty(); ++i) {
        // Taken out of the queue before the call: the handler may queue more, and the closure
        // outlives the view if the handler destroys it.
        auto fn = std::move(queue_.front());
        queue_.pop_front();
        fn();
        // Has to come before the loop condition, which reads queue_.
        if (guard.expired()) return;  // a handler destroyed the view
    }
}

bool ScriptedWebView::Load(const std::string& url) {
    if (!IsWebAddress(url) || failed_) return false;
    loads.push_back(url);
    if (loadPages) PlayNavigation(url);
    return true;
}

void ScriptedWebView::GoBack() {
    ++backs;
    if (history_.size() < 2) return;
    // With a, b, c in the history, c is dropped and b is taken off too, because the queued page
    // start adds b again. Leaving it in would list b twice.
    history_.pop_back();
    std::string prev = history_.back();
    history_.pop_back();
    PlayNavigation(prev);
}

void ScriptedWebView::AddJavaScript(const std::string& script, ScriptCallback done) {
    added.push_back(script);
    // The serial is shared with EvaluateJavaScript, so identifiers stay distinct across both
    // within a view.
    std::string id = "js-" + std::to_string(++serial_);
    queue_.push_back([this, script, id, done] {
        // answer is consulted when the closure runs, so one set after this call still counts. An
        // empty identifier in its result is replaced by the id made above.
        ScriptResult r = answer ? answer("add", script) : ScriptResult{"", "0", "null"};
        if (r.identifier.empty()) r.identifier = id;
        // Tested at run time: a failure queued ahead of this script overrides whatever answer
        // returned.
        if (failed_) r = {id, kScriptNoPage, "the browser is gone"};
        if (done) done(r);
    });
}

void ScriptedWebView::EvaluateJavaScript(const std::string& script, ScriptCallback done) {
    evaluated.push_back(script);
    std::string id = "js-" + std::to_string(++serial_);
    queue_.push_back([this, script, id, done] {
        ScriptResult r = answer ? answer("evaluate", script) : ScriptResult{"", "0", "null"};
        if (r.identifier.empty()) r.identifier = id;
        if (failed_) r = {id, kScriptNoPage, "the browser is gone"};
        if (done) done(r);
    });
}

void ScriptedWebView::PlayPageStarted(const std::string& url) {
    queue_.push_back([this, url] {
        // Updated before the handler runs, so the handler already finds the new address in the
        // view.
        url_ = url;
        history_.push_back(url);
        if (onPageStarted) onPageStarted(url);
    });
}

void ScriptedWebView::PlayPageFinished(const std::string& url, int status) {
    queue_.push_back([this, url, status] {
        // Set again because the finished address may differ from the started one; the history
        // keeps the started one.
        url_ = url;
        if (onPageFinished) onPageFinished(status, url);
    });
}

void ScriptedWebView::PlayNavigation(const std::string& url, int status) {
    // Queued in this order, so the start is reported before the finish.
    PlayPageStarted(url);
    PlayPageFinished(url, status);
}

void ScriptedWebView::PlayCloseRequested() {
    queue_.push_back([this] {
        if (onCloseRequested) onCloseRequested();
    });
}

void ScriptedWebView::PressBackKey() {
    queue_.push_back([this] {
        if (!failed_ && onBackKey) onBackKey();
    });
}

void ScriptedWebView::PlayFailure(const std::string& reason) {
    queue_.push_back([this, reason] {
        // Only the first failure is logged and reported. The flag is set before onFailed, so a
        // Load from that handler already returns false.
        if (failed_) return;
        failed_ = true;
        Log::Error("WebView: " + reason);
        if (onFailed) onFailed(reason);
    });
}

}  // namespace engine
