// Fault switches, the control endpoint, bad input, the request log and the process itself.
// These need the sandbox: they skip when FISHGAME_TEST_BACKEND names another back end.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>

#include "client.h"

using namespace sandbox_test;

namespace {

// Starts one sandbox process for the suite, sends it hand-signed requests, and checks both the
// answers and what they leave behind. A test that wants a failure sets a switch with SetFault,
// sends a call, then looks at the status, the bytes received or the order list. The process, its
// switches, orders and log are shared through the static backend, so a switch left on would reach
// the next test: the ones set here either carry a count or are deleted again. The tests after the
// fixture run processes of their own to check exit codes, shutdown and the database file.
class Sandbox : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        backend = new Backend;
        // The "*1" makes this fault good for a single request. The first test uses it up, so a
        // call to /api/kyc/status, or a DELETE of the faults, in a test that runs earlier would
        // break that one.
        backend->Start({"--fault", "/api/kyc/status=http500*1"});
    }
    static void TearDownTestSuite() {
        delete backend;
        backend = nullptr;
    }
    void SetUp() override {
        // A fatal failure or a skip in SetUp keeps the test body from running, so the bodies can
        // use the process without checking it again.
        ASSERT_TRUE(backend->process->ok()) << backend->process->error();
        if (backend->process->external()) GTEST_SKIP() << "an outside back end has no fault switches";
    }

    // Sets the switch over HTTP while the process runs. The assertions return from this helper
    // only: after a refusal the calling test is marked failed but goes on.
    static void SetFault(const std::string& path, const std::string& kind) {
        auto r = backend->Client()->Post("/sandbox/faults", FormBody({{"path", path}, {"kind", kind}}), "application/x-www-form-urlencoded");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
    }
    // The smallest call that passes the signature check: a timestamp and the signature over it. It
    // is built anew for each call from the fixed suite clock, so the bytes are the same each time.
    static std::string MallBody() {
        return FormBody(Signed({{"timestamp", backend->Ts()}}, true));
    }
    // The result owns its answer, so a caller may pass a temporary client that is gone once the
    // statement ends.
    static httplib::Result Mall(httplib::Client& c) {
        return c.Post("/api/charge/mall", MallBody(), "application/x-www-form-urlencoded");
    }

    static Backend* backend;
};
Backend* Sandbox::backend = nullptr;

TEST_F(Sandbox, FaultFromTheCommandLineHitsOnceThenClears) {
    // One signed field list serves both posts. The two requests are identical, so only the used-up
    // fault can explain 500 first and 200 after.
    Fields f = Signed({{"kyc_level", "1"}, {"timestamp", backend->Ts()}}, true);
    auto c = backend->Client();
    auto first = c->Post("/api/kyc/status", FormBody(f), "application/x-www-form-urlencoded");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 500);
    auto second = c->Post("/api/kyc/status", FormBody(f), "application/x-www-form-urlencoded");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(Parse(second->body).value("code", -1), 0);
}

