// The card form through typed text events, taps and drags: formatting of the number and the
// date, the checks and their messages, the confirm button, clearing, the help bubble, and the
// fields' filters in every mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform.h"
#include "engine/platform_hooks.h"
#include "engine/render.h"
#include "engine/testing.h"
#include "engine/tween.h"
#include "engine/ui.h"
#include "engine/ui_input.h"
#include "engine/world.h"
#include "payment/credit_card_ui.h"
#include "payment/deposit_info_ui.h"
#include "payment/function_define.h"
#include "payment/pagelet_canvas.h"
#include "payment/services.h"

using namespace payment;
using engine::GameObject;
using engine::Vec2;
using engine::testing::Harness;

namespace {

// Local midnight of a civil date.
NetWork::LocalWallClock dateOf(int y, int m, int d) {
    // Counts years from March, so that a leap day comes last in its year; January and February
    // belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too, where plain division would round towards zero. An era is
    // 400 years, after which the calendar repeats.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // Days since 1 March. With March as month 0, June is 3, so 15 June gives (153 * 3 + 2) / 5 +
    // 14 = 92 + 14 = 106.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 moves the start from 1 March of year 0 to 1 January 1970.
    // For 15 June 2025: 5 * 146097 + 9237 - 719468 = 20254. The cast makes the sum 64-bit, which
    // the multiplication to ticks below needs.
    const int64_t days = int64_t(era) * 146097 + doe - 719468;
    return NetWork::LocalWallClock::FromTicks(days * 86400 * 10000000LL);
}

// The pack used throughout; its id and productId are what the tests compare after it has passed
// between the panel and the form.
Commodity pack() {
    Commodity c;
    c.id = 7;
    c.amount = 4.99;
    c.productId = "gold_500";
    return c;
}

class CardForm : public ::testing::Test {
protected:
    CardForm() {
        NoticeInputField::SetClock([] { return dateOf(2025, 6, 15); });
        payment::Services::Current();  // the form opens through the harness's services
        h.Build([&] { root = CreateCreditCardUI(); });
        ui = CreditCardUI::Instance.get();
        h.Step();
    }
    ~CardForm() override { NoticeInputField::SetClock(nullptr); }

