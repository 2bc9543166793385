// Text inputs and scroll views driven by scripted taps, keys, text events and the wheel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input.h"
#include "engine/platform.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "engine/ui_input.h"

using namespace engine;
using engine::testing::Harness;

namespace {

// Handles to the objects that makeForm creates. The pointers own nothing and lead into the scene
// built through the Harness, so a Form is only used together with the Harness it was made from.
struct Form {
    GameObject* canvas = nullptr;
    TextInput* input = nullptr;
    TextInput* other = nullptr;
    UiText* label = nullptr;
    Button* button = nullptr;
    int clicks = 0;
};

// Two inputs (400 x 60 at (500, 500) and (500, 300)), left-aligned 40 px text, and a button.
Form makeForm(Harness& h) {
    Form f;
    h.Build([&] {
        f.canvas = CreateGameObject("Canvas");
        f.canvas->AddComponent<Canvas>();
        for (int i = 0; i < 2; ++i) {
            // Positions are centres: at x 500 a 400 px wide node spans 300 to 700, and at y 500
            // the 60 px height spans 470 to 530.
            GameObject* n = UI::CreateNode(i == 0 ? "Input" : "Other", f.canvas, {500, i == 0 ? 500.0f : 300.0f}, {400, 60});
            UI::AddImage(n, "");
            n->AddComponent<RectMask>();
            // The 380 px text box sits centred in the 400 px input, which leaves a margin of 10 px
            // on each side, so the text begins at x 310. The caret tests depend on that number.
            GameObject* t = UI::CreateNode("Text", n, {0, 0}, {380, 50});
            UiText* label = UI::AddText(t, "", 40, Color::black(), TextAlign::Left);
            GameObject* ph = UI::CreateNode("Placeholder", n, {0, 0}, {380, 50});
            UI::AddText(ph, "Type here", 40, Color::gray(), TextAlign::Left);
            // Neither the label nor the placeholder is handed to the component, yet the tests
            // expect it to drive both, so it has to pick them up from its child nodes.
            auto* in = n->AddComponent<TextInput>();
            (i == 0 ? f.input : f.other) = in;
            if (i == 0) f.label = label;
        }
        GameObject* b = UI::CreateNode("Button", f.canvas, {1200, 500}, {200, 100});
        UI::AddImage(b, "");
        f.button = b->AddComponent<Button>();
    });
    f.button->AddListener(f.canvas->GetComponent<Canvas>(), [&f] { ++f.clicks; });
    h.Step();
    return f;
}

// The first three points are the centres of the nodes placed in makeForm; moving a node there
// means moving its point here.
const Vec2 kInput{500, 500}, kOther{500, 300}, kButton{1200, 500}, kEmpty{1700, 900};

}  // namespace

// One continuous session: each block starts from the focus and the text that the block before it
// left behind, so the blocks cannot be reordered on their own.
TEST(TextInput, TapFocusesTypedTextGoesInAndAPressElsewhereEndsTheEditing) {
    Harness h;
    Form f = makeForm(h);
    std::vector<std::string> ended;
    // Collecting the reports in a vector checks their number as well as their text; a second
    // report of the same text would make the later comparison fail.
    f.input->onEndEdit.AddListener(f.canvas->GetComponent<Canvas>(), [&](std::string s) { ended.push_back(s); });

    h.TypeText("lost");  // no input has the focus
    EXPECT_EQ(f.input->text(), "");
    EXPECT_FALSE(ScreenKeyboard::visible());

    h.TapScreen(kInput);
    ASSERT_TRUE(f.input->isFocused());
    EXPECT_TRUE(ScreenKeyboard::visible());
    // The keyboard is told the rectangle of the input itself, not of its text box: 500 less half
    // of 400 is 300, while the text box starts at 310.
    EXPECT_EQ(ScreenKeyboard::inputRect().x, 300);
    h.TypeText("Hi ");
    // TypeText delivers a string in one go and TypeEach one character at a time. Both add at the
    // caret, so three characters and three more leave it at 6.
    h.TypeEach("you");
    EXPECT_EQ(f.input->text(), "Hi you");
    EXPECT_EQ(f.label->text, "Hi you");
    EXPECT_FALSE(f.label->richText) << "typed tags are shown as typed";
    EXPECT_FALSE(f.input->placeholder->enabled());
    EXPECT_EQ(f.input->caretPosition(), 6);

    // A tap on the other input moves the focus; the first one reports its text once.
    h.TapScreen(kOther);
    EXPECT_FALSE(f.input->isFocused());
    EXPECT_TRUE(f.other->isFocused());
    // Exactly one entry, although the tap both ended one editing and began another.
    EXPECT_EQ(ended, std::vector<std::string>{"Hi you"});
    h.TypeText("x");
    EXPECT_EQ(f.other->text(), "x");
    EXPECT_EQ(f.input->text(), "Hi you");

    // A press on a button ends the editing and still clicks it.
    h.TapScreen(kButton);
    EXPECT_EQ(TextInput::focused(), nullptr);
    EXPECT_FALSE(ScreenKeyboard::visible());
    // The press that ends the editing is not swallowed; the same tap goes on to the button as a
    // normal click.
    EXPECT_EQ(f.clicks, 1);
    h.TypeText("y");
    EXPECT_EQ(f.other->text(), "x");

    // Hiding a focused input takes the focus and the keyboard away.
    h.TapScreen(kInput);
    ASSERT_TRUE(f.input->isFocused());
    // The whole object is switched off without any tap or key, so the input itself has to give up
    // the focus. The result is checked after a frame has run.
    f.input->gameObject()->SetActive(false);
    h.Step();
    EXPECT_EQ(TextInput::focused(), nullptr);
    EXPECT_FALSE(ScreenKeyboard::visible());
    h.TypeText("z");
    EXPECT_EQ(f.input->text(), "Hi you");
}