TEST_F(Sandbox, EachFaultDoesWhatItSays) {
    // A normal answer first, for the answer signature.
    auto plain = Mall(*backend->Client());
    ASSERT_TRUE(plain);
    // The answer is signed over the exact body bytes followed by the auth key, with no sorting or
    // field names as in a request. Parsing the body and writing it out again could change the
    // bytes and so the digest.
    const std::string goodSig = crypto::ToHex(crypto::Sha1(plain->body + kAuthKey));
    EXPECT_EQ(plain->get_header_value("X-Answer-Signature"), goodSig);

    // Each row pairs a fault with a read timeout that tells its effect apart: a delay of 1500 ms
    // must outlast a 400 ms timeout, while 100 ms must fit well within 5000 ms. The callback gets
    // the byte count as well, because a failed result holds no answer to look at.
    struct Case {
        const char* kind;
        int readTimeoutMs;
        std::function<void(const httplib::Result&, std::size_t received)> expect;
    } cases[] = {
        {"delay:1500*1", 400, [](const httplib::Result& r, std::size_t) { EXPECT_FALSE(r) << "answered before the delay"; }},
        {"delay:100*1", 5000, [](const httplib::Result& r, std::size_t) {
             ASSERT_TRUE(r);
             EXPECT_EQ(Parse(r->body).value("code", -1), 0);
         }},
        {"close*1", 5000, [](const httplib::Result& r, std::size_t received) {
             EXPECT_FALSE(r);
             // The failed result alone would also fit an answer cut off midway; the zero count
             // shows that no body byte came.
             EXPECT_EQ(received, 0u);
         }},
        {"http500*1", 5000, [](const httplib::Result& r, std::size_t) {
             ASSERT_TRUE(r);
             EXPECT_EQ(r->status, 500);
         }},
        {"notjson*1", 5000, [](const httplib::Result& r, std::size_t) {
             ASSERT_TRUE(r);
             EXPECT_EQ(r->status, 200);
             // Parse gives a null value for text that is not JSON, so null here means the body
             // could not be read although the status was 200.
             EXPECT_TRUE(Parse(r->body).is_null()) << r->body;
         }},
        {"slow*1", 5000, [](const httplib::Result& r, std::size_t received) {
             EXPECT_FALSE(r);  // the receiver stopped it after two pieces
             // The receiver says stop on its second call. Two bytes in two calls means one byte
             // per piece; larger pieces would give a higher count.
             EXPECT_EQ(received, 2u) << "pieces of one byte each";
         }},
        {"endless*1", 5000, [](const httplib::Result& r, std::size_t received) {
             EXPECT_FALSE(r);  // the receiver stopped it
             // The receiver goes on until 1048576 bytes have come, and the last piece may pass
             // that mark, hence "at least" and not "equal".
             EXPECT_GE(received, std::size_t(1) << 20);
         }},
        {"hang*1", 500, [](const httplib::Result& r, std::size_t received) {
             EXPECT_FALSE(r);
             EXPECT_EQ(received, 0u);
         }},
        {"badsig*1", 5000, [&](const httplib::Result& r, std::size_t) {
             ASSERT_TRUE(r);
             EXPECT_EQ(Parse(r->body).value("code", -1), 0);
             std::string sig = r->get_header_value("X-Answer-Signature");
             // The bad signature must still look like one, 40 hex digits as SHA-1 gives, so that a
             // client has to compare the value and can't reject it by its length.
             EXPECT_EQ(sig.size(), 40u);
             EXPECT_NE(sig, crypto::ToHex(crypto::Sha1(r->body + kAuthKey)));
         }},
        {"signerror*1", 5000, [](const httplib::Result& r, std::size_t) {
             ASSERT_TRUE(r);
             EXPECT_EQ(Parse(r->body).value("code", -1), 1099);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The switch goes on just before the request it is meant for. A Mall call placed between
        // the two would use up the single hit.
        SetFault("/api/charge/mall", c.kind);
        auto client = backend->Client(c.readTimeoutMs);
        std::size_t received = 0;
        std::string body;
        // The request is filled in by hand because the test needs its own content receiver, to
        // count pieces and to break off an answer that would not end by itself.
        httplib::Request req;
        req.method = "POST";
        req.path = "/api/charge/mall";
        req.body = MallBody();
        req.set_header("Content-Type", "application/x-www-form-urlencoded");
        const bool slow = std::string(c.kind).rfind("slow", 0) == 0;
        int pieces = 0;
        // Returning false makes the client drop the connection and report a failed result. The
        // slow row stops by number of calls, the others by size, which an ordinary short answer
        // never reaches.
        req.content_receiver = [&](const char* data, size_t n, uint64_t, uint64_t) {
            received += n;
            // Caps what is kept from one piece at 65536 bytes; the count above still takes in the
            // full size.
            body.append(data, std::min<std::size_t>(n, 1 << 16));
            if (slow) return ++pieces < 2;
            return received < (std::size_t(1) << 20);
        };
        auto r = client->send(req);
        // With a content receiver the client leaves the body of the result empty, so the collected
        // text is put back for the callbacks that parse it.
        if (r) r->body = body;
        // An ASSERT inside a callback leaves only that callback, so the check that the fault is
        // gone still runs.
        c.expect(r, received);
        // Each fault above hits one request: the next one is answered normally.
        auto after = Mall(*backend->Client());
        ASSERT_TRUE(after);
        EXPECT_EQ(Parse(after->body).value("code", -1), 0) << after->body;
    }
}

TEST_F(Sandbox, DropDoesTheWorkSoTheRetryFindsTheOrder) {
    SetFault("/api/v1/payments/paypal", "drop*1");
    // The order's own fields, without timestamp and signature, so that the first try and the retry
    // name the same order but are signed separately.
    Fields own = {{"nonce", "dropnonce0000001"}, {"app_key", kAppKey}, {"app_user_id", "23456"}, {"app_order_id", "drop-1"},
                  {"amount", "5"}, {"callback_url", "http://"}, {"currency", "USD"}};
    Fields first = own;
    first.emplace_back("timestamp", backend->Ts());
    auto lost = backend->Client()->Post("/api/v1/payments/paypal", FormBody(Signed(first, false)), "application/x-www-form-urlencoded");
    // No answer came, so the client can't tell whether the order was made. The order list read
    // next shows that it was.
    EXPECT_FALSE(lost);
    auto orders = backend->Client()->Get("/sandbox/orders");
    ASSERT_TRUE(orders);
    // Counts the orders with this id in the list. A body that can't be parsed, or one without
    // "orders", counts as 0 and so fails the check for 1.
    auto count = [](const std::string& body) {
        json all = Parse(body);
        int n = 0;
        for (const auto& o : all["orders"]) n += o.value("app_order_id", "") == "drop-1";
        return n;
    };
    EXPECT_EQ(count(orders->body), 1);
    // The retry differs in the order of its fields and in a timestamp one second later, and so in
    // its signature. Finding the same order therefore can't depend on the bytes of the request or
    // on its signature.
    Fields retry = SortedByKey(own);
    retry.emplace_back("timestamp", backend->Ts(1));
    auto again = backend->Client()->Post("/api/v1/payments/paypal", FormBody(Signed(retry, false)), "application/x-www-form-urlencoded");
    ASSERT_TRUE(again);
    EXPECT_EQ(Parse(again->body).value("status", -1), 1) << again->body;
    orders = backend->Client()->Get("/sandbox/orders");
    ASSERT_TRUE(orders);
    // Still one: the retry was answered from the order the dropped call had made, and no second
    // one was added.
    EXPECT_EQ(count(orders->body), 1);
}

TEST_F(Sandbox, ControlEndpointListsClearsAndCounts) {
    // The path "*" covers the API calls, and without a "*1" the fault stays on until it is deleted
    // below. Leaving it on would make the later API calls of the suite fail.
    SetFault("*", "http500");
    auto c = backend->Client();
    auto list = c->Get("/sandbox/faults");
    ASSERT_TRUE(list);
    // Searches the raw text, so it depends on the list being written without a space after the
    // colon.
    EXPECT_NE(list->body.find("\"path\":\"*\""), std::string::npos) << list->body;
    auto r = Mall(*c);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    EXPECT_EQ(c->Get("/sandbox/health")->status, 200) << "controls are never faulted";
    ASSERT_TRUE(c->Delete("/sandbox/faults"));
    r = Mall(*c);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);

    auto bad = c->Post("/sandbox/faults", FormBody({{"path", "/api/charge/mall"}, {"kind", "explode"}}), "application/x-www-form-urlencoded");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);

    auto stats = c->Get("/sandbox/stats");
    ASSERT_TRUE(stats);
    // The faulted and the normal call above make two. Other tests of the suite call the same path
    // on the same process, so the count may be higher.
    EXPECT_GE(Parse(stats->body)["requests"].value("/api/charge/mall", 0), 2);

    // With this setting a launch answers as complete at once, with status 3, so the test has a
    // paid order without opening a payment page.
    ASSERT_EQ(c->Post("/sandbox/settings", FormBody({{"paypal_step", "complete"}}), "application/x-www-form-urlencoded")->status, 200);
    Fields f = {{"nonce", "stepnonce0000001"}, {"app_key", kAppKey}, {"app_user_id", "1"}, {"app_order_id", "step-1"},
                {"amount", "5"}, {"callback_url", "http://"}, {"currency", "USD"}, {"timestamp", backend->Ts()}};
    auto launch = c->Post("/api/v1/payments/paypal", FormBody(Signed(f, false)), "application/x-www-form-urlencoded");
    ASSERT_TRUE(launch);
    json d = Parse(launch->body)["data"];
    EXPECT_EQ(d.value("step", ""), "complete");
    EXPECT_EQ(d.value("status", -1), 3);
    ASSERT_EQ(c->Post("/sandbox/reset", "", "application/x-www-form-urlencoded")->status, 200);
    // Read after the reset: the order and its status 3 must still be there.
    auto order = c->Get(("/sandbox/orders/" + d.value("order_no", "")).c_str());
    ASSERT_TRUE(order);
    EXPECT_EQ(Parse(order->body)["order"].value("status", -1), 3);

    // A refund, which no page reaches, set through the controls and seen by the query.
    const std::string no = d.value("order_no", "");
    ASSERT_EQ(c->Post(("/sandbox/orders/" + no).c_str(), "status=4", "application/x-www-form-urlencoded")->status, 200);
    // Status 4 is accepted and 7 is refused with 400. The query below must still see 4, so a
    // refused change must leave the stored status alone.
    EXPECT_EQ(c->Post(("/sandbox/orders/" + no).c_str(), "status=7", "application/x-www-form-urlencoded")->status, 400);
    // The query has a nonce of its own and names the order by order_no, the number from the launch
    // answer, not by the app_order_id the test chose.
    Fields q = {{"nonce", "stepnonce0000002"}, {"app_key", kAppKey}, {"app_user_id", "1"}, {"order_no", no}, {"timestamp", backend->Ts()}};
    auto query = c->Get(("/api/v1/client/orders/query?" + RawQuery(Signed(q, false))).c_str());
    ASSERT_TRUE(query);
    EXPECT_EQ(Parse(query->body)["data"].value("status", -1), 4) << query->body;
}

