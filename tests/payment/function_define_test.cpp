// The payment configuration: the settings file and its checks, the user id, the charge
// listener lists, the support mail and the notification line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "engine/platform.h"
#include "engine/platform_hooks.h"
#include "engine/random.h"
#include "store/settings.h"
#include "engine/testing.h"
#include "engine/world.h"
#include "payment/function_define.h"
#include "server/server_time_tool.h"

using namespace payment;
namespace fs = std::filesystem;

namespace {

// Writes the text to a new file and removes it when the object goes out of scope. The process id
// keeps parallel test runs apart, and the serial number keeps the files of one run apart.
class TempFile {
public:
    explicit TempFile(const std::string& text) {
        path_ = fs::temp_directory_path() / ("fishgame-payment-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(++serial_) + ".json");
        // The stream is a temporary that closes at the end of this statement, so the text is
        // written out before a test passes path() to the loader.
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~TempFile() { fs::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    static inline int serial_ = 0;
    fs::path path_;
};

const std::string kGood = R"({"payCenterUrl":"https://pay.example.com","payCenterAppKey":"app-k","payCenterAppSecret":"app-s",
 "isOpenMessageEncrypt":false,"messageEncryptKey":"abcdefghijklmnopqrstuvwx","authKey":"auth-k","buildCode":"77",
 "isPayCenter":false,"serverEmail":"help@example.com"})";

// kGood with a merge patch applied (a null removes the member).
std::string Patched(const std::string& patch) {
    nlohmann::json j = nlohmann::json::parse(kGood);
    j.merge_patch(nlohmann::json::parse(patch));
    return j.dump();
}

// jsonValue is JSON text, so a string value must bring its own quotes: a bare 16 becomes a number,
// which the key check refuses as not being a string. An empty argument removes the member, and
// malformed JSON makes the parser throw.
std::string With(const std::string& member, const std::string& jsonValue) {
    nlohmann::json j = nlohmann::json::parse(kGood);
    if (jsonValue.empty())
        j.erase(member);
    else
        j[member] = nlohmann::json::parse(jsonValue);
    return j.dump();
}

int ErrorLines(const engine::LogCapture& log) {
    int n = 0;
    for (const auto& l : log.lines()) n += l.level == engine::LogLevel::Error;
    return n;
}

TEST(PaymentSettingsFile, TheTestValuesServeOnlyABackEndTheServerUrlNames) {
    const std::string none = "/nonexistent/fishgame/payment.json";
    {
        engine::LogCapture log;
        PaymentSettings s = LoadPaymentSettingsFrom(none, "");
        // Nothing to send to: the built-in port may be anyone's.
        for (const std::string* v : {&s.payCenterUrl, &s.payCenterAppKey, &s.payCenterAppSecret, &s.authKey,
                                     &s.messageEncryptKey})
            EXPECT_EQ(*v, "");
        for (const char* m : {"payCenterUrl", "payCenterAppKey", "payCenterAppSecret", "authKey", "messageEncryptKey"})
            EXPECT_EQ(s.unusable.count(m), 1u) << m;
        EXPECT_FALSE(s.namedBackEnd);
        EXPECT_TRUE(log.lines().empty());  // an ordinary start; the checkout tells the player
    }
    {
        // As scripts/run starts the game: the sandbox's test values with its base.
        engine::LogCapture log;
        PaymentSettings s = LoadPaymentSettingsFrom(none, "http://127.0.0.1:4444");
        EXPECT_EQ(s.payCenterUrl, "http://127.0.0.1:4444");
        EXPECT_EQ(s.authKey, "test-auth-key-0001");
        EXPECT_EQ(s.messageEncryptKey, "0123456789abcdef");
        EXPECT_EQ(s.payCenterAppKey, "test-app-key-0001");
        EXPECT_EQ(s.payCenterAppSecret, "test-secret-0001");
        EXPECT_TRUE(s.unusable.empty());
        EXPECT_TRUE(s.namedBackEnd);
        EXPECT_TRUE(log.lines().empty());
    }
    {
        // A server URL that names nothing brings no test values either.
        engine::LogCapture log;
        PaymentSettings s = LoadPaymentSettingsFrom(none, "localhost:1");
        EXPECT_EQ(ErrorLines(log), 1);
        EXPECT_EQ(s.payCenterUrl, "");
        EXPECT_EQ(s.authKey, "");
        EXPECT_EQ(s.unusable.count("payCenterAppSecret"), 1u);
        EXPECT_FALSE(s.namedBackEnd);
    }
}

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "fishgame-payment-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data()) ? tmpl : "";
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    fs::path path() const { return path_; }

private:
    fs::path path_;
};

// Loads on another thread, so that a read that blocks fails the test instead of hanging it: a
// FIFO's blocked open is let go by opening its other end.
PaymentSettings LoadWithin10s(const std::string& path, bool& prompt) {
    auto done = std::async(std::launch::async, [path] { return LoadPaymentSettingsFrom(path, ""); });
    prompt = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!prompt) {
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    return done.get();
}

// A FIFO, a folder or an outsized file is refused at once with one line naming it (not its
// content), and then counts as a broken file.
TEST(PaymentSettingsFile, OnlyASmallRegularFileIsRead) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const size_t cap = 64 * 1024;
    auto padded = [](size_t size) {
        std::string t = kGood;
        t.resize(size, ' ');
        return t;
    };
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> make;
        const char* why;  // "" : read as usual
    };
    auto write = [](const std::string& text) {
        return [text](const fs::path& p) { return bool(std::ofstream(p, std::ios::binary) << text); };
    };
    Case cases[] = {
        {"fifo", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, "is not a regular file"},
        {"folder", [](const fs::path& p) { return fs::create_directory(p); }, "is not a regular file"},
        {"one byte over", write(padded(cap + 1)), "is larger than 64 KB"},
        {"300 MB", [](const fs::path& p) {
             std::ofstream(p, std::ios::binary) << kGood;
             std::error_code ec;
             fs::resize_file(p, 300u << 20, ec);  // sparse: no disk is filled
             return !ec;
         }, "is larger than 64 KB"},
        {"at the cap", write(padded(cap)), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path p = dir.path() / (std::string(c.name) + ".json");
        ASSERT_TRUE(c.make(p));
        engine::LogCapture log;
        bool prompt = false;
        PaymentSettings s = LoadWithin10s(p.string(), prompt);
        EXPECT_TRUE(prompt) << "the load waited on the file";
        if (!*c.why) {
            EXPECT_TRUE(log.lines().empty());
            EXPECT_TRUE(s.unusable.empty());
            EXPECT_EQ(s.authKey, "auth-k");
            continue;
        }
        ASSERT_EQ(log.lines().size(), 1u);
        const std::string& line = log.lines()[0].text;
        EXPECT_EQ(log.lines()[0].level, engine::LogLevel::Error);
        EXPECT_NE(line.find(p.string() + ": " + c.why), std::string::npos) << line;
        EXPECT_EQ(line.find("auth-k"), std::string::npos) << line;
        EXPECT_EQ(s.unusable.size(), 9u);
        EXPECT_EQ(s.authKey, "");
        EXPECT_EQ(s.payCenterUrl, "");
    }
}

