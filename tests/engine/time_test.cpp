// Routines, timed calls and tweens: the timing contract the game's Parts rely on.
#include <gtest/gtest.h>

#include "engine/testing.h"
#include "engine/time.h"
#include "engine/tween.h"

using namespace engine;
using engine::testing::Harness;

namespace {
struct Waiter : Component {
    // -1 means that the routine has not got past its wait.
    int resumedAtStep = -1;
    // Counts Update calls and so serves as the clock by which resumedAtStep is measured.
    int steps = 0;
    int started = 0;
    float wait = 0.5f;
    void Update() override { ++steps; }
    Routine Wait() {
        // Stands before the first co_await, so it tells whether the body was entered at all.
        ++started;
        co_await WaitForSeconds{wait};
        resumedAtStep = steps;
    }
    Routine Forever(int* counter) {
        while (true) {
            ++*counter;
            co_await NextFrame{};
        }
    }
    // Appends a decimal digit at each stage, so the final number spells out the order in which the
    // stages ran.
    Routine Child(int* log) {
        *log = *log * 10 + 1;
        co_await WaitForSeconds{0.2f};
        *log = *log * 10 + 2;
    }
    Routine Parent(int* log) {
        co_await Child(log);
        *log = *log * 10 + 3;
        co_await Child(log);
        *log = *log * 10 + 4;
    }
    Routine DeactivateSelf() {
        co_await NextFrame{};
        gameObject()->SetActive(false);
        co_await NextFrame{};
        resumedAtStep = 999;  // never reached
    }
};
}  // namespace

// With steps at 1 when the routine starts, four more steps bring it to 5 and only 0.4 s have
// passed. The fifth makes 0.5 s and the routine sees steps at 6, a difference of 5. That holds
// only if Update runs before routines are resumed in the same step.
TEST(Routines, HalfSecondAtTenthSecondStepsResumesOnTheFifthStep) {
    Harness h(0.1);
    auto* w = CreateGameObject("w")->AddComponent<Waiter>();
    h.Step();  // Start; Update counts 1
    w->StartCoroutine(w->Wait());
    int before = w->steps;
    h.Step(4);
    EXPECT_EQ(w->resumedAtStep, -1);
    h.Step();
    EXPECT_EQ(w->resumedAtStep - before, 5);
}

// Reactivating an object does not revive its routines; they must be started again. The fresh one
// counts 1 at its start and 1 for each of two steps, giving 3, while the old counter stays at 4.
TEST(Routines, StoppedByDeactivationAndStartedFreshOnReactivation) {
    Harness h;
    auto* w = CreateGameObject("w")->AddComponent<Waiter>();
    int counter = 0;
    w->StartCoroutine(w->Forever(&counter));
    h.Step(3);
    EXPECT_EQ(counter, 4);  // first run at once, then one a frame
    w->gameObject()->SetActive(false);
    h.Step(3);
    EXPECT_EQ(counter, 4);
    w->gameObject()->SetActive(true);
    h.Step(3);
    EXPECT_EQ(counter, 4);  // the old one is gone for good
    int fresh = 0;
    w->StartCoroutine(w->Forever(&fresh));
    h.Step(2);
    EXPECT_EQ(fresh, 3);
    EXPECT_EQ(counter, 4);
}

TEST(Routines, InactiveObjectCannotStartOne) {
    Harness h;
    auto* w = CreateGameObject("w")->AddComponent<Waiter>();
    w->gameObject()->SetActive(false);
    // The id 0 means that nothing was started. started staying 0 shows that calling Wait() only
    // creates the routine; its body runs when StartCoroutine accepts it.
    EXPECT_EQ(w->StartCoroutine(w->Wait()), 0u);
    EXPECT_EQ(w->started, 0);
    EXPECT_TRUE(h.log().contains(LogLevel::Warning, "inactive"));
}

// The digits are 1 2 from the first child, 3 from the parent, 1 2 from the second child and 4 from
// the parent. The two waits take 0.4 s together, well within the second that is run.
TEST(Routines, NestedRoutinesRunInOrder) {
    Harness h(0.1);
    auto* w = CreateGameObject("w")->AddComponent<Waiter>();
    int log = 0;
    w->StartCoroutine(w->Parent(&log));
    // StartCoroutine runs the body at once up to its first wait, through the nested child too.
    EXPECT_EQ(log, 1);
    h.RunFor(1.0);
    EXPECT_EQ(log, 123124);
}

