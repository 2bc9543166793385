#pragma once
// The web view as a real browser: a Chromium child process of its own, driven over its DevTools
// pipe (never a debugging port), with a fresh profile folder that is removed when the view is
// destroyed (a killed game's is removed by the next game's first view: profile_folders.h). The
// pipe is read once a frame from the world's poller; nothing blocks a frame.
// On a display the browser window is kept over the view's frame on the game window; without one
// (tests, --headless) the browser runs headless through the same code.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/chromium/browser_process.h"
#include "engine/webview.h"

namespace engine::chromium {

struct ChromiumOptions {
    // The browser: a path or a name on PATH; empty: $FISHGAME_CHROMIUM, else chromium on PATH.
    std::string binary;
    bool headless = true;
    // Seconds from the start to a page ready to load; past it the view fails.
    double startTimeout = 20.0;
    std::vector<std::string> extraFlags;
};

// Options for this machine: headless unless there is a display, the browser from the setting.
ChromiumOptions DefaultOptions(bool gameHeadless);

class ChromiumWebView : public WebView {
public:
    explicit ChromiumWebView(ChromiumOptions options = {});
    ~ChromiumWebView() override;

    bool Load(const std::string& url) override;
    void AddJavaScript(const std::string& script, ScriptCallback done) override;
    void EvaluateJavaScript(const std::string& script, ScriptCallback done) override;
    void GoBack() override;
    void Stop() override;
    void ClearCache() override;
    void SetVisible(bool visible) override;
    bool visible() const override { return visible_; }
    void SetFrame(Rect logical) override;
    std::string url() const override { return url_; }
    bool failed() const override { return failed_; }

    bool ready() const { return ready_ && !failed_; }
    pid_t browserPid() const { return process_.pid(); }
    const std::string& profileFolder() const { return folder_; }
    // The last desktop rectangle sent to the browser window.
    DesktopRect placedAt() const { return placed_; }

    // Closes the page's window as a user closing it would (tests).
    void CloseWindowAsUser();
    // Presses and releases a key in the page as the player would (tests): the DOM key and code
    // names ("Escape") and the virtual key code (27).
    void PressKeyAsUser(const std::string& key, const std::string& code, int keyCode);
    // Runs one poll at once (the world does it every frame).
    void Poll();

private:
    // result is null when the browser answered with an error.
    using Reply = std::function<void(const nlohmann::json* result, const std::string& error)>;
    int send(const std::string& method, nlohmann::json params, bool toSession, Reply reply = nullptr);
    void handle(const std::string& message);
    void handleEvent(const std::string& method, const nlohmann::json& params);
    void attach(const std::string& targetId);
    void sessionReady();
    void place();
    void runScript(const std::string& script, bool byValue, ScriptCallback done);
    void fail(const std::string& reason);
    void closeRequested();
    void browserGone();

    ChromiumOptions options_;
    std::string backToken_;  // what the page's Escape listener sends (see kBackBinding)
    BrowserProcess process_;
    std::string folder_;
    std::string logPath_;
    int poller_ = 0;
    int nextId_ = 0;
    std::map<int, Reply> replies_;
    std::string targetId_, sessionId_;
    int windowId_ = 0;
    bool attaching_ = false;
    bool ready_ = false;
    bool navigated_ = false;  // a page of ours was asked for
    int setupPending_ = 0;
    std::string pendingUrl_;
    std::string url_;
    int status_ = 0;
    bool visible_ = true;
    bool failed_ = false;
    bool closed_ = false;
    bool frameSet_ = false;
    Rect frame_{};
    DesktopRect placed_{};
    bool placedVisible_ = true;
    bool placedOnce_ = false;
    bool gameFocused_ = true;
    std::chrono::steady_clock::time_point started_;
    std::optional<std::chrono::steady_clock::time_point> pipeClosedAt_;
    std::string startError_;
    bool trace_ = false;  // FISHGAME_WEBVIEW_TRACE=1: every message in the log
    std::shared_ptr<bool> life_;
};

// A factory for the platform hooks' makeWebView.
WebViews::Factory Factory(ChromiumOptions options);

}  // namespace engine::chromium
