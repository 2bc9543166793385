// Writes contact sheets of the generated art as PNG files, to look at it without running the game.
//   artdump <out-dir>
// Sheets: fish.png (swim and die frames), cannon.png, fx.png, ui.png, bg.png and scene.png (a
// mock play screen at 1920 x 1080 with rotated sprites sampled nearest-neighbour, like the
// software renderer does).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "content/art.h"
#include "engine/assets.h"
#include "engine/context.h"

namespace {

using engine::Assets::FindClip;
using engine::Assets::FindSprite;
using engine::Assets::GetClip;
using engine::Assets::GetImage;
using engine::Assets::GetSprite;

// A PNG writer with stored (uncompressed) deflate blocks; no library needed.
uint32_t crcTable[256];
// Fills the table for the reflected CRC-32 polynomial, one entry per byte value: eight shifts,
// xoring the polynomial in whenever the bit shifted out is 1. crc() needs this to have run;
// writePng calls it on every save, which only rebuilds the same values.
void initCrc() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crcTable[n] = c;
    }
}
// Returns the raw register without the final inversion, which chunk applies. Passing an earlier
// result as c continues the sum over another buffer.
uint32_t crc(const uint8_t* p, size_t n, uint32_t c = 0xFFFFFFFFu) {
    for (size_t i = 0; i < n; ++i) c = crcTable[(c ^ p[i]) & 255] ^ (c >> 8);
    return c;
}
// Most significant byte first, as PNG integers and the zlib checksum need: 0x01020304 is pushed as
// 1, 2, 3, 4.
void be32(std::vector<uint8_t>& o, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) o.push_back(uint8_t(v >> s));
}
// The length field counts the data alone, while the CRC covers type and data, so start is taken
// after the length is written. type must have at least four characters. Empty data, as for IEND,
// gives length 0 and a CRC over the type only.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    be32(out, uint32_t(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    be32(out, crc(&out[start], out.size() - start) ^ 0xFFFFFFFFu);
}
// rgba must hold w * h * 4 bytes, rows from the top down. Returns false when the file cannot be
// opened, for instance because the directory does not exist; nothing here creates it.
bool writePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba) {
    initCrc();
    std::vector<uint8_t> raw;
    raw.reserve(size_t(h) * (size_t(w) * 4 + 1));
    for (int y = 0; y < h; ++y) {
        // Each PNG row starts with its filter type; 0 means the bytes are unfiltered. This is the
        // + 1 in the reserve above.
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + long(y) * w * 4, rgba.begin() + long(y + 1) * w * 4);
    }
    // The zlib header: deflate with a 32 KB window, then a byte that makes the pair a multiple of
    // 31 (0x7801 = 30721 = 31 * 991).
    std::vector<uint8_t> z{0x78, 0x01};
    // Adler-32 over the uncompressed bytes, filter bytes included. a must be updated before b, and
    // reducing at every byte keeps both sums from overflowing.
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) a = (a + v) % 65521, b = (b + a) % 65521;
    // A stored block has a 16-bit length, so the data is cut at 65535 bytes: 100000 bytes become
    // blocks of 65535 and 34465. The pos == 0 test lets empty data still produce the one final
    // block that deflate requires.
    for (size_t pos = 0; pos < raw.size() || pos == 0;) {
        size_t n = std::min<size_t>(65535, raw.size() - pos);
        bool last = pos + n >= raw.size();
        z.push_back(last ? 1 : 0);
        // Length, then its ones' complement, both low byte first, unlike the big-endian fields
        // around them. A full block writes FF FF 00 00.
        z.push_back(uint8_t(n)), z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n)), z.push_back(uint8_t((~n) >> 8));
        z.insert(z.end(), raw.begin() + long(pos), raw.begin() + long(pos + n));
        pos += n;
        if (last) break;
    }
    be32(z, (b << 16) | a);
    std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    be32(ihdr, uint32_t(w)), be32(ihdr, uint32_t(h));
    // Eight bits per channel, colour type 6 (RGBA), then the standard compression and filter
    // methods and no interlacing. This has to match the four bytes per pixel put into raw.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
    return true;
}

