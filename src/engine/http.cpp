#include "engine/http.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

#include "engine/context.h"
#include "engine/world.h"

namespace engine::http {
namespace {

// A multipart part's bytes, read by curl from the request itself (curl_mime_data would keep a
// copy of its own that it frees unwiped).
struct PartReader {
    const std::string* bytes = nullptr;
    size_t pos = 0;
};

struct Transfer {
    RequestId id = 0;
    Request req;
    Completion done;
    State state = State::Queued;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    curl_mime* mime = nullptr;
    std::deque<PartReader> parts;  // a deque: curl holds pointers to them
    std::string formBody;  // the URL-encoded form curl reads from (kept alive until the transfer ends)
    Response resp;
    bool overCap = false;
    bool endRequested = false;
    State endState = State::Aborted;
    // A connection (TLS included) was ready and the request went out on it.
    bool requestSent = false;
    // curl tried to send the request a second time and was stopped.
    bool resendStopped = false;
    char errbuf[CURL_ERROR_SIZE] = {};
};

struct Module {
    CURLM* multi = nullptr;
    std::vector<std::unique_ptr<Transfer>> transfers;  // in Send order
    RequestId lastId = 0;
    World* world = nullptr;  // the world whose poller drives us
    bool polling = false;
    std::string caFile;
    bool caFileRead = false;
    // Ended exchanges whose completion has not run yet (the frame's budget was spent).
    std::deque<std::unique_ptr<Transfer>> ready;
    double budgetMs = 0.5;
    bool delivering = false;
    std::vector<CURL*> spareHandles;  // reset handles kept for the next transfers
    Transfer* completing = nullptr;  // the transfer whose completion is running now

    ~Module();
};

// The context's transfers. Only the thread that runs the context's frames touches them: curl's
// callbacks run inside curl_multi_perform on that thread and reach their transfer by pointer.
Module& M() { return Context::current().module<Module>(detail::Module::Http); }
// Without a context, or before its first request, there is nothing in flight.
Module* MadeModule() {
    Context* c = Context::currentOrNull();
    return c ? c->moduleIfMade<Module>(detail::Module::Http) : nullptr;
}

// Send calls this before any handle can exist, because curl's global set-up must come before its
// other use and should run once.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool IsHttpUrl(std::string_view url) {
    auto starts = [&](std::string_view p) { return url.size() > p.size() && IEquals(url.substr(0, p.size()), p); };
    return starts("http://") || starts("https://");
}

// Overwrites the whole buffer, spare capacity included (bytes a shorter value left behind),
// and keeps the zeroed bytes until the string is freed: nothing is reallocated.
void Wipe(std::string& s) {
    s.resize(s.capacity());
    OPENSSL_cleanse(s.data(), s.size());
}

// Request bodies can carry card numbers: every body byte the layer holds goes before it is freed.
void WipeBody(Transfer& t) {
    Request& r = t.req;
    Wipe(r.rawBody);
    for (auto& [k, v] : r.fields) {
        Wipe(k);
        Wipe(v);
    }
    for (auto& f : r.files) {
        Wipe(f.name);
        Wipe(f.fileName);
        Wipe(f.contentType);
        Wipe(f.bytes);
    }
    Wipe(t.formBody);
}

// Frees curl's side of a transfer, then wipes the body curl was reading from.
void FreeHandles(Module& m, Transfer& t) {
    if (t.easy) {
        if (m.multi) curl_multi_remove_handle(m.multi, t.easy);
        if (m.spareHandles.size() < 64) {
            curl_easy_reset(t.easy);  // every option back to its default before reuse
            m.spareHandles.push_back(t.easy);
        } else {
            curl_easy_cleanup(t.easy);
        }
        t.easy = nullptr;
    }
    if (t.mime) curl_mime_free(t.mime);  // only once its handle is gone
    t.mime = nullptr;
    if (t.headerList) curl_slist_free_all(t.headerList);
    t.headerList = nullptr;
    WipeBody(t);  // curl no longer reads from it
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    // Checked before appending, so the body never exceeds the limit: with a limit of 10 and 8
    // bytes held, a piece of 2 is kept and one of 3 ends the transfer. The flag lets Finish tell
    // this from other write errors.
    if (t->resp.body.size() + len > t->req.maxResponseBytes) {
        t->overCap = true;
        return 0;  // ends the transfer with a write error
    }
    t->resp.body.append(data, len);
    return len;
}

// curl calls this once per header line, status lines and the closing blank line included. It must
// return the full original length, line ending included, or curl ends the transfer.
size_t OnHeader(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    std::string_view line(data, len);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
        // A new answer begins (an interim 100 or the final one): keep only the last.
        t->resp.headers.clear();
        t->resp.statusMessage.clear();
        size_t sp = line.find(' ');
        if (sp != std::string_view::npos) {
            // The reason text follows the second space: "HTTP/1.1 404 Not Found" gives "Not
            // Found". A status line without a second space leaves the message empty.
            size_t sp2 = line.find(' ', sp + 1);
            if (sp2 != std::string_view::npos) t->resp.statusMessage = std::string(line.substr(sp2 + 1));
        }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        t->resp.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return len;
}

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

size_t UrlEncodedSize(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text) n += Unreserved(c) ? 1 : 3;
    return n;
}

