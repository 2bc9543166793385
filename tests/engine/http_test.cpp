#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/context.h"
#include "engine/http.h"
#include "engine/testing.h"
#include "support/http_test_server.h"

using namespace engine;
using testsupport::HttpServer;
using testsupport::PumpUntil;
using testsupport::RawServer;

namespace {

// The transfers live in a context: a test without a harness gives itself one.
struct OwnContext {
    engine::Context context;
    engine::Context::Scope scope{context};
};

// Sends and pumps the client until the completion arrives.
std::optional<http::Response> Exchange(http::Request req, double seconds = 10) {
    // The callback refers to these locals, so seconds should exceed the request's own time limits:
    // the client then ends the request before this function returns.
    std::optional<http::Response> got;
    int calls = 0;
    http::Send(std::move(req), [&](const http::Response& r) {
        got = r;
        ++calls;
    });
    PumpUntil([&] { return got.has_value(); }, seconds);
    // One completion per request, however long we keep polling.
    for (int i = 0; i < 3; ++i) http::Poll();
    // Zero calls is allowed here, since a request that never completed returns an empty optional,
    // which callers assert on.
    EXPECT_LE(calls, 1);
    return got;
}

// Uses the steady clock, so a change of the system time can't upset the time limits checked with
// it.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Reads one whole request from `pending` and the socket: the head, then a Content-Length body.
// False when the client went away or the server stops first.
bool ReadRequest(int fd, const std::atomic<bool>& stop, std::string& pending) {
    char buf[4096];
    auto more = [&] {
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            pending.append(buf, static_cast<size_t>(n));
            return true;
        }
        return false;
    };
    size_t headEnd;
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos)
        if (!more()) return false;
    std::string head = pending.substr(0, headEnd);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    size_t length = 0;
    if (auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
        length = std::stoul(head.substr(at + 17));
    while (pending.size() < headEnd + 4 + length)
        if (!more()) return false;
    pending.erase(0, headEnd + 4 + length);
    return true;
}

// Answers the first request it gets on a kept-alive connection; every later request is read
// whole and its connection closed without an answer. Counts what arrives, and where.
class AnswersOnceThenHangsUp {
public:
    int requests() const { return requests_; }
    int onFirstConnection() const { return onFirstConnection_; }
    std::string url(const std::string& path) const { return server_.url(path); }

private:
    void Serve(int fd, const std::atomic<bool>& stop) {
        const bool first = ++connections_ == 1;
        std::string pending;
        while (ReadRequest(fd, stop, pending)) {
            if (first) ++onFirstConnection_;
            if (++requests_ == 1) {
                if (!RawServer::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")) return;
                continue;
            }
            return;
        }
    }
    std::atomic<int> requests_{0}, onFirstConnection_{0}, connections_{0};
    RawServer server_{[this](int fd, const std::atomic<bool>& stop) { Serve(fd, stop); }};  // last: starts serving
};

// GoogleTest builds a new fixture for each test, so the tests get their own server and world.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = server_.server();
        // Echoes what arrived after parsing, with query values already decoded. The header count n
        // tells a replaced header (1) from one sent twice (2), which the value alone would not
        // show.
        s.Get("/echo", [](const httplib::Request& rq, httplib::Response& rs) {
            std::string out = "GET " + rq.path + "?";
            for (const auto& [k, v] : rq.params) out += k + "=" + v + ";";
            out += " x=" + rq.get_header_value("X-Thing") + " n=" + std::to_string(rq.get_header_value_count("X-Thing"));
            rs.set_content(out, "text/plain");
        });
        // Describes the body as the server understood it, so a test can compare both the wire
        // format and its meaning. Fields and parts are held in multimaps and come out sorted by
        // name, with equal names in the order sent; a part "file" is therefore listed before "k"
        // even when "k" was added first.
        s.Post("/echo", [](const httplib::Request& rq, httplib::Response& rs) {
            std::string ct = rq.get_header_value("Content-Type");
            // Keeps the text up to and including "boundary=", which is 9 characters, and drops the
            // random rest.
            if (auto b = ct.find("boundary="); b != std::string::npos) ct.resize(b + 9);  // boundaries vary
            std::string out = "ct=" + ct + "\n";
            out += "body=" + (rq.is_multipart_form_data() ? std::string("(multipart)") : rq.body) + "\n";
            for (const auto& [k, v] : rq.params) out += "param " + k + "=" + v + "\n";
            for (const auto& [k, f] : rq.files)
                out += "part " + k + " file=" + f.filename + " type=" + f.content_type + " =" + f.content + "\n";
            rs.set_content(out, "text/plain");
        });
        s.Get("/status/500", [](const httplib::Request&, httplib::Response& rs) {
            rs.status = 500;
            rs.set_content("broken", "text/plain");
        });
        s.Get("/status/304", [](const httplib::Request&, httplib::Response& rs) { rs.status = 304; });
        s.Get("/big", [](const httplib::Request&, httplib::Response& rs) {
            rs.set_content(std::string(100000, 'b'), "text/plain");
        });
        // Comes last, so the routes are in place before the first request can arrive.
        server_.Start();
    }
    HttpServer server_;
    // Declared after the server: it goes first and closes the client's idle connections.
    engine::testing::Harness harness_;
};