// An RGBA canvas with its origin at the top left. It starts opaque, and all drawing goes through
// over(), which clips and leaves the alpha at 255. put and zoom take sheet pixels; sprite takes
// world units measured from the centre.
struct Sheet {
    int w, h;
    std::vector<uint8_t> px;
    Sheet(int ww, int hh, bool checker) : w(ww), h(hh), px(size_t(ww) * size_t(hh) * 4) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Squares of 16 pixels alternate by the parity of their column plus row: (16, 0)
                // gives 1 and is dark, (16, 16) gives 2 and is light.
                bool c = ((x / 16) + (y / 16)) & 1;
                uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
                p[0] = checker ? (c ? 40 : 52) : 20, p[1] = checker ? (c ? 70 : 84) : 30, p[2] = checker ? (c ? 110 : 126) : 50, p[3] = 255;
            }
    }
    // Source-over blending of a colour that is not premultiplied. Pixels off the sheet are
    // dropped, so callers may loop past the edges. Adding 0.5 rounds to nearest: 200 at alpha 128
    // over 50 gives 125.
    void over(int x, int y, const uint8_t* s, float alpha = 1) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t* d = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
        float a = float(s[3]) / 255.0f * alpha;
        for (int k = 0; k < 3; ++k) d[k] = uint8_t(float(s[k]) * a + float(d[k]) * (1 - a) + 0.5f);
    }
    // Draws sprite `name` scaled down by `down` with its top-left at (x, y); returns its size.
    std::pair<int, int> put(const engine::SpriteDef* d, int x, int y, int down = 1) {
        const engine::Image* img = GetImage(d->texture);
        // The division drops a remainder, so blocks never read past the frame: a width of 101 at
        // down 2 gives 50 columns, from source columns 0 to 99.
        int ow = d->w / down, oh = d->h / down;
        for (int yy = 0; yy < oh; ++yy)
            for (int xx = 0; xx < ow; ++xx) {
                // box filter, premultiplied
                float acc[4] = {0, 0, 0, 0};
                for (int j = 0; j < down; ++j)
                    for (int i = 0; i < down; ++i) {
                        const uint8_t* s = img->at(d->x + xx * down + i, d->y + yy * down + j);
                        float a = float(s[3]) / 255.0f;
                        // Colour is weighted by alpha, so that transparent pixels do not darken
                        // the edges. One opaque pixel of 200 among three transparent ones stays
                        // 200, with an alpha of 63.
                        for (int k = 0; k < 3; ++k) acc[k] += float(s[k]) * a;
                        acc[3] += a;
                    }
                // Stays all zero for a fully transparent block, where dividing by the summed alpha
                // would be a division by zero.
                uint8_t s[4] = {0, 0, 0, 0};
                if (acc[3] > 0)
                    for (int k = 0; k < 3; ++k) s[k] = uint8_t(std::min(255.0f, acc[k] / acc[3]));
                s[3] = uint8_t(std::min(255.0f, acc[3] / float(down * down) * 255.0f));
                over(x + xx, y + yy, s);
            }
        return {ow, oh};
    }
    // Each source pixel becomes a square of up x up pixels: with up 3, output columns 0 to 2 all
    // read column 0.
    void zoom(const engine::SpriteDef* d, int x, int y, int up) {
        const engine::Image* img = GetImage(d->texture);
        for (int yy = 0; yy < d->h * up; ++yy)
            for (int xx = 0; xx < d->w * up; ++xx) over(x + xx, y + yy, img->at(d->x + xx / up, d->y + yy / up));
    }
    // The renderer's way: nearest-neighbour rotation about the pivot, world position in units.
    void sprite(const engine::SpriteDef* d, float wx, float wy, float deg, float scale, float ppuScreen = 100.0f) {
        const engine::Image* img = GetImage(d->texture);
        // Screen pixels per sprite pixel: 100 on screen, 200 in the sprite and scale 1 give 0.5.
        float k = ppuScreen / d->pixelsPerUnit * scale;
        // World (0, 0) is the middle of the sheet and y points up. On a 1920 x 1080 sheet, (-7.5,
        // 3.8) lands on pixel (210, 160).
        float cx = float(w) / 2 + wx * ppuScreen, cy = float(h) / 2 - wy * ppuScreen;
        float a = deg * 3.14159265f / 180.0f, ca = std::cos(a), sa = std::sin(a);
        // The pivot is a fraction counted from the bottom, while image rows count from the top:
        // 0.25 of a height of 100 is row 75.
        float px0 = d->pivot.x * float(d->w), py0 = (1 - d->pivot.y) * float(d->h);
        // Width plus height is more than the diagonal, so this box holds the sprite at any angle,
        // even with the pivot in a corner.
        float r = (float(d->w) + float(d->h)) * k;
        for (int y = int(cy - r); y < int(cy + r); ++y)
            for (int x = int(cx - r); x < int(cx + r); ++x) {
                // Walks the target pixels and maps each centre back into the sprite, so rotation
                // and enlargement leave no holes.
                float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
                // screen y is down; world rotation is counter-clockwise on screen
                float lx = (dx * ca - dy * sa) / k, ly = (dx * sa + dy * ca) / k;
                // floor, not a plain cast: -0.4 would be cut to 0 and smear the first column
                // outwards, while floor gives -1, which is skipped below.
                int sx = int(std::floor(lx + px0)), sy = int(std::floor(ly + py0));
                if (sx < 0 || sy < 0 || sx >= d->w || sy >= d->h) continue;
                over(x, y, img->at(d->x + sx, d->y + sy));
            }
    }
    bool save(const std::string& path) const { return writePng(path, w, h, px); }
};

