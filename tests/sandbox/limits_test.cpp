// What one client can take from the sandbox: memory through a body, however it is framed, and
// workers by sending slowly. Raw sockets, to frame requests as no ordinary client would.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "client.h"

using namespace sandbox_test;
using Clock = std::chrono::steady_clock;

namespace {

int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

struct Answer {
    int status = 0;  // 0: none came in time
    std::string body;
};

Answer ReadAnswer(int fd, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto end = Clock::now() + limit;
    std::string got;
    std::size_t head = std::string::npos;
    std::size_t need = 0;
    for (;;) {
        if (head == std::string::npos && (head = got.find("\r\n\r\n")) != std::string::npos) {
            auto at = got.find("Content-Length: ");
            need = head + 4 + (at < head ? std::stoul(got.substr(at + 16)) : 0);
        }
        if (head != std::string::npos && got.size() >= need) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return {};
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return {};
        got.append(buf, static_cast<std::size_t>(n));
    }
    if (got.rfind("HTTP/1.1 ", 0) != 0) return {};
    return {std::atoi(got.c_str() + 9), got.substr(head + 4, need - head - 4)};
}

long PeakKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

const std::string kHealth = "GET /sandbox/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

class SandboxLimits : public ::testing::Test {
protected:
    void SetUp() override {
        if (fishgame::testing::SandboxProcess::ExternalBackend()) GTEST_SKIP() << "starts sandboxes of its own";
    }
};

TEST_F(SandboxLimits, EveryBodyOverTheCapIsRefusedWith413AndTheConnectionServesOn) {
    Backend backend;
    backend.Start();
    ASSERT_TRUE(backend.process->ok()) << backend.process->error();
    const std::size_t mb = std::size_t(1) << 20;
    enum Framing { Sized, Chunked, Unsized, Deflated };
    const std::string boundary = "limits-boundary";
    auto multipart = [&](const Fields& fields) {
        std::string body;
        for (const auto& [k, v] : fields)
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
        return body + "--" + boundary + "--\r\n";
    };
    const std::string json = "application/json";
    const std::string form = "application/x-www-form-urlencoded";
    const std::string parts = "multipart/form-data; boundary=" + boundary;
    struct Case {
        const char* name;
        Framing framing;
        std::string path, type, body;
        int status;
    } cases[] = {
        {"chunked, within the cap", Chunked, "/api/charge/mall", form, FormBody(Signed({{"timestamp", backend.Ts()}}, true)), 200},
        {"chunked multipart, within the cap", Chunked, "/api/charge/mall", parts, multipart(Signed({{"timestamp", backend.Ts()}}, true)), 200},
        {"sized", Sized, "/api/charge/mall", json, std::string(4 * mb, ' '), 413},
        {"chunked", Chunked, "/api/charge/mall", json, std::string(64 * mb, ' '), 413},
        {"chunked multipart", Chunked, "/api/charge/mall", parts, multipart({{"file", std::string(4 * mb, 'x')}}), 413},
        {"without a length, ended by the client's close", Unsized, "/api/charge/mall", json, std::string(4 * mb, ' '), 413},
        {"deflated to a few KB", Deflated, "/api/v1/pay/merchant", json, std::string(64 * mb, ' '), 413},
    };
    const long peakBefore = PeakKb(backend.process->pid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = Connect(backend.process->port());
        ASSERT_GE(fd, 0);
        std::string head = "POST " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + c.type + "\r\n";
        bool sent = false;
        switch (c.framing) {
            case Sized:
                sent = SendAll(fd, head + "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n") && SendAll(fd, c.body);
                break;
            case Chunked: {
                sent = SendAll(fd, head + "Transfer-Encoding: chunked\r\n\r\n");
                for (std::size_t at = 0; sent && at < c.body.size(); at += 65536) {
                    std::string_view piece = std::string_view(c.body).substr(at, 65536);
                    char size[32];
                    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                    sent = SendAll(fd, size) && SendAll(fd, piece) && SendAll(fd, "\r\n");
                }
                sent = sent && SendAll(fd, "0\r\n\r\n");
                break;
            }
            case Unsized:
                sent = SendAll(fd, head + "\r\n") && SendAll(fd, c.body) && shutdown(fd, SHUT_WR) == 0;
                break;
            case Deflated: {
                auto z = engine::compress::Deflate(c.body);
                ASSERT_TRUE(z);
                sent = SendAll(fd, head + "Content-Encoding: deflate\r\nContent-Length: " + std::to_string(z.bytes.size()) + "\r\n\r\n") &&
                       SendAll(fd, z.bytes);
                break;
            }
        }
        EXPECT_TRUE(sent);
        Answer a = ReadAnswer(fd);
        EXPECT_EQ(a.status, c.status);
        if (c.status == 200) { EXPECT_EQ(Parse(a.body).value("code", -1), 0) << "its fields were read: " << a.body; }
        // The rest of an oversize body was read past: the same connection takes the next request.
        if (c.framing != Unsized) {
            EXPECT_TRUE(SendAll(fd, kHealth));
            EXPECT_EQ(ReadAnswer(fd).status, 200) << "on the same connection";
        }
        close(fd);
    }
    // Two bodies of 64 MB went by; the sandbox kept at most the cap of either.
    EXPECT_LT(PeakKb(backend.process->pid()) - peakBefore, 32 * 1024) << "kB more at the peak";
}

// Clients that each send one byte a second, from the first byte on, until the test ends.
class SlowClients {
public:
    SlowClients(int port, int n) {
        for (int i = 0; i < n; ++i) {
            int fd = Connect(port);
            if (fd < 0) continue;
            fds_.push_back(fd);
            SendAll(fd, "P");
        }
        dripper_ = std::thread([this] {
            const std::string request = "POST /api/charge/mall HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000\r\n\r\n";
            std::unique_lock lock(mutex_);
            for (std::size_t at = 1; !stop_; ++at) {
                // Paces the clients; nothing is measured by it.
                if (wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; })) break;
                char c = at < request.size() ? request[at] : 'a';
                for (int fd : fds_) send(fd, &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        });
    }
    ~SlowClients() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        dripper_.join();
        for (int fd : fds_) close(fd);
    }
    std::size_t size() const { return fds_.size(); }

    // How many the sandbox has hung up on.
    std::size_t Cut() {
        std::size_t cut = 0;
        for (int fd : fds_) {
            char buf[512];
            ssize_t n;
            while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {}  // an answer before the end
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) ++cut;
        }
        return cut;
    }

private:
    std::vector<int> fds_;
    std::thread dripper_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
};

TEST_F(SandboxLimits, SlowClientsCannotStarveTheOthers) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool waitForCuts;  // the deadline is short enough to wait for
    } cases[] = {
        {"the default workers and deadline", {}, false},
        {"fewer workers than slow clients", {"--threads", "8", "--request-deadline", "2"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--log", "-"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        fishgame::testing::SandboxProcess own(args, fishgame::testing::SandboxProcess::kAlwaysOwn);
        ASSERT_TRUE(own.ok()) << own.error();
        SlowClients slow(own.port(), 40);
        ASSERT_EQ(slow.size(), 40u);
        int fd = Connect(own.port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, kHealth));
        EXPECT_EQ(ReadAnswer(fd).status, 200) << "a normal request behind 40 slow ones";
        close(fd);
        if (c.waitForCuts) {
            auto end = Clock::now() + std::chrono::seconds(20);
            while (slow.Cut() < slow.size() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(slow.Cut(), slow.size()) << "slow clients the deadline did not cut off";
        }
        EXPECT_EQ(own.Stop(), 0) << "a clean stop with slow clients attached";
    }
}

}  // namespace
