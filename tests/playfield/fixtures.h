/*
 * Builds small scenes in the current world for the tests to drive. The builders register the
 * templates first, because the registry, the ledger and the cannon are handed theirs by name
 * through LoadTemplate. MakeField and MakeCannon each stand alone; MakePlay joins them by wiring
 * the ledger's events to the cannon and then steps a frame. The structs they return hold Ref
 * handles into the scene, so a test can still ask whether an object is alive after it has been
 * destroyed. Start runs only once a frame is stepped, so extra wiring belongs before that step.
 */
#pragma once
// Hand-built play field pieces for the unit tests of the play field, the cannon and the
// economy: a camera, the registry with plain groups, the ledger with its labels, fish, the
// cannon and the shot templates. None of the game's content or art is used; fish carry a
// blank test sprite so that they can be seen by the camera.
#include <memory>
#include <string>
#include <vector>

#include "cannon/bullet_control.h"
#include "cannon/gun_control.h"
#include "cannon/web_control.h"
#include "economy/audio_control.h"
#include "economy/coin_eff_control.h"
#include "economy/eff_score_text_control.h"
#include "economy/ui_text_spawm_control.h"
#include "engine/physics.h"
#include "engine/render.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "playfield/fish_control.h"
#include "playfield/fish_manage.h"
#include "playfield/swim.h"

