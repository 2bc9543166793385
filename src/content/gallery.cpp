/*
 * Builds the scene "Gallery", a contact sheet of the art: fish, cannons for nine bets, effects,
 * backgrounds and UI pieces, labelled with names and reduced scales. One Builder passes by
 * reference through the section functions; it looks art up by name, shows a checker picture where
 * nothing is found and collects the missing names. buildGallery() logs that list once, so sections
 * that add to it must run before the check at its end. World pieces are placed in world units,
 * while UI pieces hang on one canvas that must exist first. After the build, GalleryReplay
 * components keep restarting clips that run once.
 */
#include "content/gallery.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "content/art.h"
#include "engine/assets.h"
#include "engine/log.h"
#include "engine/render.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "engine/world.h"

namespace content {

namespace {
using namespace engine;

// Replays an animator state now and then, so that clips that run once can be watched.
class GalleryReplay : public Component {
public:
    std::string state;
    float period = 2.0f;
    // Seconds counted towards the next replay. A start value above zero brings the first one
    // forward, which keeps neighbours out of step.
    float phase = 0.0f;
    void Update() override {
        phase += Time::deltaTime();
        if (phase < period) return;
        // Subtracting the period instead of zeroing keeps the overshoot, so the rhythm does not
        // drift with the frame rate. At most one replay happens per frame, even after a long one.
        phase -= period;
        if (auto* a = GetComponent<Animator>()) a->Play(state);
    }
};

// Working state of one gallery build: the names not found so far and the checker sprite, made on
// first need. A name is added at each failed use, so a piece used nine times can be listed nine
// times.
struct Builder {
    std::vector<std::string> missing;
    SpriteId placeholder = 0;

    // Looks in the builder first, then in the assets by name, and draws the picture only if both
    // fail. A later build with a new Builder thus reuses the sprite registered by an earlier one.
    SpriteId missingSprite() {
        if (placeholder) return placeholder;
        placeholder = Assets::FindSprite("gallery_missing");
        if (placeholder) return placeholder;
        Image img(32, 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                uint8_t* p = img.at(x, y);
                // Squares of 8 pixels, four to a side: pixel (9, 3) gives 1 + 0 = 1, odd, so it is
                // dark; (9, 12) gives 1 + 1 = 2, even, so it is magenta.
                bool on = ((x / 8) + (y / 8)) % 2 == 0;
                p[0] = on ? 255 : 30, p[1] = on ? 0 : 30, p[2] = on ? 255 : 30, p[3] = 255;
            }
        placeholder = Assets::AddSpriteFromImage("gallery_missing", std::move(img));
        return placeholder;
    }

    // A sprite renderer showing a sprite, or the first frame of a clip of that name (the clip
    // playing); the checker picture and a note when neither exists.
    SpriteRenderer* show(const std::string& name, Vec3 pos, std::string_view layer, int order = 0,
                         GameObject* parent = nullptr) {
        GameObject* go = CreateGameObject(name, parent);
        go->transform()->setPosition(pos);
        auto* sr = go->AddComponent<SpriteRenderer>();
        sr->setSortingLayer(layer);
        sr->sortingOrder = order;
        // Clips are tried before sprites, so a name that exists as both is shown animated.
        if (ClipId clip = Assets::FindClip(name)) {
            const AnimClip* c = Assets::GetClip(clip);
            if (!c->frames.empty()) sr->sprite = c->frames.front();
            auto ctrl = std::make_shared<AnimatorController>();
            ctrl->states.push_back({"Play", {clip}, "", 1.0f, ""});
            auto* anim = go->AddComponent<Animator>();
            anim->controller = ctrl;
            anim->target = sr;
            anim->Play("Play");
            if (!c->loop) {
                // Again and again without a pause, so that any frame (a screenshot's) shows it.
                auto* replay = go->AddComponent<GalleryReplay>();
                replay->state = "Play";
                // The clip's own length makes replays follow each other directly. The floor of 0.2
                // s keeps a very short or zero-length clip from being restarted on every frame.
                replay->period = std::max(0.2f, c->length());
            }
        } else if (SpriteId s = Assets::FindSprite(name)) {
            sr->sprite = s;
        } else {
            sr->sprite = missingSprite();
            missing.push_back(name);
        }
        return sr;
    }