TEST_F(Sandbox, BadInputIsRefusedAndTheServerStaysUp) {
    auto c = backend->Client();
    // Only the HTTP status is compared, so a row with 200 says that the request was read and
    // answered, not that it was accepted. The oversize body is 2 << 20, or 2097152 bytes. The two
    // deep JSON rows nest 100000 arrays and 5000 objects, which would exhaust the stack of a
    // parser that recursed without a limit.
    struct Case {
        const char* name;
        std::string path;
        std::string body;
        std::string type;
        int http;  // expected HTTP status
    } cases[] = {
        {"oversize body", "/api/charge/mall", std::string(2 << 20, 'a'), "application/x-www-form-urlencoded", 413},
        {"deep JSON", "/api/charge/mall", std::string(100000, '[') , "application/json", 400},
        {"deep JSON object", "/api/v1/pay/merchant", "{\"a\":" + std::string(5000, '{'), "application/json", 200},
        {"JSON array", "/api/charge/mall", "[1,2,3]", "application/json", 400},
        {"JSON member that is an object", "/api/charge/mall", "{\"timestamp\":{\"x\":1}}", "application/json", 400},
        {"bad percent escape", "/api/charge/mall", "timestamp=%zz", "application/x-www-form-urlencoded", 400},
        {"broken multipart", "/api/charge/mall", "--XYZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1", "multipart/form-data; boundary=XYZ", 400},
        {"multipart without boundary", "/api/charge/mall", "junk", "multipart/form-data", 400},
        {"envelope of junk", "/api/charge/mall", "{\"encrypted\":\"@@@\",\"timestamp\":1,\"signature\":\"x\"}", "application/json", 200},
    };
    for (const auto& k : cases) {
        auto r = c->Post(k.path.c_str(), k.body, k.type.c_str());
        ASSERT_TRUE(r) << k.name;
        EXPECT_EQ(r->status, k.http) << k.name << ": " << r->body.substr(0, 200);
        // Asked after each bad request rather than once at the end, so a crash or a hang is
        // reported next to the input that caused it.
        auto alive = c->Get("/sandbox/health");
        ASSERT_TRUE(alive) << "after " << k.name;
        EXPECT_EQ(alive->status, 200);
    }

    // A request line that is not HTTP, on a raw socket.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(backend->process->port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const char junk[] = "\x16\x03\x01 garbage \r\n\r\n";
    // The length leaves out the terminating zero of the literal. MSG_NOSIGNAL turns a connection
    // the server has already closed into an error return; without it SIGPIPE would end the test
    // process.
    ASSERT_GT(send(fd, junk, sizeof junk - 1, MSG_NOSIGNAL), 0);
    close(fd);
    EXPECT_TRUE(c->Get("/sandbox/health"));
}