TEST(Routines, ARoutineThatDeactivatesItsObjectEndsSafely) {
    Harness h;
    auto* w = CreateGameObject("w")->AddComponent<Waiter>();
    w->StartCoroutine(w->DeactivateSelf());
    // After the deactivation the routine still runs on to its next co_await, then is not resumed.
    // Five steps leave ample time for the 999 to appear if it were.
    h.Step(5);
    EXPECT_FALSE(w->gameObject()->activeSelf());
    EXPECT_EQ(w->resumedAtStep, -1);
}

TEST(Routines, DestroyingTheOwnerStopsThem) {
    Harness h;
    auto* w = CreateGameObject("w")->AddComponent<Waiter>();
    int counter = 0;
    w->StartCoroutine(w->Forever(&counter));
    Destroy(w->gameObject());
    h.Step(3);
    // The 1 is from the immediate first run. Destroy was called before any step, and the routine
    // gets no further turn.
    EXPECT_EQ(counter, 1);
}

namespace {
// What a guard in a routine's frame saw of its owner when the frame was destroyed.
struct GuardSeen {
    // Must end at exactly 1: 0 would mean a leaked frame, 2 a guard destroyed twice.
    int runs = 0;
    bool ownerAlive = false;
    int ownerValue = 0;
    // -1 means that no guard has been destroyed yet.
    long frame = -1;
};

struct Guarded : Component {
    int value = 7;
    GuardSeen* seen = nullptr;
    // Lives as a local inside a routine's frame, so its destructor runs when that frame is
    // destroyed. It records the state of the owner at that very moment.
    struct Guard {
        Guarded* owner;  // raw on purpose: the frame must not outlive it
        Ref<Guarded> self;
        GuardSeen* seen;
        ~Guard() {
            ++seen->runs;
            seen->ownerValue = owner->value;  // a read of freed memory if the frame outlives it
            seen->ownerAlive = self.alive();
            seen->frame = Time::frameCount();
        }
    };
    // Loops for good, so the guard can go only when the frame is destroyed from outside, not
    // because the body came to its end.
    Routine Hold() {
        Guard g{this, this, seen};
        while (true) co_await NextFrame{};
    }
    Routine Inner() {
        Guard g{this, this, seen};
        co_await WaitForSeconds{100};
    }
    // Waits a frame before nesting, so the guard sits in an inner frame that the engine reaches
    // only through the outer one. Destroying the owner must free both.
    Routine Outer() {
        co_await NextFrame{};
        co_await Inner();
    }
};
}  // namespace

