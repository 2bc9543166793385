// The object model's contract: lifecycle order, handles, events, scenes and templates.
#include <gtest/gtest.h>

#include "engine/event.h"
#include "engine/render.h"
#include "engine/testing.h"

using namespace engine;
using engine::testing::Harness;

namespace {

// Null when no test is recording. A test's vector is declared after its harness and so is
// destroyed first; the pointer must be cleared before the test ends, or hooks run by the closing
// world would write to a dead vector.
std::vector<std::string>* gRecord = nullptr;

// Writes each hook it receives into the shared record as "label:hook", so one comparison of the
// list checks both which hooks ran and their order.
struct Recorder : Component {
    std::string label = "r";
    void rec(const std::string& h) {
        if (gRecord) gRecord->push_back(label + ":" + h);
    }
    void Awake() override { rec("Awake"); }
    void OnEnable() override { rec("OnEnable"); }
    void Start() override { rec("Start"); }
    void Update() override { rec("Update"); }
    void LateUpdate() override { rec("LateUpdate"); }
    void OnBecameVisible() override { rec("OnBecameVisible"); }
    void OnBecameInvisible() override { rec("OnBecameInvisible"); }
    void OnDisable() override { rec("OnDisable"); }
    void OnDestroy() override { rec("OnDestroy"); }
    void OnApplicationPause(bool p) override { rec(p ? "Pause" : "Resume"); }
    void OnApplicationQuit() override { rec("Quit"); }
};

// A component with a counter, used as a plain component for handle tests and as an event
// subscriber whose value shows how often it was called.
struct Holder : Component {
    int value = 0;
    void Bump() { ++value; }
    void BumpBy(int n) { value += n; }
};

}  // namespace

TEST(Lifecycle, HooksRunInTheStatedOrder) {
    Harness h;
    std::vector<std::string> rec;
    gRecord = &rec;
    GameObject* go = nullptr;
    h.Build([&] {
        go = CreateGameObject("obj");
        go->AddComponent<Recorder>();
        rec.push_back("built");  // hooks wait for the builder to finish
    });
    h.Step();
    // Switching the object off and on takes effect at once, without a frame in between. It repeats
    // OnDisable and OnEnable but not Awake or Start.
    go->SetActive(false);
    go->SetActive(true);
    h.world().SetPaused(true);
    h.world().SetPaused(false);
    h.world().Quit();
    // Destroy only queues the removal. "queued" is therefore recorded before the last OnDisable
    // and OnDestroy, which follow during the step.
    Destroy(go);
    rec.push_back("queued");
    h.Step();
    gRecord = nullptr;
    std::vector<std::string> want = {"built",     "r:Awake",  "r:OnEnable", "r:Start",  "r:Update", "r:LateUpdate",
                                     "r:OnDisable", "r:OnEnable", "r:Pause", "r:Resume", "r:Quit", "queued",
                                     "r:OnDisable", "r:OnDestroy"};
    // A destroyed object gets no more frame hooks; OnDisable and OnDestroy come at the end of the frame.
    EXPECT_EQ(rec, want);
}

TEST(Lifecycle, InactiveObjectsWaitForAwakeAndStartOnce) {
    Harness h;
    std::vector<std::string> rec;
    gRecord = &rec;
    GameObject* go = nullptr;
    h.Build([&] {
        go = CreateGameObject("obj");
        // Switched off before the component is added, so the component never sees an active object
        // and none of its hooks run until SetActive(true).
        go->SetActive(false);
        go->AddComponent<Recorder>();
    });
    h.Step();
    EXPECT_TRUE(rec.empty());
    go->SetActive(true);
    h.Step();
    // This second round adds one more OnEnable, which makes two in total, while Awake and Start
    // stay at one.
    go->SetActive(false);
    go->SetActive(true);
    h.Step();
    gRecord = nullptr;
    EXPECT_EQ(std::count(rec.begin(), rec.end(), "r:Awake"), 1);
    EXPECT_EQ(std::count(rec.begin(), rec.end(), "r:Start"), 1);
    EXPECT_EQ(std::count(rec.begin(), rec.end(), "r:OnEnable"), 2);
}

