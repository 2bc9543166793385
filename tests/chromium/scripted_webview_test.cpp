// The scripted web view that other folders' tests use in place of a browser.
#include <gtest/gtest.h>

#include <memory>

#include "engine/testing.h"
#include "engine/webview.h"

using namespace engine;

TEST(ScriptedWebView, ThePlayersBackKeyArrivesAtTheNextPollAndItsHandlerMayDestroyTheView) {
    engine::testing::Harness h;
    auto view = std::make_unique<ScriptedWebView>();
    int backs = 0;
    view->onBackKey = [&] {
        ++backs;
        view.reset();
    };
    view->PressBackKey();
    view->PressBackKey();
    EXPECT_EQ(backs, 0);  // never inside the call
    h.Step();
    EXPECT_EQ(backs, 1);  // the second went with the view
    EXPECT_EQ(view, nullptr);
    h.Step();
    EXPECT_EQ(backs, 1);
}

TEST(ScriptedWebView, AFailedViewReportsNoBackKey) {
    engine::testing::Harness h;
    ScriptedWebView view;
    int backs = 0;
    view.onBackKey = [&] { ++backs; };
    view.PlayFailure("gone");
    view.PressBackKey();
    h.Step();
    EXPECT_EQ(backs, 0);
    EXPECT_TRUE(view.failed());
}