TEST(Routines, FramesAreDestroyedWithTheirOwnerWhileTheOwnerIsWhole) {
    enum class How { DestroyObject, DestroyComponent, DestroyParent, LoadScene, EndWorld };
    struct Case {
        const char* name;
        How how;
        bool nested;
    };
    const Case cases[] = {
        {"object destroyed", How::DestroyObject, false},
        {"component destroyed", How::DestroyComponent, false},
        {"parent destroyed", How::DestroyParent, false},
        {"scene loaded", How::LoadScene, false},
        {"world ended", How::EndWorld, false},
        {"object destroyed, guard in a nested routine", How::DestroyObject, true},
        {"world ended, guard in a nested routine", How::EndWorld, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuardSeen seen;
        long destroyedInFrame = -1;
        {
            Harness h;
            World::RegisterScene("GuardEmpty", [] {});
            GameObject* parent = CreateGameObject("parent");
            GameObject* go = CreateGameObject("owner", parent);
            auto* g = go->AddComponent<Guarded>();
            g->seen = &seen;
            g->StartCoroutine(c.nested ? g->Outer() : g->Hold());
            h.Step(3);
            ASSERT_EQ(seen.runs, 0);
            switch (c.how) {
                case How::DestroyObject: Destroy(go); break;
                case How::DestroyComponent: Destroy(g); break;
                case How::DestroyParent: Destroy(parent); break;
                case How::LoadScene: LoadScene("GuardEmpty"); break;
                case How::EndWorld: break;
            }
            if (c.how != How::EndWorld) {
                h.Step();
                destroyedInFrame = Time::frameCount();
                EXPECT_EQ(seen.runs, 1);  // in the frame that freed the owner, not a frame later
            }
        }
        EXPECT_EQ(seen.runs, 1);
        EXPECT_TRUE(seen.ownerAlive);
        EXPECT_EQ(seen.ownerValue, 7);
        if (destroyedInFrame >= 0) {
            EXPECT_EQ(seen.frame, destroyedInFrame);
        }
    }
}

namespace {
struct Caller : Component {
    std::vector<double> at;
    void Ping() { at.push_back(Time::timeAsDouble()); }
};
}  // namespace

// Each callback adds a different power of ten, so the value of fired tells which ones ran: 1 from
// the first, 10 from the one on the inactive object, and neither 100 from the cancelled one nor
// 1000 from the destroyed owner's.
TEST(TimedCalls, FireOnTimeCancelAndDieWithTheOwner) {
    Harness h(0.1);
    auto* c = CreateGameObject("c")->AddComponent<Caller>();
    c->Invoke(&Caller::Ping, 0.3f);
    c->Invoke(&Caller::Ping, 0.5f);
    EXPECT_TRUE(c->IsInvoking(&Caller::Ping));
    h.Step(3);
    ASSERT_EQ(c->at.size(), 1u);
    EXPECT_NEAR(c->at[0], 0.3, 1e-9);
    // Cancelling by method drops the call still due at 0.5 s. The five steps that follow run to
    // 0.8 s, past the time it would have fired.
    c->CancelInvoke(&Caller::Ping);
    h.Step(5);
    EXPECT_EQ(c->at.size(), 1u);

    int fired = 0;
    c->After(0.2f, [&] { ++fired; });
    uint64_t cancelled = c->After(0.2f, [&] { fired += 100; });
    c->CancelInvoke(cancelled);
    h.Step(2);
    EXPECT_EQ(fired, 1);

    c->After(0.2f, [&] { fired += 10; });
    c->gameObject()->SetActive(false);  // deactivation does not stop timed calls
    h.Step(2);
    EXPECT_EQ(fired, 11);
    c->gameObject()->SetActive(true);
    c->After(0.2f, [&] { fired += 1000; });
    Destroy(c->gameObject());
    h.Step(5);
    EXPECT_EQ(fired, 11);
}

// Seven steps reach 0.7 s, before the 0.8 s delay is over, and two more reach 0.9 s. The step to
// spare keeps the test from depending on how 0.8 rounds. The Ref does not keep the object alive;
// it turns false once the object is gone.
TEST(TimedCalls, DelayedDestroy) {
    Harness h(0.1);
    Ref<GameObject> g(CreateGameObject("g"));
    Destroy(g.get(), 0.8f);
    h.Step(7);
    EXPECT_TRUE(g);
    h.Step(2);
    EXPECT_FALSE(g);
}

TEST(Tweens, PublishedCurveValues) {
    struct Row {
        Ease e;
        float t, want;
    };
    // Values of the published easing equations (c1 = 1.70158, c4 = 2 pi / 3).
    Row rows[] = {
        {Ease::Linear, 0.25f, 0.25f},     {Ease::OutBack, 0.0f, 0.0f},        {Ease::OutBack, 0.5f, 1.0876975f},
        {Ease::OutBack, 1.0f, 1.0f},      {Ease::InBack, 0.5f, -0.0876975f},  {Ease::InBack, 1.0f, 1.0f},
        {Ease::OutElastic, 0.0f, 0.0f},   {Ease::OutElastic, 0.1f, 1.25f},    {Ease::OutElastic, 0.25f, 0.9116117f},
        {Ease::OutElastic, 1.0f, 1.0f},
    };
    // Results outside 0 to 1 are right for these curves and must not be clamped. OutElastic at 0.1
    // is 2^-1 * sin(pi / 6) + 1 = 0.5 * 0.5 + 1 = 1.25, and InBack at 0.5 dips below zero as far
    // as OutBack rises above one.
    for (auto& r : rows) EXPECT_NEAR(Evaluate(r.e, r.t), r.want, 1e-5) << int(r.e) << " at " << r.t;
}

TEST(Tweens, MoveAndScaleWithCompletionAndOwnership) {
    Harness h(0.1);
    GameObject* g = CreateGameObject("g");
    auto* owner = g->AddComponent<Caller>();
    int done = 0;
    Tween::Move(g, {2, 0, 0}, 1.0f).onComplete(owner, [&] { ++done; });
    h.Step(5);
    // No ease was given and half the time brings half the distance, so the default is linear.
    EXPECT_NEAR(g->transform()->position().x, 1.0f, 1e-4);
    h.Step(5);
    EXPECT_FLOAT_EQ(g->transform()->position().x, 2.0f);
    EXPECT_EQ(done, 1);
    g->transform()->setLocalScale({0, 0, 0});
    Tween::Scale(g, {1, 1, 1}, 0.5f).ease(Ease::OutBack).onComplete(owner, [&] { ++done; });
    h.Step(5);
    // OutBack overshoots on the way, yet the tween must finish on the target value itself.
    EXPECT_FLOAT_EQ(g->transform()->localScale().x, 1.0f);
    EXPECT_EQ(done, 2);
    Tween::Move(g, {5, 0, 0}, 1.0f).onComplete(owner, [&] { ++done; });
    Destroy(g);
    h.Step(20);
    // The third tween is cut off when its object is destroyed. Twenty steps are twice its
    // duration, so a completion that still fired would have made this 3.
    EXPECT_EQ(done, 2);
    EXPECT_EQ(Tween::ActiveCount(), 0);
}

TEST(Tweens, EndWithTheirOwnerLikeRoutinesWithoutTheirCompletion) {
    enum class Stop { OwnerObjectInactive, OwnerDestroyed, OwnerObjectDestroyed, TargetDestroyed, TargetInactive };
    struct Case {
        const char* name;
        Stop stop;
        bool ownTransform;  // the object-only form: the target's Transform owns it
        // Passes nullptr as the completion's owner, to show that a callback without an owner still
        // depends on the tween: if the tween is stopped, it does not fire.
        bool nullCompletionOwner;
    };
    const Case cases[] = {
        {"owner's object deactivated", Stop::OwnerObjectInactive, false, false},
        {"owner destroyed, its object stays", Stop::OwnerDestroyed, false, false},
        {"owner's object destroyed, completion without an owner", Stop::OwnerObjectDestroyed, false, true},
        {"target destroyed", Stop::TargetDestroyed, false, false},
        {"target deactivated, tween of its own Transform", Stop::TargetInactive, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(0.1);
        GameObject* ownerGo = CreateGameObject("owner");
        auto* owner = ownerGo->AddComponent<Caller>();
        GameObject* target = CreateGameObject("target");
        // The target is destroyed in one of the cases, so the raw pointer may not be used after
        // the stop; this Ref tells whether it is still there.
        Ref<GameObject> targetRef(target);
        int completed = 0, updates = 0;
        TweenHandle t = c.ownTransform ? Tween::Move(target, {4, 0, 0}, 1.0) : Tween::Move(owner, target, {4, 0, 0}, 1.0);
        t.onComplete(c.nullCompletionOwner ? nullptr : owner, [&] { ++completed; });
        t.onUpdate(owner, [&](float) { ++updates; });
        h.Step(5);
        // Half of a one-second tween has run, so the target stands at 2 of 4 and there is
        // something left to stop.
        ASSERT_TRUE(t.active());
        EXPECT_NEAR(target->transform()->position().x, 2.0f, 1e-4);
        switch (c.stop) {
            case Stop::OwnerObjectInactive: ownerGo->SetActive(false); break;
            case Stop::OwnerDestroyed: Destroy(owner); break;
            case Stop::OwnerObjectDestroyed: Destroy(ownerGo); break;
            case Stop::TargetDestroyed: Destroy(target); break;
            case Stop::TargetInactive: target->SetActive(false); break;
        }
        int updatesBefore = updates;
        h.Step();
        if (c.stop == Stop::OwnerObjectInactive) ownerGo->SetActive(true);  // does not bring it back
        if (c.stop == Stop::TargetInactive) target->SetActive(true);
        // Another full second, more than the half that was left, so a tween that had survived
        // would have reached 4 and completed.
        h.Step(10);
        EXPECT_FALSE(t.active());
        EXPECT_EQ(completed, 0);
        EXPECT_EQ(Tween::ActiveCount(), 0);
        if (GameObject* g = targetRef.get()) {
            EXPECT_NEAR(g->transform()->position().x, 2.0f, 1e-4);  // stopped where it was
        }
        // The stop happens at the deactivation or the end of the frame, before the next step.
        EXPECT_LE(updates - updatesBefore, c.stop == Stop::OwnerObjectInactive || c.stop == Stop::TargetInactive ? 0 : 1);
    }
}

// Covers the form with an explicit owner and the one where the object's own Transform owns the
// tween. The refusal is final: after reactivation one second passes, twice the duration, and the
// scale is still 1.
TEST(Tweens, AnInactiveOwnerStartsNothing) {
    Harness h(0.1);
    GameObject* g = CreateGameObject("g");
    auto* owner = g->AddComponent<Caller>();
    g->SetActive(false);
    EXPECT_FALSE(Tween::Scale(owner, g, {2, 2, 2}, 0.5).active());
    EXPECT_FALSE(Tween::Scale(g, {2, 2, 2}, 0.5).active());
    EXPECT_TRUE(h.log().contains(LogLevel::Warning, "does not start"));
    g->SetActive(true);
    h.Step(10);
    EXPECT_EQ(g->transform()->localScale().x, 1.0f);
}

TEST(Tweens, LongDelaysAndDurationsKeepTheirTimeInDouble) {
    // A float countdown of ten minutes in 1/60 s steps drifts by dozens of frames.
    struct Case {
        double delay, duration;
        // At 60 steps a second a 600 s delay takes 36000 frames, so movement first shows in frame
        // 36001 and one second later, in frame 36060, the tween ends. In the second row 0.5 s is
        // 30 frames and an hour is 216000.
        int firstMovingFrame, lastFrame;
    } cases[] = {
        {600.0, 1.0, 36001, 36060},
        {0.5, 3600.0, 31, 30 + 216000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        Harness h(1.0 / 60.0);
        GameObject* g = CreateGameObject("g");
        auto* owner = g->AddComponent<Caller>();
        int completedAt = -1;
        Tween::Move(owner, g, {1, 0, 0}, c.duration).delay(c.delay).onComplete(owner, [&] {
            completedAt = int(Time::frameCount());
        });
        int firstMoving = -1;
        // Runs two frames past the expected end, so a slightly late completion is reported with
        // its real frame number and not as -1.
        for (int frame = 1; frame <= c.lastFrame + 2; ++frame) {
            h.Step();
            if (firstMoving < 0 && g->transform()->position().x > 0) firstMoving = frame;
        }
        EXPECT_EQ(firstMoving, c.firstMovingFrame);
        EXPECT_EQ(completedAt, c.lastFrame);
        EXPECT_EQ(g->transform()->position().x, 1.0f);
    }
}

namespace {
struct Chain : Component {
    int* finished = nullptr;
    // Contains no real wait, so the whole chain runs down to depth 0 and back inside
    // StartCoroutine. With both ends counted, depth 3 adds 4 to the counter.
    Routine Nest(int depth) {
        if (depth > 0) co_await Nest(depth - 1);
        ++*finished;
    }
    // Only the innermost level waits. All levels above it are suspended on their child, and in the
    // next frame they finish one after another from the inside out.
    Routine NestThenWait(int depth) {
        if (depth > 0)
            co_await NestThenWait(depth - 1);
        else
            co_await NextFrame{};
        ++*finished;
    }
};
}  // namespace

// Each level of a chain that finishes at once must not cost stack: this runs in the sanitizer
// build, which is not optimised (no tail calls) and has large frames.
TEST(Routines, ADeepChainOfNestedRoutinesFinishesInOneFrameWithoutGrowingTheStack) {
    constexpr int kDepth = 200000;
    Harness h;
    int finished = 0;
    auto* c = CreateGameObject("c")->AddComponent<Chain>();
    c->finished = &finished;
    c->StartCoroutine(c->Nest(kDepth));
    EXPECT_EQ(finished, kDepth + 1);
    finished = 0;
    c->StartCoroutine(c->NestThenWait(kDepth));
    // Nothing has finished yet because the increment comes after the wait at every level; one step
    // then completes all 200001 of them.
    EXPECT_EQ(finished, 0);
    h.Step();
    EXPECT_EQ(finished, kDepth + 1);
    // A chain stopped while every level waits is freed innermost first, also without recursion.
    finished = 0;
    c->StartCoroutine(c->NestThenWait(kDepth));
    Destroy(c->gameObject());
    h.Step();
    // The frames were destroyed where they stood, so no level went on to its increment.
    EXPECT_EQ(finished, 0);
}

namespace {
struct SceneSwitcher : Component {
    // after points to a variable of the test, which outlives both the component and this frame, so
    // it can be checked after the scene has changed.
    Routine SwitchThenCarryOn(int* after) {
        co_await NextFrame{};
        World::current().LoadSceneNow("RoutineSceneB");  // would free this very frame
        *after += 1;  // the frame is still whole here
    }
};
}  // namespace

TEST(Routines, LoadingASceneAtOnceFromARoutineWaitsForTheEndOfTheFrame) {
    Harness h;
    World::RegisterScene("RoutineSceneA", [] {
        CreateGameObject("switcher")->AddComponent<SceneSwitcher>();
    });
    World::RegisterScene("RoutineSceneB", [] { CreateGameObject("inB"); });
    h.LoadScene("RoutineSceneA");
    int after = 0;
    auto* s = FindObjectOfType<SceneSwitcher>();
    ASSERT_NE(s, nullptr);
    s->StartCoroutine(s->SwitchThenCarryOn(&after));
    h.Step();
    EXPECT_EQ(after, 1);
    EXPECT_EQ(h.world().activeScene(), "RoutineSceneB");
    EXPECT_NE(FindGameObject("inB"), nullptr);
    EXPECT_EQ(FindObjectOfType<SceneSwitcher>(), nullptr);
    EXPECT_TRUE(h.log().contains(LogLevel::Warning, "inside a routine"));
}
