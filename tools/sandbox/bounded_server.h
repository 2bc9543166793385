#pragma once
// cpp-httplib's server with two bounds that Debian 12's version (0.11.4) does not keep:
//  - a deadline for reading each whole request: its read timeout counts per read, so a client
//    sending one byte a second holds a worker for as long as it likes, and a pool full of them
//    answers nobody;
//  - the body cap for every body: set_payload_max_length checks only a Content-Length, while
//    chunked bodies, bodies without a length and compressed ones are read in full.
#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>

namespace sandbox {

class BoundedServer : public httplib::Server {
public:
    BoundedServer();

    void set_threads(std::size_t n) { threads_ = n; }
    // The time a client has to send a request, from its connection's accept (the first
    // request) or its first byte (later ones on a kept-alive connection).
    void set_request_deadline(std::chrono::milliseconds d) { deadline_ = d; }

    // Routes every GET, POST and DELETE to `handler`. Bodies arrive read in full as the plain
    // handlers would have them (body, form fields in params, multipart parts in files), at most
    // the payload maximum however they are framed; a larger body is answered 413 without the
    // handler, a request out of time 408 (and its connection closed).
    void ServeAll(Handler handler);

    // After binding: the library listens with a backlog of 5, so a burst of connections
    // waits for SYN retries (a second and more each).
    bool WidenBacklog(int n) const { return svr_sock_ != INVALID_SOCKET && ::listen(svr_sock_, n) == 0; }

private:
    struct Connection;
    class Stream;
    // The connection the calling worker serves (handlers run on its thread).
    static thread_local Connection* current_;

    bool ReadBody(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                  httplib::Request& out) const;
    bool process_and_close_socket(socket_t sock) override;

    std::size_t threads_ = 8;
    std::chrono::milliseconds deadline_{10000};
};

}  // namespace sandbox
