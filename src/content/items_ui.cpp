/*
 * Builds a play room's power-up interface and the effect templates its items spawn. One table of
 * offers drives both the item bar and the shop, so an item's key, icon, price and action stay the
 * same in both. BuildItemPanels runs the steps: the bar comes first because it creates the
 * ItemControl that the shop and pop-up attach to, and links that need a later object, such as the
 * shop button's target, are filled in afterwards. Presses then reach ItemControl through the
 * member pointers stored in the table or named at each button.
 */
#include "content/items_ui.h"

#include <memory>
#include <string>

#include "content/menu_widgets.h"
#include "items/boom_control.h"
#include "economy/gold_text.h"
#include "items/items.h"
#include "engine/render.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "menus/scene_flow.h"

using namespace engine;
using namespace content::widgets;

namespace content {

namespace {

constexpr int kItemCanvasOrder = 10;
// Along the bottom edge, below where the fish swim, clear of the bet buttons and the gauge.
constexpr Vec2 kBarAt{308, 78}, kBarSize{604, 136};
// Offsets from the bar's centre. Six icons land at x = -250, -152, -54, 44, 142 and 240; being 88
// wide, the last ends at 284, inside the bar's half width of 302. A seventh would be centred at
// 338, outside the panel.
constexpr float kBarLeft = -250, kBarStep = 98;
constexpr Vec2 kItemSize{88, 88};
constexpr Vec2 kBadgeAt{107, 178}, kBadgeSize{190, 56};
// The three corner buttons sit 120 apart and are 96 wide, which leaves 24 between neighbours.
constexpr Vec2 kShopButtonAt{1560, 78}, kGiftAt{1680, 78}, kHomeAt{1800, 78}, kCornerSize{96, 96};
constexpr Vec2 kShopSize{1180, 760};
constexpr Vec2 kPopUpSize{760, 440};
constexpr float kBombArtScale = 1.3f;

// Order matters: the index sets both the place in the bar and the cell in the shop. The key ties
// an item's count labels to its buy button, so it must be the same counter that the action in the
// row spends.
const std::array<ItemOffer, 6> kOffers{{
    {items::kItemX2Key, "item_x2", "Double gold 60 s", 250, &ItemControl::ItemX2, false, true,
     "Every catch pays double for 60 s"},
    {items::kItemX3Key, "item_x3", "Triple gold 60 s", 450, &ItemControl::ItemX3, false, true,
     "Every catch pays triple for 60 s"},
    {items::kItemCaMapKey, "item_camap", "Shark strike", 150, &ItemControl::DestroyCaMap, false, false,
     "Catches every shark on the screen"},
    {items::kItemMucKey, "item_muc", "Squid strike", 80, &ItemControl::DestroyMuc, false, false,
     "Catches every squid on the screen"},
    {items::kItemNtKey, "item_nt", "Atom bomb", 500, &ItemControl::DestroyAll, false, false,
     "Catches every fish on the screen"},
    {items::kItemBomKey, "item_bom", "Bomb", 100, &ItemControl::FocusBoom, true, false,
     "Drag onto the sea: catches fish there"},
}};

// Plays an animator state when the object appears (explosions, the blast).
class PlayClipOnEnable : public Component {
public:
    // Has to match the name of a state in the same object's controller; ClipEffect sets both to
    // "play".
    std::string state;
    void OnEnable() override {
        if (auto* a = GetComponent<Animator>()) a->Play(state);
    }
};

// Turns a bare object into a one-clip animation. The controller is built here with a single state,
// and PlayClipOnEnable starts that state each time the object is enabled, so a copy of a template
// plays from its own appearance.
void ClipEffect(GameObject& root, const char* clip, int order) {
    auto* sr = root.AddComponent<SpriteRenderer>();
    sr->setSortingLayer("fx");
    sr->sortingOrder = order;
    ClipId id = Assets::FindClip(clip);
    const AnimClip* c = Assets::GetClip(id);
    // Shows the first frame before the animator has advanced. A missing or empty clip leaves the
    // sprite unset instead of reading a frame that does not exist.
    if (c && !c->frames.empty()) sr->sprite = c->frames.front();
    auto controller = std::make_shared<AnimatorController>();
    controller->states.push_back({"play", {id}, "", 1.0f, ""});
    root.AddComponent<Animator>()->controller = std::move(controller);
    root.AddComponent<PlayClipOnEnable>()->state = "play";
}

// The bomb draws at order 20 in the "fx" layer, under its explosion (25) and the atom blast (30).
// It loads the explosion by name, so "BombExplosion" has to be registered before this builder
// runs.
void BuildBomb(GameObject& root) {
    auto* sr = root.AddComponent<SpriteRenderer>();
    sr->setSprite("bomb");
    sr->setSortingLayer("fx");
    sr->sortingOrder = 20;
    root.AddComponent<BoomControl>()->eff = LoadTemplate("BombExplosion");
}

void BuildAtomBlast(GameObject& root) {
    ClipEffect(root, "atom", 30);
    const AnimClip* c = Assets::GetClip(Assets::FindClip("atom"));
    // The object lives exactly as long as its clip. With no clip, or one of zero length, it falls
    // back to 1.5 seconds, so the lifetime is never zero.
    root.AddComponent<TimedEffect>()->lifetime = c && c->length() > 0 ? c->length() : 1.5f;
}

// Creates the ItemControl on the item panel and returns it, since the shop and the pop-up wire
// their own buttons to the same instance.
ItemControl* BuildBar(GameObject* canvas, GameObject* itemPanel) {
    auto* items = itemPanel->AddComponent<ItemControl>();
    GameObject* bar = Panel("ItemBar", itemPanel, kBarAt, kBarSize, "ui_panel", Color::white(), kPanelSlice);
    for (size_t i = 0; i < kOffers.size(); ++i) {
        const ItemOffer& o = kOffers[i];
        Vec2 at{kBarLeft + kBarStep * float(i), 0};
        Button* b = ImageButton(o.icon, bar, at, kItemSize, o.icon);
        // An item used on the press must not wait for the release: onClick would come too late for
        // the touch to go on and drag the bomb.
        if (o.pressUse)
            b->onPointerDown.Add(items, o.use);
        else
            b->onClick.Add(items, o.use);
        UiText* count = Label("Count", b->gameObject(), {24, -30}, {60, 34}, "0", 28, kGold, TextAlign::Right);
        // The "0" is a placeholder; the key tells the counter component which stored count to
        // show.
        count->gameObject()->AddComponent<ItemCountLb>()->_str = o.key;
        if (o.lockedWhileMultiplier) {
            auto* lock = b->gameObject()->AddComponent<enableitem>();
            lock->_box = b;
            lock->_spr = b->GetComponent<UiImage>();
        }
    }
    Button* shopButton = ImageButton("ShopButton", canvas, kShopButtonAt, kCornerSize, "ui_shop");
    // The opener's target stays unset here because the shop does not exist yet; BuildItemPanels
    // fills it in.
    auto* opener = shopButton->gameObject()->AddComponent<openShop>();
    shopButton->onClick.Add(opener, &openShop::OpenShop);
    ImageButton("HomeButton", canvas, kHomeAt, kCornerSize, "ui_back")->onClick.Add(items, &ItemControl::homeButton);
    ImageButton("FreeGoldButton", canvas, kGiftAt, kCornerSize, "ui_gift")->onClick.Add(items, &ItemControl::showAds);
    return items;
}

// Builds the shop window hidden and hands it, with its balance label, to ItemControl. Each buy
// button's pop-up is still missing when this returns.
GameObject* BuildShop(GameObject* canvas, ItemControl* items) {
    GameObject* shop = Blocker("ItemShop", canvas);
    GameObject* window = DialogWindow("Window", shop, {0, 0}, kShopSize);
    Label("Title", window, {0, kShopSize.y / 2 - 50}, {700, 80}, "ITEM SHOP", 56, kGold);
    Panel("CoinIcon", window, {-90, kShopSize.y / 2 - 140}, {56, 56}, "ui_coin_icon");
    UiText* balance = Label("Balance", window, {60, kShopSize.y / 2 - 140}, {240, 56}, "", 40, kGold, TextAlign::Left);
    balance->gameObject()->AddComponent<GoldText>();

    const Vec2 cell{520, 150};
    for (size_t i = 0; i < kOffers.size(); ++i) {
        const ItemOffer& o = kOffers[i];
        // Two columns, filled row by row. Offer 3 gives col = 1 and row = 1, so its cell is
        // centred at (280, -25). Cells are 520 by 150, leaving 40 between columns and 10 between
        // rows.
        float col = i % 2 == 0 ? -1.0f : 1.0f, row = float(i / 2);
        GameObject* c = Panel(std::string("Offer_") + o.key, window, {col * 280, 135 - row * 160}, cell, "",
                              Color(0.02f, 0.1f, 0.25f, 0.55f));
        // Left-aligned labels: a node's position is its centre, so each sits half its width
        // to the right of where its text starts (x = -130).
        Panel("Icon", c, {-196, 0}, {104, 104}, o.icon);
        Label("Name", c, {30, 38}, {320, 46}, o.name, 32, Color::white(), TextAlign::Left);
        Label("Owned", c, {-85, 0}, {90, 34}, "owned", 24, Color(0.75f, 0.85f, 1, 1), TextAlign::Left);
        UiText* owned = Label("Count", c, {12, 0}, {80, 34}, "0", 26, Color::white(), TextAlign::Left);
        owned->gameObject()->AddComponent<ItemCountLb>()->_str = o.key;
        Panel("PriceCoin", c, {-113, -40}, {34, 34}, "ui_coin_icon");
        UiText* price = Label("Price", c, {-30, -40}, {120, 40}, std::to_string(o.price), 32, kGold, TextAlign::Left);
        Button* buy = ImageButton("Buy", c, {180, -14}, {150, 80}, "ui_button", "BUY", 36);
        auto* b = buy->gameObject()->AddComponent<ButtonBuyControl>();
        b->_str = o.key;
        // The price charged and the price printed come from the same offer, so they cannot drift
        // apart.
        b->price = o.price;
        b->priceLb = price;
        b->_txt = balance;
        buy->onClick.Add(b, &ButtonBuyControl::Click);
    }
    ImageButton("Close", window, {0, -kShopSize.y / 2 + 70}, {260, 90}, "ui_button", "CLOSE", 40)
        ->onClick.Add(items, &ItemControl::closeShop);
    items->shop = shop;
    items->_lb = balance;
    shop->SetActive(false);
    return shop;
}

// Both ways out go through ItemControl: its free-gold button shares the showAds handler with the
// gift button in the corner.
GameObject* BuildPopUp(GameObject* canvas, ItemControl* items) {
    GameObject* pop = Blocker("ItemPopUp", canvas);
    DialogWindow("Panel", pop, {0, 0}, kPopUpSize);
    Label("Title", pop, {0, kPopUpSize.y / 2 - 50}, {680, 72}, "Not enough gold", 50, kGold);  // in the header band
    Label("Message", pop, {0, 50}, {680, 60}, "Collect free gold in the home menu.", 32);
    ImageButton("FreeGold", pop, {-150, -110}, {260, 96}, "ui_button", "FREE GOLD", 34)
        ->onClick.Add(items, &ItemControl::showAds);
    ImageButton("Close", pop, {150, -110}, {260, 96}, "ui_button", "CLOSE", 36)
        ->onClick.Add(items, &ItemControl::cancleads);
    items->popUp = pop;
    pop->SetActive(false);
    return pop;
}

}  // namespace

const std::array<ItemOffer, 6>& ItemOffers() { return kOffers; }

// Keep "StrikeBurst" last: BuildItemPanels takes its presence as the sign that the whole set is
// registered.
void RegisterItemTemplates() {
    World::RegisterTemplate("BombExplosion", [](GameObject& root) {
        ClipEffect(root, "explosion", 25);
        // As wide as the circle the bomb strikes.
        root.transform()->setLocalScale({kBombArtScale, kBombArtScale, 1});
    });
    World::RegisterTemplate("Bomb", BuildBomb);
    World::RegisterTemplate("AtomBlast", BuildAtomBlast);
    // A shark or squid strike: a burst on each fish it hits.
    World::RegisterTemplate("StrikeBurst", [](GameObject& root) {
        ClipEffect(root, "explosion", 25);
        const AnimClip* c = Assets::GetClip(Assets::FindClip("explosion"));
        root.AddComponent<TimedEffect>()->lifetime = c && c->length() > 0 ? c->length() : 1.0f;
    });
}

ItemControl* BuildItemPanels() {
    if (!World::HasTemplate("StrikeBurst")) RegisterItemTemplates();
    GameObject* canvas = MakeCanvas("ItemCanvas", kItemCanvasOrder);
    canvas->AddComponent<MainPlayControl>();
    // A zero-sized node at the canvas origin, so the bar and badge positions below read as canvas
    // coordinates.
    GameObject* itemPanel = UI::CreateNode("ItemPanel", canvas, {0, 0}, {0, 0});
    ItemControl* items = BuildBar(canvas, itemPanel);
    items->efBoom = LoadTemplate("Bomb");
    items->efNT = LoadTemplate("AtomBlast");
    items->efStrike = LoadTemplate("StrikeBurst");
    // Above the multiplier buttons: the seconds a multiplier has left.
    GameObject* badge = Panel("BonusBadge", itemPanel, kBadgeAt, kBadgeSize, "ui_panel", Color::white(), kPanelSlice);
    // Lets presses pass through the badge, which is there to be read.
    badge->GetComponent<UiImage>()->raycastTarget = false;
    items->bonusBadge = Label("Text", badge, {0, 0}, kBadgeSize, "", 34, kGold);
    items->bonusBox = badge;
    badge->SetActive(false);
    GameObject* shop = BuildShop(canvas, items);
    // Looks the button up by the name BuildBar gave it; the two strings must change together.
    canvas->Find("ShopButton")->GetComponent<openShop>()->popUp = shop;
    // Built after the shop, so that it is drawn and pressed above it.
    GameObject* popUp = BuildPopUp(canvas, items);
    // The shop is already inactive, hence the true argument, which includes hidden children in the
    // search.
    for (ButtonBuyControl* b : shop->GetComponentsInChildren<ButtonBuyControl>(true)) b->popUp = popUp;
    return items;
}

}  // namespace content
