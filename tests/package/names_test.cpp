// The names and version a player sees agree: the window title, --version, --help and the
// engine's application version.
#include <gtest/gtest.h>

#include <string>

#include "app/options.h"
#include "engine/platform.h"
#include "engine/sdl/frontend.h"

TEST(Names, TheWindowIsTitledWithTheGamesName) {
    EXPECT_EQ(engine::sdl::FrontendConfig{}.title, app::DisplayName());
}

TEST(Names, VersionNamesTheProgramTheGameAndTheProjectVersion) {
    EXPECT_EQ(app::VersionText(), std::string("fishgame (") + app::DisplayName() + ") " + FISHGAME_PROJECT_VERSION);
    EXPECT_EQ(engine::Application::version(), FISHGAME_PROJECT_VERSION);
}

TEST(Names, VersionAndHelpAreOptionsAndTakeNoValue) {
    for (const char* arg : {"--version", "--help", "-h"}) {
        const char* argv[] = {"fishgame", arg};
        app::OptionsResult r = app::ParseOptions(2, argv);
        ASSERT_TRUE(r.ok) << arg << ": " << r.error;
        EXPECT_EQ(std::string(arg) == "--version", r.options.version) << arg;
        EXPECT_EQ(std::string(arg) != "--version", r.options.help) << arg;
    }
    const char* argv[] = {"fishgame", "--version=2"};
    EXPECT_FALSE(app::ParseOptions(2, argv).ok);
}

TEST(Names, HelpListsEveryOptionTheParserTakes) {
    std::string help = app::HelpText();
    EXPECT_EQ(help.rfind(app::UsageLine(), 0), 0u);
    for (const char* opt : {"--headless", "--scene", "--script", "--screenshot", "--seed", "--frames", "--seconds",
                            "--timing", "--version", "--help", "-h"})
        EXPECT_NE(help.find(std::string(opt), help.find("options:")), std::string::npos) << opt;
}