void AppendUrlEncoded(std::string& out, std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (Unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

// Encodes straight into a buffer of the final size: no temporary or outgrown buffer is left
// behind unwiped with the values in it.
void BuildFormBody(const std::vector<std::pair<std::string, std::string>>& fields, std::string& out) {
    size_t size = 0;
    for (const auto& [k, v] : fields) size += (size ? 1 : 0) + UrlEncodedSize(k) + 1 + UrlEncodedSize(v);
    out.clear();
    out.reserve(size);
    for (const auto& [k, v] : fields) {
        if (!out.empty()) out += '&';
        AppendUrlEncoded(out, k);
        out += '=';
        AppendUrlEncoded(out, v);
    }
}

size_t ReadPart(char* buffer, size_t size, size_t n, void* user) {
    auto* p = static_cast<PartReader*>(user);
    size_t len = std::min(size * n, p->bytes->size() - p->pos);
    std::memcpy(buffer, p->bytes->data() + p->pos, len);
    p->pos += len;
    return len;
}

int SeekPart(void* user, curl_off_t offset, int origin) {
    auto* p = static_cast<PartReader*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > p->bytes->size())
        return CURL_SEEKFUNC_CANTSEEK;
    p->pos = static_cast<size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

void AddPart(Transfer& t, curl_mimepart* part, const std::string& bytes) {
    t.parts.push_back({&bytes, 0});
    curl_mime_data_cb(part, static_cast<curl_off_t>(bytes.size()), &ReadPart, &SeekPart, nullptr, &t.parts.back());
}

// Runs once a connection is ready (new or reused, TLS done), just before the request goes out.
// libcurl 7.88 sends the request again on a fresh connection, without telling, when a reused
// connection dies before the first answer byte (POST included); that second call is stopped
// here so that one Send puts its request on the wire at most once. Reuse stays on otherwise.
int OnRequestReady(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    if (t->requestSent) {
        t->resendStopped = true;
        return CURL_PREREQFUNC_ABORT;
    }
    t->requestSent = true;
    return CURL_PREREQFUNC_OK;
}

// Builds the curl handle; false when curl refuses (the transfer then ends as Initial).
bool Setup(Transfer& t) {
    Module& m = M();
    if (!m.spareHandles.empty()) {
        t.easy = m.spareHandles.back();
        m.spareHandles.pop_back();
    } else {
        t.easy = curl_easy_init();
    }
    if (!t.easy) return false;
    CURL* e = t.easy;
    const Request& r = t.req;
    bool ok = true;
    auto set = [&](CURLcode c) { ok = ok && c == CURLE_OK; };
    set(curl_easy_setopt(e, CURLOPT_URL, r.url.c_str()));
    set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(e, CURLOPT_PRIVATE, static_cast<void*>(&t)));
    set(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf));
    set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody));
    set(curl_easy_setopt(e, CURLOPT_WRITEDATA, static_cast<void*>(&t)));
    set(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader));
    set(curl_easy_setopt(e, CURLOPT_HEADERDATA, static_cast<void*>(&t)));
    set(curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &OnRequestReady));
    set(curl_easy_setopt(e, CURLOPT_PREREQDATA, static_cast<void*>(&t)));
    // Loopback never goes through a proxy the environment names.
    set(curl_easy_setopt(e, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1"));
    set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!m.caFile.empty()) set(curl_easy_setopt(e, CURLOPT_CAINFO, m.caFile.c_str()));
    if (r.timeout > 0) set(curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout * 1000)));
    if (r.connectTimeout > 0)
        set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connectTimeout * 1000)));
    if (r.stallTimeout > 0) {
        set(curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L));
        set(curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(r.stallTimeout)));
    }
    set(curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.maxResponseBytes)));

    bool hasContentType = false;
    for (const auto& [k, v] : r.headers) {
        if (IEquals(k, "Content-Type")) hasContentType = true;
        std::string line = v.empty() ? k + ";" : k + ": " + v;  // "Name;" sends an empty value
        t.headerList = curl_slist_append(t.headerList, line.c_str());
    }
    (void)hasContentType;
    if (r.method == Method::Post) {
        // No "Expect: 100-continue" round trip before larger bodies.
        t.headerList = curl_slist_append(t.headerList, "Expect:");
        // curl reads the body from the request (or the layer's encoded form) in place, so that
        // the only copies to wipe are the layer's own.
        if (r.hasRawBody) {
            set(curl_easy_setopt(e, CURLOPT_POST, 1L));
            set(curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.rawBody.data()));
            set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.rawBody.size())));
        } else if (r.multipart || !r.files.empty()) {
            t.mime = curl_mime_init(e);
            for (const auto& [k, v] : r.fields) {
                curl_mimepart* p = curl_mime_addpart(t.mime);
                curl_mime_name(p, k.c_str());
                AddPart(t, p, v);
            }
            for (const auto& f : r.files) {
                curl_mimepart* p = curl_mime_addpart(t.mime);
                curl_mime_name(p, f.name.c_str());
                AddPart(t, p, f.bytes);
                curl_mime_filename(p, f.fileName.c_str());
                curl_mime_type(p, f.contentType.c_str());
            }
            set(curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime));
        } else {
            BuildFormBody(r.fields, t.formBody);
            set(curl_easy_setopt(e, CURLOPT_POST, 1L));
            set(curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.formBody.data()));
            set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.formBody.size())));
        }
    } else {
        set(curl_easy_setopt(e, CURLOPT_HTTPGET, 1L));
    }
    if (t.headerList) set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList));
    return ok;
}

