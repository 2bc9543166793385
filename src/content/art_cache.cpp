// The art cache file: a header with the key, the steps of an Output, and a hash over them.
// Beside it, "<file>.checked" records the file as it was when all its groups last passed their
// hashes (device, inode, size, modification and change times): while the file is still that
// file, a start reads its header and skips hashing 34 MB again. Any write to it, or a new file
// in its place, changes its change time (which no program can set back), so a damaged file is
// hashed group by group, refused and drawn again.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "art_source_hash.h"
#include "content/art.h"
#include "content/art_output.h"

namespace content::art::cache {

namespace {
// Bump when the drawing changes in a way the hash of the art's sources cannot see.
constexpr int kGeneratorVersion = 1;
// Compared as eight raw bytes with no terminator. Load() rejects a file that starts differently,
// so a new file layout calls for a new value here.
constexpr char kMagic[8] = {'F', 'G', 'A', 'R', 'T', 'v', '2', '\n'};

// Spreads each input bit over the whole word. Every step can be undone, so different inputs never
// give the same result; zero stays zero.
uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

class Writer {
public:
    std::string bytes;
    // Copies the value as it lies in memory, so the type's width and the machine's byte order
    // become part of the format. That is why callers cast counts to a fixed width first.
    template <class T> void put(T v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void text(const std::string& s) {
        put(uint32_t(s.size()));
        bytes += s;
    }
};

class Reader {
public:
    // Keeps only pointers into the caller's bytes, which must outlive the reader and anything
    // span() returns.
    Reader(const char* p, size_t n) : p_(p), end_(p + n) {}
    template <class T> bool get(T* v) {
        // Compares with the bytes left instead of moving the pointer first, so a huge length
        // cannot carry it past the end.
        if (size_t(end_ - p_) < sizeof *v) return false;
        std::memcpy(v, p_, sizeof *v);
        p_ += sizeof *v;
        return true;
    }
    // The limit is checked before anything is allocated, so a damaged length cannot ask for
    // gigabytes.
    bool text(std::string* s, uint32_t limit = 4096) {
        uint32_t n = 0;
        if (!get(&n) || n > limit || size_t(end_ - p_) < n) return false;
        s->assign(p_, n);
        p_ += n;
        return true;
    }
    // Hands out a pointer instead of a copy, so pixels are copied just once, into their picture.
    bool span(size_t n, const char** out) {
        if (size_t(end_ - p_) < n) return false;
        *out = p_;
        p_ += n;
        return true;
    }
    bool bytes(void* out, size_t n) {
        if (size_t(end_ - p_) < n) return false;
        std::memcpy(out, p_, n);
        p_ += n;
        return true;
    }
    bool done() const { return p_ == end_; }

private:
    const char* p_;
    const char* end_;
};
}  // namespace

uint64_t Hash(const void* data, size_t n, uint64_t seed) {
    // Four independent lanes of multiply and rotate: several bytes a cycle.
    const auto* p = static_cast<const uint8_t*>(data);
    // Each lane starts from a different value, so exchanging words between lanes changes the
    // result.
    uint64_t h[4] = {seed ^ 0x9E3779B97F4A7C15ull, seed + 0xC2B2AE3D27D4EB4Full, seed ^ 0x165667B19E3779F9ull,
                     seed - 0x85EBCA77C2B2AE63ull};
    size_t i = 0;
    // Whole blocks of 32 bytes go through the lanes, then words of 8, then the tail: 45 bytes make
    // one block, one word and 5 bytes.
    for (; i + 32 <= n; i += 32)
        for (int k = 0; k < 4; ++k) {
            uint64_t v;
            std::memcpy(&v, p + i + 8 * size_t(k), 8);
            h[k] = (h[k] ^ v) * 0x9E3779B97F4A7C15ull;
            // Multiplying carries changes only towards the high bits; the rotation brings them
            // back down for the next round.
            h[k] = (h[k] << 31) | (h[k] >> 33);
        }
    uint64_t t = seed;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        t = mix(t ^ v);
    }
    uint64_t last = 0;
    std::memcpy(&last, p + i, n - i);
    // The tail holds at most 7 bytes, so the top byte is free for its length. This tells a tail
    // that ends in zero bytes from a shorter one.
    t = mix(t ^ last ^ (uint64_t(n - i) << 56));
    return mix(mix(h[0] ^ mix(h[1])) ^ mix(h[2] ^ mix(h[3])) ^ t ^ uint64_t(n));
}

// The first variable that is set and not empty wins. The game's own is used as it stands, the
// other two get a subfolder, and with none of them the result is an empty string.
std::string DefaultDir() {
    if (const char* d = std::getenv("FISHGAME_CACHE_DIR"); d && *d) return d;
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x) return std::string(x) + "/fishgame";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.cache/fishgame";
    return {};
}

