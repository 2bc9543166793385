#include "content/rooms.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "content/art.h"
#include "content/fish_kinds.h"
#include "content/play_scene.h"
#include "economy/gold.h"
#include "engine/log.h"
#include "engine/physics.h"
#include "engine/render.h"
#include "store/settings.h"
#include "engine/time.h"
#include "engine/world.h"
#include "playfield/backgrounds.h"
#include "playfield/bonus.h"
#include "economy/ui_text_spawm_control.h"
#include "playfield/fish_manage.h"
#include "playfield/formations.h"
#include "playfield/spawners.h"
#include "playfield/swim.h"
#include "playfield/wave.h"

using namespace engine;

namespace content {

namespace {

std::string Free(int kind) { return "Fish" + std::to_string(kind) + "FreeSign"; }

// Guides. Chains and flocks are of fish small enough to school; the big kinds come alone.
// name        kind  min max  gap (chain spacing beyond the fish's length)
const std::vector<GuideDef> kChains = {
    {"Chain1", 1, 4, 7, 0.05f}, {"Chain2", 2, 3, 6, 0.05f}, {"Chain3", 3, 5, 9, 0.05f}, {"Chain4", 4, 3, 6, 0.6f},
    {"Chain5", 5, 3, 5, 0.3f}, {"Chain6", 6, 3, 6, 0.1f},  {"Chain7", 7, 2, 5, 0.1f},
};
const std::vector<GuideDef> kFlocks = {
    {"Flock1", 1, 4, 7}, {"Flock2", 2, 3, 6}, {"Flock3", 3, 5, 9}, {"Flock5", 5, 3, 5},
};
// Bonus rows lie one unit apart, so their fish are at most about a unit tall.
const std::vector<GuideDef> kRows = {
    {"Row1", 1, 9, 9, 0.15f}, {"Row2", 2, 8, 8, 0.15f}, {"Row3", 3, 11, 11, 0.15f}, {"Row4", 4, 8, 8, 0.15f},
    {"Row6", 6, 6, 6, 0.2f},  {"Row7", 7, 5, 5, 0.2f},
};
// Arc line j swims a half circle of radius j + 2: the outer lines are longer and carry more.
const std::vector<GuideDef> kArcs = {
    {"Arc3", 3, 7, 7, 0.1f}, {"Arc1", 1, 8, 8, 0.1f}, {"Arc2", 2, 9, 9, 0.1f},
    {"Arc4", 4, 10, 10, 0.1f}, {"Arc6", 6, 9, 9, 0.15f}, {"Arc7", 7, 9, 9, 0.15f},
};

// Each spawner: plain fish at 0 and 3.., its chain guide at 1, its flock guide at 2. "first" is
// negative: each spawner started that long before the room opened, so the room opens on a
// full sea.
// Rooms open by level (Play any, Play2 11-29, Play3 31-49, Play4 51-749), so each holds more
// of the big, rich kinds than the one before.
// The rates, the chain gaps and the nets per bet are set with bench/content_balance so that a
// sensible player gets back 0.90 to 0.97 of what they spend in every room at every bet: a
// faster spawner gives more to choose from and raises a room's return, a wider chain gap keeps
// one net from catching two neighbours.
const std::vector<RoomDef> kRooms = {
    {"Play",
     {
         // name        templates                                                      every  first  beyond
         {"ReefSpawner", {Free(3), "Chain3", "Flock1", Free(2), Free(3)}, 3.6f, -10.0f, 0.5f},
         {"ShoalSpawner", {Free(4), "Chain2", "Flock3", Free(5)}, 1.9f, -10.5f, 0.8f},
         {"OpenSpawner", {Free(6), "Chain3", "Flock2", Free(7), Free(8)}, 1.6f, -10.0f, 1.2f},
         {"BigSpawner", {Free(9)}, 3.2f, -7.0f, 1.5f},
         {"SharkSpawner", {Free(11)}, 12.0f, -8.0f, 2.0f},
     },
     {{"Row1", "Row6", "Row7", "Row6", "Row3"}, {0.0f, 0.3f, 0.6f, 0.3f, 0.0f},
      {"Arc3", "Arc1", "Arc2", "Arc4", "Arc6"}, 1}},
    {"Play2",
     {
         {"ReefSpawner", {Free(2), "Chain4", "Flock2", Free(3), Free(1)}, 2.1f, -10.0f, 0.6f},
         {"SquidSpawner", {Free(6), "Chain6", "Flock5", Free(7)}, 4.6f, -10.0f, 1.0f},
         {"OpenSpawner", {Free(8), "Chain5", "Flock1", Free(9), Free(10)}, 2.8f, -10.0f, 1.3f},
         {"SharkSpawner", {Free(11)}, 12.0f, -7.0f, 2.0f},
         {"GreatSharkSpawner", {Free(12)}, 20.0f, -6.0f, 2.5f},
         {"RaySpawner", {Free(9)}, 60.0f, -10.0f, 1.2f},
         {"LionfishSpawner", {Free(10)}, 60.0f, -10.0f, 1.2f},
     },
     {{"Row4", "Row6", "Row7", "Row6", "Row4"}, {0.0f, 0.4f, 0.8f, 0.4f, 0.0f},
      {"Arc3", "Arc1", "Arc2", "Arc4", "Arc6", "Arc7"}, 2}},
    {"Play3",
     {
         {"SquidSpawner", {Free(5), "Chain7", "Flock5", Free(6), Free(7)}, 3.2f, -10.0f, 0.8f},
         {"DeepSpawner", {Free(8), "Chain6", "Flock2", Free(9), Free(10)}, 3.2f, -10.0f, 1.2f},
         {"ReefSpawner", {Free(3), "Chain2", "Flock3", Free(4)}, 1.8f, -10.0f, 0.6f},
         {"SharkSpawner", {Free(11)}, 9.0f, -7.0f, 2.0f},
         {"GreatSharkSpawner", {Free(12)}, 10.0f, -6.0f, 2.5f},
     },
     {{"Row2", "Row4", "Row6", "Row4", "Row2"}, {0.0f, 0.5f, 1.0f, 0.5f, 0.0f},
      {"Arc3", "Arc1", "Arc2", "Arc4", "Arc6", "Arc7"}, 3}},
    {"Play4",
     {
         {"SquidSpawner", {Free(6), "Chain7", "Flock5", Free(7), Free(8)}, 3.6f, -10.0f, 1.0f},
         {"DeepSpawner", {Free(9), "Chain6", "Flock2", Free(10)}, 4.25f, -10.0f, 1.3f},
         {"ReefSpawner", {Free(4), "Chain5", "Flock1", Free(5)}, 3.0f, -10.0f, 0.8f},
         {"SharkSpawner", {Free(11)}, 9.0f, -7.0f, 2.0f},
         {"GreatSharkSpawner", {Free(12)}, 14.0f, -6.0f, 2.5f},
     },
     {{"Row6", "Row7", "Row6", "Row7", "Row6"}, {0.0f, 0.6f, 1.2f, 0.6f, 0.0f},
      {"Arc3", "Arc1", "Arc2", "Arc4", "Arc6", "Arc7"}, 4}},
};

constexpr Vec2 kWaveSize{4, 12};                 // the wave art at 50 px a unit
constexpr float kWaveCrest = 0.6f;               // the crest lies this far in from the art's left edge
// The background wipe crosses the 19.2-unit screen from the right in 4.1 s, starting 0.2 s
// after the wave: at the same speed the wave carries the wipe's edge just behind it instead of
// being overtaken by it.
constexpr float kWaveSpeed = 19.2f / 4.1f;
constexpr int kWaterTiles = 5;                   // 5 x 5.12 units: the screen plus one tile of scroll
constexpr float kWaterOverhang = 0.05f;
constexpr int kBackgroundOrder = -2, kWipeOrder = -1;  // the water is at 1

Swim* AddGuideSwim(GameObject& root, const FishKind& k) {
    // Invisible and untagged: no sprite, so no registration, no catch and no visibility.
    auto* s = root.AddComponent<Swim>();
    s->Speed = k.Speed;
    s->RotateSpeed = k.RotateSpeed;
    s->BoundCircleRadius = k.BoundCircleRadius;
    return s;
}

float Spacing(const GuideDef& g) { return FishArtSize(g.kind).x + g.gap; }

void BuildChain(GameObject& root, const GuideDef& g) {
    AddGuideSwim(root, FishKindOf(g.kind));
    auto* wander = root.AddComponent<FishSignFreeControl>();
    wander->RotateInterval = 4;
    wander->RotateAngleRndRange = 35;
    root.AddComponent<FishLeaderFollowControl>();
    auto* l = root.AddComponent<FishFollowLeaderControl>();
    l->_FishPre = LoadTemplate(FollowerTemplate(g.kind));
    l->Distan = Spacing(g);
    l->minCount = g.minCount;
    l->maxCount = g.maxCount;
}

void BuildFlock(GameObject& root, const GuideDef& g) {
    AddGuideSwim(root, FishKindOf(g.kind));
    root.AddComponent<FishSignFreeControl>();
    auto* l = root.AddComponent<FishFlockLeaderControl>();
    l->_FishPre = LoadTemplate(FlockMemberTemplate(g.kind));
    l->minCount = g.minCount;
    l->maxCount = g.maxCount;
}

void BuildRow(GameObject& root, const GuideDef& g) {
    AddGuideSwim(root, FishKindOf(g.kind));
    auto* l = root.AddComponent<FishFollowLeaderBonusControl>();
    l->_FishPre = LoadTemplate(BonusFollowerTemplate(g.kind));
    l->countFish = g.minCount;
    l->Distan = Spacing(g);
}

void BuildArc(GameObject& root, const GuideDef& g) {
    AddGuideSwim(root, FishKindOf(g.kind));  // StartBonus4 sets its speed and turn rate
    auto* a = root.AddComponent<FishSwimBonus4>();
    a->_FishPre = LoadTemplate(BonusFollowerTemplate(g.kind));
    a->countFish = g.minCount;
    a->Distan = Spacing(g);
}

void BuildWave(GameObject& root) {
    auto* sr = root.AddComponent<SpriteRenderer>();
    sr->setSortingLayer("fish");  // over the fish it washes away, under the shots and the cannon
    sr->sortingOrder = 100;
    sr->sprite = Assets::FindSprite("wave");
    if (!sr->sprite) sr->sprite = BoundsSprite("wave_bounds", kWaveSize);
    // From the crest to the back of the wall: a fish is washed away when the foam reaches it.
    auto* box = root.AddComponent<BoxCollider2D>();
    box->size = {kWaveSize.x - kWaveCrest, kWaveSize.y};
    box->offset = {kWaveCrest / 2, 0};
    box->maskBits = kCollideFish;
    root.AddComponent<WaveControl>()->speed = kWaveSpeed;
}

// Test and screenshot switch: which pattern, and when to play a level-up (negative: never).
struct DebugBonus {
    int pattern = 0;
    float at = -1;
};

DebugBonus ReadDebugBonus() {
    DebugBonus d;
    const char* v = std::getenv("FISHGAME_DEBUG_BONUS");
    if (!v || !*v) return d;
    std::string s(v);
    char* end = nullptr;
    long p = std::strtol(s.c_str(), &end, 10);
    if (p >= 1 && p <= 4) d.pattern = int(p);
    if (end && *end == '@') d.at = std::strtof(end + 1, nullptr);
    if (d.pattern == 0) Log::Warning("FISHGAME_DEBUG_BONUS: \"" + s + "\" is not PATTERN or PATTERN@SECONDS; ignored");
    return d;
}

// Plays a level-up's effect on the field at a set time: the stored level goes up by one and
// the sweep starts.
class DebugLevelUp : public Component {
public:
    float at = 0;
    void Update() override {
        if (done_ || Time::timeSinceLevelLoad() < at) return;
        done_ = true;
        store::Settings::SetInt("level", economy::SaturatedAdd(store::Settings::GetInt("level", 1), 1));
        store::Settings::SetFloat("EXP", 0);
        if (FishManage* m = FishManage::Instance.get()) m->ChangeToBonus();
    }

private:
    bool done_ = false;
};

GameObject* MakeSpawner(const SpawnerDef& def, GameObject* group) {
    GameObject* go = CreateGameObject(def.name, group);
    auto* sp = go->AddComponent<FishTypeSpawmControl>();
    for (const std::string& t : def.templates) sp->_pre.emplace_back(LoadTemplate(t));
    sp->countTime = def.countTime;
    sp->StartWaitTime = def.StartWaitTime;
    sp->_distance = def._distance;
    return go;
}

std::vector<Ref<GameObject>> Templates(const std::vector<std::string>& names) {
    std::vector<Ref<GameObject>> v;
    for (const std::string& n : names) v.emplace_back(LoadTemplate(n));
    return v;
}

// The bonus group: the four patterns, all off, and the selector that switches the room's one on.
GameObject* BuildBonus(const BonusDef& def, GameObject* parent, int pattern) {
    GameObject* bonus = CreateGameObject("Bonus", parent);
    std::vector<GameObject*> patterns;
    auto rows = [&](auto* p) {
        p->_prefab = Templates(def.rows);
        p->_distance = def.distances;
    };
    GameObject* b1 = CreateGameObject("Bonus1", bonus);
    rows(b1->AddComponent<Bonus1Control>());
    GameObject* b2 = CreateGameObject("Bonus2", bonus);
    rows(b2->AddComponent<Bonus2Control>());
    GameObject* b3 = CreateGameObject("Bonus3", bonus);
    rows(b3->AddComponent<Bonus3Control>());
    GameObject* b4 = CreateGameObject("Bonus4", bonus);
    b4->AddComponent<Bonus4Control>()->_prefab = Templates(def.arcs);
    patterns = {b1, b2, b3, b4};
    for (GameObject* p : patterns) p->SetActive(false);

    auto* sel = CreateGameObject("changbonus", bonus)->AddComponent<changbonus>();
    int first = (pattern >= 1 && pattern <= 4 ? pattern : 1) - 1;
    sel->chil.emplace_back(patterns[size_t(first)]);
    for (size_t i = 0; i < patterns.size(); ++i)
        if (int(i) != first) sel->chil.emplace_back(patterns[i]);
    bonus->SetActive(false);
    return bonus;
}

// The water art repeated side by side in one image: sprites drawn edge to edge show a seam
// where their borders blend, one sprite does not.
SpriteId WaterStrip() {
    if (SpriteId id = Assets::FindSprite("water_strip")) return id;
    const SpriteDef* tile = Assets::GetSprite(Assets::FindSprite("water"));
    const Image* src = tile ? Assets::GetImage(tile->texture) : nullptr;
    if (!src) return 0;
    Image strip(tile->w * kWaterTiles, tile->h);
    for (int y = 0; y < tile->h; ++y)
        for (int k = 0; k < kWaterTiles; ++k)
            std::copy_n(src->at(tile->x, tile->y + y), size_t(tile->w) * 4, strip.at(k * tile->w, y));
    return Assets::AddSpriteFromImage("water_strip", std::move(strip), {0.5f, 0.5f}, tile->pixelsPerUnit);
}

std::vector<SpriteId> Backgrounds() {
    std::vector<SpriteId> v;
    for (int i = 0; i < 4; ++i) v.push_back(Assets::FindSprite("bg_" + std::to_string(i)));
    return v;
}

void BuildRoom(const RoomDef& room) {
    UiTextSpawmControl* ledger = BuildPlayRoom();
    DebugBonus debug = ReadDebugBonus();

    // The background a wipe would have left at the stored level.
    std::vector<SpriteId> bgs = Backgrounds();
    GameObject* bgObj = CreateGameObject("Background");
    auto* bg = bgObj->AddComponent<SpriteRenderer>();
    bg->setSortingLayer("bg");
    bg->sortingOrder = kBackgroundOrder;
    bg->sprite = bgs[changbgcontroll::IndexFor(store::Settings::GetInt("level", 0), bgs.size())];

    GameObject* water = CreateGameObject("Water");
    const SpriteDef* tile = Assets::GetSprite(Assets::FindSprite("water"));
    Vec2 tileSize = tile ? tile->worldSize() : Vec2{5.12f, 1.28f};
    SpriteId strip = WaterStrip();
    Vec2 stripSize = strip ? Assets::GetSprite(strip)->worldSize() : Vec2{};
    // A little past the left edge, where the strip's own border would show.
    water->transform()->setPosition({-9.6f - kWaterOverhang + stripSize.x / 2, 5.4f - stripSize.y / 2, 0});
    water->AddComponent<SpriteRenderer>()->sprite = strip;
    auto* scroll = water->AddComponent<WaveQuadControl>();
    scroll->speed = kWaterSpeed;
    scroll->tileWidth = tileSize.x;

    GameObject* reg = CreateGameObject("FishManage");
    GameObject* normal = CreateGameObject("Normal", reg);
    for (const SpawnerDef& s : room.spawners) MakeSpawner(s, normal);
    GameObject* bonus = BuildBonus(room.bonus, reg, debug.pattern ? debug.pattern : room.bonus.pattern);

    // The wipe is the effect the registry switches on 0.2 s into a sweep.
    GameObject* effwave = CreateGameObject("effwave", reg);
    auto* overlay = effwave->AddComponent<SpriteRenderer>();
    overlay->setSortingLayer("bg");
    overlay->sortingOrder = kWipeOrder;
    overlay->fillMethod = FillMethod::Horizontal;
    overlay->fillFromEnd = true;  // from the right, behind the wave
    auto* wipe = effwave->AddComponent<changbgcontroll>();
    wipe->_psr = bgs;
    wipe->_bg = bg;
    effwave->SetActive(false);

    auto* m = reg->AddComponent<FishManage>();
    m->Normal = normal;
    m->Bonus = bonus;
    m->wave = LoadTemplate("Wave");
    m->effwave = effwave;
    ledger->LevelUp.Add(m, &FishManage::ChangeToBonus);

    if (debug.at >= 0) CreateGameObject("DebugLevelUp")->AddComponent<DebugLevelUp>()->at = debug.at;
}

}  // namespace

const std::vector<GuideDef>& ChainGuides() { return kChains; }
const std::vector<GuideDef>& FlockGuides() { return kFlocks; }
const std::vector<GuideDef>& RowGuides() { return kRows; }
const std::vector<GuideDef>& ArcGuides() { return kArcs; }
const std::vector<RoomDef>& Rooms() { return kRooms; }

void RegisterRooms() {
    RegisterPlayTemplates();
    auto guides = [](const std::vector<GuideDef>& list, void (*build)(GameObject&, const GuideDef&)) {
        for (const GuideDef& g : list) World::RegisterTemplate(g.name, [g, build](GameObject& root) { build(root, g); });
    };
    guides(kChains, BuildChain);
    guides(kFlocks, BuildFlock);
    guides(kRows, BuildRow);
    guides(kArcs, BuildArc);
    World::RegisterTemplate("Wave", BuildWave);
    for (const RoomDef& room : kRooms) {
        const RoomDef* r = &room;
        World::RegisterScene(room.scene, [r] { BuildRoom(*r); });
    }
}

}  // namespace content