    Vec2 centre(GameObject* g) {
        engine::Rect r = g->GetComponent<engine::UiRect>()->screenRect();
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    // The player scrolls the field into view and taps it.
    void focus(NoticeInputField& f) {
        // A field below the visible part cannot be tapped. The step after scrolling comes before
        // the rectangle is read, so the tap goes to the field's new place.
        ui->scrollRect->ScrollToShow(f.rectTransform()->screenRect());
        h.Step();
        h.TapScreen(centre(f.gameObject()));
        ASSERT_TRUE(f.inputField->isFocused()) << f.gameObject()->name;
    }
    // Adds to what the field holds; a test that uses a field again empties it first.
    void typeInto(NoticeInputField& f, const std::string& text) {
        focus(f);
        h.TypeEach(text);
    }
    void fillValid() {
        typeInto(*ui->if_cardnumber, "4111111111111111");
        typeInto(*ui->if_carddate, "1227");
        typeInto(*ui->if_cardcvc, "123");
        typeInto(*ui->if_firstname, "Ann");
        typeInto(*ui->if_lastname, "Lee");
        typeInto(*ui->if_email, "ann@example.com");
        // The checks behind the notices and the confirm button run in the step, not at the last
        // key.
        h.Step();
    }
    bool confirmUsable() { return ui->btn_confirm->interactable; }

    Harness h;
    GameObject* root = nullptr;
    CreditCardUI* ui = nullptr;
};

}  // namespace

TEST_F(CardForm, StartsHiddenAndShowsEmptyWithTheTitles) {
    ASSERT_NE(ui, nullptr);
    EXPECT_FALSE(ui->isShown());
    ui->Show(pack());
    h.Step();
    EXPECT_TRUE(ui->isShown());
    EXPECT_EQ(ui->backShowUI, "DepositInfoUI");
    EXPECT_EQ(ui->commodity.id, 7);
    struct Title {
        NoticeInputField* f;
        const char* path;
        const char* title;
    };
    for (Title t : {Title{ui->if_cardnumber.get(), "InputField_Number", "Card Number"},
                    Title{ui->if_carddate.get(), "InputField_Date", "Vaild Thru"},
                    Title{ui->if_cardcvc.get(), "InputField_CVC", "CVC"},
                    Title{ui->if_firstname.get(), "InputField_First", "First Name"},
                    Title{ui->if_lastname.get(), "InputField_Last", "Last Name"},
                    Title{ui->if_email.get(), "InputField_Email", "Email"}}) {
        EXPECT_EQ(t.f->gameObject()->name, t.path);
        EXPECT_EQ(t.f->gameObject()->Find("Title")->GetComponent<engine::UiText>()->text, t.title);
        EXPECT_EQ(t.f->Value(), "");
        EXPECT_FALSE(t.f->InputClearNotice);
        ASSERT_TRUE(t.f->noticePanel);
        EXPECT_FALSE(t.f->noticePanel->activeSelf());
    }
    EXPECT_EQ(ui->checkCount, 0);
    EXPECT_FALSE(confirmUsable());
    EXPECT_FALSE(ui->gob_ClickCVC->activeSelf());
    EXPECT_FALSE(ui->tf_floatCVC->gameObject()->activeSelf());
    EXPECT_GT(ui->srcContentHeight, 0);
}

TEST_F(CardForm, AnOpaqueLineAtTheTopNamesThePackAndItsPriceOverTheShopsBalance) {
    Commodity c = pack();
    c.amount = 50;
    c.extra_items = {{"2", 500}};
    ui->Show(c);
    h.Step();
    GameObject* header = root->Find("Header");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(root->Find("Header/Pack")->GetComponent<engine::UiText>()->text, "500 GOLD  $50");
    EXPECT_EQ(CreditCardUI::PackLine(pack()), "$4.99");  // a pack without gold: its price alone
    // The shop's balance panel lies at x 1390-1850, y 962-1058.
    engine::Rect r = header->GetComponent<engine::UiRect>()->screenRect();
    EXPECT_LE(r.x, 1390);
    EXPECT_GE(r.x + r.w, 1850);
    EXPECT_LE(r.y, 962);
    EXPECT_GE(r.y + r.h, 1058);
    EXPECT_FLOAT_EQ(header->GetComponent<engine::UiImage>()->color.a, 1.0f);
    // The panel starts below it.
    engine::Rect panel = root->Find("No_Main")->GetComponent<engine::UiRect>()->screenRect();
    EXPECT_LE(panel.y + panel.h, r.y);
}

TEST_F(CardForm, TheWebPaymentViewHidesTheFormEverywhereAroundThePage) {
    h.Build([] { CreatePageletCanvas(); });
    h.Step();
    ui->Show(pack());
    h.Step();
    GameObject* panel = PageletCanvas::Instance->gameObject()->Find("Panel");
    ASSERT_NE(panel, nullptr);
    // Full screen and opaque: nothing of the form shows between the toolbar and the page.
    engine::Rect r = panel->GetComponent<engine::UiRect>()->screenRect();
    EXPECT_LE(r.x, 0);
    EXPECT_LE(r.y, 0);
    EXPECT_GE(r.x + r.w, float(engine::Screen::width()));
    EXPECT_GE(r.y + r.h, float(engine::Screen::height()));
    EXPECT_FLOAT_EQ(panel->GetComponent<engine::UiImage>()->color.a, 1.0f);
}

TEST_F(CardForm, AFastSecondTapOnConfirmDoesNotReachTheShopOnceTheFormIsGone) {
    int history = 0;
    GameObject* under = nullptr;
    h.Build([&] {
        GameObject* shop = engine::CreateGameObject("Shop");
        shop->AddComponent<engine::Canvas>();
        under = engine::UI::CreateNode("History", shop, {960, 130}, {360, 100});
        engine::UI::AddImage(under, "");
        under->AddComponent<engine::Button>()->AddListener(root->GetComponent<CreditCardUI>(), [&] { ++history; });
    });
    ui->Show(pack());
    h.Step();
    const Vec2 confirm = centre(ui->btn_confirm->gameObject());
    ASSERT_TRUE(under->GetComponent<engine::UiRect>()->screenRect().Contains(confirm));
    h.TapScreen(confirm);
    ui->CloseUI();  // as a paid answer closes it
    h.Step();
    h.TapScreen(confirm);
    EXPECT_EQ(history, 0);
    h.RunFor(0.5);
    h.TapScreen(confirm);
    EXPECT_EQ(history, 1);
}

TEST_F(CardForm, TheNumberTypedDigitByDigitFallsIntoBlocksAndPassesLuhn) {
    ui->Show(pack());
    h.Step();
    focus(*ui->if_cardnumber);
    const std::string digits = "4111111111111111";
    std::vector<std::string> seen;
    for (char d : digits) {
        h.TypeText(std::string(1, d));
        seen.push_back(ui->if_cardnumber->Value());
    }
    EXPECT_EQ(seen[2], "411");
    EXPECT_EQ(seen[3], "4111 ");
    EXPECT_EQ(seen[4], "4111 1");
    EXPECT_EQ(seen[7], "4111 1111 ");
    EXPECT_EQ(seen.back(), "4111 1111 1111 1111 ");
    EXPECT_EQ(ui->if_cardnumber->inputField->caretPosition(), 20);
    EXPECT_EQ(ui->if_cardnumber->ToCardNumber(), digits);
    EXPECT_TRUE(CreditCard::IsLuhnValid(digits));
    h.Step();
    EXPECT_TRUE(ui->if_cardnumber->noticePanel->showsRight());
    EXPECT_EQ(ui->CardBrand(), "VISA");
    EXPECT_EQ(root->Find("No_Main/ScrollView/Content/InputField_Number/Brand")->GetComponent<engine::UiText>()->text,
              "VISA");
    // A backspace after a block takes its last digit with the space; typing again regroups.
    h.PressKey(engine::Key::Backspace);
    EXPECT_EQ(ui->if_cardnumber->Value(), "4111 1111 1111 111");
    h.TypeText("2");
    EXPECT_EQ(ui->if_cardnumber->Value(), "4111 1111 1111 1112 ");
}

namespace {
// Steps: "t:..." typed one character a frame, "p:..." pasted, "<" Backspace, ">" Delete,
// "H" Home, "R" Right.
struct InputCase {
    const char* name;
    std::unique_ptr<NoticeInputField> CreditCardUI::*field;
    std::vector<std::string> steps;
    std::string shown;
    int caret;            // -1: not checked
    const char* message;  // the notice after a frame; nullptr: not checked, "": passes
};
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }
const char* const kMonth = NoticeInputField::kDateMonthMessage;
const std::string k19 = "4111111111111111123";
}  // namespace