// Sets a queued transfer up and hands it to the transfer engine; when it cannot be set up it
// ends as Initial at the next poll.
bool Start(Module& m, Transfer& t) {
    if (!m.multi) m.multi = curl_multi_init();
    if (!Setup(t) || curl_multi_add_handle(m.multi, t.easy) != CURLM_OK) {
        t.endRequested = true;
        t.endState = State::Initial;
        t.resp.error = "the transfer could not be set up";
        return false;
    }
    t.state = State::Processing;
    return true;
}

void Finish(Transfer& t, CURLcode code) {
    Response& r = t.resp;
    r.transportCode = static_cast<int>(code);
    if (code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        r.state = State::Finished;
        r.status = static_cast<int>(status);
        return;
    }
    r.body.clear();
    r.headers.clear();
    r.statusMessage.clear();
    if (t.overCap || code == CURLE_FILESIZE_EXCEEDED) {
        r.state = State::Error;
        r.error = "answer larger than " + std::to_string(t.req.maxResponseBytes) + " bytes";
        return;
    }
    if (t.resendStopped) {
        r.state = State::Error;
        r.error = "the connection closed before any answer (the request is not sent again)";
        return;
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
        // Decided by whether a connection was ever ready for the request: the connect times
        // curl reports are 0 on a reused connection as well as on one that never connected.
        r.state = t.requestSent ? State::TimedOut : State::ConnectionTimedOut;
    } else {
        r.state = State::Error;
    }
    r.error = t.errbuf[0] ? std::string(t.errbuf) : std::string(curl_easy_strerror(code));
}