namespace fixtures {

using namespace engine;

inline constexpr const char* kFishSprite = "test_fish";  // 1 x 0.5 world units, blank
inline constexpr const char* kBullet = "TestBullet";
inline constexpr const char* kWeb = "TestWeb";
inline constexpr const char* kBoom = "TestBoom";
inline constexpr const char* kScore = "TestScore";
inline constexpr const char* kWave = "TestWave";
inline constexpr float kNetRadius = 1.0f;
inline constexpr float kNetStartScale = 0.5f;
// A higher value means a slower bullet: 0.05 seconds per unit is 20 units a second.
inline constexpr float kBulletSpeed = 0.05f;  // seconds per unit

// Each builder that needs templates calls this itself, so it runs several times in a test. The
// sprite is added only if it is not there yet; the templates are registered again with the same
// contents.
inline void RegisterTemplates() {
    if (!Assets::FindSprite(kFishSprite)) Assets::AddSpriteFromImage(kFishSprite, Image(100, 50));
    World::RegisterTemplate("coinEff", [](GameObject& root) {
        root.AddComponent<SpriteRenderer>();
        root.AddComponent<coinEffControl>();
    });
    World::RegisterTemplate(kScore, [](GameObject& root) {
        root.AddComponent<UiRect>()->size = {200, 60};
        root.AddComponent<UiText>();
        root.AddComponent<effScoreTextControl>();
    });
    World::RegisterTemplate(kWeb, [](GameObject& root) {
        root.transform()->setLocalScale({kNetStartScale, kNetStartScale, 1});
        root.AddComponent<SpriteRenderer>();
        auto* c = root.AddComponent<CircleCollider2D>();
        c->radius = kNetRadius;
        c->maskBits = kCollideFish;
        auto* w = root.AddComponent<WebControl>();
        // Lists are filled in level order, so level 1 sits at index 0 and level 3 at index 2 with
        // id 103. Bullets use 201 to 209, so the two sets of ids cannot be confused in a
        // comparison.
        for (int level = 1; level <= 9; ++level) {
            w->ListWeb.push_back(SpriteId(100 + level));  // stand-in ids: only compared
            w->ListRadius.push_back(kNetRadius);
        }
    });
    World::RegisterTemplate(kBullet, [](GameObject& root) {
        root.AddComponent<SpriteRenderer>();
        auto* b = root.AddComponent<BulletControl>();
        for (int level = 1; level <= 9; ++level) b->ListBullet.push_back(SpriteId(200 + level));
        b->speed = kBulletSpeed;
        // The net template is looked up when this builder runs, so kWeb must be registered by
        // then. Keep its registration above this one.
        b->_web = LoadTemplate(kWeb);
    });
    World::RegisterTemplate(kBoom, [](GameObject& root) { root.AddComponent<SpriteRenderer>(); });
    World::RegisterTemplate(kWave, [](GameObject& root) { root.AddComponent<SpriteRenderer>(); });
}

inline GameObject* MakeCamera() {
    GameObject* cam = nullptr;
    World::current().Build([&] {
        cam = CreateGameObject("Main Camera");
        cam->tag = "MainCamera";
        // Fish, waves and the cannon are placed at z = 0, ten units in front of the camera.
        cam->transform()->setPosition({0, 0, -10});
        cam->AddComponent<Camera>();
    });
    return cam;
}

// Handles to what MakeField created. The scene holds the objects themselves, so copying a Field
// copies no part of the play field.
struct Field {
    Ref<FishManage> manage;
    Ref<GameObject> normal, bonus, effwave;
    Ref<UiTextSpawmControl> ledger;
    Ref<GameObject> canvas;
    Ref<UiText> goldLabel, levelLabel;
    Ref<UiImage> expBar, gauge;
};

// A camera, the registry (plain groups, a plain wave template) and the ledger with its labels.
// Call h.Step() once for their Start.
inline Field MakeField() {
    RegisterTemplates();
    Field f;
    MakeCamera();
    World::current().Build([&] {
        GameObject* reg = CreateGameObject("FishManage");
        GameObject* normal = CreateGameObject("Normal", reg);
        GameObject* bonus = CreateGameObject("Bonus", reg);
        // The bonus group and the wave effect start switched off, which is the normal play state
        // that the phase tests expect before any switch.
        bonus->SetActive(false);
        GameObject* eff = CreateGameObject("effwave");
        eff->SetActive(false);
        auto* m = reg->AddComponent<FishManage>();
        m->Normal = normal;
        m->Bonus = bonus;
        m->effwave = eff;
        // This wave is only a sprite: it neither moves nor touches fish nor calls BonusTime. A
        // sweep therefore lasts until the test ends it, unless the test puts another template
        // here.
        m->wave = LoadTemplate(kWave);
        f.manage = m;
        f.normal = normal;
        f.bonus = bonus;
        f.effwave = eff;

        GameObject* canvas = CreateGameObject("Canvas");
        canvas->AddComponent<Canvas>();
        f.canvas = canvas;
        auto* gold = UI::AddText(UI::CreateNode("GoldText", canvas, {1500, 880}, {300, 60}), "", 40);
        auto* level = UI::AddText(UI::CreateNode("Level", canvas, {200, 1020}, {100, 60}), "", 40);
        auto* bar = UI::AddImage(UI::CreateNode("EXPbar", canvas, {500, 1020}, {400, 30}), "");
        bar->fillMethod = FillMethod::Horizontal;
        auto* gauge = UI::AddImage(UI::CreateNode("Rocket", canvas, {1300, 100}, {40, 150}), "");
        gauge->fillMethod = FillMethod::Vertical;
        // The gauge is set to empty explicitly, so that a rise in it can be put down to the
        // ledger.
        gauge->fillAmount = 0;
        auto* ledger = canvas->AddComponent<UiTextSpawmControl>();
        ledger->_UiRoot = canvas;
        ledger->_TextChil = LoadTemplate(kScore);
        ledger->TextGold = gold;
        ledger->EXPbar = bar;
        ledger->TextLevel = level;
        ledger->RocketImg = gauge;
        // A test that earns a level therefore also starts a sweep: both groups go off and a wave
        // copy appears.
        ledger->LevelUp.Add(m, &FishManage::ChangeToBonus);  // as the room wires it
        f.ledger = ledger;
        f.goldLabel = gold;
        f.levelLabel = level;
        f.expBar = bar;
        f.gauge = gauge;
    });
    return f;
}

// The defaults give a motionless fish at the origin, in view, with a box the size of the sprite. A
// test overrides only what it is about.
struct FishSpec {
    std::string name = "TestFish";
    Vec3 pos{};
    float heading = 0;
    std::string tag = "fish";
    int hp = 10, rndHp = 0;
    int hpMax = -1, rndHpMax = 0;  // -1: the same as hp
    int gold = 10;
    float speed = 0;
    Vec2 box{1, 0.5f};
    bool collider = true;
};

// A fish built by hand (a real one comes from a template; the name says which list it joins).
inline FishControl* MakeFish(const FishSpec& s) {
    // Makes sure the sprite exists even when a test builds a fish without a field.
    RegisterTemplates();
    FishControl* fc = nullptr;
    World::current().Build([&] {
        GameObject* go = CreateGameObject(s.name);
        go->tag = s.tag;
        go->transform()->setPosition(s.pos);
        go->transform()->setRotationZ(s.heading);
        auto* sr = go->AddComponent<SpriteRenderer>();
        sr->setSprite(kFishSprite);
        auto* ani = go->AddComponent<Animator>();
        auto ctl = std::make_shared<AnimatorController>();
        // The state names must match AnimationName and AnimationNameDie set further down.
        ctl->states.push_back({"swim", {}, "", 1, ""});
        ctl->states.push_back({"die", {}, "", 1, ""});
        ani->controller = ctl;
        if (s.collider) {
            auto* box = go->AddComponent<BoxCollider2D>();
            box->size = s.box;
            box->passive = true;
            // Nets and the sweep wave carry this category in their maskBits. Without it on the
            // fish they would not react to it.
            box->categoryBits = kCollideFish;
        }
        auto* swim = go->AddComponent<Swim>();
        swim->Speed = s.speed;
        fc = go->AddComponent<FishControl>();
        fc->AnimationName = "swim";
        fc->AnimationNameDie = "die";
        fc->Hp = s.hp;
        fc->RndHp = s.rndHp;
        // Only a negative value means "same as hp", so an explicit 0 is kept. With hp 10 and hpMax
        // -1 the fish gets HpMax 10.
        fc->HpMax = s.hpMax < 0 ? s.hp : s.hpMax;
        fc->RndHpMax = s.rndHpMax;
        fc->_gold = s.gold;
    });
    // The raw pointer is good only while the fish lives. Wrap it in a Ref if the test goes on
    // after the fish may have been destroyed.
    return fc;
}

struct Cannon {
    Ref<GunControl> gun;
    Ref<GameObject> rocket, popUp;
};

inline Cannon MakeCannon(Vec3 pos = {0, -4.8f, 0}) {
    RegisterTemplates();
    Cannon c;
    World::current().Build([&] {
        GameObject* go = CreateGameObject("Cannon");
        go->transform()->setPosition(pos);
        go->AddComponent<SpriteRenderer>();
        auto* ani = go->AddComponent<Animator>();
        auto ctl = std::make_shared<AnimatorController>();
        ctl->states.push_back({"Idle", {}, "level", 1, ""});
        ctl->states.push_back({"Fire", {}, "level", 1, "Idle"});
        ani->controller = ctl;
        GameObject* rocket = CreateGameObject("tenlua");
        rocket->AddComponent<SpriteRenderer>();
        // The rocket and the pop-up start hidden, so a test can tell when the cannon shows them.
        // Both are separate scene objects, not children of the cannon.
        rocket->SetActive(false);
        GameObject* pop = CreateGameObject("popUp");
        pop->SetActive(false);
        auto* gun = go->AddComponent<GunControl>();
        // Templates chain from here: the cannon holds the bullet's template, and the bullet holds
        // the net's.
        gun->Bullet = LoadTemplate(kBullet);
        gun->tenlua = rocket;
        gun->_effboom = LoadTemplate(kBoom);
        gun->popUp = pop;
        c.gun = gun;
        c.rocket = rocket;
        c.popUp = pop;
    });
    return c;
}

// A full-screen transparent tap area whose press fires the cannon, as in the play scene.
inline void MakeTapArea(GunControl* gun) {
    World::current().Build([&] {
        // It has a canvas of its own, so it works without the field's canvas.
        GameObject* canvas = CreateGameObject("TapCanvas");
        canvas->AddComponent<Canvas>();
        // The node is placed by its centre: (960, 540) with a size of 1920 x 1080 covers the
        // canvas from corner to corner.
        GameObject* area = UI::CreateNode("TapArea", canvas, {960, 540}, {1920, 1080});
        UI::AddImage(area, "", Color::clear());
        area->AddComponent<Button>()->onPointerDown.Add(gun, &GunControl::Fire);
    });
}

inline AudioControl* MakeAudio() {
    AudioControl* a = nullptr;
    World::current().Build([&] { a = CreateGameObject("AudioControl")->AddComponent<AudioControl>(); });
    return a;
}

// The field and the cannon, as the cannon and ledger tests start.
struct Play {
    Field field;
    Cannon cannon;
    GunControl* gun() const { return cannon.gun.get(); }
    UiTextSpawmControl* ledger() const { return field.ledger.get(); }
};

struct PlayParts {
    bool tapArea = false;  // a tap on the field fires the cannon
    bool audio = false;    // the sound controller
};

// Builds the play and steps one frame for their Start.
inline Play MakePlay(engine::testing::Harness& h, PlayParts parts = {}) {
    Play p;
    p.field = MakeField();
    p.cannon = MakeCannon();
    // This needs both ends to exist, so the field and the cannon are built first. When the ledger
    // raises RocketReady, the cannon changes to the rocket.
    p.field.ledger->RocketReady.Add(p.cannon.gun.get(), &GunControl::ChangtoRocket);
    if (parts.tapArea) MakeTapArea(p.cannon.gun.get());
    if (parts.audio) MakeAudio();
    // Stepping comes last, so that the optional parts exist and the events are wired before any
    // Start runs.
    h.Step();
    return p;
}

inline int CountNamed(const std::string& name) {
    int n = 0;
    // The name must match in full, so copies are counted only with their "(Clone)" ending. An
    // object already marked as destroyed can still turn up in the search and is skipped.
    for (auto* t : World::current().FindAll<Transform>())
        if (t->gameObject()->name == name && !t->gameObject()->destroyed()) ++n;
    return n;
}

}  // namespace fixtures