TEST_F(Sandbox, RequestLogNamesTheFailedCheckAndHoldsNoSecret) {
    // A refused call and a card payment, then read the log.
    Fields bad = {{"timestamp", backend->Ts()}, {"signature", std::string(40, '0')}};
    ASSERT_TRUE(backend->Client()->Post("/api/charge/mall", FormBody(bad), "application/x-www-form-urlencoded"));
    Fields card = {{"nonce", "lognonce00000001"}, {"app_key", kAppKey}, {"app_user_id", "1"}, {"app_order_id", "log-card"},
                   {"amount", "5"}, {"callback_url", "http://"}, {"currency", "USD"}, {"country", "US"},
                   {"card_number", "4000000000003220"}, {"cvc", "9382"}, {"year", "2099"}, {"month", "12"},
                   {"first_name", "Test"}, {"last_name", "Player"}, {"email", "player@example.com"}, {"white_list", ""},
                   {"timestamp", backend->Ts()}};
    // Kept in a variable because its last field, the signature, is one of the strings searched for
    // in the log below.
    Fields signedCard = Signed(card, false);
    ASSERT_TRUE(backend->Client()->Post("/api/v1/payments/credit_card", FormBody(signedCard), "application/x-www-form-urlencoded"));

    // Opened only after both answers are in, as the records of these calls must already be in the
    // file.
    std::ifstream in(backend->logPath);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    ASSERT_FALSE(text.empty());
    bool sawFailedSignature = false, sawCardTail = false;
    std::istringstream lines(text);
    // The log holds one JSON object per line. It covers the whole suite, so the lines of earlier
    // tests pass through these checks too, and the two flags only say that a matching line was
    // seen.
    for (std::string line; std::getline(lines, line);) {
        json j = Parse(line);
        ASSERT_TRUE(j.is_object()) << line;
        EXPECT_TRUE(j.contains("method") && j.contains("path") && j.contains("checks") && j.contains("http")) << line;
        for (const auto& c : j["checks"])
            if (c.value("check", "") == "signature" && !c.value("ok", true) && j.value("code", 0) == 1099) sawFailedSignature = true;
        // Only the last four digits may appear: 4000000000003220 is logged as "....3220".
        if (j.value("card", "") == "....3220") sawCardTail = true;
    }
    EXPECT_TRUE(sawFailedSignature);
    EXPECT_TRUE(sawCardTail);
    // Besides the keys and card data, this looks for the request's signature and for the Base64
    // form of "card_number". That form occurs in the text a payment signature is computed from, so
    // finding it would mean the log holds that text, with the card number in it.
    for (const std::string& secret : {std::string(kAuthKey), std::string(kMessageKey), std::string(kAppKey), std::string(kAppSecret),
                                     std::string("4000000000003220"), std::string("9382"), signedCard.back().second,
                                     crypto::Base64Encode("card_number")}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << "the log holds " << secret;
    }
}