// Load() compares this text as a whole. Compiler and float options are part of it because they can
// change the rounding, and so the pixels, of the same sources.
std::string Key(bool sounds) {
    std::string k = "art " + std::to_string(kGeneratorVersion) + (sounds ? " and sounds" : "") +
                    " sources " FISHGAME_ART_SOURCE_HASH;
    k += " kinds " + std::to_string(kFishKinds);
#ifdef __VERSION__
    k += " compiler " __VERSION__;
#endif
#ifdef __OPTIMIZE__
    k += " optimised";
#endif
#ifdef __FAST_MATH__
    k += " fast-math";
#endif
#ifdef __FMA__
    k += " fma";
#endif
    return k;
}

std::string Serialize(const Output& out) {
    Writer w;
    // An estimate for reserve() only; being off costs at most a reallocation.
    size_t size = 16;
    for (const auto& sp : out.sprites) size += sp.name.size() + sp.image.pixels.size() + 32;
    for (const auto& c : out.clips) size += c.name.size() + c.frames.size() * 4 + 32;
    for (const auto& c : out.sounds) size += c.name.size() + c.samples.size() * sizeof(int16_t) + 32;
    w.bytes.reserve(size);
    w.put(uint32_t(out.steps.size()));
    for (const auto& st : out.steps) {
        // The tag parse() branches on: 0 for a sprite, 1 for a clip. Steps keep the original mix
        // of the two.
        w.put(uint8_t(st.clip));
        if (!st.clip) {
            const auto& sp = out.sprites[size_t(st.index)];
            w.text(sp.name);
            w.put(sp.pivot.x);
            w.put(sp.pivot.y);
            w.put(sp.pixelsPerUnit);
            w.put(uint32_t(sp.image.width));
            w.put(uint32_t(sp.image.height));
            w.bytes.append(reinterpret_cast<const char*>(sp.image.pixels.data()), sp.image.pixels.size());
        } else {
            const auto& c = out.clips[size_t(st.index)];
            w.text(c.name);
            w.put(c.fps);
            w.put(uint8_t(c.loop));
            w.put(uint32_t(c.frames.size()));
            // Frames are sprite numbers, and parse() accepts only sprites it has already read, so
            // a clip's step must come after those of its frames.
            for (int f : c.frames) w.put(uint32_t(f));
        }
    }
    w.put(uint32_t(out.sounds.size()));
    for (const auto& c : out.sounds) {
        w.text(c.name);
        w.put(uint32_t(c.sampleRate));
        w.put(uint32_t(c.channels));
        w.put(uint8_t(c.music));
        w.put(uint32_t(c.samples.size()));
        w.bytes.append(reinterpret_cast<const char*>(c.samples.data()), c.samples.size() * sizeof(int16_t));
    }
    return std::move(w.bytes);
}

