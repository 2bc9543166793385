// The game-server dispatcher and request model on the wire, against a server on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "courier_support.h"
#include "engine/platform.h"
#include "engine/time.h"
#include "server/api_requests.h"
#include "server/api_responses.h"
#include "server/helper_funcs.h"
#include "server/http_request.h"
#include "server/server_time_tool.h"

using namespace NetWork;
using namespace couriertest;

namespace {

// Sends requests through the dispatcher against local servers and checks three things: the exact
// bytes received, the callbacks made and the log lines written. A typical test builds a shared
// request with MakeRequest, sets its fields, calls Get or Post, lets the world settle, then
// compares what the stub server saw with a signature computed here. Results copies each answer
// into a list through a callback that holds its address, so it must stay in place until the call
// has ended. Those copies are cut down to the base Response, so a test that needs the derived type
// has to look at it inside the callback. The dispatcher's table of busy paths, its base URL and
// the cached timezone are static, which is why tests wait for calls to finish and clear what they
// changed.
struct Results {
    std::vector<std::shared_ptr<Response>> got;
    HttpRequest::delegate_OnResult callback() {
        return [this](const Response& r) { got.push_back(std::make_shared<Response>(r)); };
    }
    size_t size() const { return got.size(); }
    // Needs at least one stored answer, because back() on an empty vector is undefined. Callers
    // assert the size first.
    const Response& last() const { return *got.back(); }
};

// The request is created as a shared_ptr because Post refuses an object that no shared_ptr owns.
// The caller's Results must outlive the call, since the callback writes into it.
std::shared_ptr<HttpRequest> MakeRequest(const std::string& api, Results& res) {
    auto r = std::make_shared<HttpRequest>(res.callback());
    r->api = api;
    return r;
}

// Throws if the member is absent or is not a JSON string, so a number sent without quotes fails
// the test instead of being converted.
std::string JsonString(const std::string& body, const std::string& member) {
    auto j = nlohmann::json::parse(body);
    return j.at(member).get<std::string>();
}

// Gives each test its own stub server, a world pointed at it and a server clock set to a known
// second. Tests that need another base URL or a faulty server use plain TEST and build their own
// world.
class CourierTest : public ::testing::Test {
protected:
    CourierTest() : world_(server_.base()) { ServerTimeTool::Set(1700000000); }
    // Must stay declared before world_. Members are built in declaration order, and world_ takes
    // its base URL from this server.
    StubServer server_;
    CourierWorld world_;
};

// Requests with no parameters carry exactly a timestamp and a signature, in every kind.
TEST_F(CourierTest, AnEmptyRequestCarriesOnlyTimestampAndSignature) {
    world_.settings().isOpenMessageEncrypt = false;
    struct Case {
        const char* what;
        bool get, raw;
    };
    // One request is built per transport because the place of the signature differs. GET puts it
    // first in the query, while the form and the raw JSON body put it last.
    for (Case c : {Case{"GET", true, false}, Case{"form", false, false}, Case{"raw JSON", false, true}}) {
        SCOPED_TRACE(c.what);
        Results res;
        auto r = MakeRequest("empty", res);
        r->useRawData = c.raw;
        // The server keeps counting across the loop, so each pass compares against the count taken
        // just before its own call.
        size_t before = server_.count();
        if (c.get)
            r->Get();
        else
            r->Post();
        ASSERT_TRUE(world_.Settle());
        ASSERT_EQ(server_.count(), before + 1);
        Seen s = server_.seen().back();
        EXPECT_EQ(s.path, "/api/empty");
        std::string ts = std::to_string(r->GetParamTimeStamp());
        // The signed text is the key=value list with the auth key appended directly, with no
        // separator and no name. The request keeps that text in signature and its SHA-1 hex in
        // signatured.
        std::string sig = Sha1Hex("timestamp=" + ts + kAuthKey);
        EXPECT_EQ(r->signatured, sig);
        EXPECT_EQ(r->signature, "timestamp=" + ts + kAuthKey);
        if (c.get) {
            EXPECT_EQ(s.method, "GET");
            EXPECT_EQ(s.target, "/api/empty?signature=" + sig + "&timestamp=" + ts);
        } else if (c.raw) {
            EXPECT_EQ(s.contentType, "application/json");
            EXPECT_EQ(s.body, "{\"timestamp\":\"" + ts + "\",\"signature\":\"" + sig + "\"}");
        } else {
            EXPECT_EQ(s.contentType, "application/x-www-form-urlencoded");
            EXPECT_EQ(s.body, "timestamp=" + ts + "&signature=" + sig);
        }
        ASSERT_EQ(res.size(), 1u);
    }
}

TEST_F(CourierTest, ParametersAreSignedInKeyOrderAndSentAsText) {
    world_.settings().isOpenMessageEncrypt = false;
    Results res;
    auto r = MakeRequest("charge/create/paypal", res);
    r->useRawData = true;
    r->AddParam("name", std::string("paypal"));
    r->AddParam("charge_id", int32_t(3));
    // A timestamp added by hand is used as it stands, which makes the whole signed string a
    // constant that can be written out below.
    r->AddParam("timestamp", int32_t(123));
    r->Post();
    ASSERT_TRUE(world_.Settle());
    Seen s = server_.seen().back();
    // The body keeps the order of adding; numbers travel as JSON strings.
    const std::string sig = Sha1Hex(std::string("charge_id=3&name=paypal&timestamp=123") + kAuthKey);
    EXPECT_EQ(s.body, "{\"name\":\"paypal\",\"charge_id\":\"3\",\"timestamp\":\"123\",\"signature\":\"" + sig + "\"}");
    EXPECT_EQ(r->signatured.size(), 40u);
    // signatured is lower-case hex, 40 characters for the 20 bytes of SHA-1, whereas Hash itself
    // returns upper case. A server comparing text exactly would see these as different.
    EXPECT_EQ(r->signatured.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(r->signatured, sig);
    EXPECT_EQ(HttpRequest::Hash("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    // The first signature sorted the list in place.
    ASSERT_EQ(r->Params.size(), 3u);
    // The entries were added as name, charge_id, timestamp and now stand as charge_id, name,
    // timestamp. Code that reads Params by index after sending must expect the sorted order.
    EXPECT_EQ(r->Params[0].first, "charge_id");
    EXPECT_EQ(r->Params[2].first, "timestamp");
}

TEST_F(CourierTest, FilePartsAndThePictureRule) {
    world_.settings().isOpenMessageEncrypt = false;
    {
        SCOPED_TRACE("form with a file: multipart, the file unsigned");
        Results res;
        auto r = MakeRequest("upload", res);
        r->AddParam("title", std::string("a&b"));
        r->AddParam("timestamp", int32_t(500));
        // The length is passed explicitly because the data holds a zero byte after the line break.
        // Without it the string would end there, and the test could not show that all 11 bytes
        // arrive.
        r->AddFile(std::string("\x89PNG\r\n\0data", 11));
        r->Post();
        ASSERT_TRUE(world_.Settle());
        Seen s = server_.seen().back();
        EXPECT_NE(s.contentType.find("multipart/form-data"), std::string::npos);
        EXPECT_EQ(s.parts["file"], std::string("\x89PNG\r\n\0data", 11));
        EXPECT_EQ(s.parts["title"], "a&b");
        // The ampersand inside the title goes into the signed text unescaped, giving
        // timestamp=500&title=a&b. The file part is missing from it although it was sent.
        EXPECT_EQ(s.parts["signature"], Sha1Hex(std::string("timestamp=500&title=a&b") + kAuthKey));
        EXPECT_EQ(CheckSigned(s), "");
    }
    {
        SCOPED_TRACE("form with a long value: multipart");
        Results res;
        auto r = MakeRequest("long", res);
        // There is no file here, so the 257-character value alone must be what moves the form from
        // urlencoded to multipart.
        r->AddParam("note", std::string(257, 'n'));
        r->Post();
        ASSERT_TRUE(world_.Settle());
        EXPECT_NE(server_.seen().back().contentType.find("multipart/form-data"), std::string::npos);
        EXPECT_EQ(CheckSigned(server_.seen().back()), "");
    }
    {
        SCOPED_TRACE("GET: picture values signed escaped, every value sent escaped, file sent unsigned");
        Results res;
        auto r = MakeRequest("pictures", res);
        r->AddParam("picture_url", std::string("a&b"));
        r->AddParam("title", std::string("a&b"));
        r->AddParam("file", std::string("f"));
        r->AddParam("timestamp", int32_t(9));
        r->Get();
        ASSERT_TRUE(world_.Settle());
        // The same value a&b is signed in two ways: as a%26b under picture_url and as a&b under
        // title. In the address both are escaped. The file entry appears in the query but not in
        // this string.
        const std::string sig = Sha1Hex(std::string("picture_url=a%26b&timestamp=9&title=a&b") + kAuthKey);
        EXPECT_EQ(server_.seen().back().target,
                  "/api/pictures?signature=" + sig + "&file=f&picture_url=a%26b&timestamp=9&title=a%26b");
    }
    {
        SCOPED_TRACE("POST: picture values signed unchanged");
        Results res;
        auto r = MakeRequest("picturespost", res);
        r->AddParam("picture_url", std::string("a&b"));
        r->AddParam("timestamp", int32_t(9));
        r->Post();
        ASSERT_TRUE(world_.Settle());
        // The same picture_url value that GET signs as a%26b is signed here as a&b. Signing code
        // shared by both kinds therefore has to know which kind it is serving.
        EXPECT_EQ(server_.seen().back().params.find("signature")->second,
                  Sha1Hex(std::string("picture_url=a&b&timestamp=9") + kAuthKey));
    }
}

TEST_F(CourierTest, EntriesThatCannotBeSentAreLoggedLeftOutAndNotSigned) {
    world_.settings().isOpenMessageEncrypt = false;
    Results res;
    auto r = MakeRequest("holes", res);
    r->useRawData = true;
    // An empty key and an empty value are two separate reasons to drop an entry, each with its own
    // log line. Neither stops the request, which still goes out with what remains.
    r->AddParam("", std::string("x"));
    r->AddParam("gone", std::monostate{});
    r->AddParam("kept", std::string("1"));
    r->AddParam("kept", std::string("2"));  // once in JSON, with the last value
    r->AddParam("timestamp", int32_t(7));
    auto& log = world_.harness().log();
    // Empties the capture so that the lines found below come from this call and not from setting
    // up the world.
    log.clear();
    r->Post();
    ASSERT_TRUE(world_.Settle());
    EXPECT_TRUE(log.contains(engine::LogLevel::Error, "HttpRequest GenPostData 错误 api=holes error:Key=null"));
    EXPECT_TRUE(log.contains(engine::LogLevel::Error, "HttpRequest GenPostData 错误 api=holes error:Value=null"));
    Seen s = server_.seen().back();
    // Both values were added under one key. A JSON object can hold a single value for it, so the
    // later one counts, and the signature must cover that one and not the first.
    EXPECT_EQ(JsonString(s.body, "kept"), "2");
    EXPECT_EQ(CheckSigned(s), "");  // exactly what was sent is signed
    // The form sends a repeated key twice and signs both.
    Results res2;
    auto f = MakeRequest("holesform", res2);
    f->AddParam("gone", std::monostate{});
    f->AddParam("kept", std::string("1"));
    f->AddParam("kept", std::string("2"));
    log.clear();
    f->Post();
    ASSERT_TRUE(world_.Settle());
    EXPECT_TRUE(log.contains(engine::LogLevel::Error, "HttpRequest WWWForm 错误 api=holesform error:Value=null"));
    // A form may repeat a key, so here both entries are sent and both belong in the signed text,
    // unlike the JSON body above.
    EXPECT_EQ(server_.seen().back().params.count("kept"), 2u);
    EXPECT_EQ(CheckSigned(server_.seen().back()), "");
}

TEST_F(CourierTest, TheEncryptedBodyOpensToThePlainJson) {
    Results res;
    auto r = MakeRequest("kyc/status", res);
    r->AddParam("kyc_level", std::string("L1"));
    r->UseEncrypt();
    EXPECT_TRUE(r->useRawData);
    r->Post();
    ASSERT_TRUE(world_.Settle());
    Seen s = server_.seen().back();
    auto env = nlohmann::ordered_json::parse(s.body);
    EXPECT_EQ(env.dump(), s.body) << "the envelope as a JSON document writes it";
    ASSERT_EQ(env.size(), 3u);
    auto it = env.begin();
    EXPECT_EQ(it.key(), "encrypted");
    EXPECT_EQ((++it).key(), "timestamp");
    EXPECT_EQ((++it).key(), "signature");
    EXPECT_TRUE(env["timestamp"].is_number_integer());
    EXPECT_EQ(env["timestamp"].get<int>(), r->GetParamTimeStamp());
    EXPECT_EQ(env["signature"], Sha1Hex("encrypted=" + env["encrypted"].get<std::string>() + "&timestamp=" +
                                        std::to_string(r->GetParamTimeStamp()) + kAuthKey));
    auto plain = OpenEnvelope(env["encrypted"].get<std::string>());
    ASSERT_TRUE(plain);
    std::string ts = std::to_string(r->GetParamTimeStamp());
    EXPECT_EQ(*plain, "{\"kyc_level\":\"L1\",\"timestamp\":\"" + ts + "\",\"signature\":\"" +
                          Sha1Hex("kyc_level=L1&timestamp=" + ts + kAuthKey) + "\"}");
    EXPECT_EQ(CheckSigned(s), "");
    // With the configuration's switch off the same request goes plain.
    world_.settings().isOpenMessageEncrypt = false;
    auto p = MakeRequest("kyc/status", res);
    p->UseEncrypt();
    p->Post();
    ASSERT_TRUE(world_.Settle());
    EXPECT_FALSE(nlohmann::json::parse(server_.seen().back().body).contains("encrypted"));
}

TEST_F(CourierTest, DefaultHeadersOnEveryKind) {
    for (bool get : {true, false}) {
        Results res;
        auto r = MakeRequest("headers", res);
        if (get)
            r->Get();
        else
            r->Post();
        ASSERT_TRUE(world_.Settle());
        Seen s = server_.seen().back();
        EXPECT_EQ(s.headers["LoomVer"], engine::Application::engineVersion());
        EXPECT_EQ(s.headers["AppVer"], engine::Application::version());
        EXPECT_EQ(s.headers["AppPlatform"], engine::Application::platform());
    }
}

TEST_F(CourierTest, OneCallPerPathAtATime) {
    server_.On("/api/busy", [](const Seen&) { return Answer{}; });
    Results res;
    auto a = MakeRequest("busy", res);
    auto b = MakeRequest("busy", res);
    auto other = MakeRequest("other", res);
    auto& log = world_.harness().log();
    log.clear();
    a->Post();
    b->Post();  // not sent: answered at once, so its caller does not wait for nothing
    ASSERT_EQ(res.size(), 1u);
    EXPECT_EQ(res.last().code, HttpRespCode::BusyPath);
    EXPECT_NE(res.last().error.find("in flight"), std::string::npos);
    other->Post();
    EXPECT_EQ(CourierManager::uniqueAPIs.count("busy"), 1u);
    ASSERT_TRUE(world_.Settle());
    EXPECT_EQ(server_.count(), 2u);
    EXPECT_EQ(res.size(), 3u);
    // Free again once it completed.
    auto c = MakeRequest("busy", res);
    c->Post();
    ASSERT_TRUE(world_.Settle());
    EXPECT_EQ(server_.count(), 3u);
    // Requests that may not be sent send nothing and are answered at once.
    ASSERT_EQ(res.size(), 4u);
    auto d = MakeRequest("busy", res);
    d->doWithNoToken = false;
    d->Post();
    EXPECT_TRUE(CourierManager::uniqueAPIs.empty());
    ASSERT_EQ(res.size(), 5u);
    EXPECT_EQ(res.last().code, HttpRespCode::Error);
    HttpRequest stackRequest(res.callback());  // not shared: refused with a line
    stackRequest.api = "busy";
    stackRequest.Post();
    EXPECT_TRUE(log.contains(engine::LogLevel::Error, "not owned by a shared_ptr"));
    ASSERT_EQ(res.size(), 6u);
    EXPECT_EQ(res.last().code, HttpRespCode::Error);
    ASSERT_TRUE(world_.Settle());
    EXPECT_EQ(server_.count(), 3u);
    EXPECT_EQ(res.size(), 6u);
}

// The answer code table: what is logged and whether it retries; every call hears once.
TEST_F(CourierTest, AnswerCodesDecideCallbackLogAndRetry) {
    struct Case {
        std::string api;
        int status;
        std::string body;
        int repeat;
        bool callOnce;
        size_t callbacks;
        size_t attempts;
        int32_t code;
        engine::LogLevel level;
        std::string line;  // "" : no line besides the traces
    };
    using L = engine::LogLevel;
    Case cases[] = {
        {"c/ok", 200, R"({"code":0})", 3, false, 1, 1, 0, L::Info, ""},
        {"c/1000", 200, R"({"code":1000})", 3, false, 1, 1, 1000, L::Warning,
         "服务器错误：code=1000 api=c/1000 json={\"code\":1000}"},
        {"c/1099", 200, R"({"code":1099})", 3, false, 1, 1, 1099, L::Error,
         "签名错误：code=1099 api=c/1099 json={\"code\":1099}"},
        {"c/1100", 200, R"({"code":1100})", 1, false, 1, 1, 1100, L::Info, ""},
        {"c/1200", 200, R"({"code":1200})", 1, false, 1, 1, 1200, L::Info, ""},
        {"c/1203", 200, R"({"code":1203})", 1, false, 1, 1, 1203, L::Info, ""},
        {"c/20001", 200, R"({"code":20001})", 1, false, 1, 1, 20001, L::Info, ""},
        {"c/1119", 200, R"({"code":1119})", 3, false, 1, 1, 1119, L::Info, ""},
        {"c/1129", 200, R"({"code":1129})", 3, false, 1, 1, 1129, L::Info, ""},
        {"c/1130", 200, R"({"code":1130})", 3, false, 1, 1, 1130, L::Info, ""},
        {"c/1204", 200, R"({"code":1204})", 3, false, 1, 1, 1204, L::Info, ""},
        {"c/1128", 200, R"({"code":1128})", 1, false, 1, 1, 1128, L::Info, ""},
        {"game/start", 200, R"({"code":1128})", 1, false, 1, 1, 1128, L::Info, ""},
        {"c/other", 200, R"({"code":4321,"message":"m","error":"e"})", 3, false, 1, 1, 4321, L::Info,
         "<color=orange> Courier.HTTPRequest Success! but srever api=c/other code=4321 message=m error=e</color>\njson "
         "text start ----------------------------------------------------------------\n{\"code\":4321,\"message\":"
         "\"m\",\"error\":\"e\"}\njson text end ----------------------------------------------------------------"},
        {"c/500", 500, "broken", 1, false, 1, 1, 100002, L::Warning,
         "[c/500]: error=Request Successfully, but server error. Status Code: 500-Internal Server Error, Text: broken"},
        {"c/500x2", 500, "broken", 2, false, 1, 2, 100002, L::Warning, "Status Code: 500-"},
        {"c/500once", 500, "broken", 2, true, 1, 2, 100002, L::Warning, "Status Code: 500-"},
        {"c/empty", 200, "", 1, false, 1, 1, 100001, L::Warning, "[c/empty]: error=解压 http text 失败"},
        {"c/notjson", 200, "{nope", 1, false, 1, 1, 100000, L::Warning, "*"},  // the parser's reason
        {"client/report", 500, "broken", 3, false, 1, 1, 100002, L::Info, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.api + " " + c.body);
        server_.On("/api/" + c.api, [c](const Seen&) { return Answer{c.status, c.body, "application/json"}; });
        Results res;
        auto r = MakeRequest(c.api, res);
        r->repeat = c.repeat;
        r->repeatSpace = 0;
        r->CallOnceWhenError = c.callOnce;
        size_t before = server_.count();
        auto& log = world_.harness().log();
        log.clear();
        r->Post();
        ASSERT_TRUE(world_.Settle());
        EXPECT_EQ(server_.count() - before, c.attempts);
        ASSERT_EQ(res.size(), c.callbacks);
        if (c.callbacks) {
            EXPECT_EQ(res.last().code, c.code);
        }
        if (c.line == "*") {
            EXPECT_TRUE(log.contains(c.level, res.last().error)) << res.last().error;
        } else if (!c.line.empty()) {
            EXPECT_TRUE(log.contains(c.level, c.line)) << log.lines().back().text;
        }
        if (c.status == 500 && c.callbacks) {
            EXPECT_EQ(res.last().error,
                      "[" + c.api + "]: error=Request Successfully, but server error. Status Code: 500-Internal Server "
                                    "Error, Text: broken");
        }
        if (c.api == "client/report") {
            // Only the request's own trace: nothing about the answer.
            EXPECT_FALSE(log.contains("Response client/report"));
            EXPECT_FALSE(log.contains("Courier"));
            EXPECT_EQ(log.lines().size(), 1u);
        }
    }
}

TEST_F(CourierTest, AnswersAreTypedAndZipAnswersAreInflated) {
    const std::string json =
        R"({"code":0,"data":{"step":"webview","charge_id":3,"order_id":"paypal_9","url":"http://127.0.0.1/pay","monitor":{"sub_string":["done"]}}})";
    struct Case {
        const char* what;
        bool zip;
        bool compressed;
        int32_t code;
    };
    for (Case c : {Case{"plain", false, false, 0}, Case{"zip asked, plain answer", true, false, 0},
                   Case{"zip asked, compressed answer", true, true, 0},
                   Case{"compressed answer without zip", false, true, 100000}}) {
        SCOPED_TRACE(c.what);
        std::string body = c.compressed ? HelperFuncs::ZipCompress(json) : json;
        server_.On("/api/charge/create/paypal", [body](const Seen&) { return Answer{200, body, "text/plain"}; });
        Results res;
        auto r = std::make_shared<ChargeCreateRequest>("paypal", "paypal", 3, [&](const ChargeCreateResponse& cc) {
            res.got.push_back(std::make_shared<Response>(cc));
            if (cc.code == 0) {
                EXPECT_EQ(cc.data.order_id, "paypal_9");
                EXPECT_EQ(cc.data.monitor.sub_string, std::vector<std::string>{"done"});
            }
        });
        if (c.zip) r->UseGZipCompress();
        r->Post();
        ASSERT_TRUE(world_.Settle());
        ASSERT_EQ(res.size(), 1u);
        EXPECT_EQ(res.last().code, c.code);
        if (c.zip) {
            EXPECT_EQ(server_.seen().back().params.find("gz_compress")->second, "1");
        }
    }
}

TEST_F(CourierTest, RetriesKeepTheirTimestampUnlessAskedToRefresh) {
    server_.On("/api/flaky", [](const Seen&) { return Answer{500, "no", "text/plain"}; });
    for (bool refresh : {false, true}) {
        SCOPED_TRACE(refresh ? "updateTimestamp" : "default");
        Results res;
        auto r = MakeRequest("flaky", res);
        r->repeat = 2;
        // Timestamps are whole seconds, so the gap has to be long enough to show. With 2 seconds a
        // refreshed timestamp differs by exactly 2, and an unchanged one proves that it was kept
        // and not merely equal by chance.
        r->repeatSpace = 2.0f;
        r->updateTimestamp = refresh;
        size_t before = server_.count();
        r->Post();
        ASSERT_TRUE(world_.Settle());
        auto seen = server_.seen();
        // seen is a copy covering both passes of the loop; index before is the first attempt of
        // this pass and before + 1 its retry.
        ASSERT_EQ(seen.size() - before, 2u);
        std::string t1 = seen[before].params.find("timestamp")->second;
        std::string t2 = seen[before + 1].params.find("timestamp")->second;
        if (refresh)
            EXPECT_EQ(std::stoi(t2) - std::stoi(t1), 2);  // the server clock moved 2 s
        else
            EXPECT_EQ(t1, t2);
        EXPECT_EQ(CheckSigned(seen[before + 1]), "");  // signed afresh either way
    }
}

// Three attempts one second apart against a port where nothing listens.
// Two games side by side: each has its own dispatcher, settings and paths in flight.
TEST(CourierContexts, APathBusyInOneGameIsFreeInTheOther) {
    StubServer server;
    CourierWorld a(server.base());
    a.settings().isOpenMessageEncrypt = false;
    Results resA, resB;
    MakeRequest("busy", resA)->Post();
    EXPECT_EQ(CourierManager::uniqueAPIs.count("busy"), 1u);
    {
        CourierWorld b(server.base());
        EXPECT_NE(b.courier(), a.courier());
        EXPECT_TRUE(CourierManager::uniqueAPIs.empty());
        MakeRequest("busy", resB)->Post();
        EXPECT_EQ(resB.size(), 0u) << "not refused as busy";
        ASSERT_TRUE(b.Settle());
        ASSERT_EQ(resB.size(), 1u);
        EXPECT_EQ(resB.last().code, 0) << resB.last().error;
        engine::Context::Scope back(a.harness().context());
        EXPECT_EQ(CourierManager::uniqueAPIs.count("busy"), 1u);
    }
    ASSERT_TRUE(a.Settle());
    ASSERT_EQ(resA.size(), 1u);
    EXPECT_EQ(resA.last().code, 0) << resA.last().error;
    EXPECT_EQ(server.count(), 2u);
    for (const Seen& s : server.seen()) EXPECT_EQ(CheckSigned(s), "") << s.target;
}

TEST(CourierRetries, ThreeAttemptsOneSecondApart) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(testsupport::ClosedPort());
    for (bool once : {true, false}) {
        SCOPED_TRACE(once ? "CallOnceWhenError" : "without CallOnceWhenError");
        CourierWorld world(closed);
        auto& log = world.harness().log();
        Results res;
        auto r = MakeRequest("charge/mall", res);
        r->repeat = 3;
        r->repeatSpace = 1.0f;
        r->CallOnceWhenError = once;
        log.clear();
        std::vector<double> failedAt;
        r->Post();
        ASSERT_TRUE(world.RunUntil([&] {
            int n = log.count("Courier.HTTPRequest fail: api=【charge/mall】");
            while (int(failedAt.size()) < n) failedAt.push_back(engine::Time::timeAsDouble());
            return CourierManager::uniqueAPIs.empty() && engine::http::InFlight() == 0;
        }));
        ASSERT_EQ(failedAt.size(), 3u);
        EXPECT_NEAR(failedAt[1] - failedAt[0], 1.0, 0.1);
        EXPECT_NEAR(failedAt[2] - failedAt[1], 1.0, 0.1);
        ASSERT_EQ(res.size(), 1u) << "the last attempt's failure only";
        EXPECT_EQ(res.last().code, HttpRespCode::Error);
        EXPECT_EQ(res.last().error.rfind("result=Error, error=", 0), 0u) << res.last().error;
        EXPECT_EQ(r->repeat, 0);
    }
}

TEST_F(CourierTest, StartDelayAndNoWaitByDefault) {
    Results res;
    auto r = MakeRequest("now", res);
    r->Post();
    EXPECT_EQ(engine::http::InFlight(), 1u);  // handed over in the same frame
    // The default of 1 is already used up when Post returns, because the attempt is counted when
    // it starts and not when it is answered.
    EXPECT_EQ(r->repeat, 0);
    ASSERT_TRUE(world_.Settle());
    auto d = MakeRequest("later", res);
    d->delayReq = 0.5f;
    d->Post();
    EXPECT_EQ(engine::http::InFlight(), 0u);
    // Checks both sides of the 0.5 second delay: nothing is in flight at 0.45, and the request has
    // gone by 0.55.
    world_.harness().RunFor(0.45);
    EXPECT_EQ(engine::http::InFlight(), 0u);
    world_.harness().RunFor(0.1);
    EXPECT_EQ(engine::http::InFlight(), 1u);
    ASSERT_TRUE(world_.Settle());
}

TEST_F(CourierTest, TheWaitingIndicatorFollowsEachAttempt) {
    server_.On("/api/wait", [](const Seen&) { return Answer{500, "x", "text/plain"}; });
    Results res;
    auto r = MakeRequest("wait", res);
    r->waitName = "DepositInfoUI";
    r->waitDesc = "Loading";
    r->repeat = 2;
    r->repeatSpace = 0.5f;
    r->Post();
    EXPECT_EQ(world_.waits, (std::vector<std::string>{"show DepositInfoUI Loading"}));
    ASSERT_TRUE(world_.Settle());
    // Shows and hides do not pair up: with one retry there are three shows and two hides. An
    // indicator that counted shows would stay visible, so a single hide has to close it.
    EXPECT_EQ(world_.waits, (std::vector<std::string>{"show DepositInfoUI Loading", "hide DepositInfoUI",
                                                      "show DepositInfoUI Loading", "show DepositInfoUI Loading",
                                                      "hide DepositInfoUI"}));
    world_.waits.clear();
    engine::GameObject* node = nullptr;
    world_.harness().Build([&] { node = engine::CreateGameObject("PageletCanvas"); });
    auto e = MakeRequest("wait2", res);
    e->waitName = "ignored";
    // A parent node takes precedence over waitName: the name reported is the node's, and the text
    // set above does not appear. With no waitDesc the entry ends after the name.
    e->waitParentEx = node;
    e->Post();
    ASSERT_TRUE(world_.Settle());
    EXPECT_EQ(world_.waits, (std::vector<std::string>{"show PageletCanvas", "hide PageletCanvas"}));
}

TEST(CourierBaseUrl, ATrailingSlashGivesADoubleSlash) {
    StubServer server;
    CourierWorld world(server.base() + "/");
    EXPECT_EQ(world.courier()->GSAPIURL, server.base() + "//api");
    Results res;
    auto r = MakeRequest("charge/mall", res);
    r->Get();
    ASSERT_TRUE(world.Settle());
    ASSERT_EQ(server.count(), 1u);
    EXPECT_EQ(server.seen()[0].target.rfind("//api/charge/mall?signature=", 0), 0u) << server.seen()[0].target;
}

// A call whose body cannot be built reports a client code and frees its path.
TEST_F(CourierTest, UnusableSettingsFailTheCallWithoutSending) {
    struct Case {
        const char* field;
        const char* reason;
        bool encrypt;
    };
    // The reasons are put straight into the settings' list of unusable fields, so the test covers
    // how a call reacts to an entry and not how one is found. The message key matters only to an
    // encrypted call, hence the flag on its row.
    for (Case c : {Case{"messageEncryptKey", "is 12 bytes in UTF-8", true}, Case{"authKey", "missing", false},
                   Case{"payCenterUrl", "not an http address", false}}) {
        SCOPED_TRACE(c.field);
        world_.settings().unusable = {{c.field, c.reason}};
        Results res;
        auto r = MakeRequest("charge/webview/commit", res);
        if (c.encrypt) r->UseEncrypt();
        // Five attempts are allowed, yet nothing reaches the server and the caller hears once.
        r->repeat = 5;
        r->CallOnceWhenError = true;
        size_t before = server_.count();
        r->Post();
        ASSERT_TRUE(world_.Settle());
        EXPECT_EQ(server_.count(), before);
        ASSERT_EQ(res.size(), 1u);
        EXPECT_EQ(res.last().code, HttpRespCode::SerializeFail);
        EXPECT_NE(res.last().error.find(c.reason), std::string::npos) << res.last().error;
        EXPECT_TRUE(CourierManager::uniqueAPIs.empty());
    }
    // A message key of the wrong length that was not caught by the settings check.
    world_.settings().unusable.clear();
    world_.settings().messageEncryptKey = "short-key-12";
    Results res;
    auto r = MakeRequest("enc", res);
    r->UseEncrypt();
    r->Post();
    ASSERT_TRUE(world_.Settle());
    ASSERT_EQ(res.size(), 1u);
    EXPECT_EQ(res.last().code, HttpRespCode::SerializeFail);
    // The error text goes to the caller, so it may describe the problem but must not contain the
    // key itself.
    EXPECT_EQ(res.last().error.find("short-key-12"), std::string::npos);
}

// Servers that misbehave: each call ends within its time limit or the size cap, with the
// right code, and its path is free again.
TEST(CourierFaults, BoundedAndThePathIsFreeAfterwards) {
    using testsupport::RawServer;
    auto never = [](int fd, const std::atomic<bool>& stop) {
        RawServer::ReadHead(fd, stop);
        RawServer::HoldUntilGone(fd, stop);
    };
    // Promises 500 bytes and sends one about every second (50 sleeps of 20 ms). Data keeps
    // arriving, so a limit on idle time would not trip; the timeout has to cover the whole
    // transfer. The sleep is cut into short pieces so that the server's stop flag is noticed
    // quickly.
    auto drip = [](int fd, const std::atomic<bool>& stop) {
        RawServer::ReadHead(fd, stop);
        if (!RawServer::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{")) return;
        for (int i = 0; i < 100 && !stop; ++i) {
            for (int k = 0; k < 50 && !stop; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!RawServer::SendAll(fd, " ")) return;
        }
    };
    // Sends no Content-Length, so the body has no announced end and a size check on the headers
    // cannot help. The loop ends when the client closes the connection or the server stops.
    auto endless = [](int fd, const std::atomic<bool>& stop) {
        RawServer::ReadHead(fd, stop);
        if (!RawServer::SendAll(fd, "HTTP/1.1 200 OK\r\n\r\n")) return;
        const std::string chunk(16384, 'z');
        while (!stop && RawServer::SendAll(fd, chunk)) {
        }
    };
    struct Case {
        const char* what;
        RawServer::Behaviour b;
        int32_t code;
    };
    // The endless body is expected to fail with Error and not TimedOut: the size cap has to cut it
    // off before the 2 second limit does.
    Case cases[] = {{"never answers", never, HttpRespCode::TimedOut},
                    {"one byte a second", drip, HttpRespCode::TimedOut},
                    {"endless body", endless, HttpRespCode::Error}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawServer server(c.b);
        CourierWorld world("http://127.0.0.1:" + std::to_string(server.port()));
        Results res;
        auto r = MakeRequest("charge/mall", res);
        r->timeout = 2;
        auto start = std::chrono::steady_clock::now();
        r->Post();
        ASSERT_TRUE(world.Settle(30));
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Measured on the real clock, since the limit concerns real network time. It allows 1.5
        // seconds beyond the timeout, far below the 30 given to Settle, so a call that merely ends
        // late still fails here.
        EXPECT_LT(took, 2 + 1.5);
        ASSERT_EQ(res.size(), 1u);
        EXPECT_EQ(res.last().code, c.code) << res.last().error;
        EXPECT_TRUE(CourierManager::uniqueAPIs.empty());
        // The path takes a new call at once.
        auto again = MakeRequest("charge/mall", res);
        again->timeout = 1;
        again->Post();
        // Checked straight after Post, without waiting for an answer. Had the earlier call kept
        // the path, this one would have been dropped and nothing would be in flight.
        EXPECT_EQ(CourierManager::uniqueAPIs.count("charge/mall"), 1u);
        EXPECT_EQ(engine::http::InFlight(), 1u);
    }
}

class CourierTimezone : public ContextTest {};

TEST_F(CourierTimezone, WholeHoursTowardZero) {
    struct Case {
        long offset;
        const char* text;
    };
    for (Case c : {Case{19800, "5"}, Case{-12600, "-3"}, Case{0, "0"}, Case{-3600, "-1"}, Case{45900, "12"},
                   Case{-1800, "0"}}) {
        EXPECT_EQ(HttpRequest::TimezoneText(c.offset), c.text) << c.offset;
    }
    // The device's zone, read once and logged once.
    struct Zone {
        const char* tz;
        const char* text;
    };
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    for (Zone z : {Zone{"IST-5:30", "5"}, Zone{"NST3:30", "-3"}, Zone{"UTC0", "0"}}) {
        SCOPED_TRACE(z.tz);
        setenv("TZ", z.tz, 1);
        tzset();
        HttpRequest::locale().timezone.clear();
        engine::LogCapture log;
        EXPECT_EQ(HttpRequest::Timezone(), z.text);
        EXPECT_EQ(HttpRequest::crackTimezone(), z.text);
        EXPECT_EQ(log.count("本地时区 => UTC："), 1);
        EXPECT_TRUE(log.contains(std::string("<color=orange>本地时区 => UTC：") + z.text + "</color>"));
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    HttpRequest::locale().timezone.clear();
}

TEST(CourierRequestModel, TimestampsAndLoginParams) {
    engine::testing::Harness h;
    ServerTimeTool::Set(1700000123);
    HttpRequest r;
    EXPECT_EQ(r.GetParamTimeStamp(), ServerTimeTool::ServerTimeSpanSecondsInt32());
    r.AutoTimestampParam();
    r.AutoTimestampParam();
    ASSERT_EQ(r.Params.size(), 1u);
    r.SetNotUpdateTimestamp(42);
    EXPECT_EQ(r.Params.size(), 2u);  // appended even with one there
    EXPECT_EQ(r.GetParamTimeStamp(), ServerTimeTool::ServerTimeSpanSecondsInt32());  // the first one
    HttpRequest t;
    t.AddParam("timestamp", std::string("77"));
    EXPECT_EQ(t.GetParamTimeStamp(), 77);
    t.updateTimestamp = true;
    t.AutoTimestampParam();
    EXPECT_EQ(t.GetParamTimeStamp(), ServerTimeTool::ServerTimeSpanSecondsInt32());
    HttpRequest l;
    HttpRequest::locale().timezone = "5";
    l.AddLoginParams("did-1");
    ASSERT_EQ(l.Params.size(), 3u);
    EXPECT_EQ(l.Params[0].first, "timezone");
    EXPECT_EQ(ParamText(l.Params[0].second), "5");
    EXPECT_EQ(ParamText(l.Params[1].second), engine::Application::systemLanguage());
    EXPECT_EQ(ParamText(l.Params[2].second), "did-1");
    HttpRequest::locale().timezone.clear();
    EXPECT_EQ(ParamText(int64_t(-9000000000)), "-9000000000");
    EXPECT_EQ(ParamText(4.99), "4.99");
    EXPECT_EQ(ParamText(true), "true");
    // Defaults.
    HttpRequest d;
    EXPECT_EQ(d.repeat, 1);
    EXPECT_FLOAT_EQ(d.repeatSpace, 1.0f);
    EXPECT_EQ(d.timeout, 15);
    EXPECT_EQ(d.needLog, 2);
    EXPECT_EQ(d.failDesc, "fail");
    EXPECT_TRUE(d.needToken && d.isUnique && d.doWithNoToken);
    EXPECT_FALSE(d.isGet || d.useRawData || d.CallOnceWhenError || d.updateTimestamp || d.zip || d.isEncrypt);
}

// The JSON body is the text a JSON document assigned member by member writes: escapes, text
// that is not UTF-8, keys given twice (first place, last value), a parameter named like the
// signature, a file entry, and the values of each type.
class JsonBody : public ContextTest {};

TEST_F(JsonBody, IsTheTextADocumentWrites) {
    const struct {
        const char* name;
        std::vector<HttpRequest::Param> params;
    } cases[] = {
        {"plain", {{"a", std::string("b")}, {"n", int32_t(-3)}, {"l", int64_t(1) << 40}, {"d", 4.99}, {"t", true}}},
        {"escapes", {{"q", std::string("say \"hi\" \\ there")}, {"c", std::string("tab\tline\nbell\x07" "del\x7f")}}},
        {"utf-8 and not", {{"u", std::string("\xE9t\xC3\xA9 \xE6\xB0\xB4")}, {"bad", std::string("a\xff\xfe b\xC3")}}},
        {"odd keys", {{"k\"ey", std::string("v")}, {"\xC3\xA9", std::string("x")}, {"", std::string("dropped")}}},
        {"twice", {{"x", std::string("1")}, {"y", std::string("2")}, {"x", std::string("3")}}},
        {"signature given", {{"signature", std::string("mine")}, {"z", std::string("z")}}},
        {"missing and file", {{"m", std::monostate{}}, {"file", std::string("bytes")}, {"k", 0.5}}},
        {"timestamp given", {{"timestamp", int32_t(5)}, {"b", std::string("")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest r;
        r.api = "t";
        r.Params = c.params;
        std::string body = r.GenPostJsonData();
        nlohmann::ordered_json doc = nlohmann::ordered_json::object();
        for (const auto& p : c.params) {
            if (p.first.empty() || std::holds_alternative<std::monostate>(p.second)) continue;
            doc[p.first] = ParamText(p.second);
        }
        if (!doc.contains("timestamp")) doc["timestamp"] = ParamText(r.GetParamTimeStamp());
        doc["signature"] = r.signatured;
        EXPECT_EQ(body, doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
}

}  // namespace