TEST(Lifecycle, ChildFollowsParentActivation) {
    Harness h;
    GameObject *parent = nullptr, *child = nullptr;
    h.Build([&] {
        parent = CreateGameObject("p");
        child = CreateGameObject("c", parent);
        child->AddComponent<Holder>();
    });
    parent->SetActive(false);
    EXPECT_FALSE(child->activeInHierarchy());
    // The child's own switch is untouched by the parent's. That is why it comes back by itself
    // when the parent is switched on again.
    EXPECT_TRUE(child->activeSelf());
    EXPECT_FALSE(child->GetComponent<Holder>()->isActiveAndEnabled());
    parent->SetActive(true);
    EXPECT_TRUE(child->activeInHierarchy());
    EXPECT_EQ(parent->Find("c"), child);
    EXPECT_EQ(parent->Find("missing"), nullptr);
}

TEST(Handles, DeadAfterDestroyAndStayDeadWhenTheSlotIsReused) {
    Harness h;
    GameObject* a = CreateGameObject("a");
    Ref<GameObject> ra(a);
    Ref<Holder> rh(a->AddComponent<Holder>());
    // Keeps the index for the comparison below, where it shows that a new object really took the
    // old slot.
    ObjectId old = ra.id();
    Destroy(a);
    EXPECT_TRUE(ra);  // still there until the end of the frame
    h.Step();
    EXPECT_FALSE(ra);
    // The component's handle dies with its object, although only the object was passed to Destroy.
    EXPECT_FALSE(rh);
    // New objects reuse freed slots; the old handle must not see them.
    std::vector<Ref<GameObject>> fresh;
    bool reused = false;
    // A removed object frees several slots, since its transform and components have their own.
    // Creating several objects makes sure that the one of interest is taken again.
    for (int i = 0; i < 8; ++i) {
        GameObject* b = CreateGameObject("b");
        fresh.emplace_back(b);
        reused |= b->id().index == old.index;
    }
    // Without this check the test could pass simply because the slot was never reused, and would
    // prove nothing about old handles.
    EXPECT_TRUE(reused);
    EXPECT_FALSE(ra);
    EXPECT_EQ(ra.get(), nullptr);
    EXPECT_FALSE(Ref<GameObject>());
}

TEST(Handles, AHandleKeptFromAnEarlierWorldIsNullInTheNext) {
    // Kept the way a static instance or the UI's press state keeps one across a restart.
    Ref<GameObject> keptObject;
    // The three handles are declared outside the block so that they outlive the first world.
    Ref<Holder> keptHolder;
    Ref<Transform> keptTransform;
    {
        // The block ends the first world before the second harness is created, because two worlds
        // may not exist at the same time.
        Harness first;
        GameObject* a = CreateGameObject("a");
        keptObject = a;
        keptHolder = a->AddComponent<Holder>();
        keptTransform = a->transform();
    }
    Harness second;
    // The new world fills the same slots: the old object's and transform's slots hold objects
    // of the same types, the old Holder's slot holds a GameObject.
    GameObject* b = CreateGameObject("b");
    // Must come before the Holder is added. The first world filled its slots with the object, its
    // transform and then the Holder; b takes the first two again, so c gets the old Holder's slot.
    // Adding the new Holder earlier would put the same type there and lose the mixed case.
    GameObject* c = CreateGameObject("c");
    auto* holder = b->AddComponent<Holder>();
    // These three checks confirm that the indices really collide. Only then do the null results
    // below show that a handle compares more than its index.
    EXPECT_EQ(keptObject.id().index, b->id().index);
    EXPECT_EQ(keptTransform.id().index, b->transform()->id().index);
    EXPECT_EQ(keptHolder.id().index, c->id().index);
    for (const Object* stale : {static_cast<const Object*>(keptObject.get()),
                                static_cast<const Object*>(keptHolder.get()),
                                static_cast<const Object*>(keptTransform.get())})
        EXPECT_EQ(stale, nullptr);
    EXPECT_FALSE(keptObject);
    EXPECT_FALSE(keptHolder.alive());
    // Converting a stale handle to the base type must not bring it back to life.
    EXPECT_EQ(keptHolder.as<Component>().get(), nullptr);
    EXPECT_TRUE(Ref<Holder>(holder));
}

