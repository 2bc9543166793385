// The web view as a real headless browser, against pages served on 127.0.0.1 by the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/chromium/chromium_webview.h"
#include "engine/testing.h"
#include "page_server.h"
#include "pump.h"

using namespace engine;
using engine::chromium::ChromiumOptions;
using engine::chromium::ChromiumWebView;
using engine::testing::Harness;
using webview_test::PageServer;
using webview_test::PumpUntil;

namespace {

// The div gives scripts a text to read and change, and the link carries a query so that following
// it also shows the query surviving in the reported address.
const char* kPayPage = R"(<!doctype html><html><head><title>pay</title></head>
<body><div id="s">waiting</div><a id="next" href="/done?result=ok">next</a></body></html>)";

// A page that tries every way a script has to pass for the player's Escape: the binding itself
// (in the page and in a fresh frame of its own) called with guesses, Escape events of its own,
// and every real key made to read as an Escape that does not repeat. It notes the real keys.
const char* kKeysPage = R"(<!doctype html><html><body><script>
window.seen = [];
addEventListener('keydown', (e) => { if (e.isTrusted) seen.push(e.code); });
const frame = document.body.appendChild(document.createElement('iframe'));
for (const w of [window, frame.contentWindow]) {
  const b = w.fishgameWebViewBack;
  if (typeof b === 'function') { b('escape'); b('Escape'); b(''); b(); }
}
for (const t of [window, document, document.body])
  t.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', code: 'Escape', keyCode: 27, bubbles: true}));
Object.defineProperty(KeyboardEvent.prototype, 'key', {get() { return 'Escape'; }});
Object.defineProperty(KeyboardEvent.prototype, 'repeat', {get() { return false; }});
</script></body></html>)";

struct Recorded {
    std::vector<std::string> started;
    std::vector<std::pair<int, std::string>> finished;
    std::vector<std::string> errors;
    int closes = 0;
    int backs = 0;
    std::vector<std::string> failures;
};

void Record(WebView& v, Recorded& r) {
    v.onPageStarted = [&r](const std::string& u) { r.started.push_back(u); };
    v.onPageFinished = [&r](int s, const std::string& u) { r.finished.push_back({s, u}); };
    v.onPageError = [&r](const std::string&, const std::string& e) { r.errors.push_back(e); };
    v.onCloseRequested = [&r] { ++r.closes; };
    v.onBackKey = [&r] { ++r.backs; };
    v.onFailed = [&r](const std::string& why) { r.failures.push_back(why); };
}

// Runs a script and waits for its answer.
ScriptResult RunScript(Harness& h, WebView& v, const std::string& script, bool add = false) {
    // The callback shares ownership of the result and the flag. If the wait below times out and
    // this function returns, a late answer still writes to live memory.
    auto result = std::make_shared<ScriptResult>();
    auto done = std::make_shared<bool>(false);
    auto cb = [result, done](const ScriptResult& r) {
        *result = r;
        *done = true;
    };
    if (add)
        v.AddJavaScript(script, cb);
    else
        v.EvaluateJavaScript(script, cb);
    // A timeout is recorded as a failure but does not stop the test; the caller then gets a
    // default ScriptResult.
    EXPECT_TRUE(PumpUntil(h, [&] { return *done; })) << script;
    return *result;
}

// Signal 0 sends nothing and only asks whether the process exists. An ended child that nobody has
// reaped still exists, so true means it was reaped as well. The check for pid > 0 matters because
// kill treats 0 and negative numbers as process groups.
bool ProcessGone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

class Browser : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(chromium::FindBrowser("").empty()) << "chromium is a required package (scripts/install-deps)";
        server.Page("/pay", kPayPage);
        server.Page("/done", "<html><body>done</body></html>");
        server.Page("/missing", "<html><body>no such page</body></html>", 404);
        server.Page("/keys", kKeysPage);
        server.Page("/closer", "<html><body><button onclick='window.close()'>x</button></body></html>");
        server.Start();
    }
    void TearDown() override { Hooks().windowGeometry = nullptr; }
    Harness h;
    PageServer server;
};

}  // namespace

