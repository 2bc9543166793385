#pragma once
// The web view: a web page shown over a rectangle of the game screen. One interface, three
// implementations: a real browser (engine/chromium), the desktop's external browser, and a
// scripted one for tests. Events arrive on the main thread from the world's pollers.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/platform_hooks.h"

namespace engine {

// The answer to adding or evaluating a script.
struct ScriptResult {
    std::string identifier;  // names the operation it answers ("js-3")
    std::string resultCode;  // "0" on success
    std::string data;        // the value as JSON text on success, else the error text
    bool ok() const { return resultCode == "0"; }
};
using ScriptCallback = std::function<void(const ScriptResult&)>;

// Result codes besides "0".
inline constexpr const char* kScriptThrew = "1";        // the script raised an error
inline constexpr const char* kScriptNoPage = "2";       // no page to run it in (not ready, closed, failed)
inline constexpr const char* kScriptUnsupported = "3";  // this kind of view cannot run scripts

// Only http and https addresses are ever loaded.
bool IsWebAddress(std::string_view url);

class WebView {
public:
    WebView() = default;
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;
    // Destroying the view ends the page (and its browser); it may happen inside a handler.
    virtual ~WebView() = default;

    // Handlers; unset ones are skipped. A handler may destroy the view.
    std::function<void(const std::string& url)> onPageStarted;
    // status: the HTTP status of the page's document, 0 when unknown.
    std::function<void(int status, const std::string& url)> onPageFinished;
    std::function<void(const std::string& url, const std::string& error)> onPageError;
    // The page asked to close (window.close), or its window went away from outside the game (the
    // user or the window manager closed it, the browser ended by itself). Once per view.
    std::function<void()> onCloseRequested;
    // The browser could not start, crashed or was killed; the view does nothing more.
    std::function<void(const std::string& reason)> onFailed;
    // The player pressed Escape (the back key) in the page: a browser window has the keyboard,
    // so the game's own input never sees that key. Once per press (a held key does not repeat
    // it); only the player's own key counts, never a page's script. A view that leaves the
    // keyboard to the game (the external browser) never fires it.
    std::function<void()> onBackKey;

    // False, and nothing loaded, for an address that is not http or https.
    virtual bool Load(const std::string& url) = 0;
    // Adds a script to the current page (its functions become the page's globals).
    virtual void AddJavaScript(const std::string& script, ScriptCallback done) = 0;
    // Runs a script in the current page; data is its value as JSON.
    virtual void EvaluateJavaScript(const std::string& script, ScriptCallback done) = 0;
    virtual void GoBack() = 0;
    virtual void Stop() = 0;
    virtual void ClearCache() = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool visible() const = 0;
    // Where the page is shown, in logical screen pixels (origin lower left).
    virtual void SetFrame(Rect logical) = 0;
    // The address of the page now shown (empty before the first page).
    virtual std::string url() const = 0;
    virtual bool failed() const = 0;
};

// A rectangle on the desktop, y downwards.
struct DesktopRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const DesktopRect&) const = default;
};
namespace WebViewHost {
WindowGeometry Window();  // the front end's window (the platform hooks), else none
// A logical-screen rectangle on the desktop: the logical screen is scaled into the window
// keeping its aspect, with bars on the long sides (letterbox).
DesktopRect ToDesktop(Rect logical, const WindowGeometry& window);
}  // namespace WebViewHost

// Web views for the game, made by the platform hooks' makeWebView (the game sets the browser;
// tests set theirs).
namespace WebViews {
using Factory = decltype(PlatformHooks::makeWebView);
// A new view; without a factory, one that fails at once (no browser on this platform).
std::unique_ptr<WebView> Create();
}  // namespace WebViews

// A view that only opens addresses in the desktop's browser (Application::OpenURL); it runs no
// scripts and reports no page events.
class ExternalBrowserWebView : public WebView {
public:
    bool Load(const std::string& url) override;
    void AddJavaScript(const std::string& script, ScriptCallback done) override;
    void EvaluateJavaScript(const std::string& script, ScriptCallback done) override;
    void GoBack() override {}
    void Stop() override {}
    void ClearCache() override {}
    void SetVisible(bool v) override { visible_ = v; }
    bool visible() const override { return visible_; }
    void SetFrame(Rect) override {}
    std::string url() const override { return url_; }
    bool failed() const override { return false; }

private:
    std::string url_;
    bool visible_ = true;
};

// A view for tests: it records what it is asked and reports the page events the test plays,
// all from the world's poller as a browser would (never inside the call that caused them).
class ScriptedWebView : public WebView {
public:
    ScriptedWebView();
    ~ScriptedWebView() override;

    bool Load(const std::string& url) override;
    void AddJavaScript(const std::string& script, ScriptCallback done) override;
    void EvaluateJavaScript(const std::string& script, ScriptCallback done) override;
    void GoBack() override;
    void Stop() override { ++stops; }
    void ClearCache() override { ++cacheClears; }
    void SetVisible(bool v) override { visible_ = v; }
    bool visible() const override { return visible_; }
    void SetFrame(Rect r) override { frame = r; }
    std::string url() const override { return url_; }
    bool failed() const override { return failed_; }

    // Test side: queue page events (delivered at the next poll) ...
    void PlayPageStarted(const std::string& url);
    void PlayPageFinished(const std::string& url, int status = 200);
    void PlayNavigation(const std::string& url, int status = 200);  // started, then finished
    void PlayCloseRequested();
    void PlayFailure(const std::string& reason);
    // The player pressing Escape in the page (onBackKey at the next poll).
    void PressBackKey();
    // ... and decide the answer to each script (default: "0" with "null").
    std::function<ScriptResult(const std::string& kind, const std::string& script)> answer;
    // With loadPages, Load plays started and finished for the address by itself.
    bool loadPages = true;

    std::vector<std::string> loads;
    std::vector<std::string> added;      // scripts given to AddJavaScript, in order
    std::vector<std::string> evaluated;  // scripts given to EvaluateJavaScript, in order
    int backs = 0, stops = 0, cacheClears = 0;
    Rect frame{};

    // The scripted views alive now in the current context, oldest first (tests reach the view a
    // panel created).
    static const std::vector<ScriptedWebView*>& alive();

private:
    void poll();
    std::deque<std::function<void()>> queue_;
    std::vector<std::string> history_;
    std::string url_;
    bool visible_ = true;
    bool failed_ = false;
    int poller_ = 0;
    int serial_ = 0;
    std::shared_ptr<bool> life_;
    Context* context_ = nullptr;  // the one whose list holds this view
};

}  // namespace engine