TEST_F(HttpClientTest, GetSendsHeadersAndQueryAndReportsStatus) {
    http::Request rq;
    rq.url = server_.url("/echo?a=1&b=x%26y");
    rq.SetHeader("X-Thing", "first");
    rq.SetHeader("x-thing", "second");  // replaces, whatever the case
    auto r = Exchange(rq);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->state, http::State::Finished);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->statusMessage, "OK");
    EXPECT_TRUE(r->succeeded());
    // b=x%26y arrives as the value x&y and not as two parameters, so the escape in the given
    // address went out unchanged.
    EXPECT_EQ(r->body, "GET /echo?a=1;b=x&y; x=second n=1");
    // header() returns a pointer that is null for a missing name, so it is checked before use. The
    // two spellings show that the lookup ignores case.
    ASSERT_NE(r->header("content-type"), nullptr);
    EXPECT_EQ(*r->header("Content-Type"), "text/plain");
    EXPECT_TRUE(r->error.empty());
}

TEST_F(HttpClientTest, PostBodies) {
    // fill prepares a POST request, and expect is the full text that the /echo route must answer.
    struct Case {
        const char* what;
        std::function<void(http::Request&)> fill;
        std::string expect;
    };
    // Declared before the cases because one of their functions refers to it when it runs in the
    // loop.
    const std::string longValue(300, 'v');
    Case cases[] = {
        {"raw body with its type",
         [](http::Request& r) { r.SetRawBody("{\"a\":\"1\"}", "application/json"); },
         "ct=application/json\nbody={\"a\":\"1\"}\n"},
        {"url-encoded form, names repeat, values escaped",
         [](http::Request& r) {
             // A repeated name adds a second field, unlike SetHeader, which replaces. Spaces must
             // go out as %20 and not as a plus sign.
             r.AddField("name", "a b&c=d");
             r.AddField("name", "two");
             r.AddField("utf", "\xC3\xA9");
         },
         "ct=application/x-www-form-urlencoded\nbody=name=a%20b%26c%3Dd&name=two&utf=%C3%A9\n"
         "param name=a b&c=d\nparam name=two\nparam utf=\xC3\xA9\n"},
        {"multipart form with a file part",
         [](http::Request& r) {
             r.AddField("k", "v");
             // A file is enough to switch the form to multipart; the flag is not set here. The
             // length 6 keeps the zero byte and the byte after it, which shows that part contents
             // are not cut at a zero.
             r.files.push_back({"file", "shot.png", "image/png", std::string("\x89PNG\0\1", 6)});
         },
         "ct=multipart/form-data; boundary=\nbody=(multipart)\npart file file=shot.png type=image/png =" +
             std::string("\x89PNG\0\1", 6) + "\npart k file= type= =v\n"},
        {"multipart asked for without a file",
         [&](http::Request& r) {
             // The flag alone has the same effect for a form with fields only.
             r.multipart = true;
             r.AddField("long", longValue);
         },
         "ct=multipart/form-data; boundary=\nbody=(multipart)\npart long file= type= =" + longValue + "\n"},
        {"empty form", [](http::Request&) {}, "ct=application/x-www-form-urlencoded\nbody=\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        http::Request rq;
        rq.method = http::Method::Post;
        rq.url = server_.url("/echo");
        c.fill(rq);
        auto r = Exchange(rq);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->state, http::State::Finished);
        EXPECT_EQ(r->body, c.expect);
    }
}