TEST(HandlesDeathTest, WorldsDoNotNest) {
    Harness h;
    // The harness already owns a world, so constructing another one ends the process. The death
    // test runs that in a child process, and this one goes on.
    EXPECT_DEATH({ World second; }, "");
}

TEST(Events, OrderRemovalByEqualitySnapshotAndDeadSubscribers) {
    Harness h;
    auto* a = CreateGameObject("a")->AddComponent<Holder>();
    auto* b = CreateGameObject("b")->AddComponent<Holder>();
    Event<int> e;
    e.Add(a, &Holder::BumpBy);
    e.Add(b, &Holder::BumpBy);
    // Equal entries are kept, not merged: a is called twice per Invoke and reaches 2.
    e.Add(a, &Holder::BumpBy);
    e.Invoke(1);
    EXPECT_EQ(a->value, 2);
    EXPECT_EQ(b->value, 1);
    // One call removes one entry, not every equal one. One entry for a and one for b remain, so
    // the count is 2, and after b is removed Invoke(10) takes a from 2 to 12.
    e.Remove(a, &Holder::BumpBy);  // the last equal entry goes
    EXPECT_EQ(e.count(), 2u);
    e.Remove(b, &Holder::BumpBy);
    e.Invoke(10);
    EXPECT_EQ(a->value, 12);
    EXPECT_EQ(b->value, 1);
    e.Add(b, &Holder::BumpBy);
    Destroy(b->gameObject());
    // The subscriber stays alive until the end of the frame, so the step is needed before Invoke
    // can meet a dead one.
    h.Step();
    e.Invoke(1);  // b is gone and skipped
    EXPECT_EQ(a->value, 13);
}

namespace {
// Removes and adds itself again from inside its own handler. If dispatch walked the live list, the
// new entry would be called in turn and the loop might never end.
struct SelfRemover : Component {
    Event<>* ev = nullptr;
    int calls = 0;
    void Handle() {
        ++calls;
        ev->Remove(this, &SelfRemover::Handle);
        ev->Add(this, &SelfRemover::Handle);  // added during dispatch: not called this time
    }
};
}  // namespace

TEST(Events, HandlersMayChangeTheListDuringDispatch) {
    Harness h;
    auto* s = CreateGameObject("s")->AddComponent<SelfRemover>();
    Event<> e;
    s->ev = &e;
    e.Add(s, &SelfRemover::Handle);
    e.Invoke();
    EXPECT_EQ(s->calls, 1);
    // The entry added during dispatch is kept for the next Invoke, so the list has one entry
    // again.
    EXPECT_EQ(e.count(), 1u);
}

namespace {
int gBuilt = 0;
// Awake copies the field the builder sets, so the copy shows whether the builder had finished by
// then. The start value -1 stands for "Awake never ran", which a copied 0 could not tell apart.
struct Marker : Component {
    int fieldSetByBuilder = 0;
    int seenInAwake = -1;
    void Awake() override { seenInAwake = fieldSetByBuilder; }
};
}  // namespace

TEST(Scenes, TemplatesScenesAndSurvivors) {
    Harness h;
    World::RegisterTemplate("Thing", [](GameObject& root) {
        ++gBuilt;
        root.tag = "fish";
        root.AddComponent<Marker>()->fieldSetByBuilder = 7;
    });
    World::RegisterScene("SceneA", [] { CreateGameObject("inA"); });
    World::RegisterScene("SceneB", [] { CreateGameObject("inB"); });
    h.LoadScene("SceneA");
    GameObject* keep = CreateGameObject("keeper");
    DontDestroyOnLoad(keep);
    GameObject* clone = Instantiate("Thing", {1, 2, 0}, 90);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->name, "Thing(Clone)");
    EXPECT_EQ(clone->GetComponent<Marker>()->seenInAwake, 7);
    EXPECT_EQ(clone->transform()->position(), Vec3(1, 2, 0));
    GameObject* templ = LoadTemplate("Thing");
    EXPECT_EQ(templ->name, "Thing");
    EXPECT_FALSE(templ->activeInHierarchy());
    EXPECT_EQ(templ->GetComponent<Marker>()->seenInAwake, -1);  // templates never run
    EXPECT_EQ(Instantiate(templ)->name, "Thing(Clone)");
    EXPECT_EQ(h.world().FindAllWithTag("fish").size(), 2u);

    LoadScene("SceneB");
    EXPECT_NE(FindGameObject("inA"), nullptr);  // at the end of the frame
    h.Step();
    EXPECT_EQ(FindGameObject("inA"), nullptr);
    EXPECT_NE(FindGameObject("inB"), nullptr);
    EXPECT_NE(FindGameObject("keeper"), nullptr);
    EXPECT_EQ(ActiveScene(), "SceneB");
    EXPECT_EQ(LoadTemplate("Thing"), templ);  // templates survive scene loads
}