class CardFormInput : public CardForm, public ::testing::WithParamInterface<InputCase> {};

TEST_P(CardFormInput, ShowsWhatThePlayerMeant) {
    const InputCase& c = GetParam();
    ui->Show(pack());
    h.Step();
    NoticeInputField& f = *(ui->*c.field);
    focus(f);
    for (const std::string& s : c.steps) {
        if (s.rfind("t:", 0) == 0) {
            h.TypeEach(s.substr(2));
        } else if (s.rfind("p:", 0) == 0) {
            engine::Clipboard::Set(s.substr(2));
            h.PressKeyWith(engine::Key::Control, engine::Key::V);
        } else {
            const engine::Key k = s == "<"   ? engine::Key::Backspace
                                  : s == ">" ? engine::Key::Delete
                                  : s == "H" ? engine::Key::Home
                                             : engine::Key::Right;
            h.PressKey(k);
        }
    }
    EXPECT_EQ(f.Value(), c.shown);
    if (c.caret >= 0) {
        EXPECT_EQ(f.inputField->caretPosition(), c.caret);
    }
    h.Step();
    if (c.message) {
        EXPECT_EQ(f.noticePanel->showsRight(), *c.message == 0);
        EXPECT_EQ(f.noticePanel->text(), c.message);
    }
}