TEST(PaymentSettingsFile, ReadsEveryMember) {
    TempFile f(kGood);
    engine::LogCapture log;
    PaymentSettings s = LoadPaymentSettingsFrom(f.path(), "");
    EXPECT_EQ(s.source, f.path());
    EXPECT_EQ(s.payCenterUrl, "https://pay.example.com");
    EXPECT_EQ(s.payCenterAppKey, "app-k");
    EXPECT_EQ(s.payCenterAppSecret, "app-s");
    EXPECT_FALSE(s.isOpenMessageEncrypt);
    EXPECT_EQ(s.messageEncryptKey, "abcdefghijklmnopqrstuvwx");
    EXPECT_EQ(s.authKey, "auth-k");
    EXPECT_EQ(s.buildCode, "77");
    EXPECT_FALSE(s.isPayCenter);
    EXPECT_EQ(s.serverEmail, "help@example.com");
    EXPECT_TRUE(s.unusable.empty());
    EXPECT_TRUE(log.lines().empty());
}

// Each bad value: one error line naming the file and the member, never the value; the member
// is unusable (switches fall back to their default instead).
TEST(PaymentSettingsFile, EachBadValueGivesOneErrorLine) {
    struct Case {
        const char* member;
        std::string jsonValue;  // "" removes the member
        bool unusable;
        std::string why;
    };
    // The letter used here takes two bytes in UTF-8, so 8, 10 and 12 of them make 16, 20 and 24
    // bytes. The length check goes by bytes: 10 characters are refused as 20 bytes, while the
    // other two keys pass in the last loop.
    std::string eAcute8, eAcute10, eAcute12;
    for (int i = 0; i < 8; ++i) eAcute8 += "\xC3\xA9";
    eAcute10 = eAcute8 + "\xC3\xA9\xC3\xA9";
    eAcute12 = eAcute10 + "\xC3\xA9\xC3\xA9";
    Case cases[] = {
        {"messageEncryptKey", "\"short-key-10\"", true, "12 bytes in UTF-8"},
        {"messageEncryptKey", "\"" + eAcute10 + "\"", true, "20 bytes in UTF-8"},  // 10 characters, 20 bytes
        {"messageEncryptKey", "\"" + std::string(33, 'k') + "\"", true, "33 bytes"},
        {"messageEncryptKey", "", true, "is missing"},
        {"messageEncryptKey", "16", true, "must be a string"},
        {"payCenterUrl", "\"ftp://127.0.0.1/\"", true, "not an http:// or https:// address"},
        {"payCenterUrl", "\"127.0.0.1:8080\"", true, "not an http:// or https:// address"},
        {"payCenterUrl", "\"http://\"", true, "not an http:// or https:// address"},
        {"payCenterUrl", "\"http://a b\"", true, "space"},
        {"authKey", "\"\"", true, "is empty"},
        {"authKey", "", true, "is missing"},
        {"payCenterAppSecret", "null", true, "must be a string"},
        {"serverEmail", "\"not-a-mailbox\"", true, "not an e-mail address"},
        {"isOpenMessageEncrypt", "\"yes\"", false, "must be true or false"},
        {"isPayCenter", "", false, "is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " = " + c.jsonValue);
        TempFile f(With(c.member, c.jsonValue));
        engine::LogCapture log;
        PaymentSettings s = LoadPaymentSettingsFrom(f.path(), "");
        ASSERT_EQ(ErrorLines(log), 1);
        const std::string& line = log.lines()[0].text;
        EXPECT_NE(line.find(f.path()), std::string::npos) << line;
        EXPECT_NE(line.find(std::string("\"") + c.member + "\""), std::string::npos) << line;
        EXPECT_NE(line.find(c.why), std::string::npos) << line;
        // A key's text never reaches the log.
        if (std::string(c.member).find("Key") != std::string::npos && c.jsonValue.size() > 2 &&
            c.jsonValue.front() == '"') {
            // Parsing strips the JSON quotes, so the bare key is what is searched for. The size
            // test above leaves out a string with nothing between its quotes, since a search for
            // empty text always succeeds and would fail the check for no reason.
            std::string raw = nlohmann::json::parse(c.jsonValue).get<std::string>();
            EXPECT_EQ(line.find(raw), std::string::npos) << "the value is in the line";
        }
        EXPECT_EQ(s.unusable.count(c.member) == 1, c.unusable);
        EXPECT_EQ(s.unusable.size(), c.unusable ? 1u : 0u);
    }
    // Multi-byte keys count in bytes: 8 or 12 two-byte characters are 16 or 24 bytes.
    for (const std::string& k : {eAcute8, eAcute12}) {
        TempFile f(With("messageEncryptKey", "\"" + k + "\""));
        engine::LogCapture log;
        EXPECT_TRUE(LoadPaymentSettingsFrom(f.path(), "").unusable.empty());
        EXPECT_EQ(ErrorLines(log), 0);
    }
}

TEST(PaymentSettingsFile, BrokenFileAndBadOverride) {
    {
        TempFile f("{\"payCenterUrl\": ");
        engine::LogCapture log;
        PaymentSettings s = LoadPaymentSettingsFrom(f.path(), "");
        EXPECT_EQ(ErrorLines(log), 1);
        EXPECT_TRUE(log.contains(f.path()));
        EXPECT_EQ(s.unusable.count("authKey"), 1u);
        EXPECT_EQ(s.unusable.count("payCenterUrl"), 1u);
    }
    {
        TempFile f(With("extra", "1"));
        engine::LogCapture log;
        PaymentSettings s = LoadPaymentSettingsFrom(f.path(), "");
        EXPECT_EQ(ErrorLines(log), 0);
        EXPECT_TRUE(log.contains(engine::LogLevel::Warning, "\"extra\" is not a setting"));
        EXPECT_TRUE(s.unusable.empty());
    }
    {
        TempFile f(kGood);
        engine::LogCapture log;
        PaymentSettings s = LoadPaymentSettingsFrom(f.path(), "localhost:1");
        EXPECT_EQ(ErrorLines(log), 1);
        EXPECT_TRUE(log.contains("FISHGAME_SERVER_URL"));
        EXPECT_EQ(s.unusable.count("payCenterUrl"), 1u);
    }
}

// Supplies the default settings before a component is created and clears the static source
// afterwards, so that it does not reach other tests.
class FunctionDefineTest : public ::testing::Test {
protected:
    FunctionDefineTest() {
        FunctionDefine::settingsSource = [] { return DefaultPaymentSettings(); };
    }
    ~FunctionDefineTest() override { FunctionDefine::settingsSource = nullptr; }

    // The world holds the component, so the pointer is valid only until its object is destroyed.
    // Calling this while an instance exists gives a copy that destroys itself.
    FunctionDefine* Create() {
        FunctionDefine* f = nullptr;
        h_.Build([&] { f = engine::CreateGameObject("FunctionDefine")->AddComponent<FunctionDefine>(); });
        return f;
    }
    engine::testing::Harness h_;
};

TEST_F(FunctionDefineTest, FirstStartDrawsAndStoresTheUserIdLaterStartsReadIt) {
    store::Settings::DeleteAll();
    FunctionDefine* f = Create();
    ASSERT_EQ(FunctionDefine::Instance.get(), f);
    EXPECT_GE(f->userId, 10000);
    EXPECT_LE(f->userId, 49999);
    EXPECT_EQ(store::Settings::GetInt("GlowRaiders_UserId"), f->userId);
    EXPECT_EQ(NetWork::HelperFuncs::GetUserId(), f->userId);
    EXPECT_EQ(f->authKey, "test-auth-key-0001");
    // The server clock starts at the device clock.
    double now = double(std::time(nullptr));
    EXPECT_NEAR(NetWork::ServerTimeTool::ServerTimeSpanSeconds(), now, 5.0);
    // A second copy destroys itself and draws nothing.
    FunctionDefine* second = Create();
    h_.Step();
    EXPECT_EQ(FunctionDefine::Instance.get(), f);
    EXPECT_NE(FunctionDefine::Instance.get(), second);
}

TEST_F(FunctionDefineTest, AStoredIdIsKeptAndZeroIsReplaced) {
    struct Case {
        int stored;
        bool keep;
    };
    for (Case c : {Case{23456, true}, Case{0, false}}) {
        SCOPED_TRACE(c.stored);
        store::Settings::SetInt("GlowRaiders_UserId", c.stored);
        engine::Random::InitState(5);
        float expectNext = engine::Random::value();
        engine::Random::InitState(5);
        FunctionDefine* f = Create();
        if (c.keep) {
            EXPECT_EQ(f->userId, c.stored);
            EXPECT_EQ(engine::Random::value(), expectNext);  // nothing was drawn
        } else {
            EXPECT_GE(f->userId, 10000);
            EXPECT_LE(f->userId, 49999);
            EXPECT_EQ(store::Settings::GetInt("GlowRaiders_UserId"), f->userId);
        }
        engine::Destroy(f->gameObject());
        h_.Step();
    }
}

class Listener : public engine::Component {
public:
    std::vector<std::string> got;
    void Succ(const Commodity& c) { got.push_back("succ " + std::to_string(c.id)); }
    void Fail(const Commodity& c) { got.push_back("fail " + std::to_string(c.id)); }
    // Adds another listener while a dispatch runs: it is called from the next dispatch.
    void AddDuring(const Commodity& c) {
        got.push_back("adder " + std::to_string(c.id));
        FunctionDefine::Instance->AddChargeSuccCallBack(this, &Listener::Succ);
    }
};

// The success and failure lists are separate and keep duplicates: a method added twice is called
// twice, and one removal takes away one entry.
TEST_F(FunctionDefineTest, ChargeListenersFollowTheirRules) {
    FunctionDefine* f = Create();
    Listener* a = nullptr;
    h_.Build([&] { a = engine::CreateGameObject("shop")->AddComponent<Listener>(); });
    Commodity c;
    c.id = 7;
    {
        engine::LogCapture log;
        f->OnChargeSucc(c);  // no listener: nothing, not even a line
        EXPECT_TRUE(log.lines().empty());
        f->OnChargeFailed(c, -1, "", true);  // no listener: still its line
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].text, "OnChargeFailed commondity id = 7");
    }
    f->AddChargeSuccCallBack(a, &Listener::Succ);
    f->AddChargeSuccCallBack(a, &Listener::Succ);
    f->AddChargeFailCallBack(a, &Listener::Fail);
    f->OnChargeSucc(c);
    EXPECT_EQ(a->got, (std::vector<std::string>{"succ 7", "succ 7"}));
    a->got.clear();
    f->RemoveChargeSuccCallBack(a, &Listener::Succ);
    f->RemoveChargeFailCallBack(a, &Listener::Succ);  // not in that list: nothing changes
    f->OnChargeSucc(c);
    f->OnChargeFailed(c, 2, "declined", true);
    EXPECT_EQ(a->got, (std::vector<std::string>{"succ 7", "fail 7"}));
    a->got.clear();
    f->RemoveChargeSuccCallBack(a, &Listener::Succ);
    f->AddChargeSuccCallBack(a, &Listener::AddDuring);
    // The adder appends Succ while the list is being run. The first dispatch therefore records
    // only the adder, and the second records the adder and then one succ 7. The Succ added during
    // the second would first be called by a third.
    f->OnChargeSucc(c);
    EXPECT_EQ(a->got, (std::vector<std::string>{"adder 7"}));
    a->got.clear();
    f->OnChargeSucc(c);
    EXPECT_EQ(a->got, (std::vector<std::string>{"adder 7", "succ 7"}));
    // A listener whose object is gone is skipped.
    a->got.clear();
    engine::Destroy(a->gameObject());
    h_.Step();
    // There is no check on got, because the listener was destroyed with its object. What counts is
    // that the dispatch returns without calling into it.
    f->OnChargeSucc(c);
}