// Callers test the result for null, and the art must be registered before the first lookup.
const engine::SpriteDef* sprite(const std::string& n) { return GetSprite(FindSprite(n)); }

// Sprites drawn from left to right at one scale. Set down or up, not both: drawing uses just one
// of them, while the measured size applies both.
struct Row {
    std::vector<std::string> names;
    int down = 1;
    int up = 1;
};

// Runs the same placement twice, since the sheet needs its height before anything is drawn. A
// change to spacing or wrapping must go into both passes, or sprites land outside the sheet and
// are clipped. Missing sprites take no room in either pass and are reported in the second.
void layout(const std::string& path, const std::vector<Row>& rows, int width) {
    // measure
    int y = 8, h = 8;
    for (auto& r : rows) {
        int x = 8, rh = 0;
        for (auto& n : r.names) {
            auto* d = sprite(n);
            if (!d) continue;
            int ow = d->w * r.up / r.down, oh = d->h * r.up / r.down;
            // Wraps when the sprite would enter the right margin: at width 1800 its right edge may
            // reach 1792.
            if (x + ow > width - 8) x = 8, y += rh + 8, rh = 0;
            x += ow + 8;
            rh = std::max(rh, oh);
        }
        y += rh + 12;
    }
    h = y;
    Sheet s(width, h, true);
    y = 8;
    for (auto& r : rows) {
        int x = 8, rh = 0;
        for (auto& n : r.names) {
            auto* d = sprite(n);
            if (!d) {
                std::printf("missing sprite %s\n", n.c_str());
                continue;
            }
            int ow = d->w * r.up / r.down, oh = d->h * r.up / r.down;
            if (x + ow > width - 8) x = 8, y += rh + 8, rh = 0;
            if (r.up > 1)
                s.zoom(d, x, y, r.up);
            else
                s.put(d, x, y, r.down);
            x += ow + 8;
            rh = std::max(rh, oh);
        }
        y += rh + 12;
    }
    s.save(path);
    std::printf("wrote %s (%d x %d)\n", path.c_str(), width, h);
}

