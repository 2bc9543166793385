#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "content/art.h"
#include "engine/assets.h"
#include "engine/context.h"

using namespace engine;

namespace {

// Goes from name to id to definition. The tests compare the result with null before using it,
// because a missing picture should fail with its name instead of crashing.
const SpriteDef* sprite(const std::string& name) { return Assets::GetSprite(Assets::FindSprite(name)); }
const AnimClip* clip(const std::string& name) { return Assets::GetClip(Assets::FindClip(name)); }

// The coordinates are relative to the sprite's own rectangle, so d.x and d.y shift them into the
// image that holds it. Row 0 is the top row, and the result points at four bytes with alpha at
// index 3. Callers keep x below d.w and y below d.h.
const uint8_t* pixel(const SpriteDef& d, int x, int y) { return Assets::GetImage(d.texture)->at(d.x + x, d.y + y); }

struct Coverage {
    double opaque = 0;  // summed alpha, in pixels
    double r = 0, g = 0, b = 0;
    int border = 0;  // visible pixels on the outermost `margin` rings
};
Coverage measure(const SpriteDef& d, int margin) {
    Coverage c;
    for (int y = 0; y < d.h; ++y)
        for (int x = 0; x < d.w; ++x) {
            const uint8_t* p = pixel(d, x, y);
            double a = p[3] / 255.0;
            c.opaque += a;
            c.r += p[0] * a, c.g += p[1] * a, c.b += p[2] * a;
            // With margin 0 none of the four comparisons can hold inside the rectangle, so border
            // stays 0. Callers that want only area and colour pass 0.
            bool edge = x < margin || y < margin || x >= d.w - margin || y >= d.h - margin;
            if (edge && p[3] > 0) ++c.border;
        }
    // A fully transparent picture has no weight to divide by, so its colour stays 0, 0, 0.
    if (c.opaque > 0) c.r /= c.opaque, c.g /= c.opaque, c.b /= c.opaque;
    return c;
}

// Returns the frames' sprite names in playing order. An unknown clip gives an empty list, so loops
// over it do nothing; its absence is reported by the clip test.
std::vector<std::string> clipSprites(const std::string& name) {
    std::vector<std::string> out;
    if (const AnimClip* c = clip(name))
        for (SpriteId id : c->frames) out.push_back(Assets::GetSprite(id)->name);
    return out;
}

class Art : public ::testing::Test {
protected:
    void SetUp() override { content::RegisterArt(); }
    // The assets live in a context: each test registers into its own.
    Context context_;
    Context::Scope scope_{context_};
};

struct ClipCase {
    std::string name;
    size_t frames;
    bool loop;
};

// The expected frame count and looping of each clip, built from the naming pattern. Adding a clip
// here also puts its frames through the margin test, by way of everySprite().
std::vector<ClipCase> clipCases() {
    std::vector<ClipCase> cases;
    for (int k = 1; k <= content::kFishKinds; ++k) {
        cases.push_back({"Fish" + std::to_string(k) + "_swim", 6, true});
        cases.push_back({"Fish" + std::to_string(k) + "_die", 6, false});
    }
    for (int l = 0; l <= 9; ++l) {
        // Idle cannons of levels 7 to 9 are animated with 4 frames, while levels 0 to 6 are a
        // single still picture.
        cases.push_back({"cannon_idle_" + std::to_string(l), (l >= 7) ? 4u : 1u, true});
        cases.push_back({"cannon_fire_" + std::to_string(l), 4, false});
    }
    for (int l = 1; l <= 9; ++l) cases.push_back({"net_open_" + std::to_string(l), 4, false});
    cases.push_back({"coin_spin", 8, true});
    cases.push_back({"explosion", 9, false});
    cases.push_back({"atom", 8, false});
    return cases;
}

const char* const kSprites[] = {
    "cannon_base", "rocket", "bomb", "wave", "water", "caustics", "bg_0", "bg_1", "bg_2", "bg_3",
    "ui_button", "ui_button_round", "ui_panel", "ui_bar_bg", "ui_bar_fill", "ui_gauge_bg", "ui_gauge_fill", "ui_lock",
    "ui_coin_icon", "ui_plus", "ui_minus", "item_x2", "item_x3", "item_camap", "item_muc", "item_nt", "item_bom",
    "ui_back", "ui_shop", "ui_gift", "ui_settings", "ui_sound_on", "ui_sound_off", "ui_music_on", "ui_music_off",
    "ui_overlay", "ui_logo", "ui_input", "ui_input_focus", "ui_mark_right", "ui_mark_wrong", "ui_help", "ui_close",
    "ui_bubble", "ui_card_back", "fx_lock_marker"};

// Pictures that fill their whole rectangle on purpose: tiles, backgrounds, the 1 x 1 tint.
bool fullBleed(const std::string& n) { return n.rfind("bg_", 0) == 0 || n == "water" || n == "caustics" || n == "ui_overlay"; }

// Needs registered art, because frame names are read from the clips themselves. A name can occur
// twice, such as net_1, which is also the last frame of net_open_1; that only repeats a check.
std::vector<std::string> everySprite() {
    std::vector<std::string> all(std::begin(kSprites), std::end(kSprites));
    for (int l = 1; l <= 9; ++l) all.push_back("bullet_" + std::to_string(l)), all.push_back("net_" + std::to_string(l));
    for (auto& c : clipCases())
        for (auto& s : clipSprites(c.name)) all.push_back(s);
    return all;
}

TEST_F(Art, EveryClipHasItsFramesAndLooping) {
    for (const ClipCase& c : clipCases()) {
        const AnimClip* a = clip(c.name);
        // An assertion that stops the test, because the lines below dereference the clip.
        ASSERT_NE(a, nullptr) << c.name;
        EXPECT_EQ(a->frames.size(), c.frames) << c.name;
        EXPECT_EQ(a->loop, c.loop) << c.name;
        EXPECT_GT(a->fps, 0.0f) << c.name;
        for (size_t k = 0; k < a->frames.size(); ++k) EXPECT_NE(Assets::GetSprite(a->frames[k]), nullptr) << c.name << " " << k;
    }
    // level 0 is the starting look of the cannon: level 1's pictures
    EXPECT_EQ(clip("cannon_idle_0")->frames, clip("cannon_idle_1")->frames);
    // Compares sprite ids, so both levels must share the very same sprites; equal-looking copies
    // would fail.
    EXPECT_EQ(clip("cannon_fire_0")->frames, clip("cannon_fire_1")->frames);
    // an opening net ends as the net itself
    for (int l = 1; l <= 9; ++l) EXPECT_EQ(clip("net_open_" + std::to_string(l))->frames.back(), Assets::FindSprite("net_" + std::to_string(l)));
    // frame k of a clip is the sprite "<clip>_k"
    EXPECT_EQ(clip("Fish3_swim")->frames[2], Assets::FindSprite("Fish3_swim_2"));
    EXPECT_EQ(clip("coin_spin")->frames[7], Assets::FindSprite("coin_spin_7"));
}

TEST_F(Art, PicturesAreDrawnWithClearMargins) {
    for (const std::string& name : everySprite()) {
        const SpriteDef* d = sprite(name);
        ASSERT_NE(d, nullptr) << name;
        ASSERT_GT(d->w, 0) << name;
        ASSERT_GT(d->h, 0) << name;
        const Image* img = Assets::GetImage(d->texture);
        ASSERT_NE(img, nullptr) << name;
        // The rectangle must lie inside its image before measure() runs, since pixel() adds the
        // offsets without checking them against the sprite's size.
        ASSERT_LE(d->x + d->w, img->width) << name;
        ASSERT_LE(d->y + d->h, img->height) << name;
        // fish turn with their heading, so they keep two clear pixels all round
        bool fish = name.rfind("Fish", 0) == 0 && name.find("_swim_") != std::string::npos;
        // Only swim frames get the wider margin; the die frames of a fish are held to one pixel
        // like other pictures.
        Coverage c = measure(*d, fish ? 2 : 1);
        // Alpha must add up to over 2 percent of the rectangle: a 100 x 50 sprite needs more than
        // 100 opaque pixels' worth.
        EXPECT_GT(c.opaque, 0.02 * d->w * d->h) << name << " is nearly blank";
        if (!fullBleed(name)) {
            EXPECT_EQ(c.border, 0) << name << " touches its edge";
        }
    }
}

// Compares the first swim frame of each pair of kinds by mean colour and by visible area. Either
// difference is enough, so two fish of one colour are fine if one is clearly bigger.
TEST_F(Art, FishKindsLookDifferentFromEachOther) {
    struct Look {
        double area, r, g, b;
    };
    std::vector<Look> looks;
    for (int k = 1; k <= content::kFishKinds; ++k) {
        const SpriteDef* d = sprite("Fish" + std::to_string(k) + "_swim_0");
        ASSERT_NE(d, nullptr);
        Coverage c = measure(*d, 0);
        looks.push_back({c.opaque, c.r, c.g, c.b});
    }
    for (int i = 0; i < content::kFishKinds; ++i)
        for (int j = i + 1; j < content::kFishKinds; ++j) {
            const Look &a = looks[size_t(i)], &b = looks[size_t(j)];
            // Straight-line distance between mean colours on the 0 to 255 scale. Means of (200,
            // 100, 50) and (180, 80, 50) are about 28.3 apart, under the limit of 30, so that pair
            // would need areas that differ by more than 1.3 times.
            double colour = std::sqrt((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b));
            // The larger area goes on top, so the ratio is at least 1 whichever fish comes first.
            double size = std::max(a.area, b.area) / std::min(a.area, b.area);
            EXPECT_TRUE(colour > 30 || size > 1.3) << "Fish" << i + 1 << " and Fish" << j + 1 << ": colour distance " << colour
                                                   << ", area ratio " << size;
        }
    // the small reef fish are small and the sharks are the largest
    for (int k = 1; k <= 5; ++k) EXPECT_LT(content::FishArtSize(k).x, 1.3f) << k;
    EXPECT_GT(content::FishArtSize(12).x, content::FishArtSize(11).x);
    EXPECT_GT(content::FishArtSize(11).x, content::FishArtSize(10).x);
}

TEST_F(Art, FishSwimFramesMoveAndMatchTheirSize) {
    for (int k = 1; k <= content::kFishKinds; ++k) {
        std::string n = "Fish" + std::to_string(k);
        Vec2 size = content::FishArtSize(k);
        const SpriteDef* first = sprite(n + "_swim_0");
        ASSERT_NE(first, nullptr);
        bool moved = false;
        for (const std::string& f : clipSprites(n + "_swim")) {
            const SpriteDef* d = sprite(f);
            EXPECT_FLOAT_EQ(d->worldSize().x, size.x) << f;
            EXPECT_FLOAT_EQ(d->worldSize().y, size.y) << f;
            // The first frame is still checked for size above, but comparing it with itself could
            // never show movement.
            if (f == first->name) continue;
            // Samples every second pixel in both directions and stops at the first alpha
            // difference. Only the outline counts as movement here: a change of colour inside the
            // same silhouette does not.
            for (int y = 0; y < d->h && !moved; y += 2)
                for (int x = 0; x < d->w && !moved; x += 2) moved = pixel(*d, x, y)[3] != pixel(*first, x, y)[3];
        }
        EXPECT_TRUE(moved) << n << " swims without moving";
    }
    // Kinds run from 1 to kFishKinds; a number on either side of that range gives a zero size.
    EXPECT_EQ(content::FishArtSize(0).x, 0.0f);
    EXPECT_EQ(content::FishArtSize(content::kFishKinds + 1).y, 0.0f);
}

TEST_F(Art, NetsGrowWithTheLevelAndHoldTheirRadius) {
    // Wider each level, and bets 8 and 9 (no more damage than 7) much wider.
    const float want[9] = {0.50f, 0.85f, 0.855f, 0.915f, 0.95f, 1.05f, 1.15f, 1.80f, 2.30f};
    float last = 0;
    for (int l = 1; l <= 9; ++l) {
        float r = content::NetArtRadius(l);
        EXPECT_NEAR(r, want[l - 1], 1e-5f);
        EXPECT_GT(r, last);
        last = r;
        const SpriteDef* d = sprite("net_" + std::to_string(l));
        ASSERT_NE(d, nullptr);
        // the drawn ring reaches the radius and the picture is not much larger
        EXPECT_GE(d->worldSize().x / 2, r);
        EXPECT_LE(d->worldSize().x / 2, r + 0.15f);
        // Looks 5 pixels inside the radius, to the right of the centre, so the sample lands on the
        // rope and not on its outer edge. With a radius of 0.5 and 100 pixels per unit that is 45
        // pixels from the middle.
        const uint8_t* rim = pixel(*d, d->w / 2 + int(r * d->pixelsPerUnit) - 5, d->h / 2);
        EXPECT_GT(rim[3], 128) << "no rope at the rim of net " << l;
    }
    // Levels outside 1 to 9 take the radius of the nearest valid level.
    EXPECT_EQ(content::NetArtRadius(0), content::NetArtRadius(1));
    EXPECT_EQ(content::NetArtRadius(12), content::NetArtRadius(9));
}

TEST_F(Art, CannonTurnsAboutAPivotNearItsFoot) {
    for (int l = 1; l <= 9; ++l) {
        const SpriteDef* d = sprite(clipSprites("cannon_idle_" + std::to_string(l))[0]);
        ASSERT_NE(d, nullptr);
        EXPECT_NEAR(d->pivot.x, 0.5f, 0.01f);
        EXPECT_LT(d->pivot.y, 0.35f);
        EXPECT_GT(d->pivot.y, 0.05f);
        // the barrel points up: far more of the picture is above the pivot than below it
        int pivotRow = int((1 - d->pivot.y) * float(d->h));
        // pivot.y counts up from the bottom while pixel rows count down from the top, hence the 1
        // - y above. A pivot at 0.2 in a picture 100 rows high falls on about row 80.
        double above = 0, below = 0;
        // The conditional picks which of the two sums receives the pixel's alpha.
        for (int y = 0; y < d->h; ++y)
            for (int x = 0; x < d->w; ++x) (y < pivotRow ? above : below) += pixel(*d, x, y)[3];
        EXPECT_GT(above, 2 * below) << l;
        // every frame turns about the middle of the turret: the pivot sits on the hub's dome,
        // the same distance below the muzzle's rest position
        for (const std::string& f : clipSprites("cannon_fire_" + std::to_string(l))) {
            const SpriteDef* s = sprite(f);
            int px = int(s->pivot.x * float(s->w)), py = int((1 - s->pivot.y) * float(s->h));
            // Guards the pixel read below, as a pivot may in principle lie outside its picture.
            ASSERT_TRUE(px >= 0 && py >= 0 && px < s->w && py < s->h) << f;
            EXPECT_EQ(pixel(*s, px, py)[3], 255) << f;
            EXPECT_NEAR(s->pivot.x, 0.5f, 0.05f) << f;
        }
    }
    // higher levels have longer barrels
    EXPECT_GT(sprite("cannon_idle_9_0")->h, sprite("cannon_idle_1_0")->h);
}

TEST_F(Art, TilesJoinAndTheWaveLeadsWithItsCrest) {
    // Mean difference per row between two columns, summed over the four channels, so it ranges
    // from 0 to 1020. Dividing by the height makes the limits independent of the picture's size.
    auto columnDiff = [](const SpriteDef& d, int xa, int xb) {
        double sum = 0;
        for (int y = 0; y < d.h; ++y)
            for (int ch = 0; ch < 4; ++ch) sum += std::abs(int(pixel(d, xa, y)[ch]) - int(pixel(d, xb, y)[ch]));
        return sum / d.h;
    };
    auto rowDiff = [](const SpriteDef& d, int ya, int yb) {
        double sum = 0;
        for (int x = 0; x < d.w; ++x)
            for (int ch = 0; ch < 4; ++ch) sum += std::abs(int(pixel(d, x, ya)[ch]) - int(pixel(d, x, yb)[ch]));
        return sum / d.w;
    };
    // across the seam the picture changes no more than between neighbours inside it
    const SpriteDef* water = sprite("water");
    // The last and first columns meet when the tile repeats. If columns 0 and 1 differ by 3, the
    // seam may differ by up to 7; the added 1 leaves room when the neighbours are nearly equal.
    EXPECT_LE(columnDiff(*water, water->w - 1, 0), 2 * columnDiff(*water, 0, 1) + 1.0);
    const SpriteDef* caustics = sprite("caustics");
    EXPECT_LE(columnDiff(*caustics, caustics->w - 1, 0), 2 * columnDiff(*caustics, 0, 1) + 1.0);
    // Caustics must also join from top to bottom; water is checked only from side to side.
    EXPECT_LE(rowDiff(*caustics, caustics->h - 1, 0), 2 * rowDiff(*caustics, 0, 1) + 1.0);

    const SpriteDef* wave = sprite("wave");
    double left = 0, right = 0;
    for (int y = 0; y < wave->h; ++y)
        for (int x = 0; x < wave->w; ++x) {
            // Compares the outer thirds and leaves the middle out. At a width of 300 these are
            // columns 0 to 99 and 200 to 299.
            if (x < wave->w / 3) left += pixel(*wave, x, y)[3];
            if (x >= 2 * wave->w / 3) right += pixel(*wave, x, y)[3];
        }
    EXPECT_GT(left, 2 * right);  // the foaming crest on the left, fading water behind it
    EXPECT_GT(wave->worldSize().y, 10.0f);  // taller than the screen
}

TEST_F(Art, BackgroundsFillTheScreen) {
    for (int i = 0; i < 4; ++i) {
        const SpriteDef* d = sprite("bg_" + std::to_string(i));
        ASSERT_NE(d, nullptr);
        EXPECT_NEAR(d->worldSize().x, 19.2f, 1e-4f);
        EXPECT_NEAR(d->worldSize().y, 10.8f, 1e-4f);
        // Spot-checks opacity on a coarse grid instead of reading each pixel of a large picture.
        for (int y = 0; y < d->h; y += 37)
            for (int x = 0; x < d->w; x += 41) ASSERT_EQ(pixel(*d, x, y)[3], 255) << i;
    }
    // four moods, not one picture four times
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) {
            Coverage a = measure(*sprite("bg_" + std::to_string(i)), 0), b = measure(*sprite("bg_" + std::to_string(j)), 0);
            EXPECT_GT(std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b), 12.0) << i << " " << j;
        }
    const uint8_t* white = pixel(*sprite("ui_overlay"), 0, 0);
    // Four bytes can add up to 1020 only if each is 255, so one comparison proves opaque white.
    EXPECT_EQ(white[0] + white[1] + white[2] + white[3], 4 * 255);
}

TEST_F(Art, RegisteringAgainChangesNothingAndRedrawsTheSame) {
    int images = Assets::ImageCount();
    SpriteId fish = Assets::FindSprite("Fish7_swim_3");
    const Image* before = Assets::GetImage(sprite("Fish7_swim_3")->texture);
    // A copy, because clearing the store below ends the use of the image that `before` points to.
    std::vector<uint8_t> pixels = before->pixels;
    content::RegisterArt();
    EXPECT_EQ(Assets::ImageCount(), images);
    EXPECT_EQ(Assets::FindSprite("Fish7_swim_3"), fish);
    // drawn from fixed seeds: a fresh start gives the very same pictures
    Assets::Clear();
    // The store is empty at this point, so everything has to be drawn anew; the earlier call found
    // its art already registered.
    content::RegisterArt();
    EXPECT_EQ(Assets::ImageCount(), images);
    EXPECT_EQ(Assets::GetImage(sprite("Fish7_swim_3")->texture)->pixels, pixels);
}

}  // namespace