TEST_F(Browser, LoadsPagesWithAddressAndStatusAndRefusesOtherSchemes) {
    auto view = std::make_unique<ChromiumWebView>();
    Recorded r;
    Record(*view, r);
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,x", "chrome://version", ""})
        EXPECT_FALSE(view->Load(bad)) << bad;
    // Loaded before the browser is ready: kept and loaded once it is.
    ASSERT_TRUE(view->Load(server.Url("/pay")));
    ASSERT_TRUE(PumpUntil(h, [&] { return !r.finished.empty(); }));
    // Exactly one start also shows that none of the refused addresses above led to a page load.
    EXPECT_EQ(r.started, std::vector<std::string>{server.Url("/pay")});
    EXPECT_EQ(r.finished[0], (std::pair<int, std::string>{200, server.Url("/pay")}));
    EXPECT_EQ(view->url(), server.Url("/pay"));

    ASSERT_TRUE(view->Load(server.Url("/missing")));
    ASSERT_TRUE(PumpUntil(h, [&] { return r.finished.size() == 2; }));
    // An HTTP error status counts as a finished page: it arrives here with its code, and the error
    // list is still empty at the end.
    EXPECT_EQ(r.finished[1], (std::pair<int, std::string>{404, server.Url("/missing")}));

    // A link followed inside the page and a history step back are seen the same way.
    EXPECT_TRUE(RunScript(h, *view, "location.href = '/pay'; 0").ok());
    ASSERT_TRUE(PumpUntil(h, [&] { return r.finished.size() == 3; }));
    // The link exists only on /pay, which is why the third finish had to be awaited before this
    // click.
    EXPECT_TRUE(RunScript(h, *view, "document.getElementById('next').click(); 0").ok());
    ASSERT_TRUE(PumpUntil(h, [&] { return r.finished.size() == 4; }));
    EXPECT_EQ(view->url(), server.Url("/done?result=ok"));
    view->GoBack();
    // After the step back only the address is awaited, so the test makes no claim about whether a
    // fifth finish is reported.
    ASSERT_TRUE(PumpUntil(h, [&] { return view->url() == server.Url("/pay"); }));
    // An address inside the page (history push) is the current address at once.
    EXPECT_TRUE(RunScript(h, *view, "history.pushState({}, '', '/pay?step=2'); 0").ok());
    EXPECT_TRUE(PumpUntil(h, [&] { return view->url() == server.Url("/pay?step=2"); }));
    EXPECT_TRUE(r.failures.empty());
    EXPECT_TRUE(r.errors.empty());
}

TEST_F(Browser, AddedScriptsDefineFunctionsThatLaterScriptsCallAndErrorsComeBackAsResults) {
    auto view = std::make_unique<ChromiumWebView>();
    Recorded r;
    Record(*view, r);
    view->Load(server.Url("/pay"));
    ASSERT_TRUE(PumpUntil(h, [&] { return !r.finished.empty(); }));

    ScriptResult add = RunScript(h, *view, "function all() { document.getElementById('s').textContent = 'done'; }", true);
    EXPECT_EQ(add.resultCode, "0");
    EXPECT_FALSE(add.identifier.empty());
    // setTimeout returns at once, so this answer arrives before the timer fires and the read that
    // follows still finds the old text. The timer can find all only because the added script
    // defined it for the whole page.
    ScriptResult later = RunScript(h, *view, "setTimeout(all,1000);");
    EXPECT_EQ(later.resultCode, "0");
    // Results are JSON text, so a string comes back with its quotes.
    EXPECT_EQ(RunScript(h, *view, "document.getElementById('s').textContent").data, "\"waiting\"");
    // The page shows what all() did once the timer ran.
    EXPECT_TRUE(PumpUntil(h, [&] { return RunScript(h, *view, "document.getElementById('s').textContent").data == "\"done\""; }));

    EXPECT_EQ(RunScript(h, *view, "({a: 1, b: 'x'})").data, R"({"a":1,"b":"x"})");
    // Two kinds of failure give the same code: here an exception while running, through
    // EvaluateJavaScript, and below a script that does not even parse, through AddJavaScript.
    ScriptResult thrown = RunScript(h, *view, "nosuchfunction();");
    EXPECT_EQ(thrown.resultCode, kScriptThrew);
    EXPECT_NE(thrown.data.find("nosuchfunction"), std::string::npos) << thrown.data;
    ScriptResult bad = RunScript(h, *view, "function (", true);
    EXPECT_EQ(bad.resultCode, kScriptThrew);
    // The page stays usable after a failed script.
    EXPECT_EQ(RunScript(h, *view, "1 + 1").data, "2");
}

TEST_F(Browser, ThePageClosingItselfAsksToClose) {
    auto view = std::make_unique<ChromiumWebView>();
    Recorded r;
    Record(*view, r);
    view->Load(server.Url("/closer"));
    ASSERT_TRUE(PumpUntil(h, [&] { return !r.finished.empty(); }));
    // RunScript still requires an answer here, although the click makes the page close itself.
    RunScript(h, *view, "document.querySelector('button').click(); 0");
    ASSERT_TRUE(PumpUntil(h, [&] { return r.closes == 1; }));
    EXPECT_TRUE(r.failures.empty());
}