// The Help button is a child of the input, centred at 500 + 170 = 670, so it covers x 650 to 690,
// inside the input's 300 to 700. A tap there is over both, and the child has to win.
TEST(TextInput, AButtonOnAnInputTakesItsOwnTaps) {
    Harness h;
    Form f = makeForm(h);
    int helped = 0;
    h.Build([&] {
        GameObject* b = UI::CreateNode("Help", f.input->gameObject(), {170, 0}, {40, 40});
        UI::AddImage(b, "");
        b->AddComponent<Button>()->AddListener(f.canvas->GetComponent<Canvas>(), [&] { ++helped; });
    });
    h.TapScreen({670, 500});
    EXPECT_EQ(helped, 1);
    EXPECT_FALSE(f.input->isFocused());
    // x 400 is on the input but well clear of the button, so this tap does give the focus.
    h.TapScreen({400, 500});
    EXPECT_TRUE(f.input->isFocused());
    // With the input focused, a tap on its own child still counts as a press elsewhere: it clicks
    // the button and takes the focus away.
    h.TapScreen({670, 500});
    EXPECT_EQ(helped, 2);
    EXPECT_FALSE(f.input->isFocused()) << "a press elsewhere ends the editing";
}

TEST(TextInput, CaretMovesAndTheEditingKeysWorkAtIt) {
    Harness h;
    Form f = makeForm(h);
    h.TapScreen(kInput);
    h.TypeText("abcdef");
    // One row of the script: the keys go first, then the typed text, then text and caret are
    // compared. Rows run on one input without a reset, so a row inserted in the middle changes
    // what the later rows must expect.
    struct Step {
        std::vector<Key> keys;
        std::string type;
        std::string text;
        int caret;
    };
    // The start is "abcdef" with the caret at 6. Two Lefts give 4, X goes in there and moves the
    // caret to 5, Backspace takes the X out again, and Delete removes the e behind the caret
    // without moving it.
    const Step steps[] = {
        {{Key::Left, Key::Left}, "", "abcdef", 4},
        {{}, "X", "abcdXef", 5},
        {{Key::Backspace}, "", "abcdef", 4},
        {{Key::Delete}, "", "abcdf", 4},
        {{Key::Home}, "", "abcdf", 0},
        {{Key::Backspace}, "", "abcdf", 0},  // nothing before the caret
        {{Key::Delete}, "", "bcdf", 0},
        {{Key::Left}, "", "bcdf", 0},
        {{Key::End}, "", "bcdf", 4},
        {{Key::Delete}, "", "bcdf", 4},  // nothing after it
        {{Key::Right}, "", "bcdf", 4},
        {{Key::Home, Key::Right}, "é€", "bé€cdf", 3},  // two- and three-byte characters count one each
        {{Key::Backspace}, "", "bécdf", 2},
    };
    for (const Step& s : steps) {
        for (Key k : s.keys) h.PressKey(k);
        if (!s.type.empty()) h.TypeText(s.type);
        h.Step();
        EXPECT_EQ(f.input->text(), s.text);
        EXPECT_EQ(f.input->caretPosition(), s.caret) << s.text;
    }
    // The final "bécdf" has five characters but six bytes in UTF-8, so a length counted in bytes
    // would give 6.
    EXPECT_EQ(f.input->length(), 5);
}

