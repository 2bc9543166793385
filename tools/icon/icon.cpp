// Draws the game's desktop icon from its own art: a fish from the play field on a rounded
// square of its sea, at each size asked for, as hicolor theme files.
//   fishgame-icon <out-dir> <icon-name> <size>...   writes <out-dir>/<size>x<size>/apps/<icon-name>.png
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "content/art.h"
#include "engine/assets.h"
#include "engine/compress.h"
#include "engine/context.h"

namespace {

using engine::Assets::FindSprite;
using engine::Assets::GetImage;
using engine::Assets::GetSprite;

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;  // premultiplied
};

Rgba over(Rgba top, Rgba under) {
    float k = 1 - top.a;
    return {top.r + under.r * k, top.g + under.g * k, top.b + under.b * k, top.a + under.a * k};
}

// Bilinear, premultiplied, transparent outside the sprite's rectangle; (u, v) from its top-left,
// 0..1 across.
Rgba sample(const engine::SpriteDef& d, float u, float v) {
    const engine::Image* img = GetImage(d.texture);
    float fx = u * float(d.w) - 0.5f, fy = v * float(d.h) - 0.5f;
    int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    float tx = fx - float(x0), ty = fy - float(y0);
    Rgba acc;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            int x = x0 + i, y = y0 + j;
            if (x < 0 || y < 0 || x >= d.w || y >= d.h) continue;
            const uint8_t* p = img->at(d.x + x, d.y + y);
            float w = (i ? tx : 1 - tx) * (j ? ty : 1 - ty);
            float a = float(p[3]) / 255.0f;
            acc.r += w * a * float(p[0]) / 255.0f;
            acc.g += w * a * float(p[1]) / 255.0f;
            acc.b += w * a * float(p[2]) / 255.0f;
            acc.a += w * a;
        }
    return acc;
}

// Signed distance to a rounded square of half-size h and corner radius r, centred at 0.
float roundedSquare(float x, float y, float h, float r) {
    float qx = std::abs(x) - (h - r), qy = std::abs(y) - (h - r);
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// One sample of the icon at (x, y), -1..1 with y down.
Rgba shade(const engine::SpriteDef& sea, const engine::SpriteDef& fish, float x, float y) {
    const float half = 0.92f, corner = 0.36f, rim = 0.05f;
    float dist = roundedSquare(x, y, half, corner);
    if (dist > 0) return {};
    // The middle square of the sea picture, behind everything.
    float side = float(sea.h) / float(sea.w);
    Rgba c = sample(sea, 0.5f + x * 0.5f * side / half, 0.5f + y * 0.5f / half);
    c.a = 1;
    // A gold rim like the game's panels.
    if (dist > -rim) {
        float t = 1 - std::abs(dist + rim / 2) / (rim / 2);
        Rgba gold{0.91f, 0.76f, 0.35f, 1};
        float k = std::clamp(0.6f + 0.4f * t, 0.0f, 1.0f);
        c = {gold.r * k, gold.g * k, gold.b * k, 1};
    }
    // The fish, turned a little upward and filling most of the square.
    const float angle = -0.18f, ca = std::cos(angle), sa = std::sin(angle);
    float fx = x * ca - y * sa, fy = x * sa + y * ca;
    float aspect = float(fish.h) / float(fish.w);
    float width = 1.55f, height = width * aspect;
    float u = 0.5f + fx / width, v = 0.5f + fy / height;
    if (u >= 0 && u <= 1 && v >= 0 && v <= 1) c = over(sample(fish, u, v), c);
    return c;
}

bool writePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba, std::string* why) {
    std::string raw;
    raw.reserve(size_t(h) * (size_t(w) * 4 + 1));
    for (int y = 0; y < h; ++y) {
        raw.push_back('\0');  // filter: none
        raw.append(reinterpret_cast<const char*>(&rgba[size_t(y) * size_t(w) * 4]), size_t(w) * 4);
    }
    engine::compress::ZlibResult z = engine::compress::Deflate(raw);
    if (!z) {
        *why = z.error;
        return false;
    }
    std::vector<uint32_t> table(256);
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    std::string out("\x89PNG\r\n\x1a\n", 8);
    auto be32 = [](std::string& s, uint32_t v) {
        for (int k = 24; k >= 0; k -= 8) s.push_back(char(uint8_t(v >> k)));
    };
    auto chunk = [&](const char* type, const std::string& data) {
        be32(out, uint32_t(data.size()));
        std::string body = std::string(type, 4) + data;
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : body) c = table[(c ^ b) & 255] ^ (c >> 8);
        out += body;
        be32(out, c ^ 0xFFFFFFFFu);
    };
    std::string ihdr;
    be32(ihdr, uint32_t(w));
    be32(ihdr, uint32_t(h));
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA
    chunk("IHDR", ihdr);
    chunk("IDAT", z.bytes);
    chunk("IEND", "");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        *why = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: fishgame-icon <out-dir> <icon-name> <size>...\n");
        return 2;
    }
    // The art is registered into a context of the tool's own.
    engine::Context context;
    engine::Context::Scope scope(context);
    // No cache: a build step must not read or write the player's cache.
    content::RegisterArt(content::ArtOptions{});
    const engine::SpriteDef* sea = GetSprite(FindSprite("bg_0"));
    const engine::SpriteDef* fish = GetSprite(FindSprite("Fish2_swim_0"));
    if (!sea || !fish) {
        std::fprintf(stderr, "fishgame-icon: the art has no bg_0 or Fish2_swim_0\n");
        return 1;
    }
    for (int a = 3; a < argc; ++a) {
        int size = std::atoi(argv[a]);
        if (size < 16 || size > 1024) {
            std::fprintf(stderr, "fishgame-icon: size %s is not 16 to 1024\n", argv[a]);
            return 2;
        }
        // 4 x 4 samples a pixel smooth the rounded edges and the scaled art.
        const int ss = 4;
        std::vector<uint8_t> px(size_t(size) * size_t(size) * 4);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                Rgba acc;
                for (int j = 0; j < ss; ++j)
                    for (int i = 0; i < ss; ++i) {
                        float sx = (float(x) + (float(i) + 0.5f) / ss) / float(size) * 2 - 1;
                        float sy = (float(y) + (float(j) + 0.5f) / ss) / float(size) * 2 - 1;
                        Rgba s = shade(*sea, *fish, sx, sy);
                        acc.r += s.r, acc.g += s.g, acc.b += s.b, acc.a += s.a;
                    }
                float n = float(ss * ss);
                uint8_t* p = &px[(size_t(y) * size_t(size) + size_t(x)) * 4];
                float a = acc.a / n;
                auto channel = [&](float v) { return uint8_t(std::clamp(a > 0 ? v / n / a : 0.0f, 0.0f, 1.0f) * 255 + 0.5f); };
                p[0] = channel(acc.r), p[1] = channel(acc.g), p[2] = channel(acc.b);
                p[3] = uint8_t(std::clamp(a, 0.0f, 1.0f) * 255 + 0.5f);
            }
        std::string dir = std::string(argv[1]) + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        std::string why;
        if (!writePng(dir + "/" + argv[2] + ".png", size, size, px, &why)) {
            std::fprintf(stderr, "fishgame-icon: %s\n", why.c_str());
            return 1;
        }
    }
    return 0;
}