TEST_F(HttpClientTest, OutcomesOtherThanSuccess) {
    // state tells how far the exchange got, while succeeded also looks at the status: a 500 is
    // Finished but not a success, and a 304 is both. Without a complete answer the status stays 0,
    // even for the answer over the cap. An empty errorPart demands an empty error. "onnect" leaves
    // out the first letter so that either case matches.
    struct Case {
        const char* what;
        std::string url;
        std::size_t cap;
        http::State state;
        int status;
        bool succeeded;
        std::string errorPart;
    };
    const std::string closed = "http://127.0.0.1:" + std::to_string(testsupport::ClosedPort()) + "/x";
    Case cases[] = {
        {"server error status", server_.url("/status/500"), 1 << 20, http::State::Finished, 500, false, ""},
        {"not modified counts as success", server_.url("/status/304"), 1 << 20, http::State::Finished, 304, true,
         ""},
        {"not found", server_.url("/nothing"), 1 << 20, http::State::Finished, 404, false, ""},
        {"refused connection", closed, 1 << 20, http::State::Error, 0, false, "onnect"},
        {"answer over the size cap", server_.url("/big"), 1000, http::State::Error, 0, false,
         "larger than 1000 bytes"},
        {"answer exactly at the cap", server_.url("/big"), 100000, http::State::Finished, 200, true, ""},
        {"not an http address", "ftp://127.0.0.1/x", 1 << 20, http::State::Initial, 0, false, "http"},
        {"no address", "", 1 << 20, http::State::Initial, 0, false, "http"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        http::Request rq;
        rq.url = c.url;
        rq.maxResponseBytes = c.cap;
        // Addresses the client refuses also come back through the callback, with the state
        // Initial, so callers have one path for all outcomes.
        auto r = Exchange(rq);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->state, c.state) << http::StateName(r->state) << " " << r->error;
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->succeeded(), c.succeeded);
        if (c.errorPart.empty()) {
            EXPECT_TRUE(r->error.empty()) << r->error;
        } else {
            EXPECT_NE(r->error.find(c.errorPart), std::string::npos) << r->error;
        }
        if (c.status == 500) {
            EXPECT_EQ(r->statusMessage, "Internal Server Error");
            EXPECT_EQ(r->body, "broken");
        }
        // The bytes received before the cap was hit are dropped as well; no partial body reaches
        // the caller.
        if (r->state != http::State::Finished) {
            EXPECT_TRUE(r->body.empty());
        }
    }
    EXPECT_EQ(http::InFlight(), 0u);
}

TEST_F(HttpClientTest, CompletionComesFromTheWorldsFrameNotFromSend) {
    auto& h = harness_;
    bool done = false;
    http::Request rq;
    rq.url = server_.url("/echo");
    http::RequestId id = http::Send(rq, [&](const http::Response& r) {
        EXPECT_EQ(r.status, 200);
        done = true;
    });
    EXPECT_FALSE(done);
    EXPECT_EQ(http::StateOf(id), http::State::Processing) << "on the wire from Send, told only from a frame";
    h.Step();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done && std::chrono::steady_clock::now() < end) {
        http::WaitForActivity(5);
        h.Step();  // the world's poller drives the client
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(http::StateOf(id), http::State::Initial);  // forgotten once complete
    EXPECT_EQ(http::InFlight(), 0u);
}