TEST(TextInput, AHeldKeyRepeatsAfterADelay) {
    // Frames of 10 ms are fine enough to tell apart repeats that come 50 ms from each other.
    Harness h(0.01);
    Form f = makeForm(h);
    h.TapScreen(kInput);
    h.TypeText("abcdefghijklmnopqrstuvwxyz");
    // The key is fed down without an up, so it stays held over the following frames. The press
    // itself deletes one character at once, 26 to 25, before any repeat.
    InputFeed::KeyDown(Key::Backspace);
    h.Step();
    EXPECT_EQ(f.input->length(), 25);
    h.RunFor(0.40);  // still in the delay
    EXPECT_EQ(f.input->length(), 25);
    // Both checks keep away from a repeat moment: 0.40 s is 0.05 s before the first one, and 0.72
    // s lies between those at 0.70 s and 0.75 s. Rounding by a frame therefore cannot change the
    // count.
    h.RunFor(0.32);  // at 0.45 s, then every 0.05 s: six by 0.72 s
    EXPECT_EQ(f.input->length(), 19);
    InputFeed::KeyUp(Key::Backspace);
    // Long enough for ten more repeats if the release did not stop them.
    h.RunFor(0.5);
    EXPECT_EQ(f.input->length(), 19);
}

TEST(TextInput, ATapPlacesTheCaretAtTheNearestCharacterBoundary) {
    Harness h;
    Form f = makeForm(h);
    h.TapScreen(kInput);
    h.TypeText("0123456789");
    // Without a front end a 40 px character is 22 px wide; the text starts at the box's left (310).
    const float left = f.input->CaretX(0);
    EXPECT_FLOAT_EQ(left, 310);
    EXPECT_FLOAT_EQ(f.input->CaretX(10) - left, 220);
    struct Case {
        float x;
        int caret;
    };
    // The switch comes halfway through a character, at 11 px: 10 px in still gives boundary 0, 12
    // px gives 1. At 9.6 characters the nearest boundary is 10. The first and last points lie
    // outside the text but on the input, in the left margin at 302 and behind the end at 680, and
    // are clamped to 0 and 10.
    for (Case c : {Case{302, 0}, Case{left + 10, 0}, Case{left + 12, 1}, Case{left + 3 * 22 + 2, 3},
                   Case{left + 9.6f * 22, 10}, Case{left + 370, 10}}) {
        h.TapScreen({c.x, 500});
        EXPECT_EQ(f.input->caretPosition(), c.caret) << c.x;
        EXPECT_TRUE(f.input->isFocused());
    }
    // The caret is drawn there while focused.
    h.TapScreen({left + 3 * 22, 500});
    // makeForm creates no node of this name; the input adds it as its own child, and it is found
    // by name only.
    GameObject* caret = f.input->gameObject()->Find("Caret");
    ASSERT_NE(caret, nullptr);
    EXPECT_FLOAT_EQ(caret->transform()->position().x, left + 66);
}

// The text needs 30 x 22 = 660 px but the box shows 380, so it has to move left by about 280 px to
// keep its end in sight.
TEST(TextInput, LongTextShiftsSoTheCaretStaysInTheBox) {
    Harness h;
    Form f = makeForm(h);
    h.TapScreen(kInput);
    h.TypeText(std::string(30, 'w'));  // 660 px of text in a 380 px box
    h.Step();
    // The label's own rectangle is what moves: unshifted it starts at 310, and below 300 it has
    // left the input's left edge.
    Rect box = f.label->rect()->screenRect();
    float caret = f.input->CaretX(f.input->caretPosition());
    // The box ends at 690, so the caret must not pass that, and above 610 it is known to be near
    // the right edge and not somewhere in the middle.
    EXPECT_LE(caret, 300 + 10 + 380 + 0.01f);
    EXPECT_GT(caret, 300 + 10 + 300);
    EXPECT_LT(box.x, 300);
    h.PressKey(Key::Home);
    h.Step();
    // With the caret at the start the shift is taken back completely, not just far enough to show
    // the caret.
    EXPECT_FLOAT_EQ(f.input->CaretX(0), 310);
}

namespace {
// One filter rule with its input and result. A limit of 0 means no limit. The name serves twice:
// gtest shows it as the test's name, which allows letters, digits and underscores only, and the
// prefix "Email" switches the validator on.
struct FilterCase {
    const char* name;
    TextInput::ContentType type;
    int limit;
    std::string typed;
    std::string expected;
};
// gtest calls this to print a parameter; without it a failure would list the raw bytes of the
// struct.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }
// A validator gets the text so far, the position and the new character, and returns the character
// to insert, or 0 to drop it. Capitals become small letters by adding 32, so A (65) gives a (97).
char32_t lowerEmail(const std::string&, int, char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '@' || c == '_' || c == '-';
    return ok ? c : 0;
}
}  // namespace

