#include "content/play_scene.h"

#include <memory>
#include <string>
#include <vector>

#include "cannon/bullet_control.h"
#include "cannon/gun_control.h"
#include "cannon/web_control.h"
#include "content/art.h"
#include "content/fish_kinds.h"
#include "content/items_ui.h"
#include "content/menu_widgets.h"
#include "content/paytable.h"
#include "content/rooms.h"
#include "economy/audio_control.h"
#include "economy/coin_eff_control.h"
#include "economy/eff_score_text_control.h"
#include "economy/gold_text.h"
#include "economy/ui_text_spawm_control.h"
#include "engine/physics.h"
#include "engine/render.h"
#include "engine/ui.h"
#include "engine/world.h"

using namespace engine;

namespace content {

namespace {

constexpr Color kGoldColour = Color::rgba8(255, 214, 64);
constexpr Color kOutline = Color(0.05f, 0.08f, 0.2f, 0.9f);

// Plays one animator state when the object is enabled (coins, explosions).
class PlayOnEnable : public Component {
public:
    std::string state;
    void OnEnable() override {
        if (auto* a = GetComponent<Animator>()) a->Play(state);
    }
};

// Hides a panel; the pop-up's button.
class ClosePanel : public Component {
public:
    Ref<GameObject> panel;
    void Close() {
        if (GameObject* p = panel.get()) p->SetActive(false);
    }
};

// The two empty strings are the fields BuildCannon fills with the variant parameter "level" and
// the following state "Idle"; a single clip needs neither.
std::shared_ptr<AnimatorController> OneState(const std::string& state, const std::string& clip) {
    auto c = std::make_shared<AnimatorController>();
    c->states.push_back({state, {Assets::FindClip(clip)}, "", 1.0f, ""});
    return c;
}

// Gives a renderer a picture before its animator has played anything. A missing or empty clip
// yields 0, no sprite.
SpriteId FirstFrame(const std::string& clip) {
    const AnimClip* c = Assets::GetClip(Assets::FindClip(clip));
    return c && !c->frames.empty() ? c->frames.front() : 0;
}

void BuildWeb(GameObject& root) {
    root.transform()->setLocalScale({kNetStartScale, kNetStartScale, 1});
    root.AddComponent<SpriteRenderer>()->setSortingLayer("net");
    auto* circle = root.AddComponent<CircleCollider2D>();
    // A starting value for level 1; the radii for the other levels travel in ListRadius.
    circle->radius = kNetRadius[0];
    circle->maskBits = kCollideFish;
    auto* web = root.AddComponent<WebControl>();
    // Both lists are filled in step and start at level 1, so level 8 is entry 7 in each: net_8
    // with radius 1.80. kNetRadius has nine entries, so raising the bound needs a longer array
    // too.
    for (int level = 1; level <= 9; ++level) {
        web->ListWeb.push_back(Assets::FindSprite("net_" + std::to_string(level)));
        web->ListRadius.push_back(kNetRadius[size_t(level - 1)]);
    }
}

void BuildBullet(GameObject& root) {
    root.AddComponent<SpriteRenderer>()->setSortingLayer("bullet");
    auto* b = root.AddComponent<BulletControl>();
    // Entry 0 is level 1 here as well, unlike the cannon's variants, which start at level 0.
    for (int level = 1; level <= 9; ++level) b->ListBullet.push_back(Assets::FindSprite("bullet_" + std::to_string(level)));
    b->speed = kBulletSpeed;
    // Fetched by name, so "Web" has to be registered before this builder runs;
    // RegisterPlayTemplates lists it ahead of "Bullet".
    b->_web = LoadTemplate("Web");
}

void BuildCoin(GameObject& root) {
    auto* sr = root.AddComponent<SpriteRenderer>();
    sr->setSortingLayer("fx");
    // Orders within "fx" stack the effects over the cannon: base 0, barrel 1, rocket 2, coins 5,
    // explosions 8.
    sr->sortingOrder = 5;
    sr->sprite = FirstFrame("coin_spin");
    root.AddComponent<Animator>()->controller = OneState("spin", "coin_spin");
    root.AddComponent<PlayOnEnable>()->state = "spin";
    root.AddComponent<coinEffControl>();
}

void BuildExplosion(GameObject& root) {
    auto* sr = root.AddComponent<SpriteRenderer>();
    sr->setSortingLayer("fx");
    sr->sortingOrder = 8;
    sr->sprite = FirstFrame("explosion");
    root.AddComponent<Animator>()->controller = OneState("boom", "explosion");
    root.AddComponent<PlayOnEnable>()->state = "boom";
}

void BuildScoreText(GameObject& root) {
    root.layer = 5;
    // The root arrives as a bare object, so its rect and text are added by hand instead of through
    // UI::CreateNode.
    root.AddComponent<UiRect>()->size = {260, 64};
    auto* t = root.AddComponent<UiText>();
    t->fontSize = 44;
    t->bold = true;
    t->color = kGoldColour;
    t->outline = kOutline;
    root.AddComponent<effScoreTextControl>();
}

GameObject* MakeSprite(const char* name, const char* sprite, Vec3 pos, const char* layer, int order) {
    GameObject* go = CreateGameObject(name);
    go->transform()->setPosition(pos);
    auto* sr = go->AddComponent<SpriteRenderer>();
    sr->setSprite(sprite);
    sr->setSortingLayer(layer);
    sr->sortingOrder = order;
    return go;
}

GunControl* BuildCannon() {
    MakeSprite("CannonBase", "cannon_base", kCannonAt, "fx", 0);
    GameObject* cannon = CreateGameObject("Cannon");
    cannon->transform()->setPosition(kCannonAt);
    auto* sr = cannon->AddComponent<SpriteRenderer>();
    sr->setSortingLayer("fx");
    sr->sortingOrder = 1;
    sr->sprite = FirstFrame("cannon_idle_0");
    auto controller = std::make_shared<AnimatorController>();
    AnimatorController::State idle{"Idle", {}, "level", 1.0f, ""};
    AnimatorController::State fire{"Fire", {}, "level", 1.0f, "Idle"};
    for (int l = 0; l <= 9; ++l) {  // "level" 0 at start looks like 1
        idle.variants.push_back(Assets::FindClip("cannon_idle_" + std::to_string(l)));
        fire.variants.push_back(Assets::FindClip("cannon_fire_" + std::to_string(l)));
    }
    controller->states = {idle, fire};
    cannon->AddComponent<Animator>()->controller = std::move(controller);

    GameObject* rocket = MakeSprite("tenlua", "rocket", kCannonAt, "fx", 2);
    rocket->SetActive(false);

    // Over the fish and the nets, under the coins.
    GameObject* marker = MakeSprite("LockMarker", "fx_lock_marker", kCannonAt, "fx", 4);
    marker->SetActive(false);

    auto* gun = cannon->AddComponent<GunControl>();
    gun->lockMarker = marker;
    gun->Bullet = LoadTemplate("Bullet");
    gun->tenlua = rocket;
    gun->_effboom = LoadTemplate("Explosion");
    return gun;
}

// Unlike widgets::Panel this sets no slice border; art whose edges must keep their size needs the
// widgets version, as the pop-up's window does.
GameObject* Panel(const char* name, GameObject* parent, Vec2 at, Vec2 size, const char* sprite, Color c = Color::white()) {
    GameObject* n = UI::CreateNode(name, parent, at, size);
    UI::AddImage(n, sprite, c);
    return n;
}

UiText* Label(const char* name, GameObject* parent, Vec2 at, Vec2 size, const char* text, float font, Color c,
              TextAlign align = TextAlign::Center) {
    UiText* t = UI::AddText(UI::CreateNode(name, parent, at, size), text, font, c, align);
    t->bold = true;
    t->outline = kOutline;
    return t;
}

Button* AddButton(GameObject* node) { return node->AddComponent<Button>(); }

UiTextSpawmControl* BuildInterface(GunControl* gun) {
    GameObject* canvas = CreateGameObject("Canvas");
    canvas->AddComponent<Canvas>();

    // Under everything else: a press anywhere on the field fires.
    GameObject* tap = Panel("TapArea", canvas, {960, 540}, {1920, 1080}, "", Color::clear());
    AddButton(tap)->onPointerDown.Add(gun, &GunControl::Fire);

    GameObject* scores = UI::CreateNode("Scores", canvas, {0, 0}, {0, 0});

    GameObject* levelPanel = Panel("LevelPanel", canvas, kLevelPanelAt, kLevelPanelSize, "ui_panel");
    // The caption ends and the number starts at fixed points, so that "LEVEL 750" keeps a gap
    // and four digits still end before the bar.
    Label("LevelCaption", levelPanel, {-195, 0}, {110, 60}, "LEVEL", 28, Color::white(), TextAlign::Right);
    UiText* level = Label("TextLevel", levelPanel, {-64, 0}, {120, 64}, "1", 40, kGoldColour, TextAlign::Left);
    Panel("EXPbarBack", levelPanel, {122, 0}, {220, 30}, "ui_bar_bg");
    GameObject* expNode = Panel("EXPbar", levelPanel, {122, 0}, {220, 30}, "ui_bar_fill");
    UiImage* exp = expNode->GetComponent<UiImage>();
    exp->fillMethod = FillMethod::Horizontal;
    exp->fillAmount = 0;
    exp->raycastTarget = false;

    GameObject* goldPanel = Panel("GoldPanel", canvas, kGoldPanelAt, kGoldPanelSize, "ui_panel");
    Vec2 icon = kCoinIconAt - kGoldPanelAt;
    Panel("CoinIcon", goldPanel, icon, {78, 78}, "ui_coin_icon");
    UiText* gold = Label("GoldText", goldPanel, {50, 0}, {300, 70}, "", 46, kGoldColour, TextAlign::Left);
    gold->gameObject()->AddComponent<GoldText>();

    GameObject* gauge = Panel("RocketGauge", canvas, kGaugeAt, kGaugeSize, "ui_gauge_bg");
    GameObject* fillNode = Panel("RocketImg", gauge, {0, 0}, kGaugeSize, "ui_gauge_fill");
    UiImage* fill = fillNode->GetComponent<UiImage>();
    fill->fillMethod = FillMethod::Vertical;  // from the bottom
    fill->fillAmount = 0;
    fill->raycastTarget = false;
    Label("RocketCaption", gauge, {0, kGaugeSize.y / 2 + 24}, {160, 40}, "ROCKET", 24, Color::white());

    GameObject* minus = Panel("MinusButton", canvas, kMinusButtonAt, kBetButtonSize, "ui_minus");
    AddButton(minus)->AddListener(gun, &GunControl::MinusGun);
    GameObject* plus = Panel("PlusButton", canvas, kPlusButtonAt, kBetButtonSize, "ui_plus");
    AddButton(plus)->AddListener(gun, &GunControl::PlusGun);
    // The bet (the cost of a shot) on a plate at the foot of the cannon.
    GameObject* betPlate = Panel("BetPlate", canvas, kBetPlateAt, kBetPlateSize, "ui_panel");
    betPlate->GetComponent<UiImage>()->raycastTarget = false;
    gun->TextBet = Label("TextBet", betPlate, {0, 0}, kBetPlateSize, "1", 40, kGoldColour);
    UI::CreateNode("CannonArea", canvas, kCannonAreaAt, kCannonAreaSize);  // nothing drawn, nothing hit
    gun->fireArea = tap;
    // Shown while the cannon is locked on a fish: says why it keeps firing, and lets go.
    GameObject* lockSwitch = Panel("LockSwitch", canvas, kLockSwitchAt, kLockSwitchSize, "ui_button");
    lockSwitch->GetComponent<UiImage>()->sliceBorder = widgets::kButtonSlice;
    Label("Text", lockSwitch, {0, 0}, kLockSwitchSize, "LOCKED: TAP TO FREE", 26, Color::white());
    AddButton(lockSwitch)->AddListener(gun, &GunControl::ReleaseLock);
    lockSwitch->SetActive(false);
    gun->lockSwitch = lockSwitch;

    GameObject* banner = Panel("LevelUpBanner", canvas, {960, 700}, {640, 150}, "ui_panel");
    banner->GetComponent<UiImage>()->raycastTarget = false;
    Label("Text", banner, {0, -8}, {600, 120}, "LEVEL UP", 96, kGoldColour);

    // On top, and covering the whole screen while shown, so that no shot goes through it.
    GameObject* popUp = Panel("popUp", canvas, {960, 540}, {1920, 1080}, "ui_overlay", Color(0, 0, 0, 0.55f));
    widgets::DialogWindow("Panel", popUp, {0, 0}, kPopUpSize);
    Label("Title", popUp, {0, kPopUpSize.y / 2 - 50}, {680, 72}, "Not enough gold", 50, kGoldColour);  // in the header band
    Label("Message", popUp, {0, 45}, {680, 60}, "Lower the bet or get more gold.", 34, Color::white());
    GameObject* ok = Panel("OkButton", popUp, {0, -95}, {260, 96}, "ui_button");
    Label("Text", ok, {0, 0}, {260, 96}, "OK", 44, Color::white());
    auto* closer = popUp->AddComponent<ClosePanel>();
    closer->panel = popUp;
    AddButton(ok)->AddListener(closer, &ClosePanel::Close);
    popUp->SetActive(false);
    gun->popUp = popUp;

    auto* ledger = canvas->AddComponent<UiTextSpawmControl>();
    ledger->LevelUpBanner = banner;
    ledger->_UiRoot = scores;
    ledger->_TextChil = LoadTemplate("ScoreText");
    ledger->TextGold = gold;
    ledger->EXPbar = exp;
    ledger->TextLevel = level;
    ledger->RocketImg = fill;
    ledger->RocketReady.Add(gun, &GunControl::ChangtoRocket);
    return ledger;
}

}  // namespace

void RegisterPlayTemplates() {
    RegisterFishTemplates();
    // These names are what LoadTemplate is called with elsewhere, so a change here has to be made
    // at those calls too.
    World::RegisterTemplate("Web", BuildWeb);
    World::RegisterTemplate("Bullet", BuildBullet);
    World::RegisterTemplate("coinEff", BuildCoin);
    World::RegisterTemplate("Explosion", BuildExplosion);
    World::RegisterTemplate("ScoreText", BuildScoreText);
}

UiTextSpawmControl* BuildPlayRoom() {
    if (!AudioControl::Instance.alive()) CreateGameObject("AudioControl")->AddComponent<AudioControl>();

    GameObject* cam = CreateGameObject("Main Camera");
    cam->tag = "MainCamera";
    // Ten units in front of the field: the cannon aims at the tapped point + (0, 0, 10).
    cam->transform()->setPosition({0, 0, -10});
    cam->AddComponent<Camera>()->orthographicSize = 5.4f;

    GunControl* gun = BuildCannon();
    gun->betKey = cannon::BetKey(ActiveScene());
    UiTextSpawmControl* ledger = BuildInterface(gun);
    BuildItemPanels();
    BuildPaytable();
    for (const char* path :
         {"ItemCanvas/ItemPanel/ItemBar", "Canvas/GoldPanel", "Canvas/LevelPanel", "Canvas/CannonArea"}) {
        std::string p(path);
        GameObject* root = FindGameObject(p.substr(0, p.find('/')));
        if (GameObject* node = root ? root->Find(p.substr(p.find('/') + 1)) : nullptr) ledger->keepClear.emplace_back(node);
    }
    return ledger;
}

void RegisterPlay() {
    // RegisterRooms registers these templates again itself; the repeat is allowed.
    RegisterPlayTemplates();
    RegisterRooms();
}

}  // namespace content
