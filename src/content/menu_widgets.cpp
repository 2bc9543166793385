/*
 * Builds interface nodes in layers: Panel makes a node with an image, and DialogWindow,
 * ImageButton and Blocker each start from a Panel and add to it. Label does the same for text,
 * with the shared bold and outline. Nothing is stored here, so a caller that wants to bind a
 * listener or add children works on the pointer it gets back.
 */
#include "content/menu_widgets.h"

#include <string>

#include "content/art.h"
#include "engine/ui.h"
#include "engine/world.h"

using namespace engine;

namespace content::widgets {

GameObject* MakeCanvas(std::string_view name, int sortingOrder) {
    GameObject* c = CreateGameObject(name);
    c->AddComponent<engine::Canvas>()->sortingOrder = sortingOrder;
    return c;
}

void CameraAndBackground(std::string_view sprite) {
    GameObject* cam = CreateGameObject("Main Camera");
    cam->tag = "MainCamera";
    cam->transform()->setPosition({0, 0, -10});
    // Half the view's height in world units: 1080 px at 100 px a unit is 10.8.
    cam->AddComponent<Camera>()->orthographicSize = 5.4f;
    GameObject* bg = CreateGameObject("Background");
    auto* sr = bg->AddComponent<SpriteRenderer>();
    sr->setSprite(sprite);
    sr->setSortingLayer("bg");
}

GameObject* Panel(std::string_view name, GameObject* parent, Vec2 at, Vec2 size, std::string_view sprite, Color c,
                  int slice) {
    GameObject* n = UI::CreateNode(name, parent, at, size);
    UiImage* img = UI::AddImage(n, sprite, c);
    img->sliceBorder = slice;
    return n;
}

GameObject* DialogWindow(std::string_view name, GameObject* parent, Vec2 at, Vec2 size) {
    GameObject* n = Panel(name, parent, at, size, "ui_panel", Color::white(), kPanelSlice);
    n->GetComponent<UiImage>()->sliceTop = kPanelBandPixels;
    return n;
}

UiText* Label(std::string_view name, GameObject* parent, Vec2 at, Vec2 size, std::string_view text, float font,
              Color c, TextAlign align) {
    UiText* t = UI::AddText(UI::CreateNode(name, parent, at, size), text, font, c, align);
    t->bold = true;
    t->outline = kOutline;
    return t;
}

Button* ImageButton(std::string_view name, GameObject* parent, Vec2 at, Vec2 size, std::string_view sprite,
                    std::string_view caption, float font) {
    // The ui_button art gets a slice border so its edges survive stretching; other pictures get 0,
    // Panel's own default.
    bool wide = sprite == "ui_button";
    GameObject* n = Panel(name, parent, at, size, sprite, Color::white(), wide ? kButtonSlice : 0);
    // An empty caption makes no "Text" child at all.
    if (!caption.empty()) Label("Text", n, {0, 0}, size, caption, font);
    return n->AddComponent<Button>();
}

GameObject* Blocker(std::string_view name, GameObject* parent, Color c) {
    // The size is read once, at build time. On a 1920 x 1080 screen the node lands at {960, 540},
    // which is the middle under a canvas but not under a centred panel.
    float w = float(Screen::width()), h = float(Screen::height());
    // Children are placed from the screen's centre.
    return Panel(name, parent, {w / 2, h / 2}, {w, h}, "ui_overlay", c);
}

}  // namespace content::widgets