// Writes a temporary file beside the target and renames it over, so a reader finds the old file or
// the complete new one. The process id in the name keeps two running games apart.
bool Save(const std::string& path, const std::string& key, const std::vector<std::string>& chunks,
          std::string* error) {
    // Header: magic, key, chunk count, each chunk's length and hash; then the chunks.
    Writer w;
    w.bytes.assign(kMagic, sizeof kMagic);
    w.text(key);
    w.put(uint32_t(chunks.size()));
    uint64_t all = Hash(key.data(), key.size());
    for (const auto& c : chunks) {
        // Each chunk is hashed with the running value, which starts from the key, so chunks that
        // are swapped or belong to another key do not match.
        const uint64_t h = Hash(c.data(), c.size(), all);
        w.put(uint64_t(c.size()));
        w.put(h);
        all = mix(all ^ h);
    }
    w.put(all);
    std::error_code ec;
    std::filesystem::path p(path);
    // The error code is left unread because a missing folder makes the write below fail, and that
    // is reported.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    const std::string tmp = path + "." + std::to_string(getpid()) + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(w.bytes.data(), std::streamsize(w.bytes.size()));
        for (const auto& c : chunks) f.write(c.data(), std::streamsize(c.size()));
        // Closing before the test flushes the last bytes, so a full disk is noticed here.
        f.close();
        if (!f) {
            std::remove(tmp.c_str());
            if (error) *error = "cannot write " + tmp;
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        if (error) *error = "cannot replace " + path;
        return false;
    }
    return true;
}

namespace {
// The file mapped, read-only: no copy of it is made before its pictures are.
class Mapped {
public:
    struct stat st {};
    explicit Mapped(const std::string& path) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        if (fstat(fd, &st) == 0 && st.st_size > 0) {
            void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (p != MAP_FAILED) {
                data_ = static_cast<const char*>(p);
                size_ = size_t(st.st_size);
            }
        }
        close(fd);
    }
    ~Mapped() {
        if (data_) munmap(const_cast<char*>(data_), size_);
    }
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;
    const char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    const char* data_ = nullptr;
    size_t size_ = 0;
};

bool parse(Reader& r, Output* result) {
    Output out;
    uint32_t steps = 0;
    if (!r.get(&steps)) return false;
    for (uint32_t i = 0; i < steps; ++i) {
        uint8_t kind = 0;
        if (!r.get(&kind) || kind > 1) return false;
        if (kind == 0) {
            Output::Sprite s;
            uint32_t w = 0, h = 0;
            const char* px = nullptr;
            if (!r.text(&s.name) || !r.get(&s.pivot.x) || !r.get(&s.pivot.y) || !r.get(&s.pixelsPerUnit) ||
                !r.get(&w) || !r.get(&h) || w == 0 || h == 0 || w > 16384 || h > 16384 ||
                !r.span(size_t(w) * h * 4, &px))
                return false;
            s.image.width = int(w);
            s.image.height = int(h);
            s.image.pixels.assign(px, px + size_t(w) * h * 4);
            out.steps.push_back({false, int(out.sprites.size())});
            out.sprites.push_back(std::move(s));
        } else {
            Output::Clip c;
            uint8_t loop = 0;
            uint32_t n = 0;
            if (!r.text(&c.name) || !r.get(&c.fps) || !r.get(&loop) || !r.get(&n) || n > 4096) return false;
            c.loop = loop != 0;
            for (uint32_t k = 0; k < n; ++k) {
                uint32_t fr = 0;
                if (!r.get(&fr) || fr >= out.sprites.size()) return false;
                c.frames.push_back(int(fr));
            }
            out.steps.push_back({true, int(out.clips.size())});
            out.clips.push_back(std::move(c));
        }
    }
    uint32_t sounds = 0;
    if (!r.get(&sounds) || sounds > 4096) return false;
    for (uint32_t i = 0; i < sounds; ++i) {
        engine::SoundClip c;
        uint32_t rate = 0, channels = 0, n = 0;
        uint8_t music = 0;
        const char* px = nullptr;
        if (!r.text(&c.name) || !r.get(&rate) || !r.get(&channels) || !r.get(&music) || !r.get(&n) ||
            !r.span(size_t(n) * sizeof(int16_t), &px))
            return false;
        c.sampleRate = int(rate);
        c.channels = int(channels);
        c.music = music != 0;
        c.samples.resize(n);
        std::memcpy(c.samples.data(), px, size_t(n) * sizeof(int16_t));
        out.sounds.push_back(std::move(c));
    }
    if (!r.done()) return false;
    *result = std::move(out);
    return true;
}