using F = CreditCardUI;
INSTANTIATE_TEST_SUITE_P(
    Cases, CardFormInput,
    ::testing::Values(
        // A full number keeps its last digit: a digit more is refused wherever it goes.
        InputCase{"FullNumberRefusesADigitInside", &F::if_cardnumber, {"t:" + k19, "H", "R", "R", "t:9"},
                  "4111 1111 1111 1111 123", 2, nullptr},
        InputCase{"FullNumberRefusesAPaste", &F::if_cardnumber, {"t:" + k19, "H", "p:99"}, "4111 1111 1111 1111 123", 0,
                  nullptr},
        InputCase{"BackspaceOverASpaceThenADigitKeepsTheLast", &F::if_cardnumber,
                  {"t:" + k19, "H", "R", "R", "R", "R", "R", "<", "t:9"}, "4119 1111 1111 1111 123", 5, nullptr},
        // A backspace after a block of four never stops at the hidden space.
        InputCase{"BackspaceAfterABlock", &F::if_cardnumber, {"t:4111", "<"}, "411", 3, nullptr},
        InputCase{"BackspaceAfterABlockTwice", &F::if_cardnumber, {"t:41111", "<", "<"}, "411", 3, nullptr},
        InputCase{"BackspaceAfterTheLastBlock", &F::if_cardnumber, {"t:4111111111111111", "<"}, "4111 1111 1111 111",
                  18, nullptr},
        InputCase{"DeleteBeforeASpaceTakesTheNextDigit", &F::if_cardnumber, {"t:12345678", "H", "R", "R", "R", "R", ">"},
                  "1234 678", 5, nullptr},
        InputCase{"BackspaceInsideRegroups", &F::if_cardnumber, {"t:12345678", "H", "R", "R", "<"}, "1345 678", 1,
                  nullptr},
        // The expiry: a typed or pasted slash is the separator; a month over 12 is kept and named.
        InputCase{"DateTypedWithItsSlash", &F::if_carddate, {"t:12/25"}, "12/25", 5, ""},
        InputCase{"DatePastedWithAFourDigitYear", &F::if_carddate, {"p:12/2027"}, "12/2027", 7, ""},
        InputCase{"DatePastedWithoutSlash", &F::if_carddate, {"p:1225"}, "12/25", 5, ""},
        InputCase{"DateWithAOneDigitMonth", &F::if_carddate, {"t:1/27"}, "01/27", 5, ""},
        InputCase{"DateWithTwoSlashesTyped", &F::if_carddate, {"t:12//25"}, "12/25", 5, ""},
        InputCase{"MonthThirteenIsRefusedNotRewritten", &F::if_carddate, {"t:13/25"}, "13/25", 5, kMonth},
        InputCase{"MonthZeroIsRefused", &F::if_carddate, {"t:00"}, "00/", 3, kMonth}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {
struct NumberCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::string typed;
    bool paste;
    std::string shown;
    bool passes;
};
// gtest finds this through the argument's namespace and prints the name in place of the struct's
// contents.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }
}  // namespace

class CardNumbers : public CardForm, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(CardNumbers, AreFilteredFormattedAndChecked) {
    const NumberCase& c = GetParam();
    ui->Show(pack());
    h.Step();
    focus(*ui->if_cardnumber);
    // A paste delivers the whole text in one event, so filtering and grouping must cope with many
    // characters at once and not just with one key.
    if (c.paste) {
        engine::Clipboard::Set(c.typed);
        h.PressKeyWith(engine::Key::Control, engine::Key::V);
    } else {
        h.TypeEach(c.typed);
    }
    h.Step();
    EXPECT_EQ(ui->if_cardnumber->Value(), c.shown);
    // Calls the check directly for its result. The step after it lets the form run its own check,
    // which must leave the same notice.
    EXPECT_EQ(ui->if_cardnumber->CheckCardNumber(true), c.passes);
    h.Step();
    auto& notice = *ui->if_cardnumber->noticePanel;
    EXPECT_EQ(notice.showsWrong(), !c.passes);
    EXPECT_EQ(notice.showsRight(), c.passes);
    EXPECT_EQ(notice.text(), c.passes ? "" : "Please enter the correct credit card number");
}

// Thirteen digits fail although their Luhn sum is 40, and fourteen can pass, so the length is a
// rule of its own. Typing stops at nineteen digits; that number then fails with a sum of 31.
// Refused characters are dropped without ending the input, so the digits around dashes and letters
// still join into blocks.
INSTANTIATE_TEST_SUITE_P(
    Cases, CardNumbers,
    ::testing::Values(
        NumberCase{"ThirteenDigitsPassingLuhnAreTooFew", "4222222222222", false, "4222 2222 2222 2", false},
        NumberCase{"SixteenDigitsFailingLuhn", "4111111111111112", false, "4111 1111 1111 1112 ", false},
        NumberCase{"FourteenDigitsPassingLuhn", "30569309025904", false, "3056 9309 0259 04", true},
        NumberCase{"LettersAndDashesAreRefused", "4111-aaaa-1111-1111-1111", false, "4111 1111 1111 1111 ", true},
        NumberCase{"PastedWithSpaces", "4111 1111 1111 1111", true, "4111 1111 1111 1111 ", true},
        NumberCase{"PastedWithDashes", "4111-1111-1111-1111", true, "4111 1111 1111 1111 ", true},
        NumberCase{"NineteenDigitsAtMost", "41111111111111111111111", false, "4111 1111 1111 1111 111", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CreditCardBrand, LeadingDigitsNameTheBrand) {
    struct Case {
        const char* digits;
        const char* brand;
    };
    // Some brands need more digits than others: 4 alone is enough, while 5 stays open until the
    // second digit. The pairs at the edges fix the range, with 2720 still MASTERCARD and 2721 no
    // brand. Too few digits or an unknown start give an empty name.
    for (Case c : {Case{"4111", "VISA"}, Case{"4", "VISA"}, Case{"5", ""}, Case{"51", "MASTERCARD"},
                   Case{"2221", "MASTERCARD"}, Case{"2720 99", "MASTERCARD"}, Case{"2721", ""}, Case{"34", "AMEX"},
                   Case{"37", "AMEX"}, Case{"6011", "DISCOVER"}, Case{"65", "DISCOVER"}, Case{"644", "DISCOVER"},
                   Case{"3528", "JCB"}, Case{"3589", "JCB"}, Case{"305", "DINERS"}, Case{"36", "DINERS"},
                   Case{"62", "UNIONPAY"}, Case{"", ""}, Case{"9", ""}})
        EXPECT_EQ(CreditCard::Brand(c.digits), c.brand) << c.digits;
    // Shows the last four digits only. With fewer than four there are just the stars, so a short
    // text is not given away whole.
    EXPECT_EQ(CreditCard::Masked("4111 1111 1111 1234"), "****1234");
    EXPECT_EQ(CreditCard::Masked("12"), "****");
    // An empty text sums to 0 and so counts as valid; emptiness and length have to be checked
    // elsewhere.
    EXPECT_TRUE(CreditCard::IsLuhnValid(""));
    EXPECT_FALSE(CreditCard::IsLuhnValid("4111 1111"));
    // The digits sum to 70. Replacing the final 3 by 0 gives 67, which is no multiple of ten.
    EXPECT_TRUE(CreditCard::IsLuhnValid("79927398713"));
    EXPECT_FALSE(CreditCard::IsLuhnValid("79927398710"));
}

namespace {
struct DateTyping {
    std::vector<std::string> keys;  // text events, or "<" for a backspace
    std::string shown;
};
}  // namespace

TEST_F(CardForm, TheDateIsShapedWhileTyping) {
    const DateTyping cases[] = {
        {{"1", "2", "2", "5"}, "12/25"},
        {{"5"}, "05/"},
        {{"1", "3"}, "13/"},  // kept as typed: the check names the month
        {{"1", "3", "2"}, "13/2"},
        {{"0", "0"}, "00/"},
        {{"0", "9", "2", "0", "3", "0"}, "09/2030"},
        {{"1", "/"}, "01/"},
        {{"0", "/"}, "0"},
        {{"/"}, ""},
        {{"1", "2", "<", "<", "3"}, "13/"},
        {{"1", "2", "<"}, "12"},  // deleting the "/" leaves two digits as they are
        {{"1", "2", "<", "3"}, "12/3"},
        {{"1", "2", "3", "4", "5", "6", "7", "8"}, "12/3456"},  // seven characters at most
        {{"a", "-", "1", ".", "2"}, "12/"},
    };
    ui->Show(pack());
    h.Step();
    for (const DateTyping& c : cases) {
        ui->if_carddate->Value("");
        focus(*ui->if_carddate);
        for (const std::string& k : c.keys) {
            if (k == "<")
                h.PressKey(engine::Key::Backspace);
            else
                h.TypeText(k);
        }
        EXPECT_EQ(ui->if_carddate->Value(), c.shown) << ::testing::PrintToString(c.keys);
        EXPECT_EQ(ui->if_carddate->inputField->caretPosition(), ui->if_carddate->inputField->length());
    }
}

TEST_F(CardForm, TheExpiryCheckKnowsTheYearAndThePassedMonths) {
    struct Case {
        int y, m;
        const char* date;
        const char* message;  // "" passes
    };
    const char* kDate = "Please enter the correct credit card date";
    const char* kDigits = "Please enter 2 or 4 digit year";
    const char* kYear = "Please enter the correct year";
    const Case cases[] = {
        {2025, 6, "12/25", ""},
        {2025, 12, "12/25", ""},  // the last month of 2025 still passes
        {2026, 1, "12/25", kYear},
        {2025, 6, "06/25", ""},
        {2025, 6, "05/25", kDate},  // a month of this year that has passed
        {2025, 6, "01/2026", ""},
        {2025, 6, "12/2099", ""},
        {2025, 6, "12/2100", kYear},
        {2025, 6, "12/250", kDigits},
        {2025, 6, "12/2", kDigits},
        {2025, 6, "12/24", kYear},
        {2025, 6, "123", kDate},
        {2025, 6, "1225", kDate},
        {2025, 6, "13/27", NoticeInputField::kDateMonthMessage},
        {2025, 6, "00/27", NoticeInputField::kDateMonthMessage},
        {2025, 6, "13", NoticeInputField::kDateMonthMessage},
        {2025, 6, "12//7", kDate},
    };
    ui->Show(pack());
    h.Step();
    for (const Case& c : cases) {
        NoticeInputField::SetClock([c] { return dateOf(c.y, c.m, 28); });
        ui->if_carddate->inputField->SetTextWithoutNotify(c.date);
        bool ok = ui->if_carddate->CheckDateLen7(true);
        EXPECT_EQ(ok, std::string(c.message).empty()) << c.date << " in " << c.y << "-" << c.m;
        EXPECT_EQ(ui->if_carddate->noticePanel->text(), c.message) << c.date;
        EXPECT_EQ(ui->if_carddate->noticePanel->showsWrong(), !ok);
    }
}

TEST_F(CardForm, CvcNamesAndEmailFilterAndCheckAsTyped) {
    struct Case {
        // A pointer to the form's member, so the table can name a field without having the form.
        std::unique_ptr<NoticeInputField> CreditCardUI::*field;
        std::string typed;
        std::string shown;
        const char* message;  // "" passes
    };
    // A CVC needs three digits and takes four at most. Names keep letters only, so the hyphen, the
    // apostrophe, the space and the digit vanish without an error. The email is lowered while
    // typed and loses its spaces, and a single letter after the last dot is refused.
    const Case cases[] = {
        {&CreditCardUI::if_cardcvc, "12", "12", "Please enter the correct credit card CVC"},
        {&CreditCardUI::if_cardcvc, "1a2b3", "123", ""},
        {&CreditCardUI::if_cardcvc, "123456", "1234", ""},
        {&CreditCardUI::if_firstname, "Jean-Luc 2", "JeanLuc", ""},
        {&CreditCardUI::if_lastname, "O'Neil", "ONeil", ""},
        {&CreditCardUI::if_email, "Ann.Lee@Mail.COM", "ann.lee@mail.com", ""},
        {&CreditCardUI::if_email, "ann lee@mail.com", "annlee@mail.com", ""},
        {&CreditCardUI::if_email, "ann@mail.c", "ann@mail.c", "Email format is not correct"},
    };
    ui->Show(pack());
    h.Step();
    for (const Case& c : cases) {
        // The member pointer yields the owning unique_ptr, and the outer star the field itself.
        NoticeInputField& f = *(ui->*c.field);
        f.Value("");
        typeInto(f, c.typed);
        h.Step();
        EXPECT_EQ(f.Value(), c.shown) << c.typed;
        // A non-empty message means that the check is expected to fail.
        EXPECT_EQ(f.noticePanel->showsWrong(), *c.message != 0) << c.typed;
        EXPECT_EQ(f.noticePanel->showsRight(), *c.message == 0) << c.typed;
        EXPECT_EQ(f.noticePanel->text(), c.message) << c.typed;
    }
    // Empty names are refused by their checks (the form hides an empty field's notice).
    ui->if_firstname->Value("");
    EXPECT_FALSE(ui->if_firstname->CheckFirstName(true));
    EXPECT_EQ(ui->if_firstname->noticePanel->text(), "Please enter the correct First Name");
    ui->if_lastname->Value("");
    EXPECT_FALSE(ui->if_lastname->CheckLastName(true));
    EXPECT_EQ(ui->if_lastname->noticePanel->text(), "Please enter the correct Last Name");
    // The direct checks above raised a notice on empty fields; the form's own pass hides it again.
    h.Step();
    EXPECT_FALSE(ui->if_firstname->noticePanel->activeSelf());
}

TEST_F(CardForm, ConfirmIsUsableOnlyWhileAllSixPass) {
    ui->Show(pack());
    h.Step();
    fillValid();
    EXPECT_EQ(ui->checkCount, 6);
    EXPECT_TRUE(confirmUsable());
    // Empties one field at a time and restores it, so each of the six is shown to hold back the
    // button by itself.
    for (auto field : {&CreditCardUI::if_cardnumber, &CreditCardUI::if_carddate, &CreditCardUI::if_cardcvc,
                       &CreditCardUI::if_firstname, &CreditCardUI::if_lastname, &CreditCardUI::if_email}) {
        NoticeInputField& f = *(ui->*field);
        std::string kept = f.Value();
        f.Value("");
        h.Step();
        EXPECT_EQ(ui->checkCount, 5) << f.gameObject()->name;
        EXPECT_FALSE(confirmUsable()) << f.gameObject()->name;
        EXPECT_FALSE(f.noticePanel->activeSelf());
        // Puts the old value back without a change event. The button still returns after one step,
        // so the form counts from the fields' values and does not rely on being told of an edit.
        f.inputField->SetTextWithoutNotify(kept);
        h.Step();
        EXPECT_TRUE(confirmUsable());
    }
    // Clearing the CVC with the backspace key, as a player would.
    focus(*ui->if_cardcvc);
    for (int i = 0; i < 3; ++i) h.PressKey(engine::Key::Backspace);
    h.Step();
    EXPECT_EQ(ui->if_cardcvc->Value(), "");
    EXPECT_FALSE(confirmUsable());
}

TEST_F(CardForm, FieldsAreClearedWhenTheFormIsHiddenAndShownAgain) {
    ui->Show(pack());
    h.Step();
    fillValid();
    ASSERT_TRUE(confirmUsable());
    ui->CloseUI();
    h.Step();
    EXPECT_FALSE(ui->isShown());
    EXPECT_EQ(ui->backShowUI, "");
    for (auto* f : {ui->if_cardnumber.get(), ui->if_carddate.get(), ui->if_cardcvc.get(), ui->if_firstname.get(),
                    ui->if_lastname.get(), ui->if_email.get()}) {
        EXPECT_EQ(f->Value(), "") << f->gameObject()->name;
        // The drawn text is kept apart from the value, so it is checked as well; otherwise old
        // card data could stay on the screen after the value is gone.
        EXPECT_EQ(f->inputField->textComponent->text, "") << f->gameObject()->name;
    }
    // Hiding the form must also give up the focus, or keys would go on reaching a field that is no
    // longer visible.
    EXPECT_EQ(engine::TextInput::focused(), nullptr);
    EXPECT_FALSE(engine::ScreenKeyboard::visible());
    ui->Show(pack());
    h.Step();
    EXPECT_FALSE(confirmUsable());
    typeInto(*ui->if_cardnumber, "4111");
    EXPECT_EQ(ui->if_cardnumber->Value(), "4111 ");
}

TEST_F(CardForm, CloseReopensTheDepositPanelForTheSamePack) {
    payment::Services::Current().options().settingsSource = [] { return DefaultPaymentSettings(); };
    h.Build([] {
        engine::CreateGameObject("FunctionDefine")->AddComponent<FunctionDefine>();
        CreateDepositInfoUI();
    });
    h.Step();
    DepositInfoUI* panel = DepositInfoUI::Instance.get();
    ASSERT_NE(panel, nullptr);
    panel->Show(pack());
    h.Step();
    // The panel's card button hands the pack to the form.
    GameObject* credit = panel->OnCredit->gameObject();
    engine::Rect r = credit->GetComponent<engine::UiRect>()->screenRect();
    h.TapScreen({r.x + r.w / 2, r.y + r.h / 2});
    EXPECT_TRUE(ui->isShown());
    EXPECT_FALSE(panel->IsShowing());
    EXPECT_EQ(ui->commodity.id, 7);
    h.TapScreen(centre(ui->closeBtn->gameObject()));
    EXPECT_FALSE(ui->isShown());
    EXPECT_TRUE(panel->IsShowing());
    EXPECT_EQ(panel->commodity.id, 7);
    EXPECT_EQ(panel->commodity.productId, "gold_500");
    // Closed by the web view after a paid order: the panel stays closed.
    panel->CloseUI();
    ui->Show(pack());
    h.Step();
    ui->CloseUI();
    h.Step();
    EXPECT_FALSE(ui->isShown());
    EXPECT_FALSE(panel->IsShowing());
}

// The scene has no deposit panel here although Show has named it, so closing has to work with
// nothing to reopen.
TEST_F(CardForm, TheCloseButtonHidesTheForm) {
    ui->Show(pack());
    h.Step();
    typeInto(*ui->if_cardcvc, "999");
    h.TapScreen(centre(ui->closeBtn->gameObject()));
    EXPECT_FALSE(ui->isShown());
    EXPECT_EQ(ui->if_cardcvc->Value(), "");
}

TEST_F(CardForm, TheEmailFieldIsReachedByScrolling) {
    ui->Show(pack());
    h.Step();
    engine::ScrollView* view = ui->scrollRect.get();
    EXPECT_GT(view->maxOffset().y, 0);
    EXPECT_EQ(view->offset().y, 0);
    // Without inertia the view stays where the drag leaves it, which makes the offset exact.
    view->inertia = false;
    Vec2 at = centre(view->gameObject());
    // Dragging towards larger y moves the content up and the offset from 0 to its maximum. The tap
    // that follows uses no ScrollToShow, unlike focus(), so only the drag can have brought the
    // email field into reach.
    h.Drag(at, {at.x, at.y + 400}, 10);
    EXPECT_FLOAT_EQ(view->offset().y, view->maxOffset().y);
    h.TapScreen(centre(ui->if_email->gameObject()));
    EXPECT_TRUE(ui->if_email->inputField->isFocused());
    h.TypeText("Me@Example.org");
    EXPECT_EQ(ui->if_email->Value(), "me@example.org");
}

TEST_F(CardForm, TheCvcBubbleGrowsWaitsShrinksAndATapClosesItEarly) {
    ui->Show(pack());
    h.Step();
    GameObject* bubble = ui->tf_floatCVC->gameObject();
    GameObject* help = root->Find("No_Main/ScrollView/Content/InputField_CVC/Title/HelpBtn");
    ASSERT_NE(help, nullptr);
    // Reads the scale anew at each call, as the tween changes it between steps.
    auto scaleY = [&] { return bubble->transform()->localScale().y; };

    h.TapScreen(centre(help));
    EXPECT_TRUE(bubble->activeSelf());
    EXPECT_TRUE(ui->gob_ClickCVC->activeSelf());
    // The button sits under the field's title, so its tap must not pass on to the field and open
    // the keyboard.
    EXPECT_FALSE(ui->if_cardcvc->inputField->isFocused()) << "the help button is not the field";
    EXPECT_LT(scaleY(), 0.5f);
    // The bubble is past full size at 0.25 s and settled by 0.35 s. It still stands at 2.25 s, and
    // by 2.55 s it has shrunk and gone, together with the catcher.
    h.RunFor(0.25);
    EXPECT_GT(scaleY(), 1.0f);  // the overshoot of the ease-out
    h.RunFor(0.1);
    EXPECT_FLOAT_EQ(scaleY(), 1.0f);
    h.RunFor(1.9);  // 2.0 s of waiting in all
    EXPECT_FLOAT_EQ(scaleY(), 1.0f);
    EXPECT_TRUE(bubble->activeSelf());
    h.RunFor(0.3);
    EXPECT_FALSE(bubble->activeSelf());
    EXPECT_FALSE(ui->gob_ClickCVC->activeSelf());

    // A tap on the catcher shrinks it at once; the tap reaches nothing under it.
    h.TapScreen(centre(help));
    // Half a second is after the growth and well within the wait, so the closing that follows
    // comes from the tap and not from the timer.
    h.RunFor(0.5);
    ASSERT_TRUE(bubble->activeSelf());
    h.TapScreen(centre(ui->if_cardnumber->gameObject()));
    EXPECT_FALSE(ui->if_cardnumber->inputField->isFocused());
    h.RunFor(0.25);
    EXPECT_FALSE(bubble->activeSelf());
    EXPECT_FALSE(ui->gob_ClickCVC->activeSelf());

    // Showing again while it shrinks (the catcher covers the help button then, so only code
    // can) starts over from nothing.
    h.TapScreen(centre(help));
    h.RunFor(0.4);
    h.TapScreen(centre(ui->if_cardnumber->gameObject()));
    ui->ShowFloatCVC();
    // The interrupted shrink must not go on and hide the bubble that has just been shown again.
    EXPECT_TRUE(bubble->activeSelf());
    EXPECT_LT(scaleY(), 0.5f);
    // Long enough for a full run of growing, waiting and shrinking from the restart.
    h.RunFor(2.6);
    EXPECT_FALSE(bubble->activeSelf());
}

TEST_F(CardForm, TheContactButtonOpensTheSupportMail) {
    payment::Services::Current().options().settingsSource = [] { return DefaultPaymentSettings(); };
    h.Build([] { engine::CreateGameObject("FunctionDefine")->AddComponent<FunctionDefine>(); });
    std::vector<std::string> opened;
    engine::Hooks().openUrl = [&](const std::string& u) {
        opened.push_back(u);
        return true;
    };
    ui->Show(pack());
    h.Step();
    h.TapScreen(centre(root->Find("No_Main/Contact")));
    engine::Hooks().openUrl = nullptr;
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("mailto:support@example.com?subject=Contact%20us&body=", 0), 0u) << opened[0];
}

// Every mode's filter, one character at a time, as the field's input applies it (with the
// number's and the date's typing helpers at work too).
TEST(NoticeInputFieldModes, EachModeLetsInItsCharacters) {
    struct Case {
        NIFType mode;
        std::string typed;
        std::string shown;
    };
    const std::string all = "aZ9 .@_-$/+'é";
    const Case cases[] = {
        {NIFType::Null, all, all},
        {NIFType::Email, all, "az9.@_-"},
        {NIFType::CardNumber, all, "9"},     // a space only after a block of four
        {NIFType::CreditDate, all, "09/"},  // 9 is September; the slash is already there
        {NIFType::EnName, all, "aZ"},
        {NIFType::CVC, all, "9"},
        {NIFType::Cash, "1.5.$2$", "1.5$2"},
        {NIFType::CashNoMark, "1.5.$2", "1.52"},
        {NIFType::MMDDYYYY, all, all},
        {NIFType::Numbers, all, "9"},
        {NIFType::InviteCode, all, "AZ9"},
        {NIFType::PhoneNumber, all, "9+"},
        {NIFType::Password, all, all},
        {NIFType::ZipCode, all, "aZ9"},
        {NIFType::ZipCodeUS, "12a34567", "12345"},
        {NIFType::CountryCode, all, "aZ"},
        {NIFType::State, all, "aZ "},
        {NIFType::City, all, "aZ "},
    };
    for (const Case& c : cases) {
        Harness h;
        engine::TextInput* in = nullptr;
        GameObject* node = nullptr;
        h.Build([&] {
            GameObject* canvas = engine::CreateGameObject("Canvas");
            canvas->AddComponent<engine::Canvas>();
            node = engine::UI::CreateNode("Field", canvas, {960, 540}, {600, 80});
            engine::UI::AddImage(node, "");
            in = node->AddComponent<engine::TextInput>();
        });
        NoticeInputField f(node, "", c.mode);
        EXPECT_EQ(f.noticePanel, nullptr);
        in->ActivateInputField();
        h.TypeEach(c.typed);
        EXPECT_EQ(f.Value(), c.shown) << int(c.mode);
        EXPECT_EQ(in->contentType == engine::TextInput::ContentType::Password, c.mode == NIFType::Password);
    }
}

namespace {
// Every byte up to the capacity is zero. Called only on a string that still owns the buffer.
template <class S>
bool zeroed(const S& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (size_t i = 0; i < s.capacity() * sizeof(typename S::value_type); ++i)
        if (p[i] != 0) return false;
    return true;
}
}  // namespace

TEST_F(CardForm, ClosingTheFormWipesWhatAllSixFieldsHeld) {
    ui->Show(pack());
    h.Step();
    fillValid();
    struct Held {
        NoticeInputField* f;
        const void *text, *chars, *label;
    };
    std::vector<Held> held;
    for (auto* f : {ui->if_cardnumber.get(), ui->if_carddate.get(), ui->if_cardcvc.get(), ui->if_firstname.get(),
                    ui->if_lastname.get(), ui->if_email.get()}) {
        engine::TextInput& in = *f->inputField;
        ASSERT_FALSE(in.text().empty()) << f->gameObject()->name;
        held.push_back({f, in.text().data(), in.charsForTest().data(), in.textComponent->text.data()});
    }
    const std::string& digits = ui->if_cardnumber->temp_value;
    ASSERT_EQ(digits, "4111111111111111");
    const void* digitsAt = digits.data();
    ui->CloseUI();
    h.Step();
    for (const Held& x : held) {
        engine::TextInput& in = *x.f->inputField;
        const std::string& name = x.f->gameObject()->name;
        // The same buffers, still owned: the wipe kept them and zeroed them.
        ASSERT_EQ(in.text().data(), x.text) << name;
        ASSERT_EQ(in.charsForTest().data(), x.chars) << name;
        ASSERT_EQ(in.textComponent->text.data(), x.label) << name;
        EXPECT_TRUE(zeroed(in.text())) << name;
        EXPECT_TRUE(zeroed(in.charsForTest())) << name;
        EXPECT_TRUE(zeroed(in.textComponent->text)) << name;
    }
    ASSERT_EQ(digits.data(), digitsAt);
    EXPECT_TRUE(zeroed(digits));
    EXPECT_EQ(ui->if_cardnumber->lastLength, 0);
}