void Attach() {
    Module& m = M();
    World* w = World::currentOrNull();
    if (!w || m.world == w) return;
    m.world = w;
    // The poller goes with the world, and the transfers with the context.
    w->AddPoller([] { Poll(); });
}

Module::~Module() {
    // The context ends: whatever is left goes without completions (their callers are gone).
    for (auto& t : transfers) {
        if (t->easy) {
            if (multi) curl_multi_remove_handle(multi, t->easy);
            curl_easy_cleanup(t->easy);
        }
        if (t->mime) curl_mime_free(t->mime);
        if (t->headerList) curl_slist_free_all(t->headerList);
        WipeBody(*t);
    }
    transfers.clear();
    ready.clear();
    for (CURL* e : spareHandles) curl_easy_cleanup(e);
    spareHandles.clear();
    if (multi) curl_multi_cleanup(multi);
    multi = nullptr;
}

}  // namespace

std::string_view StateName(State s) {
    switch (s) {
        case State::Initial: return "Initial";
        case State::Queued: return "Queued";
        case State::Processing: return "Processing";
        case State::Finished: return "Finished";
        case State::Error: return "Error";
        case State::Aborted: return "Aborted";
        case State::ConnectionTimedOut: return "ConnectionTimedOut";
        case State::TimedOut: return "TimedOut";
    }
    return "Unknown";
}

void Request::SetHeader(std::string name, std::string value) {
    // Removes every header of that name, not just the first, and the new one goes to the end of
    // the sending order.
    auto it = std::remove_if(headers.begin(), headers.end(), [&](const auto& h) { return IEquals(h.first, name); });
    headers.erase(it, headers.end());
    headers.emplace_back(std::move(name), std::move(value));
}

void Request::SetRawBody(std::string b, std::string contentType) {
    hasRawBody = true;
    rawBody = std::move(b);
    if (!contentType.empty()) SetHeader("Content-Type", std::move(contentType));
}

const std::string* Response::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (IEquals(k, name)) return &v;
    return nullptr;
}

RequestId Send(Request request, Completion done) {
    Module& m = M();
    GlobalInit();
    if (!m.caFileRead) {
        m.caFileRead = true;
        if (const char* ca = std::getenv("FISHGAME_CA_FILE"); ca && *ca && m.caFile.empty()) m.caFile = ca;
    }
    auto t = std::make_unique<Transfer>();
    t->id = ++m.lastId;
    t->req = std::move(request);
    // A short body moves by copying its bytes: the copy left in the parameter goes too.
    Wipe(request.rawBody);
    t->done = std::move(done);
    if (!IsHttpUrl(t->req.url)) {
        t->endRequested = true;
        t->endState = State::Initial;
        t->resp.error = "not an http or https address";
    }
    RequestId id = t->id;
    Transfer& sent = *t;
    m.transfers.push_back(std::move(t));
    Attach();
    // On the wire now rather than at the next frame's poll, so a call costs its round trip
    // and no frame more. Whatever ends here is still only told from a Poll().
    if (!sent.endRequested && !m.polling && Start(m, sent)) {
        m.polling = true;
        int running = 0;
        curl_multi_perform(m.multi, &running);
        m.polling = false;
    }
    return id;
}

void Abort(RequestId id) {
    Module* m = MadeModule();
    if (!m) return;
    for (auto& t : m->transfers)
        if (t->id == id && !t->endRequested) {
            t->endRequested = true;
            t->endState = State::Aborted;
        }
}

void CancelAll() {
    Module* m = MadeModule();
    if (!m) return;
    for (auto& t : m->transfers)
        if (!t->endRequested) {
            t->endRequested = true;
            t->endState = t->state;
        }
}

State StateOf(RequestId id) {
    Module* m = MadeModule();
    if (!m) return State::Initial;
    for (auto& t : m->transfers)
        if (t->id == id) return t->state;
    for (auto& t : m->ready)
        if (t->id == id) return t->resp.state;
    return State::Initial;
}

std::size_t InFlight() {
    Module* m = MadeModule();
    return m ? m->transfers.size() + m->ready.size() : 0;
}