    // Shrinks (never enlarges) a renderer's object to fit a box; returns the scale used.
    static float fit(SpriteRenderer* sr, float maxW, float maxH) {
        const SpriteDef* d = Assets::GetSprite(sr->sprite);
        if (!d) return 1.0f;
        Vec2 size = d->worldSize();
        // Both limits apply to the original size and the smaller factor wins, which keeps the
        // proportions. A 4 x 2 sprite in a 2.9 x 1.1 box gets 0.725 from its width, then 0.55 from
        // its height, and ends up 2.2 x 1.1.
        float k = 1.0f;
        if (size.x > maxW) k = std::min(k, maxW / size.x);
        if (size.y > maxH) k = std::min(k, maxH / size.y);
        sr->transform()->setLocalScale({k, k, 1});
        return k;
    }

    // The text is an object of its own, not a child of the sprite it names, so the scale set by
    // fit() does not shrink it.
    static void label(const std::string& text, Vec3 pos, float size = 22, Color color = Color::white()) {
        GameObject* go = CreateGameObject("Label " + text);
        go->transform()->setPosition(pos);
        auto* t = go->AddComponent<TextRenderer>();
        t->text = text;
        t->fontSize = size;
        t->color = color;
        t->setSortingLayer("UI");
    }

    static std::string scaled(const std::string& name, float k) {
        // Factors this close to 1 would print as "x1.00", so the bare name stands for full size;
        // 0.55 gives "name x0.55".
        if (k > 0.995f) return name;
        char buf[32];
        std::snprintf(buf, sizeof buf, " x%.2f", double(k));
        return name + buf;
    }

    // Shows, fits and labels one piece. The order matters: the label's text needs the factor that
    // fit() returns. labelDy is the offset from the piece's centre, negative for below.
    void cell(const std::string& name, Vec3 pos, float maxW, float maxH, std::string_view layer, float labelDy) {
        SpriteRenderer* sr = show(name, pos, layer);
        float k = fit(sr, maxW, maxH);
        label(scaled(name, k), pos + Vec3{0, labelDy, 0}, 20);
    }

    // The canvas counterpart of show(): it looks for sprites only, so a name that exists just as a
    // clip counts as missing here. Pass keepAspect = false for pieces meant to stretch to the
    // given size, such as panels and bars.
    UiImage* uiImage(GameObject* canvas, const std::string& name, Vec2 pos, Vec2 size, bool keepAspect = true) {
        GameObject* node = UI::CreateNode(name, canvas, pos, size);
        auto* img = node->AddComponent<UiImage>();
        img->sprite = Assets::FindSprite(name);
        if (!img->sprite) {
            img->sprite = missingSprite();
            missing.push_back(name);
        }
        img->preserveAspect = keepAspect;
        return img;
    }

