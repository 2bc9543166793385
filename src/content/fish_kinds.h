#pragma once
// The fish kinds of the play field as one table, and the fish templates built from it.
#include <string>
#include <vector>

#include "engine/assets.h"
#include "engine/math.h"
#include "engine/object.h"

namespace content {

struct FishKind {
    int kind = 0;           // the art's number: sprites and clips "Fish<kind>_swim", "Fish<kind>_die"
    const char* label = "";
    // Hit points: half the fish use the normal roll [Hp - RndHp, Hp + RndHp), half the strong
    // roll [HpMax - RndHpMax, HpMax + RndHpMax).
    int Hp = 1, RndHp = 0, HpMax = 1, RndHpMax = 0;
    int gold = 1;           // reward of a catch, before the multiplier
    float Speed = 1;        // world units per second
    float RotateSpeed = 90; // degrees per second at the start of a turn
    float BoundCircleRadius = 0.5f;
    engine::Vec2 box{1, 0.5f};  // collision box, world units, centred
    int weight = 1;         // how often the stand-in spawner picks this kind
    std::string AnimationName() const;     // the animator state while swimming
    std::string AnimationNameDie() const;  // and while dying
};

// Kinds 1 to 12, in order.
const std::vector<FishKind>& FishKinds();
const FishKind& FishKindOf(int kind);

// What a fish does besides swimming ahead: wander alone, follow a chain, follow a bonus chain
// or arc line, or swim in a flock.
enum class FishRole { FreeSign, Follow, FollowBonus, Flock };

// Every kind in every role: "Fish<N>FreeSign", "Fish<N>Follow", "Fish<N>FollowBonus" and
// "Fish<N>Flock" (the shark and squid lists go by these names).
struct FishTemplate {
    std::string name;
    int kind;
    FishRole role = FishRole::FreeSign;
};
const std::vector<FishTemplate>& FishTemplates();
std::string FreeSwimmerTemplate(int kind);
std::string FollowerTemplate(int kind);
std::string BonusFollowerTemplate(int kind);
std::string FlockMemberTemplate(int kind);

// Builds one fish of a kind into a template's root: tag "fish", sprite, animator, collision
// box, Swim and FishControl with the kind's values; then the role's behaviour.
void BuildFish(engine::GameObject& root, const FishKind& k);
void BuildFish(engine::GameObject& root, const FishKind& k, FishRole role);
void RegisterFishTemplates();

// A blank sprite of a given size, so that an object can be seen by the camera (visibility
// drives registration and removal) when its art is missing. Draws nothing.
engine::SpriteId BoundsSprite(const std::string& name, engine::Vec2 size);

}  // namespace content