TEST(Scenes, UnknownNamesAreLoggedErrorsNotCrashes) {
    Harness h;
    EXPECT_EQ(Instantiate("NoSuchTemplate"), nullptr);
    LoadScene("NoSuchScene");
    // A scene request is carried out at the end of the frame, so a step has to pass before its
    // error is looked for in the log.
    h.Step();
    EXPECT_TRUE(h.log().contains(LogLevel::Error, "NoSuchTemplate"));
    EXPECT_TRUE(h.log().contains(LogLevel::Error, "NoSuchScene"));
}

namespace {
struct Seen : Component {
    int visible = 0, invisible = 0;
    void OnBecameVisible() override { ++visible; }
    void OnBecameInvisible() override { ++invisible; }
};
}  // namespace

TEST(Visibility, EnterAndLeaveGiveOneEventEachAndUnseenGivesNone) {
    Harness h;
    Assets::AddSpriteFromImage("test_square", Image(100, 100));
    GameObject *mover = nullptr, *never = nullptr;
    h.Build([&] {
        CreateGameObject("cam")->AddComponent<Camera>();
        mover = CreateGameObject("mover");
        mover->transform()->setPosition({-12, 0, 0});  // the view is 19.2 x 10.8 around 0
        mover->AddComponent<SpriteRenderer>()->setSprite("test_square");
        mover->AddComponent<Seen>();
        never = CreateGameObject("never");
        never->transform()->setPosition({0, 30, 0});
        never->AddComponent<SpriteRenderer>()->setSprite("test_square");
        never->AddComponent<Seen>();
    });
    h.Step();
    EXPECT_EQ(mover->GetComponent<Seen>()->visible, 0);
    mover->transform()->setPosition({0, 0, 0});
    h.Step(3);
    EXPECT_EQ(mover->GetComponent<Seen>()->visible, 1);
    mover->transform()->setPosition({12, 0, 0});
    h.Step(3);
    EXPECT_EQ(mover->GetComponent<Seen>()->invisible, 1);
    EXPECT_EQ(mover->GetComponent<Seen>()->visible, 1);
    never->transform()->setPosition({0, 40, 0});
    h.Step(3);
    EXPECT_EQ(never->GetComponent<Seen>()->visible, 0);
    EXPECT_EQ(never->GetComponent<Seen>()->invisible, 0);
}

TEST(Camera, WorldAndScreenConvertBothWays) {
    Harness h;
    auto* cam = CreateGameObject("cam")->AddComponent<Camera>();
    cam->transform()->setPosition({0, 0, -10});
    // At 100 pixels per unit around the screen centre, (1, -2) becomes (1060, 340).
    Vec3 s = cam->WorldToScreenPoint({1, -2, 0});
    EXPECT_FLOAT_EQ(s.x, 960 + 100);
    EXPECT_FLOAT_EQ(s.y, 540 - 200);
    Vec3 w = cam->ScreenToWorldPoint({s.x, s.y, 0});
    EXPECT_FLOAT_EQ(w.x, 1);
    EXPECT_FLOAT_EQ(w.y, -2);
    EXPECT_FLOAT_EQ(w.z, -10);  // on the camera's plane: 10 in front of the field
}

