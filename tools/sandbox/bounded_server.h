#pragma once
// cpp-httplib's server with the body cap held for every body: in Debian 12's version (0.11.4)
// set_payload_max_length checks only a Content-Length, while chunked bodies, bodies without a
// length and compressed ones are read in full.
#include <httplib.h>

namespace sandbox {

class BoundedServer : public httplib::Server {
public:
    // Routes every GET, POST and DELETE to `handler`. Bodies arrive read in full as the plain
    // handlers would have them (body, form fields in params, multipart parts in files), at most
    // the payload maximum however they are framed; a larger body is answered 413 without the
    // handler.
    void ServeAll(Handler handler);

private:
    bool ReadBody(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                  httplib::Request& out) const;
};

}  // namespace sandbox