    static void uiLabel(GameObject* canvas, const std::string& text, Vec2 pos, float size = 15) {
        GameObject* node = UI::CreateNode("Label " + text, canvas, pos, {160, size + 6});
        auto* t = UI::AddText(node, text, size, Color::white());
        // The dark outline keeps white text readable where a label lies on top of its piece, as on
        // the panel and the icons.
        t->outline = Color(0, 0, 0, 0.9f);
        t->bold = true;
    }
};

void camera() {
    GameObject* camGo = CreateGameObject("Main Camera");
    camGo->tag = "MainCamera";
    // Set back along z, since the gallery's sprites all lie at z = 0.
    camGo->transform()->setPosition({0, 0, -10});
    camGo->AddComponent<Camera>();
}

// Fish: two rows of six, each with its swim clip playing.
void fishRows(Builder& b) {
    for (int k = 1; k <= kFishKinds; ++k) {
        // Kinds count from 1, cells from 0: kind 8 gives row 1, column 1, so x = -8 + 3.2 = -4.8
        // and y = 4.55 - 1.7 = 2.85.
        int row = (k - 1) / 6, col = (k - 1) % 6;
        Vec3 pos{-8.0f + 3.2f * float(col), 4.55f - 1.7f * float(row), 0};
        std::string name = "Fish" + std::to_string(k);
        SpriteRenderer* sr = b.show(name + "_swim", pos, "fish");
        float s = Builder::fit(sr, 2.9f, 1.1f);
        Builder::label(Builder::scaled(name, s), pos + Vec3{0, -0.7f, 0});
    }
}

// The barrel of one bet level at the base's pivot, idling and firing now and then.
void barrel(Builder& b, int level, Vec3 at, float scale) {
    std::string l = std::to_string(level);
    GameObject* barrel = CreateGameObject("cannon " + l);
    barrel->transform()->setPosition(at);
    // The barrel is not a child of the base, so it takes the base's fitted scale by hand; without
    // it the two would no longer match in size.
    barrel->transform()->setLocalScale({scale, scale, 1});
    auto* sr = barrel->AddComponent<SpriteRenderer>();
    sr->setSortingLayer("bullet");
    sr->sortingOrder = 1;
    ClipId idle = Assets::FindClip("cannon_idle_" + l), fire = Assets::FindClip("cannon_fire_" + l);
    if (idle) {
        if (const AnimClip* c = Assets::GetClip(idle); !c->frames.empty()) sr->sprite = c->frames.front();
        auto ctrl = std::make_shared<AnimatorController>();
        ctrl->states.push_back({"Idle", {idle}, "", 1.0f, ""});
        if (fire) ctrl->states.push_back({"Fire", {fire}, "", 1.0f, "Idle"});
        auto* anim = barrel->AddComponent<Animator>();
        anim->controller = ctrl;
        anim->target = sr;
        anim->Play("Idle");
        if (fire) {
            auto* replay = barrel->AddComponent<GalleryReplay>();
            replay->state = "Fire";
            replay->period = 2.5f;
            // Staggers the nine barrels: level 1 starts at 0.25 and first fires after 2.25 s,
            // level 9 starts at 2.25 and fires after 0.25 s.
            replay->phase = 0.25f * float(level);
        }
    } else {
        sr->sprite = b.missingSprite();
        b.missing.push_back("cannon_idle_" + l);
    }
    // Checked apart from the idle clip, so a barrel lacking both clips reports both names.
    if (!fire) b.missing.push_back("cannon_fire_" + l);
}

// Bets 1..9: the cannon (base and barrel at one pivot) with its bullet and its net.
void betColumns(Builder& b) {
    for (int level = 1; level <= 9; ++level) {
        // Nine columns centred on the screen: level 1 at -8.53, level 5 at about 0, level 9 at
        // about 8.53.
        float x = -8.53f + 2.133f * float(level - 1);
        std::string l = std::to_string(level);
        Vec3 gun{x, -1.5f, 0};
        SpriteRenderer* base = b.show("cannon_base", gun, "bullet", 0);
        float k = Builder::fit(base, 1.9f, 0.9f);
        barrel(b, level, gun, k);
        SpriteRenderer* bullet = b.show("bullet_" + l, {x, -0.35f, 0}, "bullet");
        Builder::fit(bullet, 1.9f, 0.6f);
        SpriteRenderer* net = b.show("net_" + l, {x, 0.75f, 0}, "net");
        float nk = Builder::fit(net, 1.9f, 1.1f);
        // One label serves the whole column and gives the smaller of the base's and the net's
        // factors; the bullet's own scaling is not included.
        Builder::label(Builder::scaled("bet " + l, std::min(k, nk)), {x, 1.72f, 0}, 22);
    }
}

// Effects, then the other backgrounds and the water as thumbnails.
void effectsRow(Builder& b) {
    const char* effects[] = {"coin_spin", "rocket", "explosion", "bomb", "atom", "wave"};
    // The loop bound is written out, so it must change together with the list. The six cells run
    // from x = -8.6 to 1.15, leaving the right side to the thumbnails, which start at 3.05.
    for (int i = 0; i < 6; ++i)
        b.cell(effects[i], {-8.6f + 1.95f * float(i), -2.55f, 0}, 1.8f, 0.8f, "fx", -0.52f);
    const char* thumbs[] = {"bg_1", "bg_2", "bg_3", "water", "caustics"};
    for (int i = 0; i < 5; ++i) {
        Vec3 pos{3.05f + 1.45f * float(i), -2.55f, 0};
        SpriteRenderer* sr = b.show(thumbs[i], pos, "fx");
        float k = Builder::fit(sr, 1.35f, 0.8f);
        Builder::label(Builder::scaled(thumbs[i], k), pos + Vec3{0, -0.52f, 0}, 16);
    }
}

// Buttons, panels, bars, the gauge, the radial fill, the logo and the overlay.
void uiPieces(Builder& b, GameObject* canvas) {
    const float row = 160, under = 92;
    UiImage* button = b.uiImage(canvas, "ui_button", {120, row}, {200, 72}, false);
    // Sliced pieces are given a size of their own and keep no aspect, so a border is set to hold
    // the corners while the middle stretches.
    button->sliceBorder = 24;
    UI::AddText(button->gameObject(), "Button", 30, Color::white())->bold = true;
    b.uiImage(canvas, "ui_button_round", {290, row}, {76, 76});
    UiImage* panel = b.uiImage(canvas, "ui_panel", {470, row}, {240, 110}, false);
    panel->sliceBorder = 32;
    Builder::uiLabel(canvas, "ui_panel (sliced)", {470, row});

    b.uiImage(canvas, "ui_bar_bg", {800, row}, {320, 40}, false);
    // Same place and size as the background before it, so the 0.6 fill can be checked against the
    // full bar.
    UiImage* barFill = b.uiImage(canvas, "ui_bar_fill", {800, row}, {320, 40}, false);
    barFill->fillMethod = FillMethod::Horizontal;
    barFill->fillAmount = 0.6f;
    // The bar is 40 high against the gauge's 100, so its label sits 25 higher than the others to
    // stay close to it.
    Builder::uiLabel(canvas, "bar 0.6", {800, under + 25});

    b.uiImage(canvas, "ui_gauge_bg", {1030, row}, {50, 100});
    UiImage* gauge = b.uiImage(canvas, "ui_gauge_fill", {1030, row}, {50, 100});
    gauge->fillMethod = FillMethod::Vertical;
    gauge->fillAmount = 0.7f;
    Builder::uiLabel(canvas, "gauge 0.7", {1030, under});

    // A darkened full button under the radial one: the part left out by the 0.7 fill shows as dark
    // instead of empty.
    b.uiImage(canvas, "ui_button_round", {1180, row}, {86, 86})->color = Color(0.35f, 0.35f, 0.35f, 1);
    UiImage* radial = b.uiImage(canvas, "ui_button_round", {1180, row}, {86, 86});
    radial->fillMethod = FillMethod::Radial360;
    radial->fillAmount = 0.7f;
    Builder::uiLabel(canvas, "radial 0.7", {1180, under});

    b.uiImage(canvas, "ui_logo", {1450, row}, {320, 110});
    GameObject* overlay = UI::CreateNode("ui_overlay", canvas, {1760, row}, {180, 90});
    UiImage* ov = UI::AddImage(overlay, "ui_overlay", Color(0, 0, 0, 0.55f));
    // This piece does not go through uiImage(), because it needs its own tint, so a missing sprite
    // has to be noted here.
    if (!ov->sprite) b.missing.push_back("ui_overlay");
    Builder::uiLabel(canvas, "ui_overlay", {1760, row});
}

void uiIcons(Builder& b, GameObject* canvas) {
    const char* icons[] = {"ui_lock",      "ui_coin_icon", "ui_plus",      "ui_minus",    "item_x2",
                           "item_x3",      "item_camap",   "item_muc",     "item_nt",     "item_bom",
                           "ui_back",      "ui_shop",      "ui_gift",      "ui_settings", "ui_sound_on",
                           "ui_sound_off", "ui_music_on",  "ui_music_off"};
    for (int i = 0; i < 18; ++i) {
        // Steps of 100 from 60 put the eighteenth icon at x = 1760, in line with the overlay
        // above. The bound 18 must match the list.
        float x = 60.0f + 100.0f * float(i);
        b.uiImage(canvas, icons[i], {x, 48}, {56, 56});
        Builder::uiLabel(canvas, icons[i], {x, 10}, 13);
    }
}

void buildGallery() {
    Builder b;
    camera();
    // The backdrop fills the screen; the other backgrounds sit in the effects row.
    b.show("bg_0", {0, 0, 0}, "bg", -10);
    fishRows(b);
    betColumns(b);
    effectsRow(b);

    // UI pieces: two rows along the bottom of the screen.
    GameObject* canvas = CreateGameObject("Canvas");
    canvas->AddComponent<Canvas>()->sortingOrder = 0;
    uiPieces(b, canvas);
    uiIcons(b, canvas);

    if (!b.missing.empty()) {
        std::string list;
        // The separator goes before each name except the first, so the list has no trailing comma.
        for (auto& m : b.missing) list += (list.empty() ? "" : ", ") + m;
        Log::Warning("Gallery: missing art: " + list);
    }
}
}  // namespace

void RegisterGallery() { World::RegisterScene("Gallery", buildGallery); }

}  // namespace content
