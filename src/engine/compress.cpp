/*
 * Packs and unpacks whole buffers in zlib format, one call per buffer, and reports zlib's errors
 * in the result. Both directions reset and reuse a stream owned by the calling thread, so calls on
 * different threads need no lock.
 */
#include "engine/compress.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace engine::compress {
namespace {

// deflateInit allocates about 256 KiB and inflateInit a 32 KiB window on first use; a reset
// stream is reused instead, one of each per thread.
struct Streams {
    z_stream def{};
    z_stream inf{};
    bool defOk = false;
    bool infOk = false;
    Streams() {
        // 15 window bits select a 32 KiB window with zlib header and checksum, the format
        // inflateInit expects.
        defOk = deflateInit2(&def, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        infOk = inflateInit(&inf) == Z_OK;
    }
    ~Streams() {
        if (defOk) deflateEnd(&def);
        if (infOk) inflateEnd(&inf);
    }
};

// Built on a thread's first call and freed when that thread ends.
Streams& streams() {
    thread_local Streams s;
    return s;
}

ZlibResult fail(std::string message) {
    ZlibResult r;
    r.error = std::move(message);
    return r;
}

std::string reason(const z_stream& z, int rc) {
    if (z.msg) return z.msg;
    return std::string("zlib error ") + std::to_string(rc);
}

}  // namespace

ZlibResult Deflate(std::string_view data) {
    Streams& s = streams();
    if (!s.defOk) return fail("deflate set-up failed");
    // Half the range leaves room for deflateBound, which exceeds the input size, to fit avail_out.
    if (data.size() > UINT_MAX / 2) return fail("deflate input too large");
    z_stream& z = s.def;
    if (deflateReset(&z) != Z_OK) return fail(reason(z, Z_STREAM_ERROR));

    ZlibResult r;
    r.bytes.resize(deflateBound(&z, uLong(data.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(r.bytes.data());
    z.avail_out = uInt(r.bytes.size());
    int rc = deflate(&z, Z_FINISH);
    // The buffer has deflateBound's size, so one call with Z_FINISH must reach the end; another
    // result is an error.
    if (rc != Z_STREAM_END) return fail(reason(z, rc));
    r.bytes.resize(z.total_out);
    r.ok = true;
    return r;
}

ZlibResult Inflate(std::string_view stream, std::size_t maxOutput) {
    Streams& s = streams();
    if (!s.infOk) return fail("inflate set-up failed");
    if (stream.size() > UINT_MAX) return fail("inflate input too large");
    maxOutput = std::min<std::size_t>(maxOutput, UINT_MAX);
    z_stream& z = s.inf;
    if (inflateReset(&z) != Z_OK) return fail(reason(z, Z_STREAM_ERROR));

    ZlibResult r;
    // Answers are JSON and shrink about fourfold; start there and grow by doubling.
    std::size_t capacity = std::min(maxOutput, std::max<std::size_t>(stream.size() * 4, 256));
    // 100 bytes of input start with 400 of output, 10 bytes with 256, never above maxOutput.
    r.bytes.resize(capacity);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(r.bytes.data());
    z.avail_out = uInt(capacity);
    for (;;) {
        int rc = inflate(&z, Z_NO_FLUSH);
        // Tested before the limit, so a stream that ends just as the output fills up is accepted.
        if (rc == Z_STREAM_END) break;
        if (rc == Z_NEED_DICT) return fail("zlib stream needs a preset dictionary");
        if (rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR || rc == Z_MEM_ERROR) return fail(reason(z, rc));
        if (z.avail_out == 0) {
            if (capacity >= maxOutput) {
                return fail("inflated size exceeds the limit of " + std::to_string(maxOutput) + " bytes");
            }
            std::size_t used = capacity;
            capacity = std::min(maxOutput, capacity * 2);
            r.bytes.resize(capacity);
            // resize may move the buffer, so the output pointer is set again behind the bytes
            // already written.
            z.next_out = reinterpret_cast<Bytef*>(r.bytes.data() + used);
            z.avail_out = uInt(capacity - used);
            continue;
        }
        // Room left for output, yet no progress: the input ran out before the stream ended.
        if (z.avail_in == 0) return fail("zlib stream is truncated");
        return fail(reason(z, rc));
    }
    // The input must be exactly one stream; trailing bytes make the whole call fail.
    if (z.avail_in != 0) return fail("unexpected bytes after the end of the zlib stream");
    r.bytes.resize(z.total_out);
    r.ok = true;
    return r;
}

}  // namespace engine::compress
