#include "bounded_server.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sandbox {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// When the job now running on this worker was queued.
thread_local Clock::time_point tQueuedAt{};

// The server queues one job per accepted connection; stamping it lets the first request's
// deadline count the time it waited for a worker, so a queue full of slow clients drains fast
// once a worker frees up.
class StampingPool : public httplib::ThreadPool {
public:
    explicit StampingPool(std::size_t n) : ThreadPool(n) {}
    void enqueue(std::function<void()> fn) override {
        ThreadPool::enqueue([fn = std::move(fn), at = Clock::now()] {
            tQueuedAt = at;
            fn();
        });
    }
};

int PollOnce(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, timeoutMs);
    return r < 0 && errno == EINTR ? 0 : r;
}

void AddressOf(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    auto* sa = reinterpret_cast<sockaddr*>(&a);
    if ((peer ? getpeername(fd, sa, &len) : getsockname(fd, sa, &len)) != 0) return;
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    if (getnameinfo(sa, len, host, sizeof host, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) != 0) return;
    ip = host;
    port = std::atoi(serv);
}

}  // namespace

struct BoundedServer::Connection {
    Clock::time_point deadline;
    bool expired = false;  // a read would have had to wait past the deadline
    bool close = false;    // the answer ends the connection
};

thread_local BoundedServer::Connection* BoundedServer::current_ = nullptr;

// A socket stream like the library's own, whose reads end at the request deadline.
class BoundedServer::Stream : public httplib::Stream {
public:
    Stream(int fd, Connection& conn, const std::atomic<socket_t>& listening, milliseconds readTimeout,
           milliseconds writeTimeout)
        : fd_(fd), conn_(conn), listening_(listening), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

    bool is_readable() const override { return off_ < len_ || WaitReadable(); }
    bool is_writable() const override { return PollOnce(fd_, POLLOUT, static_cast<int>(writeTimeout_.count())) > 0; }

    ssize_t read(char* ptr, size_t size) override {
        if (off_ == len_) {
            if (!WaitReadable()) return -1;
            // The library reads headers one byte at a time: those come from the buffer.
            if (size >= sizeof buf_) return Recv(ptr, size);
            ssize_t n = Recv(buf_, sizeof buf_);
            if (n <= 0) return n;
            off_ = 0;
            len_ = static_cast<std::size_t>(n);
        }
        std::size_t n = std::min(size, len_ - off_);
        std::memcpy(ptr, buf_ + off_, n);
        off_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t n;
        do n = send(fd_, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { AddressOf(fd_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { AddressOf(fd_, false, ip, port); }
    socket_t socket() const override { return fd_; }

    // The first byte of the next request, at most `idle` from now.
    bool WaitForRequest(milliseconds idle) const { return off_ < len_ || WaitUntil(Clock::now() + idle) > 0; }

private:
    ssize_t Recv(char* into, std::size_t size) {
        ssize_t n;
        do n = recv(fd_, into, size, 0);
        while (n < 0 && errno == EINTR);
        return n;
    }

    // 1 readable, 0 out of time, -1 an error or the server stopping.
    int WaitUntil(Clock::time_point end) const {
        for (;;) {
            if (listening_ == INVALID_SOCKET) return -1;
            auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
            if (left.count() <= 0) return 0;
            // In slices, so a stopping server is not kept waiting.
            int r = PollOnce(fd_, POLLIN, static_cast<int>(std::min<long long>(left.count(), 100)));
            if (r != 0) return r > 0 ? 1 : -1;
        }
    }

    // Bytes that are there already are read even past the deadline (a whole request that
    // waited long for a worker is still served); only a wait for more ends at it.
    bool WaitReadable() const {
        if (PollOnce(fd_, POLLIN, 0) > 0) return true;
        Clock::time_point end = std::min(Clock::now() + readTimeout_, conn_.deadline);
        int r = WaitUntil(end);
        if (r == 0 && Clock::now() >= conn_.deadline) conn_.expired = true;
        return r > 0;
    }

    int fd_;
    Connection& conn_;
    const std::atomic<socket_t>& listening_;
    milliseconds readTimeout_;
    milliseconds writeTimeout_;
    char buf_[4096];
    std::size_t off_ = 0;
    std::size_t len_ = 0;
};

BoundedServer::BoundedServer() {
    new_task_queue = [this] { return new StampingPool(threads_); };
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
    auto timeout = [](time_t sec, time_t usec) { return milliseconds(sec * 1000 + usec / 1000); };
    Connection conn;
    Stream strm(sock, conn, svr_sock_, timeout(read_timeout_sec_, read_timeout_usec_),
                timeout(write_timeout_sec_, write_timeout_usec_));
    const Clock::time_point queued = tQueuedAt == Clock::time_point{} ? Clock::now() : tQueuedAt;
    tQueuedAt = {};
    current_ = &conn;
    bool ok = false;
    for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
        if (!strm.WaitForRequest(milliseconds(keep_alive_timeout_sec_ * 1000))) break;
        conn = Connection{};
        conn.deadline = (left == keep_alive_max_count_ ? queued : Clock::now()) + deadline_;
        bool closed = false;
        ok = process_request(strm, left == 1, closed, nullptr);
        if (!ok || closed || conn.expired || conn.close) break;
    }
    current_ = nullptr;
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return ok;
}

bool BoundedServer::ReadBody(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                             httplib::Request& out) const {
    out = req;
    const std::size_t cap = payload_max_length_;
    std::size_t total = 0;
    // Past the cap the rest is read and dropped, as the library does with a Content-Length
    // over it: the 413 then reaches a client that is still sending, and the connection serves
    // on. The request deadline bounds how long that may take. The counted bytes are the
    // decoded ones, so a small compressed body cannot inflate past the cap either.
    auto fits = [&](std::size_t n) {
        total += n;
        return total <= cap;
    };
    bool read = false;
    if (req.is_multipart_form_data()) {
        auto part = out.files.end();
        read = reader(
            [&](const httplib::MultipartFormData& file) {
                if (total <= cap) part = out.files.emplace(file.name, file);
                return true;
            },
            [&](const char* data, std::size_t n) {
                if (fits(n) && part != out.files.end()) part->second.content.append(data, n);
                return true;
            });
    } else {
        read = reader([&](const char* data, std::size_t n) {
            if (fits(n)) out.body.append(data, n);
            return true;
        });
    }
    Connection* conn = current_;
    auto refuse = [&](int status, bool close) {
        res.status = status;
        if (close && conn) {
            conn->close = true;
            res.set_header("Connection", "close");
        }
        return false;
    };
    const bool late = conn && conn->expired;
    if (total > cap) return refuse(413, late);
    if (late) return refuse(408, true);
    // The library answers 400 for a broken body and 413 for a Content-Length over the cap
    // (whose body it has read past, so that connection can go on).
    if (!read) return refuse(res.status >= 400 ? res.status : 400, res.status != 413);
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
        // The library's own limit on a form it parses.
        if (out.body.size() > CPPHTTPLIB_FORM_URL_ENCODED_PAYLOAD_MAX_LENGTH) return refuse(413, false);
        httplib::detail::parse_query_text(out.body, out.params);
    }
    return true;
}

void BoundedServer::ServeAll(Handler handler) {
    Get(".*", handler);
    auto withBody = [this, handler](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
        httplib::Request full;
        if (ReadBody(req, res, reader, full)) handler(full, res);
    };
    Post(".*", withBody);
    Delete(".*", withBody);
}

}  // namespace sandbox
