#pragma once
// The seeded bot of the end-to-end runs: it taps where a fish will be when a bullet gets
// there, like a player who leads the target. It goes for the weakest fish in reach and stays
// on it until it is caught or gets away.
#include <cmath>

#include "content/play_scene.h"
#include "engine/render.h"
#include "engine/ui.h"
#include "playfield/fish_control.h"
#include "playfield/fish_manage.h"
#include "playfield/swim.h"

namespace e2e {

struct Bot {
    // Where bullets leave the cannon: the lead is measured from there.
    engine::Vec3 muzzle = content::kCannonAt;
    // The highest a fish may swim and still be a target.
    float reachTop = 4.8f;
    // Leaves alone fish behind a panel or button of the interface, and taps the fish itself
    // when the lead point is behind one (a tap there would not reach the field).
    bool fieldOnly = true;
    engine::Ref<engine::Transform> target{};

    bool inReach(engine::Vec3 p) const { return std::fabs(p.x) < 8.5f && p.y > -3.0f && p.y < reachTop; }
    // A tap there reaches the field, not a panel or button of the interface.
    static bool clear(engine::Vec3 p) {
        engine::Vec3 s = engine::Camera::main()->WorldToScreenPoint(p);
        engine::UiGraphic* g = engine::UI::HitTest({s.x, s.y});
        return g && g->gameObject()->name == "TapArea";
    }
    FishControl* live(engine::Transform* t) const {
        auto* fc = t ? t->GetComponent<FishControl>() : nullptr;
        return fc && !fc->dying() && inReach(t->position()) && (!fieldOnly || clear(t->position())) ? fc : nullptr;
    }

    bool pickTarget() {
        if (live(target.get())) return true;
        target = nullptr;
        FishManage* m = FishManage::Instance.get();
        if (!m) return false;
        int weakest = 1 << 30;
        for (const engine::Ref<engine::Transform>& t : m->_FishMange)
            if (FishControl* fc = live(t.get()); fc && fc->_hp < weakest) weakest = fc->_hp, target = t;
        return target.alive();
    }

    engine::Vec2 aim() const {
        Swim* s = target->GetComponent<Swim>();
        engine::Vec3 p = target->position();
        engine::Vec3 v = s && s->enabled() ? target->right() * s->Speed : engine::Vec3{};
        engine::Vec3 at = p;
        for (int i = 0; i < 3; ++i)
            at = p + v * (content::kBulletSpeed * engine::Vec2::Distance(at.xy(), muzzle.xy()));
        return !fieldOnly || clear(at) ? at.xy() : p.xy();
    }
};

}  // namespace e2e