// What "<file>.checked" holds.
struct Checked {
    char magic[8] = {'F', 'G', 'C', 'H', 'K', 'v', '1', '\n'};
    uint64_t dev = 0, ino = 0, size = 0;
    int64_t mtimeS = 0, mtimeNs = 0, ctimeS = 0, ctimeNs = 0;
    uint64_t header = 0;  // the header's hash over the groups' hashes
    bool operator==(const Checked& o) const {
        return std::memcmp(magic, o.magic, sizeof magic) == 0 && dev == o.dev && ino == o.ino && size == o.size &&
               mtimeS == o.mtimeS && mtimeNs == o.mtimeNs && ctimeS == o.ctimeS && ctimeNs == o.ctimeNs &&
               header == o.header;
    }
};

Checked checkedOf(const struct stat& st, uint64_t header) {
    Checked c;
    c.dev = uint64_t(st.st_dev), c.ino = uint64_t(st.st_ino), c.size = uint64_t(st.st_size);
    c.mtimeS = st.st_mtim.tv_sec, c.mtimeNs = st.st_mtim.tv_nsec;
    c.ctimeS = st.st_ctim.tv_sec, c.ctimeNs = st.st_ctim.tv_nsec;
    c.header = header;
    return c;
}

bool readChecked(const std::string& path, Checked* out) {
    std::ifstream f(path, std::ios::binary);
    return f.read(reinterpret_cast<char*>(out), sizeof *out) && f.gcount() == sizeof *out;
}

void writeChecked(const std::string& path, const Checked& c) {
    const std::string tmp = path + "." + std::to_string(getpid()) + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(&c), sizeof c);
        if (!f) {
            std::remove(tmp.c_str());
            return;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) std::remove(tmp.c_str());
}
}  // namespace

bool Load(const std::string& path, const std::string& key, Output* result, bool* hashed) {
    if (hashed) *hashed = false;
    Mapped file(path);
    const char* bytes = file.data();
    if (!bytes) return false;
    Reader head(bytes, file.size());
    char magic[sizeof kMagic];
    std::string fileKey;
    uint32_t count = 0;
    if (!head.bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0) return false;
    if (!head.text(&fileKey) || fileKey != key || !head.get(&count) || count > 64) return false;
    struct Chunk {
        uint64_t size = 0, hash = 0, seed = 0;
    };
    std::vector<Chunk> chunks(count);
    uint64_t all = Hash(key.data(), key.size()), stored = 0;
    size_t at = sizeof kMagic + 4 + fileKey.size() + 4 + size_t(count) * 16 + 8, total = 0;
    for (Chunk& c : chunks) {
        if (!head.get(&c.size) || !head.get(&c.hash) || c.size > file.size()) return false;
        c.seed = all;
        all = mix(all ^ c.hash);
        total += size_t(c.size);
    }
    if (!head.get(&stored) || stored != all || at + total != file.size()) return false;
    const std::string checkedPath = path + ".checked";
    const Checked now = checkedOf(file.st, all);
    Checked before;
    const bool verify = !(readChecked(checkedPath, &before) && before == now);
    if (hashed) *hashed = verify;
    // The pieces checked and read on a thread each (most of the time goes to copying pixels).
    std::vector<Output> parts(chunks.size());
    std::vector<char> ok(chunks.size(), 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < chunks.size(); ++i) {
        const char* p = bytes + at;
        at += size_t(chunks[i].size);
        auto read = [&, i, p] {
            const size_t n = size_t(chunks[i].size);
            Reader r(p, n);
            ok[i] = (!verify || Hash(p, n, chunks[i].seed) == chunks[i].hash) && parse(r, &parts[i]);
        };
        if (i + 1 < chunks.size())
            threads.emplace_back(read);
        else
            read();
    }
    for (auto& t : threads) t.join();
    Output out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!ok[i]) return false;
        out.append(std::move(parts[i]));
    }
    if (verify) writeChecked(checkedPath, now);
    *result = std::move(out);
    return true;
}

}  // namespace content::art::cache

namespace content {
std::string DefaultArtCacheDir() { return art::cache::DefaultDir(); }
}  // namespace content