TEST(SandboxProcess, CommandLine) {
    // Without a binary there is nothing to run, and the shell's own "not found" status would fail
    // the rows.
    if (fishgame::testing::SandboxProcess::Binary().empty()) GTEST_SKIP() << "no fish-sandbox";
    std::string bin = fishgame::testing::SandboxProcess::Binary();
    struct Case {
        std::string args;
        int exit;
    } cases[] = {
        {"--help", 0},
        {"--port 70000", 2},
        {"--host 0.0.0.0", 2},
        {"--fault /api/charge/mall=explode", 2},
        {"--message-key short", 2},
        {"--no-such-option 1", 2},
    };
    for (const auto& c : cases) {
        // The shell splits the arguments, so "--port 70000" arrives as two words. The rows with a
        // bad value or option must end with 2 and not start serving, since system() waits until
        // the command exits.
        int status = std::system((bin + " " + c.args + " >/dev/null 2>&1").c_str());
        // A process ended by a signal has no exit status to read, so this must hold before
        // WEXITSTATUS is used.
        ASSERT_TRUE(WIFEXITED(status)) << c.args;
        EXPECT_EQ(WEXITSTATUS(status), c.exit) << c.args;
    }
}

TEST(SandboxProcess, StopsCleanlyOnSigtermWithAClientWaiting) {
    // Asks for a process of its own even when the suites use an outside back end, because the test
    // stops it. The fault has no count, so the request stays unanswered.
    fishgame::testing::SandboxProcess own({"--log", "-", "--fault", "*=hang"}, fishgame::testing::SandboxProcess::kAlwaysOwn);
    ASSERT_TRUE(own.ok()) << own.error();
    httplib::Client c(own.url());
    // Long enough that the client is still waiting when the stop comes; a client that gave up
    // early would leave nothing to test.
    c.set_read_timeout(10, 0);
    std::thread waiting([&] { c.Get("/api/charge/mall"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // lets the request reach the handler
    // EXPECT and not ASSERT: an early return would destroy a thread that has not been joined,
    // which ends the whole test program.
    EXPECT_EQ(own.Stop(8000), 0);
    waiting.join();
}

TEST(SandboxProcess, OrdersSurviveARestartWithADatabaseFile) {
    char dir[] = "/tmp/fish-sandbox-db-XXXXXX";
    // mkdtemp writes the final name into its argument, so the template has to be a writable array.
    // The path is made once, outside the loop, so that both runs open the same database.
    std::string db = std::string(mkdtemp(dir)) + "/orders.db";
    std::string no;
    // These processes get no --clock, so the requests are stamped with real time instead of the
    // suite's fixed clock.
    const long long now = static_cast<long long>(std::time(nullptr));
    for (int run = 0; run < 2; ++run) {
        // Created inside the loop: each pass has a new process, and only the database file carries
        // over from the first to the second.
        fishgame::testing::SandboxProcess own({"--db", db, "--log", "-"}, fishgame::testing::SandboxProcess::kAlwaysOwn);
        ASSERT_TRUE(own.ok()) << own.error();
        httplib::Client c(own.url());
        c.set_read_timeout(5, 0);
        // Both runs send the same nonce and app_order_id; only the timestamp moves on by one
        // second, which changes the signature. The first run's order number is kept in "no" and
        // the second must give it back.
        Fields f = {{"nonce", "dbnonce000000001"}, {"app_key", kAppKey}, {"app_user_id", "1"}, {"app_order_id", "db-1"},
                    {"amount", "5"}, {"callback_url", "http://"}, {"currency", "USD"}, {"timestamp", std::to_string(now + run)}};
        auto r = c.Post("/api/v1/payments/paypal", FormBody(Signed(f, false)), "application/x-www-form-urlencoded");
        ASSERT_TRUE(r);
        std::string got = Parse(r->body)["data"].value("order_no", "");
        if (run == 0) no = got;
        EXPECT_EQ(got, no) << "the second run finds the first run's order";
        // The first run has to end properly before the second opens the same file.
        EXPECT_EQ(own.Stop(), 0);
    }
}

}  // namespace
