#include "content/fish_kinds.h"

#include <cassert>
#include <cmath>
#include <memory>

#include "content/art.h"
#include "engine/assets.h"
#include "engine/physics.h"
#include "engine/render.h"
#include "engine/world.h"
#include "playfield/fish_control.h"
#include "playfield/formations.h"
#include "playfield/swim.h"

using namespace engine;

namespace content {

namespace {

// The small kinds (1 to 3) fall to one to three nets at the lowest bet and pay a little under
// a gold per hit point; the others start at the strongest net's 7 and pay 0.6 to 0.8 gold a
// point, the sharks about 0.55. What the nets waste and win (neighbours caught in the same
// net, rockets, bonus rounds) is measured per room and bet by bench/content_balance.
// kind label           Hp Rnd  HpMax Rnd  gold  Speed Turn  Bound  box (w x h)   weight
const std::vector<FishKind> kKinds = {
    {1,  "clownfish",                               3,  0,   3,  0,    2,  1.6f, 90,  0.40f, {0.80f, 0.44f}, 20},
    {2,  "yellow tang",                            3,  0,   3,  0,    2,  1.5f, 90,  0.48f, {0.80f, 0.66f}, 18},
    {3,  "blue damsel",                             2,  0,   2,  0,    1,  1.9f, 100, 0.32f, {0.60f, 0.34f}, 20},
    {4,  "puffer",                                 7,  1,  10,  1,    4,  1.1f, 70,  0.46f, {0.84f, 0.66f}, 12},
    {5,  "angelfish",                              9,  1,  13,  2,    7,  1.3f, 80,  0.54f, {0.86f, 0.80f}, 10},
    {6,  "squid",                     26,  5,  38,  6,   22,  1.7f, 80,  0.62f, {1.30f, 0.46f},  7},
    {7,  "giant squid",               34,  6,  50,  8,   27,  1.5f, 75,  0.80f, {1.70f, 0.58f},  5},
    {8,  "turtle",                    50,  8,  72, 10,   44,  0.8f, 50,  0.85f, {1.40f, 1.06f},  4},
    {9,  "eagle ray",                 66, 10,  96, 15,   58,  1.0f, 60,  0.95f, {1.20f, 1.50f},  3},
    {10, "lionfish",                  86, 12, 126, 18,   81,  0.9f, 60,  0.90f, {1.50f, 1.00f},  3},
    {11, "shark",       140, 20, 200, 30,   92,  1.2f, 60,  1.20f, {2.40f, 0.80f},  2},
    {12, "great shark", 210, 30, 300, 40,  135,  1.1f, 50,  1.45f, {2.90f, 1.00f},  1},
};

// The art's own scale: without the art a fish swims as big as with it (its visibility box
// decides when it has left the sea).
constexpr float kBoundsPixelsPerUnit = 100;
// Flock members head mostly their guide's way; at this wanted distance the pull back to the
// guide starts to tell a few units out, so a school loosens but does not scatter.
constexpr float kFlockDistanceToLeader = 0.2f;

std::string TemplateName(int kind, FishRole role) {
    static const char* const kSuffix[] = {"FreeSign", "Follow", "FollowBonus", "Flock"};
    return "Fish" + std::to_string(kind) + kSuffix[int(role)];
}

}  // namespace

std::string FishKind::AnimationName() const { return "Fish" + std::to_string(kind) + "_swim"; }
std::string FishKind::AnimationNameDie() const { return "Fish" + std::to_string(kind) + "_die"; }

const std::vector<FishKind>& FishKinds() { return kKinds; }

const FishKind& FishKindOf(int kind) {
    assert(kind >= 1 && kind <= int(kKinds.size()));
    return kKinds[size_t(kind - 1)];
}

std::string FreeSwimmerTemplate(int kind) { return TemplateName(kind, FishRole::FreeSign); }
std::string FollowerTemplate(int kind) { return TemplateName(kind, FishRole::Follow); }
std::string BonusFollowerTemplate(int kind) { return TemplateName(kind, FishRole::FollowBonus); }
std::string FlockMemberTemplate(int kind) { return TemplateName(kind, FishRole::Flock); }

const std::vector<FishTemplate>& FishTemplates() {
    static const std::vector<FishTemplate> all = [] {
        std::vector<FishTemplate> v;
        for (FishRole role : {FishRole::FreeSign, FishRole::Follow, FishRole::FollowBonus, FishRole::Flock})
            for (const FishKind& k : kKinds) v.push_back({TemplateName(k.kind, role), k.kind, role});
        return v;
    }();
    return all;
}

SpriteId BoundsSprite(const std::string& name, Vec2 size) {
    if (SpriteId id = Assets::FindSprite(name)) return id;
    int w = std::max(1, int(std::lround(size.x * kBoundsPixelsPerUnit)));
    int h = std::max(1, int(std::lround(size.y * kBoundsPixelsPerUnit)));
    return Assets::AddSpriteFromImage(name, Image(w, h), {0.5f, 0.5f}, kBoundsPixelsPerUnit);
}

void BuildFish(GameObject& root, const FishKind& k) {
    root.tag = "fish";
    auto* sr = root.AddComponent<SpriteRenderer>();
    sr->setSortingLayer("fish");
    sr->sortingOrder = 20 - k.kind;  // the big ones swim below the small ones
    std::string swim = k.AnimationName(), die = k.AnimationNameDie();
    ClipId swimClip = Assets::FindClip(swim);
    const AnimClip* clip = Assets::GetClip(swimClip);
    sr->sprite = clip && !clip->frames.empty() ? clip->frames.front()
                                               : BoundsSprite("fish_bounds_" + std::to_string(k.kind), FishArtSize(k.kind));

    auto controller = std::make_shared<AnimatorController>();
    controller->states.push_back({swim, {swimClip}, "", 1.0f, ""});
    controller->states.push_back({die, {Assets::FindClip(die)}, "", 1.0f, ""});
    root.AddComponent<Animator>()->controller = std::move(controller);

    auto* box = root.AddComponent<BoxCollider2D>();
    box->size = k.box;
    box->passive = true;  // fish never touch fish
    box->categoryBits = kCollideFish;

    auto* s = root.AddComponent<Swim>();
    s->Speed = k.Speed;
    s->RotateSpeed = k.RotateSpeed;
    s->BoundCircleRadius = k.BoundCircleRadius;

    auto* fc = root.AddComponent<FishControl>();
    fc->AnimationName = swim;
    fc->AnimationNameDie = die;
    fc->Hp = k.Hp;
    fc->RndHp = k.RndHp;
    fc->HpMax = k.HpMax;
    fc->RndHpMax = k.RndHpMax;
    fc->_gold = k.gold;
}

void BuildFish(GameObject& root, const FishKind& k, FishRole role) {
    BuildFish(root, k);
    switch (role) {
        case FishRole::FreeSign: root.AddComponent<FishSignFreeControl>(); break;
        case FishRole::Follow: root.AddComponent<FishFollowControl>(); break;
        case FishRole::FollowBonus: root.AddComponent<FishFollowBonusControl>(); break;
        case FishRole::Flock: root.AddComponent<FishFlockControl>()->DistanceToLeader = kFlockDistanceToLeader; break;
    }
}

void RegisterFishTemplates() {
    for (const FishTemplate& t : FishTemplates()) {
        int kind = t.kind;
        FishRole role = t.role;
        World::RegisterTemplate(t.name, [kind, role](GameObject& root) { BuildFish(root, FishKindOf(kind), role); });
    }
}

}  // namespace content