TEST_F(HttpClientTest, ACompletionMaySendTheNextRequest) {
    std::vector<int> order;
    http::Request rq;
    rq.url = server_.url("/echo");
    http::Send(rq, [&](const http::Response&) {
        order.push_back(1);
        // Sends from inside a completion, so the client must cope with its list of requests
        // growing while it delivers. Both callbacks refer to rq and order, which stay alive while
        // PumpUntil runs.
        http::Send(rq, [&](const http::Response&) { order.push_back(2); });
    });
    EXPECT_TRUE(PumpUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(HttpClientTest, CompletionsBeyondTheFrameBudgetWaitForTheNextPoll) {
    // A budget of zero still lets one completion through, as otherwise the requests would never
    // end.
    http::SetFrameBudget(0);  // one completion a poll
    std::vector<int> got;
    http::Request rq;
    rq.url = server_.url("/echo");
    // i is captured by value because the loop variable is gone by the time the callbacks run.
    for (int i = 0; i < 4; ++i) http::Send(rq, [&got, i](const http::Response&) { got.push_back(i); });
    int most = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < 4 && std::chrono::steady_clock::now() < end) {
        size_t before = got.size();
        http::Poll();
        // Keeps the largest number of completions seen in a single poll. Together with the final
        // count of 4, a value of 1 means they were spread over at least four polls.
        most = std::max(most, int(got.size() - before));
        http::WaitForActivity(2);
    }
    // The budget belongs to the client as a whole, so it is raised again before the test ends.
    http::SetFrameBudget(0.5);
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(most, 1);
    EXPECT_EQ(http::InFlight(), 0u);
}

TEST_F(HttpClientTest, AbortAndCancelEndWithTheirStates) {
    RawServer silent([](int fd, const std::atomic<bool>& stop) { RawServer::HoldUntilGone(fd, stop); });
    http::Request rq;
    rq.url = silent.url("/never");
    std::vector<http::State> ended;
    auto rec = [&](const http::Response& r) { ended.push_back(r.state); };

    http::RequestId queued = http::Send(rq, rec);
    http::Abort(queued);  // before any poll
    http::Poll();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0], http::State::Aborted);

    http::RequestId running = http::Send(rq, rec);
    http::Poll();
    EXPECT_EQ(http::StateOf(running), http::State::Processing);
    http::Abort(running);
    http::Abort(running);  // twice: still one completion
    http::Poll();
    http::Poll();
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[1], http::State::Aborted);

    http::Send(rq, rec);
    http::Poll();
    http::Send(rq, rec);  // on the wire, never polled, when cancelled
    http::CancelAll();
    EXPECT_TRUE(PumpUntil([&] { return ended.size() == 4u; }, 2));
    ASSERT_EQ(ended.size(), 4u);
    EXPECT_EQ(ended[2], http::State::Processing);
    EXPECT_EQ(ended[3], http::State::Processing);
    http::Abort(running);  // a completed id is ignored
    http::Poll();
    EXPECT_EQ(ended.size(), 4u);
    EXPECT_EQ(http::InFlight(), 0u);
}

// Send starts the transfer: on a kept-alive connection the request reaches the server before
// any poll, and its completion still waits for one.
TEST(HttpClientSend, TheRequestLeavesInsideSendAndIsToldFromAPoll) {
    testsupport::HttpServer server;
    std::mutex mu;
    std::condition_variable arrived;
    int seen = 0;
    server.server().Get("/n", [&](const httplib::Request&, httplib::Response& rs) {
        {
            std::lock_guard<std::mutex> lock(mu);
            ++seen;
        }
        arrived.notify_all();
        rs.set_content("ok", "text/plain");
    });
    server.Start();
    OwnContext own;
    http::Request rq;
    rq.url = server.base() + "/n";
    int done = 0;
    http::Send(rq, [&](const http::Response&) { ++done; });  // opens the connection
    ASSERT_TRUE(PumpUntil([&] { return done == 1; }));
    http::Send(rq, [&](const http::Response&) { ++done; });
    {
        std::unique_lock<std::mutex> lock(mu);
        EXPECT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return seen == 2; })) << "no poll has run";
    }
    EXPECT_EQ(done, 1) << "told only from a poll";
    EXPECT_TRUE(PumpUntil([&] { return done == 2; }));
}