TEST(Transforms, ParentPoseAxesAndUp) {
    Harness h;
    GameObject* p = CreateGameObject("p");
    GameObject* c = CreateGameObject("c", p);
    p->transform()->setPosition({1, 1, 0});
    p->transform()->setRotationZ(90);
    // The parent's quarter turn maps the local offset (1, 0) to (0, 1). Added to the parent's
    // position (1, 1), this puts the child at (1, 2).
    c->transform()->setLocalPosition({1, 0, 0});
    Vec3 cp = c->transform()->position();
    EXPECT_NEAR(cp.x, 1, 1e-5);
    EXPECT_NEAR(cp.y, 2, 1e-5);
    // Sets the direction in world space: up starts as (0, 1) and needs a turn of -90 to point
    // along +x, whatever the parent's own 90 degrees.
    c->transform()->setUp({1, 0, 0});
    EXPECT_NEAR(c->transform()->rotationZ(), -90, 1e-4);
    EXPECT_NEAR(c->transform()->up().x, 1, 1e-5);
    // Leaving the parent keeps the world pose, so the child stays at y = 2 and does not drop to
    // its local offset.
    c->transform()->SetParent(nullptr);
    EXPECT_NEAR(c->transform()->position().y, 2, 1e-5);
    // The angle may be held as -90 or as 270; normalising gives 270 for both.
    EXPECT_NEAR(NormalizeAngle(c->transform()->rotationZ()), 270, 1e-4);
}

namespace {
int gSceneBuilt = 0;
std::vector<std::string>* gEnded = nullptr;
struct LeavesAnEffect : Component {
    void OnDestroy() override {
        if (gEnded) gEnded->push_back(name());
        // The new object carries the same component, so its own end is recorded too. The name
        // check stops the chain after one object; otherwise each removal would create another.
        if (name() == "owner") CreateGameObject("effect")->AddComponent<LeavesAnEffect>();
    }
};
}  // namespace

TEST(Scenes, AnEndingWorldLoadsNoPendingSceneAndEndsWhatItsHooksCreate) {
    std::vector<std::string> ended;
    gEnded = &ended;
    {
        Harness h;
        World::RegisterScene("EndingWorldNext", [] { ++gSceneBuilt; });
        CreateGameObject("owner")->AddComponent<LeavesAnEffect>();
        LoadScene("EndingWorldNext");  // the world ends before the frame does
    }
    gEnded = nullptr;
    EXPECT_EQ(gSceneBuilt, 0);
    EXPECT_EQ(ended, (std::vector<std::string>{"owner", "effect"}));
}

// Pollers that remove themselves (a finished HTTP request, a closed web view) or others, or add
// new ones while the pollers run: nobody still registered is skipped, removed ones do not run
// again, and added ones start with the next frame.
TEST(Pollers, ChangesWhileTheyRunSkipNobody) {
    Harness h;
    World& w = h.world();
    std::vector<std::string> ran;
    int first = 0, third = 0, added = 0;
    // Captured by reference because the id is known only when AddPoller returns. The poller first
    // runs in the step below, when the variable has been set.
    first = w.AddPoller([&] {
        ran.push_back("first");
        w.RemovePoller(first);  // removes itself
    });
    w.AddPoller([&] {
        ran.push_back("second");
        // Adds the extra poller once only; without the check, each frame would register another.
        if (!added)
            added = w.AddPoller([&] { ran.push_back("added"); });
    });
    third = w.AddPoller([&] {
        ran.push_back("third");
    });
    w.AddPoller([&] {
        ran.push_back("fourth");
        w.RemovePoller(third);  // an earlier one, already run this frame
    });
    // Both ids are declared first because the fifth poller's lambda refers to the sixth, which is
    // registered after it.
    int fifth = 0, sixth = 0;
    fifth = w.AddPoller([&] {
        ran.push_back("fifth");
        w.RemovePoller(sixth);  // a later one: it does not run this frame
        w.RemovePoller(fifth);
    });
    sixth = w.AddPoller([&] { ran.push_back("sixth"); });
    w.AddPoller([&] { ran.push_back("last"); });

    h.Step();
    // "third" ran before "fourth" removed it, "sixth" was removed before its turn, and "added"
    // waits for the next frame. "second" and "last" show that removals around them do not make the
    // loop skip a poller.
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third", "fourth", "fifth", "last"}));
    ran.clear();
    h.Step();
    // The remaining pollers keep their order of registration, so the one added during the first
    // frame runs after "last".
    EXPECT_EQ(ran, (std::vector<std::string>{"second", "fourth", "last", "added"}));
    ran.clear();
    w.RemovePoller(added);  // outside the frame: at once
    w.RemovePoller(12345);  // unknown: nothing happens
    h.Step();
    EXPECT_EQ(ran, (std::vector<std::string>{"second", "fourth", "last"}));
}
