#include "payment/waitting_ui.h"

#include <algorithm>
#include <cmath>

#include "engine/assets.h"
#include "engine/render.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "server/server_links.h"

namespace payment {
using namespace engine;

namespace {

constexpr const char* kSpinnerSprite = "WaittingSpinner";

// Twelve dots round a ring, fading behind the leading one.
SpriteId SpinnerSprite() {
    if (SpriteId s = Assets::FindSprite(kSpinnerSprite)) return s;
    const int n = 96;
    Image img(n, n);
    // For n = 96 the centre is 47.5, the ring radius 34.56 and the dot radius 8.16, so the dots
    // reach about 43.2 from the centre and stay inside the image.
    const float c = (n - 1) / 2.0f, ring = n * 0.36f, dot = n * 0.085f;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            float best = 0;
            for (int k = 0; k < 12; ++k) {
                float a = float(k) * 6.2831853f / 12.0f;
                float dx = x - (c + ring * std::cos(a)), dy = y - (c - ring * std::sin(a));
                // Gives each dot a soft edge one pixel wide: full cover up to 7.66 from its
                // centre, none beyond 8.66.
                float cover = std::clamp(dot + 0.5f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
                // Opacity climbs from 0.25 at dot 0 to 1 at dot 11. Taking the maximum, not the
                // sum, keeps the value within 1 where dots meet.
                best = std::max(best, cover * (0.25f + 0.75f * float(k) / 11.0f));
            }
            uint8_t* p = img.at(x, y);
            p[0] = 255, p[1] = 255, p[2] = 255, p[3] = uint8_t(std::lround(best * 255));
        }
    return Assets::AddSpriteFromImage(kSpinnerSprite, std::move(img));
}

void BuildCell(GameObject& root) {
    const Vec2 screen{float(Screen::width()), float(Screen::height())};
    root.layer = 5;
    auto* rect = root.AddComponent<UiRect>();
    rect->size = screen;
    auto* dim = root.AddComponent<UiImage>();
    dim->color = Color(0, 0, 0, 0.55f);  // takes the pointer: nothing below is pressed meanwhile

    // A band across the whole screen: any dialog under it, however wide, is behind it, not
    // sticking out on both sides.
    GameObject* panel = UI::CreateNode("Panel", &root, {0, 0}, {screen.x, 300});
    UI::AddImage(panel, "", Color(0.05f, 0.12f, 0.22f, 0.92f));

    GameObject* spin = UI::CreateNode("Spinner", &root, {0, 50}, {110, 110});
    UiImage* img = UI::AddImage(spin, "");
    img->sprite = SpinnerSprite();
    img->raycastTarget = false;
    spin->AddComponent<ImageSpiner>();

    GameObject* content = UI::CreateNode("Content", &root, {0, -80}, {520, 80});
    GameObject* text = UI::CreateNode("Text", content, {0, 0}, {520, 80});
    UI::AddText(text, "", 34, Color::white());
}

}  // namespace

void ImageSpiner::Awake() { rtf = gameObject()->GetComponent<UiRect>(); }

// Scaled by frame time, so the pace does not depend on the frame rate: at -200 degrees per second
// a 0.02 s frame turns 4 degrees, a full turn takes 1.8 s.
void ImageSpiner::Update() { transform()->Rotate(speed * Time::deltaTime()); }

void RegisterWaittingCell() {
    if (!World::HasTemplate(WaittingUI::kTemplateName)) World::RegisterTemplate(WaittingUI::kTemplateName, BuildCell);
}

GameObject* CreateWaittingUI() {
    RegisterWaittingCell();
    GameObject* go = nullptr;
    World::current().Build([&] {
        go = CreateGameObject("WaittingUI");
        go->AddComponent<Canvas>()->sortingOrder = WaittingUI::kSortingOrder;
        GameObject* temp = Instantiate(WaittingUI::kTemplateName, {}, 0, go);
        temp->name = "CellTemp";
        // Added after the sample cell, because Init looks for the "CellTemp" child and hides it.
        go->AddComponent<WaittingUI>();
    });
    return go;
}

void WaittingUI::Init() {
    RegisterWaittingCell();
    if (Transform* t = transform()->Find("CellTemp")) {
        cellTemp = t->gameObject();
        t->gameObject()->SetActive(false);
    }
    NetWork::ServerLinks::Current().showWaitting = [](const std::string& name, GameObject* parent, const std::string& desc) {
        if (WaittingUI* w = Instance.get()) w->Show(name, parent, desc);
    };
    NetWork::ServerLinks::Current().hideWaitting = [](const std::string& name) {
        if (WaittingUI* w = Instance.get()) w->Hide(name);
    };
}

void WaittingUI::OnDestroy() {
    if (Instance.get() == this) {
        NetWork::ServerLinks::Current().showWaitting = nullptr;
        NetWork::ServerLinks::Current().hideWaitting = nullptr;
    }
}

void WaittingUI::Show(const std::string& name, GameObject* parent, const std::string& desc) {
    Cell* cell = nullptr;
    // A cell dies with the parent it was placed under, so a known name counts only while its node
    // is alive. A reused cell stays under its first parent, whatever parent is passed now.
    if (auto it = usedCells.find(name); it != usedCells.end() && cells[it->second].gameObject) {
        cell = &cells[it->second];
    } else {
        GameObject* under = parent ? parent : gameObject();
        GameObject* copy = Instantiate(kTemplateName, {}, 0, under);
        if (!copy) return;
        copy->name = "Waitting_" + under->name;
        // The dimmed cell covers the logical screen wherever it is placed.
        copy->transform()->setPosition({Screen::width() / 2.0f, Screen::height() / 2.0f, 0});
        Cell c;
        c.gameObject = copy;
        c.rect = copy->GetComponent<UiRect>();
        if (Transform* t = copy->transform()->Find("Content/Text")) {
            c.text_desc = t->gameObject()->GetComponent<UiText>();
            t->gameObject()->SetActive(true);
        }
        // Stores an index, not a pointer, since push_back may move the cells. Entries are never
        // erased, so indices stay valid; a dead cell's name is simply pointed at the new entry.
        usedCells[name] = cells.size();
        cells.push_back(c);
        cell = &cells.back();
    }
    GameObject* go = cell->gameObject.get();
    go->SetActive(true);
    cell->status = 1;
    if (UiText* t = cell->text_desc.get()) {
        t->gameObject()->SetActive(!desc.empty());
        if (!desc.empty()) t->text = desc;
    }
}

void WaittingUI::Show(GameObject* parent, const std::string& desc) {
    // Null shows nothing here, unlike the overload above. Parents that share a name also share one
    // cell.
    if (!parent) return;
    Show(parent->name, parent, desc);
}

// Shows are not counted: one Hide ends any number of Shows of that name, and an unknown name is
// ignored.
void WaittingUI::Hide(const std::string& name) {
    auto it = usedCells.find(name);
    if (it == usedCells.end()) return;
    Cell& c = cells[it->second];
    c.status = 0;
    if (GameObject* go = c.gameObject.get()) go->SetActive(false);
}

const WaittingUI::Cell* WaittingUI::FindCell(const std::string& name) const {
    auto it = usedCells.find(name);
    return it == usedCells.end() ? nullptr : &cells[it->second];
}

bool WaittingUI::IsShowing(const std::string& name) const {
    const Cell* c = FindCell(name);
    GameObject* go = c ? c->gameObject.get() : nullptr;
    // Asks the node, not status: a cell under an inactive parent has status 1 yet is not showing.
    return go && go->activeInHierarchy();
}

}  // namespace payment