// Uses no fixture, because the world has to end in the middle of the test, while a fixture's
// harness would live until after it.
TEST(HttpClientWorld, AnEndingWorldDropsItsTransfersWithoutCallingBack) {
    RawServer silent([](int fd, const std::atomic<bool>& stop) { RawServer::HoldUntilGone(fd, stop); });
    // Declared outside the block so that a callback arriving after the world's end would still
    // have a valid place to write.
    bool called = false;
    {
        engine::testing::Harness h;
        http::Request rq;
        rq.url = silent.url("/never");
        http::Send(rq, [&](const http::Response&) { called = true; });
        h.Step();
        EXPECT_EQ(http::InFlight(), 1u);
    }
    EXPECT_EQ(http::InFlight(), 0u);
    // Another poll after the world is gone would expose a completion that was merely postponed.
    http::Poll();
    EXPECT_FALSE(called);
}

// Servers that misbehave: every call still ends within its limits, with the right state.
TEST(HttpClientFaults, EndWithinTheirLimits) {
    struct Case {
        const char* what;
        RawServer::Behaviour behaviour;
        double timeout;
        int stall;
        std::size_t cap;
        http::State state;
        std::string errorPart;
    };
    auto never = [](int fd, const std::atomic<bool>& stop) {
        RawServer::ReadHead(fd, stop);
        RawServer::HoldUntilGone(fd, stop);
    };
    auto drip = [](int fd, const std::atomic<bool>& stop) {
        RawServer::ReadHead(fd, stop);
        if (!RawServer::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")) return;
        for (int i = 0; i < 100 && !stop; ++i) {
            if (!RawServer::SendAll(fd, "x")) return;
            for (int k = 0; k < 50 && !stop; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    auto endless = [](int fd, const std::atomic<bool>& stop) {
        RawServer::ReadHead(fd, stop);
        if (!RawServer::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n")) return;
        const std::string chunk(16384, 'z');
        while (!stop && RawServer::SendAll(fd, chunk)) {
        }
    };
    OwnContext own;
    Case cases[] = {
        {"accepts and never answers", never, 1.0, 0, 1 << 20, http::State::TimedOut, ""},
        {"never answers, stall limit first", never, 30.0, 1, 1 << 20, http::State::TimedOut, ""},
        {"one byte a second", drip, 1.5, 5, 1 << 20, http::State::TimedOut, ""},
        {"endless body", endless, 30.0, 0, 1 << 20, http::State::Error, "larger than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawServer server(c.behaviour);
        http::Request rq;
        rq.url = server.url("/slow");
        rq.timeout = c.timeout;
        rq.stallTimeout = c.stall;
        rq.maxResponseBytes = c.cap;
        auto start = std::chrono::steady_clock::now();
        auto r = Exchange(rq, 40);
        double took = Seconds(start);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->state, c.state) << http::StateName(r->state) << " " << r->error;
        if (!c.errorPart.empty()) {
            EXPECT_NE(r->error.find(c.errorPart), std::string::npos) << r->error;
        }
        double limit = std::min(c.timeout, c.stall > 0 ? double(c.stall) : c.timeout);
        EXPECT_LT(took, limit + 1.5);
        EXPECT_EQ(http::InFlight(), 0u);
    }
}

TEST(HttpClientFaults, ConnectionThatIsNeverAcceptedTimesOutAsConnection) {
    // A listening socket that never accepts, with its one-slot queue taken: the next
    // handshake gets no answer.
    RawServer full([](int, const std::atomic<bool>&) {}, 0, false);
    int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(full.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int filler2 = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(filler2, reinterpret_cast<sockaddr*>(&a), sizeof a);
    struct Case {
        const char* what;
        double connectTimeout, timeout;
    };
    OwnContext own;
    Case cases[] = {
        {"the connect limit passes", 0.5, 10},
        {"the whole-exchange limit passes while connecting", 10, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        http::Request rq;
        rq.url = full.url("/x");
        rq.connectTimeout = c.connectTimeout;
        rq.timeout = c.timeout;
        auto start = std::chrono::steady_clock::now();
        auto r = Exchange(rq);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->state, http::State::ConnectionTimedOut) << http::StateName(r->state) << " " << r->error;
        EXPECT_LT(Seconds(start), 3.0);
    }
    ::close(filler);
    ::close(filler2);
}

// A reused kept-alive connection reports no connect time: a request sent on one that gets no
// answer has run out of the whole-exchange limit, not the connect limit.
TEST(HttpClientFaults, NoAnswerOnAReusedConnectionTimesOutAsTheExchange) {
    testsupport::TestCertificates certs;
    ASSERT_TRUE(certs.ok()) << "openssl could not make the test certificates";
    OwnContext own;
    const std::string caBefore = http::CaFile();
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        std::atomic<bool> release{false};
        std::atomic<int> hangPort{0};
        auto server = tls ? std::make_unique<HttpServer>(certs.cert("valid"), certs.key("valid"))
                          : std::make_unique<HttpServer>();
        server->server().Get("/port", [](const httplib::Request& rq, httplib::Response& rs) {
            rs.set_content(std::to_string(rq.remote_port), "text/plain");
        });
        server->server().Get("/hang", [&](const httplib::Request& rq, httplib::Response& rs) {
            hangPort = rq.remote_port;
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!release && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            rs.set_content("late", "text/plain");
        });
        server->Start();
        {
            engine::testing::Harness h;  // a fresh connection pool; goes before the server
            http::SetCaFile(tls ? certs.ca() : std::string());
            http::Request warm;
            warm.url = server->url("/port");
            auto w = Exchange(warm);
            ASSERT_TRUE(w);
            ASSERT_EQ(w->state, http::State::Finished) << w->error;

            http::Request rq;
            rq.url = server->url("/hang");
            rq.timeout = 1;
            rq.connectTimeout = 10;
            auto r = Exchange(rq);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->state, http::State::TimedOut) << http::StateName(r->state) << " " << r->error;
            EXPECT_EQ(std::to_string(hangPort.load()), w->body) << "the request did not go on the reused connection";
        }
        release = true;
    }
    http::SetCaFile(caBefore);

    // A TLS handshake that gets no answer is still connecting.
    RawServer silent([](int fd, const std::atomic<bool>& stop) { RawServer::HoldUntilGone(fd, stop); });
    http::Request rq;
    rq.url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/x";
    rq.connectTimeout = 0.5;
    auto r = Exchange(rq);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->state, http::State::ConnectionTimedOut) << http::StateName(r->state) << " " << r->error;
}

// A kept-alive connection that closes after taking a request, before any answer byte: libcurl
// would send the request again on a new connection. One Send puts it on the wire once, for
// every method and body kind, and ends once with a transport failure.
TEST(HttpClientFaults, ARequestReachesTheServerOnceWhenAReusedConnectionDies) {
    struct Case {
        const char* what;
        std::function<void(http::Request&)> fill;
    };
    Case cases[] = {
        {"GET", [](http::Request&) {}},
        {"raw body",
         [](http::Request& r) {
             r.method = http::Method::Post;
             r.SetRawBody("{\"order\":\"test-1\"}", "application/json");
         }},
        {"url-encoded form",
         [](http::Request& r) {
             r.method = http::Method::Post;
             r.AddField("order", "test-1");
         }},
        {"multipart form",
         [](http::Request& r) {
             r.method = http::Method::Post;
             r.AddField("order", "test-1");
             r.files.push_back({"file", "a.txt", "text/plain", "hello"});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AnswersOnceThenHangsUp server;
        engine::testing::Harness h;  // a fresh connection pool; goes before the server
        http::Request warm;
        warm.url = server.url("/warm");
        auto w = Exchange(warm);
        ASSERT_TRUE(w);
        ASSERT_EQ(w->state, http::State::Finished) << w->error;

        http::Request rq;
        rq.url = server.url("/once");
        rq.timeout = 5;
        c.fill(rq);
        auto r = Exchange(rq);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->state, http::State::Error) << http::StateName(r->state) << " " << r->error;
        EXPECT_EQ(r->status, 0);
        EXPECT_FALSE(r->error.empty());
        EXPECT_EQ(server.requests(), 2) << "the warm call and the request, each once";
        EXPECT_EQ(server.onFirstConnection(), 2) << "the kept-alive connection was not reused";
        EXPECT_EQ(http::InFlight(), 0u);
    }
}

// Request bodies can carry card numbers: the bytes the layer held for one are zero by the time
// its completion runs, whether it finished, was aborted on the wire or cancelled while queued.
TEST(HttpClientBodies, WipedBeforeTheCompletion) {
    const std::string card = "4111111111111111";  // the well-known test card number
    std::atomic<bool> release{false};
    HttpServer server;
    server.server().Post("/hold", [&](const httplib::Request&, httplib::Response& rs) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!release && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        rs.set_content("ok", "text/plain");
    });
    server.Start();
    engine::testing::Harness h;

    enum class End { Answer, AbortOnTheWire, CancelBeforePoll };
    struct Case {
        const char* what;
        std::function<void(http::Request&)> fill;
        End end;
        std::string encoded;  // the form the layer encodes, when it does
    };
    Case cases[] = {
        {"raw body", [&](http::Request& r) { r.SetRawBody("{\"card\":\"" + card + "\",\"cvc\":\"123\"}", "application/json"); },
         End::Answer, ""},
        {"url-encoded form",
         [&](http::Request& r) {
             r.AddField("card", card);
             r.AddField("cvc", "123");
         },
         End::Answer, "card=" + card + "&cvc=123"},
        {"multipart form",
         [&](http::Request& r) {
             r.multipart = true;
             r.AddField("card", card);
             r.files.push_back({"file", "card.txt", "text/plain", "card " + card});
         },
         End::Answer, ""},
        {"aborted on the wire", [&](http::Request& r) { r.AddField("card", card); }, End::AbortOnTheWire, "card=" + card},
        {"cancelled before any poll", [&](http::Request& r) { r.AddField("card", card); }, End::CancelBeforePoll, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        release = false;
        http::Request rq;
        rq.method = http::Method::Post;
        rq.url = server.url("/hold");
        c.fill(rq);
        http::RequestId id = 0;
        std::vector<std::string> atCompletion;
        std::optional<http::State> ended;
        id = http::Send(std::move(rq), [&](const http::Response& r) {
            for (std::string_view v : engine::detail::HttpBodyBytesHeld(id)) atCompletion.emplace_back(v);
            ended = r.state;
        });
        auto contains = [](const std::vector<std::string_view>& views, const std::string& what) {
            return std::any_of(views.begin(), views.end(), [&](std::string_view v) { return v.find(what) != v.npos; });
        };
        size_t heldBytes = 0;
        if (c.end == End::CancelBeforePoll) {
            auto held = engine::detail::HttpBodyBytesHeld(id);
            EXPECT_TRUE(contains(held, card));
            for (auto v : held) heldBytes += v.size();
            http::CancelAll();
        } else {
            http::Poll();  // set up and sent; the server holds its answer
            ASSERT_EQ(http::StateOf(id), http::State::Processing);
            auto held = engine::detail::HttpBodyBytesHeld(id);
            EXPECT_TRUE(contains(held, card)) << "the check does not see the layer's bytes";
            if (!c.encoded.empty()) {
                EXPECT_NE(std::find(held.begin(), held.end(), std::string_view(c.encoded)), held.end());
            }
            for (auto v : held) heldBytes += v.size();
            if (c.end == End::AbortOnTheWire) http::Abort(id);
            release = true;
        }
        EXPECT_TRUE(PumpUntil([&] { return ended.has_value(); }));
        release = true;
        ASSERT_TRUE(ended);
        EXPECT_EQ(*ended, c.end == End::Answer           ? http::State::Finished
                          : c.end == End::AbortOnTheWire ? http::State::Aborted
                                                         : http::State::Processing);
        size_t zeroBytes = 0, otherBytes = 0;
        for (const auto& v : atCompletion)
            for (char ch : v) (ch == '\0' ? zeroBytes : otherBytes) += 1;
        EXPECT_EQ(otherBytes, 0u) << "body bytes left as they were";
        EXPECT_GE(zeroBytes, heldBytes) << "the bytes were dropped, not overwritten in place";
        EXPECT_TRUE(engine::detail::HttpBodyBytesHeld(id).empty());  // forgotten once complete
    }
}

// Certificates and host names are always checked; a test CA can be trusted by setting.
TEST(HttpClientTls, FailsClosedAndTrustsTheConfiguredCa) {
    testsupport::TestCertificates certs;
    ASSERT_TRUE(certs.ok()) << "openssl could not make the test certificates";
    struct Case {
        const char* cert;
        bool trustTestCa;
        bool finishes;
    };
    Case cases[] = {
        {"valid", false, false},  // the system's authorities do not know the test CA
        {"valid", true, true},      {"selfsigned", true, false}, {"selfsigned", false, false},
        {"expired", true, false},   {"otherhost", true, false},
    };
    OwnContext own;
    const std::string before = http::CaFile();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cert) + (c.trustTestCa ? " with the test CA" : " with the system CAs"));
        HttpServer server(certs.cert(c.cert), certs.key(c.cert));
        server.server().Get("/hello", [](const httplib::Request&, httplib::Response& rs) {
            rs.set_content("hello", "text/plain");
        });
        server.Start();
        http::SetCaFile(c.trustTestCa ? certs.ca() : std::string());
        http::Request rq;
        rq.url = server.url("/hello");
        rq.timeout = 5;
        auto r = Exchange(rq);
        ASSERT_TRUE(r);
        if (c.finishes) {
            EXPECT_EQ(r->state, http::State::Finished) << r->error;
            EXPECT_EQ(r->body, "hello");
        } else {
            EXPECT_EQ(r->state, http::State::Error);
            EXPECT_NE(r->transportCode, 0);
            EXPECT_FALSE(r->error.empty());
            EXPECT_TRUE(r->body.empty());
        }
    }
    http::SetCaFile(before);
}

TEST(HttpClientText, UrlEncodeKeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(http::UrlEncode("Az09-._~"), "Az09-._~");
    // Reserved characters are escaped too, with upper-case hex digits, so a value can't break up
    // the query it is put into. A space becomes %20 and a plus sign %2B.
    EXPECT_EQ(http::UrlEncode("a b&c=d/e?f+g%"), "a%20b%26c%3Dd%2Fe%3Ff%2Bg%25");
    EXPECT_EQ(http::UrlEncode(std::string("\0\xff", 2)), "%00%FF");
    EXPECT_EQ(http::StateName(http::State::ConnectionTimedOut), "ConnectionTimedOut");
    // Fixes the number itself, so adding or moving a state ahead of TimedOut fails here.
    EXPECT_EQ(static_cast<int>(http::State::TimedOut), 7);
}

}  // namespace

// With nothing on the wire there is nothing to wait for: the wait ends at once instead of
// sleeping its whole timeout (a watchdog turns a hang into a failure; no time is asserted).
TEST_F(HttpClientTest, WaitingWithNothingInFlightReturnsAtOnce) {
    auto waitsOut = [] {
        auto waited = std::async(std::launch::async, [] { http::WaitForActivity(90 * 1000); });
        return waited.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    };
    EXPECT_TRUE(waitsOut()) << "before any request";
    bool done = false;
    http::Request rq;
    rq.url = server_.url("/echo");
    http::Send(rq, [&](const http::Response&) { done = true; });
    EXPECT_TRUE(PumpUntil([&] { return done; }));
    ASSERT_EQ(http::InFlight(), 0u);
    EXPECT_TRUE(waitsOut()) << "after a finished call, its connection kept alive";
}
