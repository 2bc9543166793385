#include "bounded_server.h"

namespace sandbox {

bool BoundedServer::ReadBody(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                             httplib::Request& out) const {
    out = req;
    const std::size_t cap = payload_max_length_;
    std::size_t total = 0;
    // Past the cap the rest is read and dropped, as the library does with a Content-Length
    // over it: the 413 then reaches a client that is still sending, and the connection serves
    // on. The counted bytes are the decoded ones, so a small compressed body cannot inflate
    // past the cap either.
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
    auto refuse = [&](int status) {
        res.status = status;
        return false;
    };
    if (total > cap) return refuse(413);
    // The library answers 400 for a broken body and 413 for a Content-Length over the cap.
    if (!read) return refuse(res.status >= 400 ? res.status : 400);
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
        // The library's own limit on a form it parses.
        if (out.body.size() > CPPHTTPLIB_FORM_URL_ENCODED_PAYLOAD_MAX_LENGTH) return refuse(413);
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