// Adds nothing of its own; it ties the parameter type to the suite name that TEST_P and the
// instantiation share.
class TextInputFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(TextInputFilter, TypedAndPastedTextGoThroughTheSameFilter) {
    const FilterCase& c = GetParam();
    // Typing and pasting each get a new scene, so the second pass starts from an empty input
    // again.
    for (bool paste : {false, true}) {
        Harness h;
        Form f = makeForm(h);
        f.input->contentType = c.type;
        f.input->characterLimit = c.limit;
        // The Email cases use the Standard content type, so what they drop or change is the work
        // of the validator.
        if (std::string(c.name).rfind("Email", 0) == 0) f.input->onValidateInput = lowerEmail;
        h.TapScreen(kInput);
        if (paste) {
            Clipboard::Set(c.typed);
            h.PressKeyWith(Key::Control, Key::V);
        } else {
            h.TypeEach(c.typed);
        }
        EXPECT_EQ(f.input->text(), c.expected) << (paste ? "pasted" : "typed");
        // The caret follows the accepted characters, not the offered ones; counting dropped
        // characters would put it behind the end of the text.
        EXPECT_EQ(f.input->caretPosition(), f.input->length());
    }
}

// The limit is applied after the filter. With a limit of 3, "A!!BCD" gives a, loses both
// exclamation marks, takes b and c, and is full before D. The decimal case keeps the first point
// only: "1.5.0$" becomes "1.50".
INSTANTIATE_TEST_SUITE_P(
    Cases, TextInputFilter,
    ::testing::Values(
        FilterCase{"Standard", TextInput::ContentType::Standard, 0, "a b\tc", "a bc"},
        FilterCase{"IntegerDigitsOnly", TextInput::ContentType::IntegerNumber, 0, "4111-1111 1111", "411111111111"},
        FilterCase{"IntegerWithLimit", TextInput::ContentType::IntegerNumber, 5, "1234567", "12345"},
        FilterCase{"DecimalOnePoint", TextInput::ContentType::DecimalNumber, 0, "1.5.0$", "1.50"},
        FilterCase{"AlphanumericAscii", TextInput::ContentType::Alphanumeric, 0, "aé-Z9", "aZ9"},
        FilterCase{"PasswordKeepsAll", TextInput::ContentType::Password, 0, "p@ss", "p@ss"},
        FilterCase{"EmailLowered", TextInput::ContentType::Standard, 0, "Ann.B@Mail.COM!", "ann.b@mail.com"},
        FilterCase{"EmailLimitCountsAccepted", TextInput::ContentType::Standard, 3, "A!!BCD", "abc"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextInput, PasteStopsAtTheLineEndAndTheLimit) {
    Harness h;
    Form f = makeForm(h);
    f.input->characterLimit = 8;
    h.TapScreen(kInput);
    h.TypeText("ab");
    h.PressKey(Key::Home);
    // Pasting goes in at the caret, here in front of "ab", and ends at the line break, so the
    // caret lands behind the three pasted letters.
    Clipboard::Set("XYZ\nnext line");
    h.PressKeyWith(Key::Control, Key::V);
    EXPECT_EQ(f.input->text(), "XYZab");
    EXPECT_EQ(f.input->caretPosition(), 3);
    // Five of eight places are taken, so the first three digits fit and the rest is dropped. What
    // stood behind the caret is kept.
    Clipboard::Set("123456789");
    h.PressKeyWith(Key::Control, Key::V);
    EXPECT_EQ(f.input->text(), "XYZ123ab");
    // The v key alone does not paste (typed letters come as text events).
    h.PressKey(Key::V);
    EXPECT_EQ(f.input->text(), "XYZ123ab");
    // Setting the text cuts it to the limit as well.
    f.input->setText("0123456789");
    EXPECT_EQ(f.input->text(), "01234567");
    EXPECT_EQ(f.label->text, "01234567");
}

TEST(TextInput, ChangeEventsComeOncePerChangeAndAHandlerMayRewriteTheText) {
    Harness h;
    Form f = makeForm(h);
    auto* owner = f.canvas->GetComponent<Canvas>();
    std::vector<std::string> seen;
    TextInput* in = f.input;
    // Groups digits in fours, as a card-number field does, writing back from the handler.
    in->onValueChanged.AddListener(owner, [&, in](std::string s) {
        seen.push_back(s);
        std::string digits, out;
        for (char c : s)
            if (c != ' ') digits += c;
        for (size_t i = 0; i < digits.size(); ++i) {
            out += digits[i];
            if (i % 4 == 3) out += ' ';
        }
        // Writing back only when the result is longer ends the nesting: for "4111 " the regrouped
        // text has the same length, so nothing is set again.
        if (out.size() > s.size()) {
            in->setText(out);
            // Puts the caret behind the added space, so that the next digit follows it.
            in->MoveTextEnd();
        }
    });
    h.TapScreen(kInput);
    h.TypeEach("41111");
    EXPECT_EQ(in->text(), "4111 1");
    EXPECT_EQ(in->caretPosition(), 6);
    EXPECT_EQ(seen, (std::vector<std::string>{"4", "41", "411", "4111", "4111 ", "4111 1"}));

    seen.clear();
    in->setText("4111 1");  // the same text: no event
    EXPECT_TRUE(seen.empty());
    // The silent setter still refreshes the label and pulls the caret in from 6 to the new end at
    // 1.
    in->SetTextWithoutNotify("9");
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(f.label->text, "9");
    EXPECT_EQ(in->caretPosition(), 1);
    h.PressKey(Key::Backspace);
    EXPECT_EQ(seen, std::vector<std::string>{""});
    EXPECT_TRUE(in->placeholder->enabled());

    in->onValueChanged.RemoveAllListeners();
    // Typing after the removal must leave the one recorded event alone.
    EXPECT_EQ(in->onValueChanged.count(), 0u);
    h.TypeText("1");
    EXPECT_EQ(seen.size(), 1u);
}

// Both flags keep a tap from giving focus. On the read-only input the calls an editor would make,
// Append and Backspace, do nothing either, while setText from code still works.
TEST(TextInput, ReadOnlyAndDisabledInputsTakeNoFocusAndNoEditing) {
    Harness h;
    Form f = makeForm(h);
    f.input->readOnly = true;
    f.other->interactable = false;
    for (Vec2 at : {kInput, kOther}) {
        h.TapScreen(at);
        EXPECT_EQ(TextInput::focused(), nullptr);
    }
    // Asking for the focus from code is refused just like the tap.
    f.input->ActivateInputField();
    EXPECT_FALSE(f.input->isFocused());
    EXPECT_EQ(f.input->Append("abc"), 0);
    f.input->setText("set");
    f.input->Backspace();
    EXPECT_EQ(f.input->text(), "set");
    EXPECT_FALSE(ScreenKeyboard::visible());
}

TEST(TextInput, ReturnSubmitsAndEndsTheEditing) {
    Harness h;
    Form f = makeForm(h);
    std::vector<std::string> submitted, ended;
    auto* owner = f.canvas->GetComponent<Canvas>();
    f.input->onSubmit.AddListener(owner, [&](std::string s) { submitted.push_back(s); });
    f.input->onEndEdit.AddListener(owner, [&](std::string s) { ended.push_back(s); });
    h.TapScreen(kInput);
    h.TypeText("done");
    h.PressKey(Key::Return);
    // Return raises both events, once each and with the same text, and leaves the text in place.
    EXPECT_EQ(submitted, std::vector<std::string>{"done"});
    EXPECT_EQ(ended, std::vector<std::string>{"done"});
    EXPECT_FALSE(f.input->isFocused());
    EXPECT_EQ(f.label->text, "done");
}

TEST(TextInput, PasswordShowsStars) {
    Harness h;
    Form f = makeForm(h);
    f.input->contentType = TextInput::ContentType::Password;
    h.TapScreen(kInput);
    h.TypeText("s3cr");
    EXPECT_EQ(f.input->text(), "s3cr");
    // Only the label is masked, with one star for each character; text() keeps returning what was
    // typed.
    EXPECT_EQ(f.label->text, "****");
}

namespace {
// Handles to the scrolling list. The tenth entry of rows stays null because that row holds the
// text input, and clicked is -1 until a row's button fires.
struct List {
    ScrollView* view = nullptr;
    GameObject* content = nullptr;
    Button* rows[10] = {};
    int clicked = -1;
    TextInput* lastInput = nullptr;
};

// A 400 x 300 viewport at (1000, 500) over ten 100 px rows (1000 px of content); the last row
// holds a text input.
List makeList(Harness& h) {
    List l;
    h.Build([&] {
        GameObject* canvas = CreateGameObject("Canvas");
        canvas->AddComponent<Canvas>();
        GameObject* view = UI::CreateNode("ScrollView", canvas, {1000, 500}, {400, 300});
        UI::AddImage(view, "", Color(0, 0, 0, 0));
        // Content: its top at the viewport's top.
        l.content = UI::CreateNode("Content", view, {0, 150}, {400, 1000});
        // With the pivot on the top edge the content hangs down from its position, and rows are
        // placed by negative y from there.
        l.content->GetComponent<UiRect>()->pivot = {0.5f, 1.0f};
        for (int i = 0; i < 10; ++i) {
            // Each row is 90 px high in a slot of 100, centred, so 5 px stay free above and below
            // it.
            GameObject* row = UI::CreateNode("Row" + std::to_string(i), l.content, {0, -50.0f - 100.0f * float(i)}, {400, 90});
            UI::AddImage(row, "");
            if (i < 9) {
                l.rows[i] = row->AddComponent<Button>();
            } else {
                GameObject* t = UI::CreateNode("Text", row, {0, 0}, {380, 60});
                UI::AddText(t, "", 36, Color::black(), TextAlign::Left);
                l.lastInput = row->AddComponent<TextInput>();
            }
        }
        l.view = view->AddComponent<ScrollView>();
        l.view->content = l.content;
    });
    for (int i = 0; i < 9; ++i) l.rows[i]->AddListener(l.view, [&l, i] { l.clicked = i; });
    h.Step();
    return l;
}
// Screen y of a row's centre.
float rowY(const List& l, int i) { return l.content->transform()->position().y - 50.0f - 100.0f * float(i); }
}  // namespace

TEST(ScrollView, DragMovesTheContentWithinItsBoundsAndClicksNothing) {
    Harness h;
    List l = makeList(h);
    // Without inertia the view stays where the drag left it, so the offsets can be compared right
    // after the release.
    l.view->inertia = false;
    // 1000 px of content less the 300 px viewport leaves 700 px to scroll. The normalized position
    // runs the other way: 1 is the top, offset 0, and 0 is the bottom.
    EXPECT_EQ(l.view->maxOffset(), Vec2(0, 700));
    EXPECT_FLOAT_EQ(l.view->verticalNormalizedPosition(), 1);
    EXPECT_FLOAT_EQ(rowY(l, 0), 600);

    // A tap is a click on the row under it.
    h.TapScreen({1000, 600});
    EXPECT_EQ(l.clicked, 0);
    l.clicked = -1;

    // Dragging up by 212 px: 12 px of threshold, then the content follows the pointer.
    h.Drag({1000, 500}, {1000, 712}, 20);  // pressed on a row
    EXPECT_EQ(l.clicked, -1);
    // The pointer moves in steps of 10.6 px, so the threshold is passed somewhere inside a step
    // and not exactly at 12 px. The tolerance of 11 allows for one such step.
    EXPECT_NEAR(l.view->offset().y, 200, 11);
    EXPECT_FALSE(l.view->dragging());
    float moved = l.view->offset().y;
    EXPECT_FLOAT_EQ(rowY(l, 0), 600 + moved);

    // Far past the end: stops at the bottom; then far past the top.
    h.Drag({1000, 400}, {1000, 1400}, 10);
    EXPECT_FLOAT_EQ(l.view->offset().y, 700);
    EXPECT_FLOAT_EQ(l.view->verticalNormalizedPosition(), 0);
    // The pointer travels far outside the viewport and even off the screen, and the drag still
    // holds on to the view.
    h.Drag({1000, 600}, {1000, -800}, 10);
    EXPECT_FLOAT_EQ(l.view->offset().y, 0);

    // A small wobble under the threshold is still a click.
    h.PointerDown({1000, 500});
    h.Step();
    // The move is (5, 8), about 9.4 px long and so under the 12 px threshold. The view is back at
    // the top, where y 500 is the centre of row 1.
    InputFeed::PointerMove({1005, 508});
    h.Step();
    h.PointerUp({1005, 508});
    h.Step();
    EXPECT_EQ(l.clicked, 1);
}

TEST(ScrollView, TheWheelScrollsTheViewUnderThePointer) {
    Harness h;
    List l = makeList(h);
    h.Wheel({1000, 500}, {0, -2});  // towards the player: further down the list
    // A negative notch raises the offset by one scrollSensitivity, a positive one lowers it.
    EXPECT_FLOAT_EQ(l.view->offset().y, 2 * l.view->scrollSensitivity);
    h.Wheel({1000, 500}, {0, 1});
    EXPECT_FLOAT_EQ(l.view->offset().y, l.view->scrollSensitivity);
    h.Wheel({100, 100}, {0, -5});  // not over the view
    EXPECT_FLOAT_EQ(l.view->offset().y, l.view->scrollSensitivity);
    h.Wheel({1000, 500}, {0, -100});
    EXPECT_FLOAT_EQ(l.view->offset().y, 700);
    l.view->setVerticalNormalizedPosition(0.5f);
    EXPECT_FLOAT_EQ(l.view->offset().y, 350);
}

TEST(ScrollView, ContentOutsideTheViewportIsClippedForHits) {
    Harness h;
    List l = makeList(h);
    // Row 3 sits at y 300, below the viewport's bottom (350): no hit there.
    EXPECT_FLOAT_EQ(rowY(l, 3), 300);
    EXPECT_EQ(UI::HitTest({1000, 300}), nullptr);
    h.TapScreen({1000, 300});
    EXPECT_EQ(l.clicked, -1);
    Rect clip;
    // The clip of a row is the viewport's rectangle, from 350 up to 650, even for a row lying
    // wholly outside it. makeList adds no mask, so the clipping comes from the scroll view.
    ASSERT_TRUE(UI::ClipRect(l.rows[3]->gameObject(), clip));
    EXPECT_FLOAT_EQ(clip.y, 350);
    EXPECT_FLOAT_EQ(clip.h, 300);
    // Scrolled into view it takes the tap.
    l.view->setOffset({0, 200});
    h.TapScreen({1000, rowY(l, 3)});
    EXPECT_EQ(l.clicked, 3);
}

TEST(ScrollView, AFlingCoastsToAStopAndTheSameRunGivesTheSameStop) {
    float stops[2];
    // The whole run is done twice, each time in a new scene, and the two stops must match exactly.
    // That holds only if the coasting depends on nothing but the input and the harness's frames.
    for (float& stop : stops) {
        Harness h;
        List l = makeList(h);
        h.Drag({1000, 400}, {1000, 520}, 4);
        float released = l.view->offset().y;
        EXPECT_GT(l.view->velocity().y, 100);
        h.RunFor(5);
        EXPECT_GT(l.view->offset().y, released + 20);
        // The velocity must be exactly zero, not just small, or the view would go on creeping.
        EXPECT_EQ(l.view->velocity(), Vec2(0, 0));
        stop = l.view->offset().y;
        // A press stops a coasting view.
        h.Drag({1000, 400}, {1000, 440}, 2);
        EXPECT_GT(l.view->velocity().y, 0);
        InputFeed::PointerDown({1000, 500});
        h.Step();
        EXPECT_EQ(l.view->velocity(), Vec2(0, 0));
        h.PointerUp({1000, 500});
        h.Step();
    }
    EXPECT_EQ(stops[0], stops[1]);
}

TEST(ScrollView, FocusingAnInputScrollsItIntoView) {
    Harness h;
    List l = makeList(h);
    // Row 9 has its centre 950 px below the content's top and its bottom at 995; less the 300 px
    // viewport that gives 695. The offset is right at once, with no frame in between.
    l.lastInput->ActivateInputField();
    EXPECT_FLOAT_EQ(l.view->offset().y, 695);  // the row's bottom (90 px of a 100 px slot) at the viewport's
    EXPECT_TRUE(ScreenKeyboard::visible());
    h.TypeText("ok");
    EXPECT_EQ(l.lastInput->text(), "ok");
    // A drag that starts on the input scrolls and does not move the focus or caret.
    l.lastInput->DeactivateInputField();
    l.view->inertia = false;
    // Both y values are worked out before the drag begins, so the distance is exactly 300 px in
    // ten steps of 30: 695 - 270 = 425.
    h.Drag({1000, rowY(l, 9)}, {1000, rowY(l, 9) - 300}, 10);
    EXPECT_FALSE(l.lastInput->isFocused());
    EXPECT_FLOAT_EQ(l.view->offset().y, 425);  // 300 px less the 30 px step that began the drag
}

TEST(ScrollView, AHorizontalViewScrollsSidewaysOnly) {
    Harness h;
    ScrollView* view = nullptr;
    GameObject* content = nullptr;
    h.Build([&] {
        GameObject* canvas = CreateGameObject("Canvas");
        canvas->AddComponent<Canvas>();
        GameObject* v = UI::CreateNode("Strip", canvas, {960, 540}, {600, 200});
        UI::AddImage(v, "", Color(0, 0, 0, 0));
        // Content: its left edge at the viewport's left, 1500 px wide.
        content = UI::CreateNode("Content", v, {-300, 0}, {1500, 200});
        // With the pivot on the left edge the content's x is its left side, 960 - 300 = 660, and
        // falls as the offset grows.
        content->GetComponent<UiRect>()->pivot = {0.0f, 0.5f};
        view = v->AddComponent<ScrollView>();
        view->content = content;
        view->horizontal = true;
        view->vertical = false;
        view->inertia = false;
    });
    h.Step();
    // 1500 px of content less 600 px of viewport. The heights are equal, so there is nothing to
    // scroll vertically.
    EXPECT_EQ(view->maxOffset(), Vec2(900, 0));
    h.Drag({900, 540}, {600, 700}, 10);  // left and up: only the left counts
    EXPECT_NEAR(view->offset().x, 270, 1);  // 300 px less the 30 px step that began the drag
    EXPECT_EQ(view->offset().y, 0);
    EXPECT_FLOAT_EQ(content->transform()->position().x, 660 - view->offset().x);
    h.Wheel({960, 540}, {2, -3});  // the wheel's sideways notches
    EXPECT_NEAR(view->offset().x, 270 + 2 * view->scrollSensitivity, 1);
    EXPECT_EQ(view->offset().y, 0);
    // Sideways, 1 is the far end with the largest offset, whereas vertically 1 stands for offset
    // 0.
    view->setHorizontalNormalizedPosition(1);
    EXPECT_FLOAT_EQ(view->offset().x, 900);
    EXPECT_FLOAT_EQ(view->horizontalNormalizedPosition(), 1);
}

namespace {
// A string's buffer as it was: where it starts and how many characters it holds.
struct Buffer {
    const void* data;
    size_t capacity;
};
template <class S>
Buffer bufferOf(const S& s) {
    return {s.data(), s.capacity()};
}
// Every byte up to the capacity is zero. Called only on a string that still owns the buffer.
template <class S>
bool zeroed(const S& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (size_t i = 0; i < s.capacity() * sizeof(typename S::value_type); ++i)
        if (p[i] != 0) return false;
    return true;
}
}  // namespace

TEST(TextInput, WipeZeroesTheBuffersThatHeldTheText) {
    Harness h;
    Form f = makeForm(h);
    std::vector<std::string> seen;
    f.input->onValueChanged.AddListener(f.canvas->GetComponent<Canvas>(), [&](std::string s) { seen.push_back(s); });
    h.TapScreen(kInput);
    h.TypeText("4111 1111 1111 1111");    // longer than the inline buffer: on the heap
    f.other->SetTextWithoutNotify("123");  // inside the string objects themselves
    for (TextInput* in : {f.input, f.other}) {
        const std::string& text = in->text();
        const std::u32string& chars = in->charsForTest();
        const std::string& label = in->textComponent->text;
        ASSERT_FALSE(text.empty());
        const Buffer t = bufferOf(text), c = bufferOf(chars), l = bufferOf(label);
        in->wipe();
        // Still the same buffers, owned by the strings: reading them reads no freed memory.
        ASSERT_EQ(text.data(), t.data);
        ASSERT_EQ(text.capacity(), t.capacity);
        ASSERT_EQ(chars.data(), c.data);
        ASSERT_EQ(chars.capacity(), c.capacity);
        ASSERT_EQ(label.data(), l.data);
        ASSERT_EQ(label.capacity(), l.capacity);
        EXPECT_TRUE(zeroed(text));
        EXPECT_TRUE(zeroed(chars));
        EXPECT_TRUE(zeroed(label));
        EXPECT_EQ(in->length(), 0);
        EXPECT_EQ(in->caretPosition(), 0);
        EXPECT_TRUE(in->placeholder->enabled());
    }
    EXPECT_EQ(seen.back(), "");
    h.TypeText("42");  // still focused, and usable
    EXPECT_EQ(f.input->text(), "42");
}

TEST(TextInput, TypingUpToTheLimitKeepsOneBufferForEachCopy) {
    // No buffer that held some of the text is given up while it is typed.
    Harness h;
    Form f = makeForm(h);
    f.input->characterLimit = 23;
    h.TapScreen(kInput);
    h.TypeText("4");
    const Buffer t = bufferOf(f.input->text()), c = bufferOf(f.input->charsForTest()),
                 l = bufferOf(f.input->textComponent->text);
    h.TypeEach("111 1111 1111 1111 111");
    EXPECT_EQ(f.input->length(), 23);
    EXPECT_EQ(f.input->text().data(), t.data);
    EXPECT_EQ(f.input->charsForTest().data(), c.data);
    EXPECT_EQ(f.input->textComponent->text.data(), l.data);
}
