/*
 * Serves fixed HTML pages from a background thread, so that a browser has something local to load.
 * Pages are registered by path, then Start binds a free port and waits for the listening thread to
 * run, and from then on Url builds addresses with that port. Stopping, also done on destruction,
 * ends the listening and joins the thread.
 */
#pragma once
// A small web server on 127.0.0.1 for the browser tests; pages are added before Start.
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace webview_test {

class PageServer {
public:
    PageServer() = default;
    ~PageServer() { Stop(); }

    void Page(const std::string& path, const std::string& html, int status = 200) {
        server_.Get(path, [html, status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(html, "text/html; charset=utf-8");
        });
    }
    httplib::Server& server() { return server_; }

    void Start() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A server stopped before it listens never stops.
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             !server_.is_running() && std::chrono::steady_clock::now() < end;)
            std::this_thread::yield();
    }
    void Stop() {
        // False before Start and after an earlier Stop, so a repeated call does nothing.
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int port() const { return port_; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace webview_test
