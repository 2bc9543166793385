#pragma once
// Servers on 127.0.0.1 for tests of code that talks HTTP: a cpp-httplib server (plain or TLS)
// and a raw socket server that misbehaves on purpose. Each stops and joins in its destructor.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/http.h"

namespace testsupport {

// Polls the HTTP client until pred() holds or `seconds` of wall time pass (waiting on the
// network, not sleeping a fixed time). Returns pred().
inline bool PumpUntil(const std::function<bool()>& pred, double seconds = 5) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return pred();
        engine::http::Poll();
        if (pred()) break;
        engine::http::WaitForActivity(5);
    }
    return true;
}

class HttpServer {
public:
    HttpServer() : server_(std::make_unique<httplib::Server>()) {}
    // TLS with the given certificate chain and key files.
    HttpServer(const std::string& certFile, const std::string& keyFile)
        : server_(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())), tls_(true) {}
    ~HttpServer() { Stop(); }
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    httplib::Server& server() { return *server_; }
    // Binds to a free port on 127.0.0.1 and serves from a thread.
    void Start() {
        server_->set_keep_alive_timeout(1);  // a client's idle connection holds up stop() this long
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // stop() before the accept loop runs would be lost and join() would never return.
        while (!server_->is_running()) std::this_thread::yield();
    }
    void Stop() {
        if (thread_.joinable()) {
            server_->stop();
            thread_.join();
        }
    }
    int port() const { return port_; }
    std::string base() const { return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return base() + path; }

private:
    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    int port_ = 0;
    std::thread thread_;
};

// Accepts connections on 127.0.0.1 and hands each to `behaviour` on its own thread, with a
// flag that turns true when the server stops. Behaviours: never answer, drip bytes, endless body.
class RawServer {
public:
    using Behaviour = std::function<void(int fd, const std::atomic<bool>& stopping)>;
    explicit RawServer(Behaviour b, int backlog = 16, bool accept = true) : behaviour_(std::move(b)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(fd_, backlog);
        if (accept) acceptor_ = std::thread([this] { AcceptLoop(); });
    }
    ~RawServer() {
        stopping_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        for (auto& t : workers_) t.join();
        ::close(fd_);
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;
    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int accepted() const { return accepted_; }

    // Reads what the client sends until the blank line after the headers (or a stop).
    static void ReadHead(int fd, const std::atomic<bool>& stopping) {
        std::string got;
        char buf[4096];
        while (!stopping && got.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            got.append(buf, static_cast<size_t>(n));
        }
    }
    static bool SendAll(int fd, const std::string& s) {
        return ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
    }
    // Waits for the stop flag or for the client to go, without busy waiting.
    static void HoldUntilGone(int fd, const std::atomic<bool>& stopping) {
        char buf[256];
        while (!stopping) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0 && ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) == 0) return;
        }
    }

private:
    void AcceptLoop() {
        while (!stopping_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            ++accepted_;
            workers_.emplace_back([this, c] {
                behaviour_(c, stopping_);
                ::close(c);
            });
        }
    }
    Behaviour behaviour_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    std::vector<std::thread> workers_;
};

// A port on 127.0.0.1 where nothing listens: bound and never listened on, and held until the
// process ends, so a server another test starts meanwhile cannot be given it (a connection to
// it is refused).
inline int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) ::close(fd);
        return 1;  // no port to hold: port 1 (tcpmux) is served nowhere we run
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);  // fd stays open on purpose
}

// A test certificate authority and server certificates made with the openssl tool in a
// temporary folder (removed at the end): valid for 127.0.0.1, self-signed, expired, and for
// another host name.
class TestCertificates {
public:
    TestCertificates() {
        dir_ = std::filesystem::temp_directory_path() /
               ("fishgame-certs-" + std::to_string(::getpid()) + "-" + std::to_string(++Serial()));
        std::filesystem::create_directories(dir_);
        const std::string d = dir_.string();
        const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        ok_ = Run("openssl req -x509" + key + " -keyout " + d + "/ca.key -out " + d +
                  "/ca.pem -days 2 -subj /CN=fishgame-test-ca") &&
              Leaf("valid", "subjectAltName=IP:127.0.0.1,DNS:localhost", "2") &&
              Leaf("expired", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-1") &&
              Leaf("otherhost", "subjectAltName=DNS:other-host.invalid", "2") &&
              Run("openssl req -x509" + key + " -keyout " + d + "/selfsigned.key -out " + d +
                  "/selfsigned.pem -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1");
    }
    ~TestCertificates() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    bool ok() const { return ok_; }
    std::string ca() const { return (dir_ / "ca.pem").string(); }
    std::string cert(const std::string& name) const { return (dir_ / (name + ".pem")).string(); }
    std::string key(const std::string& name) const { return (dir_ / (name + ".key")).string(); }

private:
    static int& Serial() {
        static int s = 0;
        return s;
    }
    static bool Run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }
    bool Leaf(const std::string& name, const std::string& san, const std::string& days) {
        const std::string d = dir_.string();
        const std::string ext = d + "/" + name + ".ext";
        {
            std::FILE* f = std::fopen(ext.c_str(), "w");
            if (!f) return false;
            std::fputs((san + "\n").c_str(), f);
            std::fclose(f);
        }
        return Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d + "/" +
                   name + ".key -out " + d + "/" + name + ".csr -subj /CN=" + name) &&
               Run("openssl x509 -req -in " + d + "/" + name + ".csr -CA " + d + "/ca.pem -CAkey " + d +
                   "/ca.key -CAcreateserial -out " + d + "/" + name + ".pem -days " + days + " -extfile " + ext);
    }
    std::filesystem::path dir_;
    bool ok_ = false;
};

}  // namespace testsupport
