#include "content/paytable.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cannon/gun_control.h"
#include "cannon/web_control.h"
#include "content/fish_kinds.h"
#include "content/items_ui.h"
#include "content/menu_widgets.h"
#include "engine/assets.h"
#include "engine/render.h"
#include "engine/ui.h"
#include "engine/world.h"

using namespace engine;
using namespace content::widgets;

namespace content {

namespace {

constexpr int kPaytableCanvasOrder = 12;  // above the item panels
constexpr Vec2 kHelpAt{1840, 1010}, kHelpSize{88, 88};
constexpr Vec2 kWindowSize{1640, 960};
constexpr Vec2 kFishCell{390, 150};
constexpr Vec2 kItemCell{520, 84};
constexpr Vec2 kPictureBox{150, 110};

constexpr Color kNote = Color(0.75f, 0.85f, 1, 1);

// Opens and closes the table; while it is open, each fish's nets-to-catch follow the bet.
class PaytableToggle : public Component {
public:
    Ref<GameObject> table;
    std::vector<std::pair<int, Ref<UiText>>> nets;  // kind, its label
    int shownBet = 0;
    void Open() {
        if (GameObject* t = table.get()) t->SetActive(true);
        refresh();
    }
    void Close() {
        if (GameObject* t = table.get()) t->SetActive(false);
    }
    void Update() override {
        if (GameObject* t = table.get(); t && t->activeSelf()) refresh();
    }

private:
    void refresh() {
        GunControl* gun = GunControl::Instance.get();
        int bet = gun ? gun->_levelGun : 1;
        if (bet == shownBet) return;
        shownBet = bet;
        for (auto& [kind, label] : nets)
            if (UiText* t = label.get()) t->text = NetsText(kind, bet);
    }
};

struct HpRange {
    int lo, hi;
};
HpRange HitPoints(int kind) {
    const FishKind& k = FishKindOf(kind);
    // Each range is drawn with its upper end exclusive, unless its spread is 0.
    auto top = [](int mid, int rnd) { return mid + std::max(rnd - 1, 0); };
    return {std::min(k.Hp - k.RndHp, k.HpMax - k.RndHpMax), std::max(top(k.Hp, k.RndHp), top(k.HpMax, k.RndHpMax))};
}

// The fish's first swim frame, scaled to fit the box with its proportions.
void FishPicture(GameObject* cell, const FishKind& k) {
    const AnimClip* clip = Assets::GetClip(Assets::FindClip(k.AnimationName()));
    // 0 stands for no picture, when the clip is missing or has no frames. The node is still built,
    // as a faint box of the full picture size.
    SpriteId sprite = clip && !clip->frames.empty() ? clip->frames.front() : 0;
    Vec2 size = kPictureBox;
    if (const SpriteDef* d = sprite ? Assets::GetSprite(sprite) : nullptr; d && d->w > 0 && d->h > 0) {
        // The smaller ratio wins, so neither side leaves the box: 300 x 110 art gives min(0.5, 1)
        // = 0.5 and is drawn at 150 x 55. Smaller art is enlarged the same way.
        float s = std::min(kPictureBox.x / float(d->w), kPictureBox.y / float(d->h));
        size = {float(d->w) * s, float(d->h) * s};
    }
    GameObject* pic = UI::CreateNode("Picture", cell, {-110, 0}, size);
    UiImage* img = UI::AddImage(pic, "", sprite ? Color::white() : Color(1, 1, 1, 0.2f));
    img->sprite = sprite;
    img->raycastTarget = false;
}

}  // namespace

std::string HitPointText(int kind) {
    HpRange hp = HitPoints(kind);
    return "HP " + std::to_string(hp.lo) + (hp.hi > hp.lo ? "-" + std::to_string(hp.hi) : "");
}

std::string NetsText(int kind, int bet) {
    HpRange hp = HitPoints(kind);
    int damage = WebControl::DamageOf(std::max(bet, 1));
    int lo = (hp.lo + damage - 1) / damage, hi = (hp.hi + damage - 1) / damage;
    std::string n = std::to_string(lo) + (hi > lo ? "-" + std::to_string(hi) : "");
    return n + (hi == 1 ? " net" : " nets") + " at bet " + std::to_string(bet);
}

GameObject* BuildPaytable() {
    GameObject* canvas = MakeCanvas("PaytableCanvas", kPaytableCanvasOrder);
    Button* help = ImageButton("HelpButton", canvas, kHelpAt, kHelpSize, "ui_button", "?", 52);
    auto* toggle = help->gameObject()->AddComponent<PaytableToggle>();
    help->onClick.Add(toggle, &PaytableToggle::Open);

    GameObject* table = Blocker("Paytable", canvas);
    toggle->table = table;
    GameObject* window = DialogWindow("Window", table, {0, 0}, kWindowSize);
    Label("Title", window, {0, kWindowSize.y / 2 - 50}, {700, 72}, "PAYTABLE", 52, kGold);
    // What a new player cannot guess from the numbers alone.
    Label("Economy", window, {0, kWindowSize.y / 2 - 130}, {1560, 58}, kEconomyText, 22, Color::white());

    const std::vector<FishKind>& kinds = FishKinds();
    for (size_t i = 0; i < kinds.size(); ++i) {
        const FishKind& k = kinds[i];
        float col = float(i % 4) - 1.5f, row = float(i / 4);
        GameObject* cell = Panel("Fish" + std::to_string(k.kind), window,
                                 {col * (kFishCell.x + 10), 235 - row * (kFishCell.y + 10)}, kFishCell, "",
                                 Color(0.02f, 0.1f, 0.25f, 0.55f));
        FishPicture(cell, k);
        Label("Name", cell, {90, 48}, {200, 36}, k.label, 26, Color::white());
        Label("HitPoints", cell, {90, 16}, {200, 30}, HitPointText(k.kind), 24, kNote);
        // "120-229 nets at bet 1" must fit beside the picture.
        UiText* nets = Label("Nets", cell, {85, -15}, {220, 30}, NetsText(k.kind, 1), 18, kNote);
        toggle->nets.emplace_back(k.kind, nets);
        Panel("Coin", cell, {40, -50}, {34, 34}, "ui_coin_icon");
        Label("Reward", cell, {125, -50}, {120, 40}, std::to_string(k.gold), 32, kGold, TextAlign::Left);
    }

    const auto& offers = ItemOffers();
    for (size_t i = 0; i < offers.size(); ++i) {
        const ItemOffer& o = offers[i];
        float col = i % 3 == 0 ? -1.0f : i % 3 == 1 ? 0.0f : 1.0f, row = float(i / 3);
        GameObject* cell = Panel(std::string("Item_") + o.key, window,
                                 {col * (kItemCell.x + 10), -225 - row * (kItemCell.y + 10)}, kItemCell, "",
                                 Color(0.02f, 0.1f, 0.25f, 0.55f));
        Panel("Icon", cell, {-222, 0}, {70, 70}, o.icon);
        // Left-aligned: a node's position is its centre.
        Label("Name", cell, {25, 18}, {400, 36}, o.name, 26, Color::white(), TextAlign::Left);
        Label("What", cell, {37.5f, -18}, {425, 32}, o.what, 20, Color(0.75f, 0.85f, 1, 1), TextAlign::Left);
    }
    ImageButton("Close", window, {0, -kWindowSize.y / 2 + 60}, {240, 84}, "ui_button", "CLOSE", 38)
        ->onClick.Add(toggle, &PaytableToggle::Close);
    table->SetActive(false);
    return table;
}

}  // namespace content