// Turns a clip into its frame names, in playing order, for layout to look up again. A null clip
// gives an empty list, which leaves a blank row.
std::vector<std::string> clipFrames(const std::string& clip) {
    std::vector<std::string> out;
    if (const engine::AnimClip* c = GetClip(FindClip(clip)))
        for (auto id : c->frames) out.push_back(GetSprite(id)->name);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : ".";
    // The art is registered into a context of the tool's own.
    engine::Context context;
    engine::Context::Scope scope(context);
    content::RegisterArt();
    std::vector<Row> fish;
    for (int k = 1; k <= content::kFishKinds; ++k) {
        Row r{clipFrames("Fish" + std::to_string(k) + "_swim")};
        auto die = clipFrames("Fish" + std::to_string(k) + "_die");
        r.names.insert(r.names.end(), die.begin(), die.end());
        fish.push_back(r);
    }
    layout(dir + "/fish.png", fish, 2200);
    for (int k = 1; k <= content::kFishKinds; ++k) {
        std::string n = "Fish" + std::to_string(k);
        auto* d = sprite(n + "_swim_0");
        if (!d) continue;
        int up = std::max(2, 360 / d->h);
        layout(dir + "/" + n + ".png",
               {{{n + "_swim_0", n + "_swim_1", n + "_swim_3", n + "_swim_5"}, 1, up}, {{n + "_die_0", n + "_die_2", n + "_die_4"}, 1, up}},
               1500);
    }

    std::vector<Row> cannon{{{"cannon_base"}}};
    for (int l = 1; l <= 9; ++l) {
        Row r{clipFrames("cannon_idle_" + std::to_string(l))};
        auto f = clipFrames("cannon_fire_" + std::to_string(l));
        r.names.insert(r.names.end(), f.begin(), f.end());
        cannon.push_back(r);
    }
    Row bullets, nets;
    for (int l = 1; l <= 9; ++l) bullets.names.push_back("bullet_" + std::to_string(l));
    for (int l = 1; l <= 9; ++l) nets.names.push_back("net_" + std::to_string(l));
    cannon.push_back(bullets);
    cannon.push_back(nets);
    cannon.push_back({clipFrames("net_open_9")});
    layout(dir + "/cannon.png", cannon, 1800);

    std::vector<Row> fx{{clipFrames("coin_spin")}, {{"rocket", "bomb"}}, {clipFrames("explosion")}, {clipFrames("atom"), 2},
                        {{"wave", "water", "caustics"}}};
    layout(dir + "/fx.png", fx, 2200);
    layout(dir + "/explosion.png", {{clipFrames("explosion"), 1, 2}}, 1800);

    std::vector<Row> ui{{{"ui_button", "ui_button_round", "ui_plus", "ui_minus", "ui_lock", "ui_coin_icon"}},
                        {{"item_x2", "item_x3", "item_camap", "item_muc", "item_nt", "item_bom"}},
                        {{"ui_back", "ui_shop", "ui_gift", "ui_settings", "ui_sound_on", "ui_sound_off", "ui_music_on", "ui_music_off"}},
                        {{"ui_bar_bg", "ui_bar_fill", "ui_gauge_bg", "ui_gauge_fill", "ui_overlay"}},
                        {{"ui_panel", "ui_logo"}}};
    layout(dir + "/ui.png", ui, 2000);
    layout(dir + "/bg.png", {{{"bg_0", "bg_1"}}, {{"bg_2", "bg_3"}}}, 1940);

    // the nine cannons on their base, and a firing sequence
    {
        Sheet v(2400, 700, true);
        for (int l = 1; l <= 9; ++l) {
            float x = -12 + 2.5f * float(l) + 0.5f;
            if (auto* d = sprite("cannon_base")) v.sprite(d, x, 1.2f, 0, 0.7f);
            if (auto* d = sprite("cannon_idle_" + std::to_string(l) + "_0")) v.sprite(d, x, 1.2f, 0, 1);
            if (auto* d = sprite("cannon_fire_" + std::to_string(l) + "_0")) v.sprite(d, x, -1.8f, 30, 1);
        }
        v.save(dir + "/cannon_view.png");
    }
    // mock play screen
    Sheet scene(1920, 1080, false);
    if (auto* bg = sprite("bg_" + std::string(argc > 2 ? argv[2] : "0"))) scene.sprite(bg, 0, 0, 0, 1);
    float angles[] = {0, 180, 35, -150, 90, 200, 10, -20, 160, 60, 0, 190, 0, 0};
    float xs[] = {-7.5f, -5, -2.2f, 1.5f, 4.5f, 7, -6.5f, -2, 2.8f, 6.2f, -3.5f, 3.5f};
    float ys[] = {3.8f, 3.5f, 3.9f, 3.6f, 3.8f, 3.2f, 0.8f, 1.2f, 0.6f, 0.9f, -2.0f, -2.2f};
    for (int k = 1; k <= content::kFishKinds; ++k)
        if (auto* d = sprite("Fish" + std::to_string(k) + "_swim_" + std::to_string(k % 8)))
            scene.sprite(d, xs[k - 1], ys[k - 1], angles[k - 1], 1);
    if (auto* d = sprite("net_5")) scene.sprite(d, 0.5f, -0.8f, 20, 1);
    if (auto* d = sprite("bullet_5")) scene.sprite(d, -0.8f, -2.8f, 25, 1);
    if (auto* d = sprite("coin_spin_0")) scene.sprite(d, -4.5f, -0.2f, 0, 1);
    if (auto* d = sprite("cannon_base")) scene.sprite(d, 0, -5.1f, 0, 1);
    if (auto* d = sprite("cannon_idle_5_0")) scene.sprite(d, 0, -5.1f, 25, 1);
    if (auto* d = sprite("water")) {
        for (float x = -9.6f; x < 9.6f + float(d->w) / d->pixelsPerUnit; x += float(d->w) / d->pixelsPerUnit)
            scene.sprite(d, x + float(d->w) / d->pixelsPerUnit / 2, 5.4f - float(d->h) / d->pixelsPerUnit / 2, 0, 1);
    }
    scene.save(dir + "/scene.png");
    std::printf("wrote %s/scene.png\n", dir.c_str());
    return 0;
}
