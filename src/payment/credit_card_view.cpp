// The card form's scene tree: a dimmed screen, the line naming the pack and its price, the panel with its title, the scroll view of
// the six fields (title, input box, notice with marks), confirm, close and contact buttons,
// the CVC help button with its bubble, and the catcher that closes the bubble.
#include "engine/render.h"
#include "engine/ui.h"
#include "engine/ui_input.h"
#include "engine/world.h"
#include "payment/credit_card_ui.h"

namespace payment {

using namespace engine;

namespace {

constexpr int kSortingOrder = 600;  // over the scenes; under the deposit panel's messages, the web view and the waiting indicator
const Vec2 kPanelSize{1240, 940};
constexpr float kHeaderH = 120;  // the pack line across the top, over the shop's balance
const Vec2 kViewSize{1160, 650};
constexpr float kRow = 182;        // one row of fields: title, box, notice
constexpr float kBoxH = 84;
constexpr float kFullW = 1100, kHalfW = 530;
const Color kTitle = Color::rgba8(255, 236, 160), kOutline{0.05f, 0.08f, 0.2f, 0.9f};
const Color kInk = Color::rgba8(22, 34, 60), kHint = Color::rgba8(140, 150, 170), kNotice = Color::rgba8(255, 140, 130);
const Color kBrand = Color::rgba8(20, 80, 190);

UiImage* image(GameObject* n, std::string_view sprite, Color c = Color::white(), int slice = 0) {
    UiImage* img = UI::AddImage(n, sprite, c);
    img->sliceBorder = slice;
    return img;
}

UiText* label(GameObject* parent, std::string_view name, Vec2 at, Vec2 size, std::string_view text, float font,
              Color c, TextAlign align, bool bold = true, bool outline = true) {
    UiText* t = UI::AddText(UI::CreateNode(name, parent, at, size), text, font, c, align);
    t->bold = bold;
    if (outline) t->outline = kOutline;
    return t;
}

Button* button(GameObject* parent, std::string_view name, Vec2 at, Vec2 size, std::string_view sprite,
               std::string_view caption, float font, int slice = 0) {
    GameObject* n = UI::CreateNode(name, parent, at, size);
    image(n, sprite, Color::white(), slice);
    if (!caption.empty()) label(n, "Text", {0, 0}, size, caption, font, Color::white(), TextAlign::Center);
    return n->AddComponent<Button>();
}

// A field: the input box with its text area, the title above and the notice below.
GameObject* field(GameObject* content, const char* name, float x, float rowTop, float w, const char* hint,
                  float textRoom = 40) {
    const float y = -(rowTop + 48 + kBoxH / 2);
    GameObject* n = UI::CreateNode(name, content, {x, y}, {w, kBoxH});
    image(n, "ui_input", Color::white(), 20);
    GameObject* area = UI::CreateNode("TextArea", n, {-textRoom / 2 + 20, 0}, {w - textRoom, 70});
    area->AddComponent<RectMask>();
    UiText* text = label(area, "Text", {0, 0}, {w - textRoom, 60}, "", 40, kInk, TextAlign::Left, false, false);
    UiText* hintText = label(area, "Placeholder", {0, 0}, {w - textRoom, 60}, hint, 38, kHint, TextAlign::Left, false, false);
    label(n, "Title", {0, kBoxH / 2 + 26}, {w, 44}, "", 32, kTitle, TextAlign::Left);
    GameObject* notice = UI::CreateNode("Notice", n, {0, -kBoxH / 2 - 28}, {w, 48});
    for (const char* mark : {"W", "R"}) {
        GameObject* m = UI::CreateNode(mark, notice, {-w / 2 + 20, 0}, {38, 38});
        image(m, mark[0] == 'W' ? "ui_mark_wrong" : "ui_mark_right")->raycastTarget = false;
    }
    label(notice, "Text", {24, 0}, {w - 48, 44}, "", 28, kNotice, TextAlign::Left, true, true);
    auto* in = n->AddComponent<TextInput>();
    in->textComponent = text;
    in->placeholder = hintText;
    in->caretColor = Color::rgba8(20, 90, 200);
    return n;
}

}  // namespace

GameObject* CreateCreditCardUI() {
    const float sw = float(Screen::width()), sh = float(Screen::height());
    GameObject* root = CreateGameObject("CreditCardUI");
    Canvas* canvas = root->AddComponent<Canvas>();
    canvas->sortingOrder = kSortingOrder;
    canvas->modal = true;  // a fast second tap on CONFIRM must not reach the shop once the form is gone
    GameObject* dim = UI::CreateNode("Dim", root, {sw / 2, sh / 2}, {sw, sh});
    image(dim, "ui_overlay", Color(0, 0.02f, 0.08f, 0.7f));

    // What is being bought, on an opaque line across the top: the balance of the screen behind
    // would read as part of the form.
    GameObject* header = UI::CreateNode("Header", root, {sw / 2, sh - kHeaderH / 2}, {sw, kHeaderH});
    image(header, "", Color::rgba8(10, 24, 58));
    label(header, "Pack", {0, 0}, {sw - 40, kHeaderH - 16}, "", 52, Color::rgba8(255, 214, 64), TextAlign::Center);

    GameObject* panel = UI::CreateNode("No_Main", root, {sw / 2, (sh - kHeaderH) / 2}, kPanelSize);
    image(panel, "ui_panel", Color::white(), 32);
    label(panel, "Caption", {0, kPanelSize.y / 2 - 64}, {800, 80}, "Credit Card", 54, Color::white(), TextAlign::Center);
    button(panel, "_OnClose_", {kPanelSize.x / 2 - 70, kPanelSize.y / 2 - 64}, {96, 96}, "ui_close", "", 0);

    GameObject* view = UI::CreateNode("ScrollView", panel, {0, -8}, kViewSize);
    image(view, "", Color(0, 0, 0, 0));  // takes the drags between the fields
    GameObject* content = UI::CreateNode("Content", view, {0, kViewSize.y / 2}, {kViewSize.x, 4 * kRow + 36});
    content->GetComponent<UiRect>()->pivot = {0.5f, 1.0f};
    // In drawing order: the CVC field last, so that its help bubble lies over the rows below it.
    const float left = -kFullW / 2 + kHalfW / 2, right = kFullW / 2 - kHalfW / 2;
    GameObject* number = field(content, "InputField_Number", 0, 10, kFullW, "0000 0000 0000 0000", 260);
    label(number, "Brand", {kFullW / 2 - 130, 0}, {220, 60}, "", 34, kBrand, TextAlign::Right, true, false);
    field(content, "InputField_Date", left, 10 + kRow, kHalfW, "MM/YY");
    field(content, "InputField_First", left, 10 + 2 * kRow, kHalfW, "First name");
    field(content, "InputField_Last", right, 10 + 2 * kRow, kHalfW, "Last name");
    field(content, "InputField_Email", 0, 10 + 3 * kRow, kFullW, "name@example.com");
    GameObject* cvc = field(content, "InputField_CVC", right, 10 + kRow, kHalfW, "123");
    GameObject* cvcTitle = cvc->Find("Title");
    button(cvcTitle, "HelpBtn", {-kHalfW / 2 + 100, 0}, {50, 50}, "ui_help", "", 0);

    // The bubble grows down from under the help button.
    GameObject* bubble = UI::CreateNode("FloatCVC", cvc, {-30, -kBoxH / 2 + 6}, {520, 270});
    bubble->GetComponent<UiRect>()->pivot = {0.5f, 1.0f};
    image(bubble, "ui_bubble")->raycastTarget = false;
    GameObject* card = UI::CreateNode("Card", bubble, {-130, -150}, {210, 132});
    image(card, "ui_card_back")->raycastTarget = false;
    label(bubble, "Text", {115, -150}, {260, 150}, "The 3 digits on\nthe back of your\ncard (4 on the\nfront of AMEX)", 25,
          kInk, TextAlign::Left, true, false);

    Button* confirm = button(panel, "OnConfirm", {0, -kPanelSize.y / 2 + 82}, {400, 100}, "ui_button", "CONFIRM", 44, 24);
    (void)confirm;
    GameObject* contact = UI::CreateNode("Contact", panel, {-kPanelSize.x / 2 + 170, -kPanelSize.y / 2 + 82}, {220, 64});
    image(contact, "", Color(0, 0, 0, 0));
    label(contact, "Text", {0, 0}, {220, 64}, "Contact us", 30, Color::rgba8(150, 220, 255), TextAlign::Center);
    contact->AddComponent<Button>();
    contact->AddComponent<ContactUsUI>();
    label(panel, "Secure", {kPanelSize.x / 2 - 200, -kPanelSize.y / 2 + 82}, {300, 64}, "Card data is sent only\nto the pay center", 22,
          Color::rgba8(170, 200, 230), TextAlign::Center, false, false);

    view->AddComponent<ScrollView>()->content = content;

    // Over everything: a tap anywhere closes the help bubble.
    GameObject* catcher = UI::CreateNode("ClickCVC", root, {sw / 2, sh / 2}, {sw, sh});
    image(catcher, "", Color(0, 0, 0, 0));
    catcher->AddComponent<Button>();

    root->AddComponent<CreditCardUI>();
    return root;
}

}  // namespace payment