TEST_F(Browser, TheUserClosingTheWindowAsksToCloseAndIsNoFailure) {
    auto view = std::make_unique<ChromiumWebView>();
    Recorded r;
    Record(*view, r);
    view->Load(server.Url("/pay"));
    ASSERT_TRUE(PumpUntil(h, [&] { return !r.finished.empty(); }));
    view->CloseWindowAsUser();
    ASSERT_TRUE(PumpUntil(h, [&] { return r.closes == 1; }));
    h.Step(20);  // a browser that ends with its last window is no failure either
    // The count is read again after the extra frames, so a second request caused by the browser's
    // own exit would show.
    EXPECT_EQ(r.closes, 1);
    EXPECT_TRUE(r.failures.empty());
    EXPECT_FALSE(h.log().contains(LogLevel::Error, "WebView: "));
}

// The window going away from outside the game: the desktop session ending, or the window manager
// dropping the browser's display connection, makes the browser end by itself (status 0) with
// nothing about the page first but a detach. SIGTERM gives the same, headless.
TEST_F(Browser, ABrowserEndingByItselfAsksToCloseAndIsNoFailure) {
    auto view = std::make_unique<ChromiumWebView>();
    Recorded r;
    Record(*view, r);
    view->Load(server.Url("/pay"));
    ASSERT_TRUE(PumpUntil(h, [&] { return !r.finished.empty(); }));
    pid_t pid = view->browserPid();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(PumpUntil(h, [&] { return r.closes > 0 || !r.failures.empty(); }));
    // Its end is seen (and waited for) by the view's poll; nothing else is reported after it.
    ASSERT_TRUE(PumpUntil(h, [&] { return ProcessGone(pid); }));
    h.Step(3);
    EXPECT_EQ(r.closes, 1);
    EXPECT_TRUE(r.failures.empty()) << r.failures[0];
    EXPECT_FALSE(h.log().contains(LogLevel::Error, "WebView: "));
    std::string folder = view->profileFolder();
    view.reset();
    EXPECT_EQ(chromium::WaitForReaps(15), 0);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(Browser, ThePlayersEscapeInThePageIsTheBackKeyAndNothingAPageDoesIs) {
    auto view = std::make_unique<ChromiumWebView>();
    Recorded r;
    Record(*view, r);
    view->Load(server.Url("/keys"));
    ASSERT_TRUE(PumpUntil(h, [&] { return !r.finished.empty(); }));
    EXPECT_EQ(RunScript(h, *view, "typeof window.fishgameWebViewBack").data, "\"undefined\"");
    // Real keys other than Escape, read as Escape by the page's own getters. Once the page has
    // seen them, anything their keydown sent to the game has arrived.
    view->PressKeyAsUser("a", "KeyA", 65);
    view->PressKeyAsUser("Enter", "Enter", 13);
    auto seen = [&] { return RunScript(h, *view, "seen.join()").data; };
    ASSERT_TRUE(PumpUntil(h, [&] { return seen() == "\"KeyA,Enter\""; }, 10)) << seen();
    EXPECT_EQ(r.backs, 0);

    view->PressKeyAsUser("Escape", "Escape", 27);
    ASSERT_TRUE(PumpUntil(h, [&] { return r.backs > 0; }));
    ASSERT_TRUE(PumpUntil(h, [&] { return seen() == "\"KeyA,Enter,Escape\""; }, 10)) << seen();
    EXPECT_EQ(r.backs, 1);
    view->PressKeyAsUser("Escape", "Escape", 27);
    ASSERT_TRUE(PumpUntil(h, [&] { return seen() == "\"KeyA,Enter,Escape,Escape\""; }, 10)) << seen();
    EXPECT_EQ(r.backs, 2);  // once per press
    EXPECT_EQ(r.closes, 0);
    EXPECT_TRUE(r.failures.empty());
}

TEST_F(Browser, DestroyingTheViewEndsTheBrowserAndRemovesItsProfile) {
    pid_t pid = 0;
    std::string folder;
    {
        ChromiumWebView view;
        Recorded r;
        Record(view, r);
        view.Load(server.Url("/pay"));
        ASSERT_TRUE(PumpUntil(h, [&] { return !r.finished.empty(); }));
        // The process number and the folder are copied out now because the view is gone when they
        // are checked.
        pid = view.browserPid();
        folder = view.profileFolder();
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(std::filesystem::exists(folder + "/profile"));
    }
    // The checks come after this wait, so the process may still be ending and the folder still be
    // on disk when the destructor returns.
    EXPECT_EQ(chromium::WaitForReaps(15), 0);
    EXPECT_TRUE(ProcessGone(pid));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(Browser, AHandlerMayDestroyTheView) {
    auto view = std::make_unique<ChromiumWebView>();
    bool finished = false;
    view->onPageFinished = [&](int, const std::string&) {
        // The flag is set first because reset() destroys the view together with the handler that
        // is running, and the captures must not be used after that.
        finished = true;
        view.reset();
    };
    view->Load(server.Url("/pay"));
    ASSERT_TRUE(PumpUntil(h, [&] { return finished; }));
    // A few more frames give anything that still refers to the destroyed view a chance to show
    // itself.
    h.Step(3);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(chromium::WaitForReaps(15), 0);
}

TEST_F(Browser, ABrowserKilledMidPageFailsOnceWithOneLogLine) {
    auto view = std::make_unique<ChromiumWebView>();
    Recorded r;
    Record(*view, r);
    view->Load(server.Url("/pay"));
    ASSERT_TRUE(PumpUntil(h, [&] { return !r.finished.empty(); }));
    std::string folder = view->profileFolder();
    ASSERT_EQ(kill(view->browserPid(), SIGKILL), 0);
    ASSERT_TRUE(PumpUntil(h, [&] { return !r.failures.empty(); }));
    // The failure must be reported once, not once per frame, so more frames run before the count
    // is taken.
    h.Step(10);
    EXPECT_EQ(r.failures.size(), 1u);
    EXPECT_TRUE(view->failed());
    EXPECT_EQ(h.log().count("WebView: "), 1);
    EXPECT_TRUE(h.log().contains(LogLevel::Error, "WebView: the browser"));
    // Asked for more, it answers at once that there is no page, and loads nothing.
    ScriptResult res;
    // No frame is stepped between this call and the check, so the answer has to come from inside
    // the call. That is also what makes capturing the local by reference work.
    view->EvaluateJavaScript("1", [&](const ScriptResult& x) { res = x; });
    EXPECT_EQ(res.resultCode, kScriptNoPage);
    EXPECT_FALSE(view->Load(server.Url("/pay")));
    view.reset();
    EXPECT_EQ(chromium::WaitForReaps(15), 0);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(Browser, ABrowserThatCannotStartFailsAtTheFirstFrame) {
    struct Case {
        const char* binary;
    } cases[] = {{"/nonexistent/chromium"}, {"/bin/false"}};
    // The first path does not exist, so nothing can be started; the second is a real program that
    // exits at once with a failure status. Both have to end in the same kind of report.
    for (auto& c : cases) {
        ChromiumOptions o;
        o.binary = c.binary;
        auto view = std::make_unique<ChromiumWebView>(o);
        Recorded r;
        Record(*view, r);
        view->Load(server.Url("/pay"));
        // A caller may still be setting itself up around Load, so the failure waits for a frame
        // and reaches the handler from there.
        EXPECT_TRUE(r.failures.empty());  // never inside the call
        ASSERT_TRUE(PumpUntil(h, [&] { return !r.failures.empty(); }, 10)) << c.binary;
        EXPECT_TRUE(h.log().contains(LogLevel::Error, "WebView: the browser")) << c.binary;
        // Cleared so that the second case cannot pass on the log line of the first.
        h.log().clear();
    }
}

TEST_F(Browser, TheWindowFollowsTheFrameOnTheGameWindow) {
    WindowGeometry win{true, 100, 50, 960, 540};
    Hooks().windowGeometry = [&] { return win; };
    auto view = std::make_unique<ChromiumWebView>();
    Recorded r;
    Record(*view, r);
    view->SetFrame({480, 270, 960, 540});  // the middle quarter of the logical screen
    view->Load(server.Url("/pay"));
    ASSERT_TRUE(PumpUntil(h, [&] { return !r.finished.empty(); }));
    EXPECT_EQ(view->placedAt(), (DesktopRect{340, 185, 480, 270}));
    EXPECT_TRUE(PumpUntil(h, [&] { return RunScript(h, *view, "window.innerWidth").data == "480"; }, 10));
    // The game window moves and grows wider (letterboxed): the browser window follows.
    win = {true, 300, 60, 1280, 540};
    h.Step();
    EXPECT_EQ(view->placedAt(), (DesktopRect{700, 195, 480, 270}));
}
