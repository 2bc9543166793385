#pragma once
// The HTTP client: GET and POST with headers, URL-encoded and multipart forms, raw bodies.
// Sending never blocks: Send() starts the transfer at once, and transfers advance once a frame
// (the current world's poller, or Poll() by hand without a world); completions run on the main
// thread from there. Certificate and host-name checks are always on.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::http {

// Where an exchange is, or how it ended. The numbers are fixed (callers map them to codes).
// Initial, Queued and Processing as an end state mean the exchange ended before it got that
// far: Initial when it could not be set up at all (no http or https address), Queued or
// Processing when CancelAll() ended it.
enum class State : int {
    Initial = 0,
    Queued = 1,             // handed over, not yet given to the transfer engine (sent during a poll)
    Processing = 2,         // on the wire
    Finished = 3,           // an HTTP answer arrived (any status)
    Error = 4,              // transport failure: refused, TLS, DNS, answer over the size cap, closed unanswered...
    Aborted = 5,            // Abort()
    ConnectionTimedOut = 6, // no connection (TLS included) was ready before a limit passed
    TimedOut = 7,           // the request went out (new or reused connection), then a limit passed
};
std::string_view StateName(State s);  // "Finished", "TimedOut", ...

enum class Method { Get, Post };

struct FilePart {
    std::string name = "file";
    std::string fileName = "file";
    std::string contentType = "application/octet-stream";
    std::string bytes;
};

struct Request {
    Method method = Method::Get;
    std::string url;  // http:// or https:// only
    // Sent in this order; SetHeader replaces a header of the same name (case-insensitive).
    std::vector<std::pair<std::string, std::string>> headers;

    // A POST body: the raw body when hasRawBody, else the form (fields and files).
    bool hasRawBody = false;
    std::string rawBody;
    std::vector<std::pair<std::string, std::string>> fields;  // a name may repeat
    std::vector<FilePart> files;
    bool multipart = false;  // multipart/form-data even without a file part

    double timeout = 15;         // seconds for the whole exchange; 0: no limit
    double connectTimeout = 10;  // seconds to connect (TLS handshake included); 0: curl's default
    int stallTimeout = 0;        // whole seconds with no byte received ends it; 0: off
    std::size_t maxResponseBytes = std::size_t(8) << 20;

    void SetHeader(std::string name, std::string value);
    void SetRawBody(std::string body, std::string contentType = "");
    void AddField(std::string name, std::string value) { fields.emplace_back(std::move(name), std::move(value)); }
};

struct Response {
    State state = State::Initial;
    int status = 0;              // HTTP status when Finished
    std::string statusMessage;   // "OK", "Internal Server Error" (the server's reason text)
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // of the final answer
    std::string error;           // why it did not finish; empty when Finished
    int transportCode = 0;       // the transport's own failure number (0 when none), for logs

    bool finished() const { return state == State::Finished; }
    bool succeeded() const { return finished() && ((status >= 200 && status <= 299) || status == 304); }
    const std::string* header(std::string_view name) const;  // case-insensitive
};

using RequestId = uint64_t;  // 0 is never a request
using Completion = std::function<void(const Response&)>;

// Hands the request over; `done` runs exactly once, from a later Poll() (never inside Send),
// unless the world ends first (then it is dropped with the transfer). The request goes on the
// wire at most once: a kept-alive connection that closes before any answer ends it as Error,
// it is not sent again. The body bytes the layer holds (its copy of the request and what it
// encoded from it) are wiped once the exchange has ended, before its completion runs; the
// caller's own Request, if it kept one, is the caller's to wipe.
RequestId Send(Request request, Completion done);
// Ends a request that has not completed: its completion comes with Aborted in the next Poll().
// Unknown or completed ids are ignored.
void Abort(RequestId id);
// Ends every request that has not completed with the state it had reached, in the next Poll().
void CancelAll();
// Initial for an id that is unknown or already completed; an exchange that ended but whose
// completion waits for the next frame reports its end state.
State StateOf(RequestId id);
std::size_t InFlight();

// Advances the transfers and runs the completions. A world polls this once a frame by itself;
// without a world (benchmarks, tools), call it yourself.
void Poll();
// Completions run at most this long a frame (at least one runs); the rest wait, in order,
// for the next frame. 0.5 ms unless set.
void SetFrameBudget(double ms);
// Waits up to `ms` milliseconds for network activity (tools and benchmarks only; game code
// never blocks). Returns at once when no transfer is on the wire or a completion is waiting
// for the next Poll.
void WaitForActivity(int ms);

// Certificate authorities to trust instead of the system's (a test CA). Empty: the system's.
// FISHGAME_CA_FILE gives the starting value.
void SetCaFile(std::string path);
const std::string& CaFile();

// Percent-encodes everything but A-Z a-z 0-9 - . _ ~ (form and query values).
std::string UrlEncode(std::string_view text);

}  // namespace engine::http

namespace engine::detail {
// For tests: views of every request body byte the layer holds for `id` (the request's raw
// body, fields and file parts, and the encoded form), while the id is in flight, waits for its
// completion or is having it run. Empty for other ids.
std::vector<std::string_view> HttpBodyBytesHeld(http::RequestId id);
}  // namespace engine::detail
