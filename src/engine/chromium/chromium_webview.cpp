#include "engine/chromium/chromium_webview.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/chromium/profile_folders.h"
#include "engine/log.h"
#include "engine/platform.h"
#include "engine/render.h"
#include "engine/world.h"

namespace engine::chromium {

using nlohmann::json;

namespace {

// The page's window.close() reaches us through this binding: a page may not close a window it
// did not open, and a close from the page must end the payment view all the same.
constexpr const char* kCloseBinding = "fishgameWebViewClose";
// Replaces window.close in each new document before the page's own scripts run. The name in the
// script must match kCloseBinding; the 'close' argument is not read, as handleEvent compares only
// the binding's name.
constexpr const char* kCloseShim =
    "(() => { const b = window.fishgameWebViewClose; if (!b) return;"
    " window.close = function () { try { b('close'); } catch (e) {} }; })();";

// The player's Escape in the page reaches us through a second binding, which the page cannot
// call: the script below takes it before any page script runs and removes it from the page's
// globals, and calls it with this view's token only for a keydown the browser itself made
// (isTrusted) whose key is Escape. What it reads of the event it took before the page could
// change it; a call without the token (from a frame it did not run in) is ignored.
constexpr const char* kBackBinding = "fishgameWebViewBack";

std::string backKeyScript(const std::string& token) {
    return "(() => { const b = window.fishgameWebViewBack; if (!b) return;"
           " delete window.fishgameWebViewBack;"
           " const apply = Reflect.apply;"
           " const key = Object.getOwnPropertyDescriptor(KeyboardEvent.prototype, 'key').get;"
           " const repeat = Object.getOwnPropertyDescriptor(KeyboardEvent.prototype, 'repeat').get;"
           " window.addEventListener('keydown', (e) => {"
           " if (e.isTrusted && apply(key, e, []) === 'Escape' && !apply(repeat, e, [])) b('" +
           token + "'); }, true); })();";
}

// 128 random bits as hex; empty if the system gives none (then no key is reported).
std::string randomToken() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "";
        got += size_t(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string t;
    for (unsigned char c : bytes) {
        t += hex[c >> 4];
        t += hex[c & 15];
    }
    return t;
}

// Keeps the last line that is not empty. A log that is missing or empty gives "", and Poll then
// leaves the browser's line out of the failure text.
std::string lastLine(const std::string& path) {
    std::ifstream f(path);
    std::string line, last;
    while (std::getline(f, line))
        if (!line.empty()) last = line;
    if (last.size() > 200) last = last.substr(0, 200) + "...";
    return last;
}

// How long a closed pipe waits for the browser's exit status.
constexpr double kExitWaitSeconds = 2.0;

// DevTools gives a parentId to child frames only, so a frame without one is the page itself.
bool isMainFrame(const json& frame) { return !frame.contains("parentId") || frame["parentId"].is_null(); }

}  // namespace

// A display variable that is set but empty counts as no display, which makes the browser headless
// even if the game is not.
ChromiumOptions DefaultOptions(bool gameHeadless) {
    ChromiumOptions o;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool hasDisplay = (display && *display) || (wayland && *wayland);
    o.headless = gameHeadless || !hasDisplay;
    return o;
}

WebViews::Factory Factory(ChromiumOptions options) {
    return [options]() -> std::unique_ptr<WebView> { return std::make_unique<ChromiumWebView>(options); };
}

ChromiumWebView::ChromiumWebView(ChromiumOptions options)
    : options_(std::move(options)), backToken_(randomToken()), life_(std::make_shared<bool>(true)) {
    started_ = std::chrono::steady_clock::now();
    if (const char* t = std::getenv("FISHGAME_WEBVIEW_TRACE"); t && *t == '1') trace_ = true;
    if (World* w = World::currentOrNull()) poller_ = w->AddPoller([this] { Poll(); });
    // The first view of the process clears what killed games left behind.
    const std::string base = ProfileBase();
    SweepStaleProfileFoldersOnce(base);

    std::string setting = options_.binary;
    if (setting.empty())
        if (const char* env = std::getenv("FISHGAME_CHROMIUM"); env && *env) setting = env;
    std::string binary = FindBrowser(setting);
    if (binary.empty()) {
        startError_ = setting.empty() ? "no browser found (install chromium, or set FISHGAME_CHROMIUM)"
                                      : "the browser \"" + setting + "\" (FISHGAME_CHROMIUM) was not found";
        return;  // reported from the first poll, never inside the constructor
    }
    folder_ = MakeProfileFolder(base);
    if (folder_.empty()) {
        startError_ = "no folder for the browser profile";
        return;
    }
    logPath_ = folder_ + "/browser.log";

    Rect r = frameSet_ ? frame_ : Rect{0, 0, float(Screen::width()), float(Screen::height())};
    DesktopRect d = WebViewHost::ToDesktop(r, WebViewHost::Window());
    std::vector<std::string> args = {
        "--remote-debugging-pipe",
        "--user-data-dir=" + folder_ + "/profile",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-extensions",
        "--disable-default-apps",
        "--disable-features=Translate,MediaRouter,OptimizationHints",
        "--password-store=basic",
        "--window-size=" + std::to_string(d.width) + "," + std::to_string(d.height),
        "--window-position=" + std::to_string(d.x) + "," + std::to_string(d.y),
    };
    // The browser's own sandbox cannot run as root; a normal user always keeps it.
    if (geteuid() == 0) {
        args.push_back("--no-sandbox");
        args.push_back("--test-type");  // hides the warning bar that the flag above adds
    }
    if (options_.headless) {
        args.push_back("--headless=new");
        args.push_back("--disable-gpu");
    }
    for (auto& f : options_.extraFlags) args.push_back(f);
    // A window shows an application window (no tabs, no address bar); the app mode takes no
    // about:blank, so its first page is an empty document of its own.
    args.push_back(options_.headless ? "about:blank" : "--app=data:text/html,");

    std::string why;
    if (!process_.Start(binary, args, logPath_, &why)) {
        startError_ = why;
        return;
    }
    // The first page target (about:blank) is announced by discovery and attached to.
    send("Target.setDiscoverTargets", {{"discover", true}}, false);
}

// Browser.close goes out before Release closes the pipe, giving the browser a chance to end by
// itself within the grace time. Callbacks still waiting in replies_ are dropped without being
// called.
ChromiumWebView::~ChromiumWebView() {
    *life_ = false;
    life_.reset();
    if (poller_)
        if (World* w = World::currentOrNull()) w->RemovePoller(poller_);
    if (process_.running()) send("Browser.close", json::object(), false);
    process_.Release(folder_);
}

// Ids start at 1, and the reply is stored before the command is sent. A command without a reply
// leaves no entry, so handle() drops its answer. With toSession the command is addressed to the
// attached page, otherwise to the browser.
int ChromiumWebView::send(const std::string& method, json params, bool toSession, Reply reply) {
    int id = ++nextId_;
    json m = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (toSession) m["sessionId"] = sessionId_;
    if (reply) replies_[id] = std::move(reply);
    std::string text = m.dump();
    if (trace_) Log::Info("WebView -> " + text.substr(0, 400));
    process_.Send(text);
    return id;
}

void ChromiumWebView::Poll() {
    if (failed_) return;
    if (!startError_.empty()) {
        fail("the browser could not start: " + startError_);
        return;
    }
    std::weak_ptr<bool> guard = life_;
    std::vector<std::string> messages;
    process_.Poll(messages);
    for (auto& m : messages) {
        handle(m);
        if (guard.expired() || failed_) return;  // a handler destroyed the view, or it failed
    }
    if (process_.gone()) {
        if (!closed_) browserGone();
        return;
    }
    if (!ready_ &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count() > options_.startTimeout) {
        fail("the browser did not open a page within " + std::to_string(int(options_.startTimeout)) + " s");
        return;
    }
    if (windowId_) place();
    // A click on the game window raises it over the browser's; the page comes back on top.
    if (!options_.headless && ready_ && visible_) {
        bool focused = Application::isFocused();
        if (focused && !gameFocused_) send("Page.bringToFront", json::object(), true);
        gameFocused_ = focused;
    }
}

void ChromiumWebView::browserGone() {
    // The pipe closing is often seen a moment before the exit: how the browser ended decides.
    if (!process_.exited()) {
        auto now = std::chrono::steady_clock::now();
        if (!pipeClosedAt_) pipeClosedAt_ = now;
        if (std::chrono::duration<double>(now - *pipeClosedAt_).count() < kExitWaitSeconds) return;
    }
    // A browser that showed the page and ended by itself (its window closed from outside, the
    // desktop session ending) closed the page as a user would; any other end is a failure.
    if (ready_ && process_.exited() && process_.exitedCleanly()) {
        closeRequested();
        return;
    }
    std::string why = process_.goneReason();
    std::string last = lastLine(logPath_);
    fail(why + (last.empty() ? "" : " (last browser line: " + last + ")"));
}

void ChromiumWebView::handle(const std::string& message) {
    if (trace_) Log::Info("WebView <- " + message.substr(0, 400));
    // Parsing with exceptions off marks bad JSON as discarded, and such a message is skipped.
    json m = json::parse(message, nullptr, false);
    if (m.is_discarded() || !m.is_object()) return;
    if (m.contains("id")) {
        int id = m["id"].is_number_integer() ? m["id"].get<int>() : 0;
        auto it = replies_.find(id);
        if (it == replies_.end()) return;
        // The reply is taken out of the map before it runs, because it may send new commands, call
        // fail() or destroy the view.
        Reply r = std::move(it->second);
        replies_.erase(it);
        if (m.contains("error")) {
            std::string msg = m["error"].value("message", std::string("error"));
            r(nullptr, msg);
        } else {
            // A null result means an error to a Reply, so an answer without a result is passed on
            // as an empty object.
            static const json empty = json::object();
            r(m.contains("result") ? &m["result"] : &empty, "");
        }
        return;
    }
    if (!m.contains("method") || !m["method"].is_string()) return;
    // Events of the page's session, and of the browser for the target lifecycle.
    std::string session = m.value("sessionId", std::string());
    // Browser-level events carry no session and pass; those of a session other than the attached
    // one stop here.
    if (!session.empty() && session != sessionId_) return;
    static const json empty = json::object();
    handleEvent(m["method"].get<std::string>(), m.contains("params") ? m["params"] : empty);
}

void ChromiumWebView::handleEvent(const std::string& method, const json& p) {
    if (method == "Target.targetCreated") {
        const json& info = p.value("targetInfo", json::object());
        if (targetId_.empty() && !attaching_ && info.value("type", "") == "page")
            attach(info.value("targetId", ""));
        return;
    }
    if (method == "Target.targetDestroyed" || method == "Target.detachedFromTarget" ||
        method == "Target.targetCrashed") {
        bool ours = (!targetId_.empty() && p.value("targetId", "") == targetId_) ||
                    (!sessionId_.empty() && p.value("sessionId", "") == sessionId_);
        if (ours) {
            if (method == "Target.targetCrashed") {
                fail("the page's renderer crashed");
                return;
            }
            closeRequested();
        }
        return;
    }
    if (method == "Inspector.targetCrashed") {
        fail("the page's renderer crashed");
        return;
    }
    // The page's session ended: its target closed, or the browser is shutting down. (A crash
    // comes as targetCrashed, above.)
    if (method == "Inspector.detached") {
        closeRequested();
        return;
    }
    if (method == "Runtime.bindingCalled") {
        std::string name = p.value("name", "");
        if (name == kCloseBinding) closeRequested();
        if (name == kBackBinding && !backToken_.empty() && p.value("payload", "") == backToken_ && onBackKey)
            onBackKey();
        return;
    }
    if (method == "Network.responseReceived") {
        if (p.value("type", "") == "Document" && p.value("frameId", "") == targetId_)
            status_ = p.value("response", json::object()).value("status", 0);
        return;
    }
    if (method == "Network.loadingFailed") {
        if (p.value("type", "") == "Document" && onPageError)
            onPageError(url_, p.value("errorText", std::string("load failed")));
        return;
    }
    if (method == "Page.frameNavigated") {
        const json& f = p.value("frame", json::object());
        if (!isMainFrame(f) || !navigated_) return;  // the browser's own first page
        // A page that failed to load shows an error document; its address is the one tried.
        std::string u = f.value("unreachableUrl", std::string());
        if (u.empty()) u = f.value("url", std::string());
        // Only web pages are loaded: anything else is the browser's own first page.
        if (!IsWebAddress(u)) return;
        url_ = u;
        if (onPageStarted) onPageStarted(url_);
        return;
    }
    if (method == "Page.navigatedWithinDocument") {
        if (p.value("frameId", "") == targetId_) url_ = p.value("url", url_);
        return;
    }
    if (method == "Page.loadEventFired") {
        if (!navigated_ || !IsWebAddress(url_)) return;
        if (onPageFinished) onPageFinished(status_, url_);
        return;
    }
}

// With flatten, the page's messages share the one pipe and are told apart by sessionId, which
// send() and handle() rely on.
void ChromiumWebView::attach(const std::string& targetId) {
    if (targetId.empty()) return;
    attaching_ = true;
    targetId_ = targetId;
    send("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, false,
         [this](const json* r, const std::string& err) {
             attaching_ = false;
             if (!r || !r->contains("sessionId")) {
                 fail("cannot attach to the browser's page: " + err);
                 return;
             }
             sessionId_ = (*r)["sessionId"].get<std::string>();
             sessionReady();
         });
}

void ChromiumWebView::sessionReady() {
    // The page's domains are switched on in its renderer, after the browser has answered other
    // commands: a load sent before every answer came could run unseen. Load only then.
    auto setupDone = [this](const json*, const std::string&) {
        if (--setupPending_ > 0 || failed_) return;
        ready_ = true;
        if (!pendingUrl_.empty()) {
            std::string u = std::move(pendingUrl_);
            pendingUrl_.clear();
            Load(u);
        }
    };
    setupPending_ = 7;
    send("Page.enable", json::object(), true, setupDone);
    send("Runtime.enable", json::object(), true, setupDone);
    send("Network.enable", json::object(), true, setupDone);
    send("Runtime.addBinding", {{"name", kCloseBinding}}, true, setupDone);
    send("Page.addScriptToEvaluateOnNewDocument", {{"source", kCloseShim}}, true, setupDone);
    send("Runtime.addBinding", {{"name", kBackBinding}}, true, setupDone);
    send("Page.addScriptToEvaluateOnNewDocument", {{"source", backKeyScript(backToken_)}}, true, setupDone);
    send("Browser.getWindowForTarget", {{"targetId", targetId_}}, false, [this](const json* r, const std::string&) {
        if (r && r->contains("windowId")) {
            windowId_ = (*r)["windowId"].get<int>();
            placedOnce_ = false;
            place();
        }
    });
}

// Sends only changes. A first showing takes one message with the bounds, hiding takes one to
// minimize, and showing again takes two: back to normal, then the bounds.
void ChromiumWebView::place() {
    if (!windowId_ || failed_) return;
    Rect r = frameSet_ ? frame_ : Rect{0, 0, float(Screen::width()), float(Screen::height())};
    DesktopRect d = WebViewHost::ToDesktop(r, WebViewHost::Window());
    if (placedOnce_ && d == placed_ && visible_ == placedVisible_) return;
    bool wasHidden = placedOnce_ && !placedVisible_;
    placedOnce_ = true;
    placed_ = d;
    placedVisible_ = visible_;
    // A state other than normal cannot be combined with a position, so they go one after the other.
    if (!visible_) {
        send("Browser.setWindowBounds", {{"windowId", windowId_}, {"bounds", {{"windowState", "minimized"}}}}, false);
        return;
    }
    if (wasHidden)
        send("Browser.setWindowBounds", {{"windowId", windowId_}, {"bounds", {{"windowState", "normal"}}}}, false);
    send("Browser.setWindowBounds",
         {{"windowId", windowId_},
          {"bounds", {{"left", d.x}, {"top", d.y}, {"width", d.width}, {"height", d.height}}}},
         false);
}

// True means the address was accepted, not that it loaded; later trouble comes through
// onPageError. Before the page is ready only the latest address is kept.
bool ChromiumWebView::Load(const std::string& url) {
    if (!IsWebAddress(url)) {
        Log::Warning("WebView: not loading an address that is not http or https");
        return false;
    }
    if (failed_) return false;
    if (!ready_) {
        pendingUrl_ = url;  // loaded once the page is ready
        return true;
    }
    std::weak_ptr<bool> guard = life_;
    navigated_ = true;
    send("Page.navigate", {{"url", url}}, true, [this, url, guard](const json* r, const std::string& err) {
        if (guard.expired()) return;
        std::string e = err;
        // Page.navigate can answer without a protocol error and still carry an errorText, so both
        // kinds end in the same report. If the view fails first, the error is "the browser is
        // gone".
        if (r && r->contains("errorText")) e = (*r)["errorText"].get<std::string>();
        if (!e.empty() && onPageError) onPageError(url, e);
    });
    return true;
}

// When the page is not ready, done runs before this method returns. Otherwise ident foretells the
// id that send() will use: with nextId_ at 11 it is "js-12".
void ChromiumWebView::runScript(const std::string& script, bool byValue, ScriptCallback done) {
    std::string ident = "js-" + std::to_string(nextId_ + 1);
    if (failed_ || !ready_) {
        if (done) done({ident, kScriptNoPage, failed_ ? "the browser is gone" : "the page is not ready"});
        return;
    }
    json params = {{"expression", script}, {"returnByValue", byValue}};
    send("Runtime.evaluate", std::move(params), true, [ident, done](const json* r, const std::string& err) {
        if (!done) return;
        if (!r) {
            done({ident, kScriptNoPage, err});
            return;
        }
        // A script that throws still gets a normal answer. The exception's description is
        // preferred, with the general text as fallback.
        if (r->contains("exceptionDetails")) {
            const json& ex = (*r)["exceptionDetails"];
            std::string text = ex.value("text", std::string("error"));
            if (ex.contains("exception")) text = ex["exception"].value("description", text);
            done({ident, kScriptThrew, text});
            return;
        }
        const json& res = r->value("result", json::object());
        // The value is passed on as JSON text, so a string keeps its quotes. A result without a
        // value, such as undefined or an object not asked for by value, becomes "null".
        done({ident, "0", res.contains("value") ? res["value"].dump() : "null"});
    });
}

void ChromiumWebView::AddJavaScript(const std::string& script, ScriptCallback done) {
    runScript(script, false, std::move(done));
}

void ChromiumWebView::EvaluateJavaScript(const std::string& script, ScriptCallback done) {
    runScript(script, true, std::move(done));
}

void ChromiumWebView::GoBack() {
    if (!ready()) return;
    send("Page.getNavigationHistory", json::object(), true, [this](const json* r, const std::string&) {
        if (!r || failed_) return;
        int current = r->value("currentIndex", 0);
        const json& entries = r->value("entries", json::array());
        // At index 2 of three entries this goes to entry 1; at index 0 there is nothing to go back
        // to.
        if (current <= 0 || current >= int(entries.size())) return;
        send("Page.navigateToHistoryEntry", {{"entryId", entries[current - 1].value("id", 0)}}, true);
    });
}

void ChromiumWebView::Stop() {
    if (ready()) send("Page.stopLoading", json::object(), true);
}

void ChromiumWebView::ClearCache() {
    if (ready()) send("Network.clearBrowserCache", json::object(), true);
}

// Before the window id is known the wish is only stored, and sessionReady's window answer applies
// it.
void ChromiumWebView::SetVisible(bool v) {
    visible_ = v;
    if (windowId_) place();
}

void ChromiumWebView::SetFrame(Rect logical) {
    frame_ = logical;
    frameSet_ = true;
    if (windowId_) place();
}

void ChromiumWebView::PressKeyAsUser(const std::string& key, const std::string& code, int keyCode) {
    if (!ready()) return;
    for (const char* type : {"keyDown", "keyUp"})
        send("Input.dispatchKeyEvent",
             {{"type", type}, {"key", key}, {"code", code}, {"windowsVirtualKeyCode", keyCode},
              {"nativeVirtualKeyCode", keyCode}},
             true);
}

// Does not call closeRequested itself: the browser's target event brings it, along the same path
// as a real close.
void ChromiumWebView::CloseWindowAsUser() {
    if (ready()) send("Target.closeTarget", {{"targetId", targetId_}}, false);
}

// A script close and the target's end can both arrive for one page; closed_ lets only the first
// reach the owner.
void ChromiumWebView::closeRequested() {
    if (closed_) return;
    closed_ = true;
    if (onCloseRequested) onCloseRequested();
}

// failed_ is set before any callback runs, so a callback that calls Load or runs a script is
// refused at once.
void ChromiumWebView::fail(const std::string& reason) {
    if (failed_) return;
    failed_ = true;
    Log::Error("WebView: " + reason);
    std::weak_ptr<bool> guard = life_;
    // No answer will come for what was asked; say so to whoever waits.
    auto waiting = std::move(replies_);
    replies_.clear();
    // Walks a local map, which stays valid even if a reply destroys the view.
    for (auto& [id, reply] : waiting) {
        reply(nullptr, "the browser is gone");
        if (guard.expired()) return;
    }
    if (process_.running()) send("Browser.close", json::object(), false);
    process_.Release(folder_);
    // Emptied so that the destructor's Release does not ask for the same folder to be removed
    // again.
    folder_.clear();
    // Comes last because the handler may destroy the view.
    if (onFailed) onFailed(reason);
}

}  // namespace engine::chromium