TEST_F(FunctionDefineTest, SupportMailIsOpenedWithTheBuiltAddress) {
    FunctionDefine* f = Create();
    f->userId = 12345;
    std::string opened;
    engine::Hooks().openUrl = [&](const std::string& u) {
        opened = u;
        return true;
    };
    EXPECT_TRUE(f->SendSupportMail());
    engine::Hooks().openUrl = nullptr;
    const std::string n = "%0A";
    std::string expect = "mailto:support@example.com?subject=Contact%20us&body=ID:12345" + n + "Version:" +
                         FunctionDefine::NormaliseUri(engine::Application::version()) + n + "Model:" +
                         FunctionDefine::NormaliseUri(engine::Application::deviceModel()) + n +
                         FunctionDefine::NormaliseUri(engine::Application::operatingSystem()) + n +
                         "------------------------------" + n + "Please%20tell%20us%20how%20can%20we%20help%20you:" + n;
    EXPECT_EQ(opened, expect);
    EXPECT_EQ(f->SupportMailUrl(), expect);
}

TEST_F(FunctionDefineTest, PaymentsNeedABaseUrlAndEveryKeyTheyUse) {
    FunctionDefine* f = Create();
    auto loaded = [](std::string text, std::string serverUrl) {
        return [text, serverUrl] {
            engine::LogCapture quiet;
            if (text.empty()) return LoadPaymentSettingsFrom("/nonexistent/fishgame/payment.json", serverUrl);
            TempFile file(text);
            return LoadPaymentSettingsFrom(file.path(), serverUrl);
        };
    };
    struct Case {
        const char* name;
        std::function<PaymentSettings()> settings;
        bool ready, card;
    };
    const std::string sandbox = "http://127.0.0.1:4444";
    Case cases[] = {
        {"no file, no server URL", loaded("", ""), false, false},
        {"no file, a server URL", loaded("", sandbox), true, true},
        {"no file, a bad server URL", loaded("", "localhost:1"), false, false},
        {"a file over https", loaded(kGood, ""), true, true},
        {"a file's loopback http", loaded(Patched(R"({"payCenterUrl":"http://127.0.0.1:4444"})"), ""), true, false},
        {"a file and a server URL", loaded(kGood, sandbox), true, true},
        {"a server URL's remote http", loaded(kGood, "http://192.0.2.7:80"), true, false},
        {"a broken file and a server URL", loaded("{", sandbox), false, true},
        {"no app key", loaded(Patched(R"({"payCenterAppKey":null})"), ""), false, true},
        {"an empty app secret", loaded(Patched(R"({"payCenterAppSecret":""})"), ""), false, true},
        {"no auth key", loaded(Patched(R"({"authKey":null})"), ""), false, true},
        {"a bad base URL", loaded(Patched(R"({"payCenterUrl":"ftp://pay.example.com"})"), ""), false, false},
        {"a bad message key, encryption off", loaded(Patched(R"({"messageEncryptKey":"short"})"), ""), true, true},
        {"a bad message key, encryption on",
         loaded(Patched(R"({"isOpenMessageEncrypt":true,"messageEncryptKey":"short"})"), ""), false, true},
        {"no message key, encryption on",
         loaded(Patched(R"({"isOpenMessageEncrypt":true,"messageEncryptKey":null})"), ""), false, true},
        {"a message key, encryption on", loaded(Patched(R"({"isOpenMessageEncrypt":true})"), ""), true, true},
        {"a test's own server",
         [] {
             PaymentSettings s = DefaultPaymentSettings();
             s.payCenterUrl = "http://127.0.0.1:5555";
             return s;
         },
         true, true},
        {"nothing at all", [] { return PaymentSettings{}; }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f->ApplySettings(c.settings());
        std::string why = "unchanged";
        EXPECT_EQ(f->PaymentsReady(&why), c.ready);
        EXPECT_EQ(f->PaymentsReady(), c.ready);
        EXPECT_EQ(why, c.ready ? "unchanged" : "Payments are not set up");
        EXPECT_EQ(f->CardDataAllowed(), c.card);
    }
}

TEST_F(FunctionDefineTest, CardDataTakesHttpOnlyToTheLoopbackOfANamedBackEnd) {
    FunctionDefine* f = Create();
    struct Case {
        const char* url;
        bool named, allowed;
    };
    Case cases[] = {
        {"https://pay.example.com", false, true},
        {"HTTPS://pay.example.com/x", false, true},
        {"http://127.0.0.1:8765", false, false},
        {"http://127.0.0.1:8765", true, true},
        {"http://127.8.9.10/pay", true, true},
        {"http://localhost:80?x=1", true, true},
        {"http://LocalHost", true, true},
        {"http://[::1]:8080/", true, true},
        {"http://[::1]", true, true},
        {"http://128.0.0.1", true, false},
        {"http://0.0.0.0:8765", true, false},
        {"http://127.1", true, false},
        {"http://127.0.0.1.example.com", true, false},
        {"http://localhost.example.com", true, false},
        {"http://127.0.0.1@example.com", true, false},
        {"http://example.com@127.0.0.1", true, false},
        {"http://127.0.0.1\\@example.com", true, false},
        {"http://example.com#@127.0.0.1", true, false},
        {"http://[::2]", true, false},
        {"http://[::ffff:127.0.0.1]", true, false},
        {"http://127.0.0.1:", true, false},
        {"http://127.0.0.1:99999", true, false},
        {"http://127.0.0.1:80x", true, false},
        {"http://192.0.2.7", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + (c.named ? " (named)" : ""));
        PaymentSettings s = DefaultPaymentSettings();
        s.payCenterUrl = c.url;
        s.namedBackEnd = c.named;
        f->ApplySettings(s);
        EXPECT_EQ(f->CardDataAllowed(), c.allowed);
    }
    // Not when the base is unusable, whatever its text.
    PaymentSettings s = DefaultPaymentSettings();
    s.payCenterUrl = "https://pay.example.com";
    s.unusable["payCenterUrl"] = "missing";
    f->ApplySettings(s);
    EXPECT_FALSE(f->CardDataAllowed());
}

// Characters with a role in an address, such as : @ ? = & and #, pass unchanged, so the function
// can take a whole address. A percent sign is itself escaped, which means a second pass would turn
// %20 into %2520. Text outside ASCII is escaped byte by byte: the bytes C3 A9 become %C3%A9.
TEST(FunctionDefineText, NormaliseUriEscapesOnlyWhatAUriCannotHold) {
    struct Case {
        std::string in, out;
    };
    Case cases[] = {
        {"mailto:a@b.com?subject=x&body=y", "mailto:a@b.com?subject=x&body=y"},
        {"a b\nc\r\td", "a%20b%0Ac%0D%09d"},
        {"100% \"q\" <t> {x}|^`\\", "100%25%20%22q%22%20%3Ct%3E%20%7Bx%7D%7C%5E%60%5C"},
        {"Linux (x86_64) #1 SMP", "Linux%20(x86_64)%20#1%20SMP"},
        {"\xC3\xA9", "%C3%A9"},
    };
    for (const auto& c : cases) EXPECT_EQ(FunctionDefine::NormaliseUri(c.in), c.out) << c.in;
}

// Without a FunctionDefine component the user id is 0. The log is cleared first, so the single
// line counted belongs to the notification, whose own colour tag stays nested inside the yellow
// one. The object count of 0 shows that nothing was created to display it.
TEST(HelperFuncsPayment, NotificationIsOneYellowLineAndNoIdWithoutConfiguration) {
    engine::testing::Harness h;
    EXPECT_EQ(NetWork::HelperFuncs::GetUserId(), 0);
    h.log().clear();
    NetWork::HelperFuncs::ShowNotification("<color=#00FFDFFF>Failed</color>");
    ASSERT_EQ(h.log().lines().size(), 1u);
    EXPECT_EQ(h.log().lines()[0].level, engine::LogLevel::Info);
    EXPECT_EQ(h.log().lines()[0].text, "<color=yellow>ShowNotification = <color=#00FFDFFF>Failed</color></color>");
    EXPECT_EQ(h.world().objectCount(), 0u);
}

}  // namespace
