/*
 * Builds a modal dialog in code and runs its closing and dragging. Create makes a canvas with two
 * sibling nodes, the overlay and the window, and ties their buttons to the SimpleDialog component
 * on the root. A press on the title bar records the grip between pointer and window; from then on
 * Update moves the window each frame until the mouse button is up. Closing destroys the root, so a
 * caller must not keep the returned pointer past that.
 */
#include "menus/dialog.h"

#include <algorithm>

#include "engine/input.h"
#include "engine/render.h"
#include "engine/ui.h"
#include "engine/world.h"

using namespace engine;

namespace {
constexpr int kDialogCanvasOrder = 1000;
constexpr Vec2 kWindowSize{900, 420};
constexpr float kTitleHeight = 84;
constexpr Color kOverlay{0, 0, 0, 0.6f};
constexpr Color kTitleBar = Color::rgba8(24, 70, 130);
constexpr Color kTitleColour = Color::rgba8(255, 214, 64);
constexpr Color kOutline{0.05f, 0.08f, 0.2f, 0.9f};

UiText* Label(GameObject* parent, const char* name, Vec2 at, Vec2 size, std::string_view text, float font,
              Color c) {
    UiText* t = UI::AddText(UI::CreateNode(name, parent, at, size), text, font, c);
    t->bold = true;
    t->outline = kOutline;
    return t;
}
}  // namespace

// Drops a '<' up to the next '>' when a letter or '/' follows it: "<i>Hi</i>" becomes "Hi", while
// "a < b" and a '<' that is never closed stay as they are.
std::string menus::PlainText(std::string_view rich) {
    std::string out;
    out.reserve(rich.size());
    for (size_t i = 0; i < rich.size(); ++i) {
        if (rich[i] == '<') {
            size_t close = rich.find('>', i);
            char next = i + 1 < rich.size() ? rich[i + 1] : '\0';
            bool tag = close != std::string_view::npos &&
                       (next == '/' || (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z'));
            if (tag) {
                // The loop's own step then moves past the '>'.
                i = close;
                continue;
            }
        }
        out += rich[i];
    }
    return out;
}

SimpleDialog* SimpleDialog::Create(std::string_view title, std::string_view text, bool closeButton) {
    // Filled in by the lambda through its reference capture, and returned once Build is done.
    SimpleDialog* d = nullptr;
    World::current().Build([&] {
        GameObject* root = CreateGameObject("SimpleDialog");
        root->AddComponent<Canvas>()->sortingOrder = kDialogCanvasOrder;
        int w = Screen::width(), h = Screen::height();

        // The overlay and the window are siblings: a press on the window must not reach the
        // overlay's button.
        GameObject* overlay = UI::CreateNode("Overlay", root, {w / 2.0f, h / 2.0f}, {float(w), float(h)});
        UI::AddImage(overlay, "ui_overlay", kOverlay);
        Button* overlayButton = overlay->AddComponent<Button>();

        GameObject* window = UI::CreateNode("Window", root, {w / 2.0f, h / 2.0f}, kWindowSize);
        UI::AddImage(window, "ui_panel")->sliceBorder = 24;
        // The centre lies (420 - 84) / 2 = 168 above the window's, which puts the bar flush with
        // the top edge.
        GameObject* bar = UI::CreateNode("TitleBar", window, {0, (kWindowSize.y - kTitleHeight) / 2},
                                         {kWindowSize.x - 16, kTitleHeight});
        UI::AddImage(bar, "", kTitleBar);
        // Used for its press event alone, which starts the drag; a click on the bar does nothing
        // more.
        Button* barButton = bar->AddComponent<Button>();
        Label(bar, "Title", {0, 0}, {kWindowSize.x - 40, kTitleHeight}, title, 44, kTitleColour);
        // With a close button the text sits 50 higher: it spans -40 to 80, clear of the button's
        // -175 to -85.
        Label(window, "Text", {0, closeButton ? 20.0f : -30.0f}, {kWindowSize.x - 60, 120},
              text, 36, Color::white());  // its tags are drawn styled

        d = root->AddComponent<SimpleDialog>();
        d->title = std::string(title);
        d->text = std::string(text);
        d->overlay = overlay;
        d->window = window;
        d->titleBar = bar;
        overlayButton->AddListener(d, &SimpleDialog::Close);
        barButton->onPointerDown.Add(d, &SimpleDialog::BeginDrag);
        if (closeButton) {
            GameObject* b = UI::CreateNode("CloseButton", window, {0, -kWindowSize.y / 2 + 80}, {260, 90});
            UI::AddImage(b, "ui_button");
            Label(b, "Text", {0, 0}, {260, 90}, "Close", 40, Color::white());
            b->AddComponent<Button>()->AddListener(d, &SimpleDialog::Close);
            d->closeButton = b;
        }
    });
    return d;
}

void SimpleDialog::Close() { Destroy(gameObject()); }

void SimpleDialog::BeginDrag() {
    GameObject* w = window.get();
    if (!w) return;
    dragging_ = true;
    // Keeping the offset stops the window from jumping to the pointer: a window at (480, 300)
    // gripped at (500, 400) stores (-20, -100), and Update adds that to each new pointer position.
    grab_ = w->transform()->position().xy() - Input::mousePosition();
}

void SimpleDialog::Update() {
    if (!dragging_) return;
    GameObject* w = window.get();
    // The release is polled here rather than taken from an event, so letting go anywhere on the
    // screen ends the drag.
    if (!w || !Input::GetMouseButton(0)) {
        dragging_ = false;
        return;
    }
    // The window's centre stays on the screen, so that its title bar can always be reached.
    Vec2 p = Input::mousePosition() + grab_;
    p.x = std::clamp(p.x, 0.0f, float(Screen::width()));
    p.y = std::clamp(p.y, 0.0f, float(Screen::height()));
    w->transform()->setPosition({p.x, p.y, 0});
}