void Poll() {
    Module* made = MadeModule();
    if (!made) return;
    Module& m = *made;
    if (m.polling || (m.transfers.empty() && m.ready.empty())) return;
    const auto start = std::chrono::steady_clock::now();
    m.polling = true;
    if (!m.multi) m.multi = curl_multi_init();
    std::vector<std::unique_ptr<Transfer>> ended;
    auto end = [&](size_t i) {
        ended.push_back(std::move(m.transfers[i]));
        m.transfers[i] = nullptr;
    };

    for (size_t i = 0; i < m.transfers.size(); ++i) {
        Transfer& t = *m.transfers[i];
        if (t.endRequested) {
            t.resp.state = t.endState;
            if (t.resp.error.empty())
                t.resp.error = t.endState == State::Aborted ? "aborted" : "cancelled before it finished";
            end(i);
            continue;
        }
        if (t.state != State::Queued) continue;
        if (!Start(m, t)) {
            t.resp.state = State::Initial;
            end(i);
        }
    }
    std::erase(m.transfers, nullptr);

    if (!m.transfers.empty()) {
        int running = 0;
        curl_multi_perform(m.multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(m.multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            void* priv = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
            auto* t = static_cast<Transfer*>(priv);
            Finish(*t, msg->data.result);
            t->state = t->resp.state;
            for (size_t i = 0; i < m.transfers.size(); ++i)
                if (m.transfers[i].get() == t) end(i);
        }
        std::erase(m.transfers, nullptr);
    }
    for (auto& t : ended) {
        FreeHandles(m, *t);
        m.ready.push_back(std::move(t));
    }
    m.polling = false;
    if (m.delivering) return;
    // Completions last (they may send new requests), in the order the exchanges ended, at
    // least one a frame; what the budget leaves waits for the next frame.
    m.delivering = true;
    for (bool first = true; !m.ready.empty(); first = false) {
        double spent = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!first && spent >= m.budgetMs) break;
        std::unique_ptr<Transfer> t = std::move(m.ready.front());
        m.ready.pop_front();
        m.completing = t.get();
        if (t->done) t->done(t->resp);
        m.completing = nullptr;
    }
    m.delivering = false;
}

void SetFrameBudget(double ms) { M().budgetMs = ms; }

void WaitForActivity(int ms) {
    Module* made = MadeModule();
    if (!made) return;
    Module& m = *made;
    // Nothing on the wire to wake it (curl_multi_poll would sleep the whole timeout), or a
    // completion already waits for the next poll: the caller has no reason to wait.
    if (!m.multi || m.transfers.empty() || !m.ready.empty()) return;
    curl_multi_poll(m.multi, nullptr, 0, ms, nullptr);
}

void SetCaFile(std::string path) {
    Module& m = M();
    m.caFile = std::move(path);
    m.caFileRead = true;
}
const std::string& CaFile() { return M().caFile; }

std::string UrlEncode(std::string_view text) {
    std::string out;
    out.reserve(UrlEncodedSize(text));
    AppendUrlEncoded(out, text);
    return out;
}

}  // namespace engine::http

namespace engine::detail {
std::vector<std::string_view> HttpBodyBytesHeld(http::RequestId id) {
    std::vector<std::string_view> out;
    auto* made = engine::http::MadeModule();
    if (!made) return out;
    auto& m = *made;
    const engine::http::Transfer* t = nullptr;
    if (m.completing && m.completing->id == id) t = m.completing;
    for (auto& x : m.transfers)
        if (x->id == id) t = x.get();
    for (auto& x : m.ready)
        if (x->id == id) t = x.get();
    if (!t) return out;
    const http::Request& r = t->req;
    auto add = [&](const std::string& s) {
        if (!s.empty()) out.emplace_back(s);
    };
    add(r.rawBody);
    for (const auto& [k, v] : r.fields) {
        add(k);
        add(v);
    }
    for (const auto& f : r.files) {
        add(f.name);
        add(f.fileName);
        add(f.contentType);
        add(f.bytes);
    }
    add(t->formBody);
    return out;
}
}  // namespace engine::detail
