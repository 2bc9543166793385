#include "payment/notice_input_field.h"

#include <algorithm>
#include <cstdlib>

#include "engine/context.h"
#include "engine/ui.h"
#include "engine/ui_input.h"
#include "server/helper_funcs.h"

namespace payment {

using engine::GameObject;
using engine::TextInput;
namespace HF = NetWork::HelperFuncs;

namespace {
// A plain range test, so bytes of non-ASCII UTF-8 text, which may be negative chars, simply count
// as non-digits.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool allDigits(std::string_view s) {
    for (char c : s)
        if (!isDigit(c)) return false;
    // Empty text does not count as digits, so "/2025", whose month part is empty, is refused by
    // the date check.
    return !s.empty();
}
// The leading digits as a number (at most n of them), or -1 when there are fewer than n.
int prefix(std::string_view digits, size_t n) {
    if (digits.size() < n) return -1;
    int v = 0;
    for (size_t i = 0; i < n; ++i) v = v * 10 + (digits[i] - '0');
    return v;
}
}  // namespace

BaseCell::BaseCell(GameObject* node) : node_(node) {
    if (node) node->SetActive(true);
}

engine::UiRect* BaseCell::rectTransform() const {
    GameObject* g = node_.get();
    return g ? g->GetComponent<engine::UiRect>() : nullptr;
}

bool BaseCell::activeSelf() const {
    GameObject* g = node_.get();
    return g && g->activeSelf();
}

void BaseCell::activeSelf(bool visible) {
    if (GameObject* g = node_.get()) g->SetActive(visible);
}

NoticePanel::NoticePanel(GameObject* node) : BaseCell(node) {
    if (!node) return;
    // A missing child leaves its reference null, and the methods below skip that part.
    if (GameObject* t = node->Find("Text")) text_desc = t->GetComponent<engine::UiText>();
    // Taken before any message is shown, since show() later overwrites the size on the component.
    if (engine::UiText* t = text_desc.get()) fontSize_ = t->fontSize;
    gob_w = node->Find("W");
    gob_r = node->Find("R");
}

void NoticePanel::Clear() { activeSelf(false); }

void NoticePanel::SetW(const std::string& text) { show(true, text); }
void NoticePanel::SetR(const std::string& text) { show(false, text); }

// The marks are switched before the text comparison, so a repeated message can still change from
// wrong to right. Equal text then returns early because its size has already been fitted.
void NoticePanel::show(bool wrong, const std::string& text) {
    activeSelf(true);
    if (GameObject* w = gob_w.get()) w->SetActive(wrong);
    if (GameObject* r = gob_r.get()) r->SetActive(!wrong);
    engine::UiText* t = text_desc.get();
    if (!t || t->text == text) return;
    t->text = text;
    // Back to the built size first; otherwise a short message after a long one would stay small.
    t->fontSize = fontSize_;
    if (engine::UiRect* r = t->rect(); r && fontSize_ > 0) {
        float room = r->size.x, width = engine::UI::TextWidth(text, fontSize_, t->bold);
        // Shrinks in proportion, but not below 12: size 20 with width 250 in a room of 200 gives
        // 16.
        if (width > room) t->fontSize = std::max(12.0f, fontSize_ * room / width);
    }
}

bool NoticePanel::showsWrong() const {
    GameObject* w = gob_w.get();
    return activeSelf() && w && w->activeSelf();
}
bool NoticePanel::showsRight() const {
    GameObject* r = gob_r.get();
    return activeSelf() && r && r->activeSelf();
}
std::string NoticePanel::text() const {
    engine::UiText* t = text_desc.get();
    return t ? t->text : std::string();
}

NoticeInputField::NoticeInputField(GameObject* node, const std::string& title, NIFType mode) : BaseCell(node) {
    temp_value.clear();
    if (!node) return;
    if (!title.empty())
        if (GameObject* t = node->Find("Title"))
            if (auto* text = t->GetComponent<engine::UiText>()) text->text = title;
    InputClearNotice = true;
    TextInput* in = node->GetComponent<TextInput>();
    inputField = in;
    if (in) {
        in->onValueChanged.RemoveAllListeners();
        // Owned by the input: the handler goes with it; the destructor takes it off first.
        // The handler's copy of the text is its own: wiped once handled.
        listener_ = in->onValueChanged.AddListener(in, [this](std::string s) {
            OnValueChanged(s);
            engine::WipeString(s);
        });
    }
    if (GameObject* n = node->Find("Notice")) {
        noticePanel = std::make_unique<NoticePanel>(n);
        noticePanel->Clear();
    }
    Mode = mode;
    if (in) {
        in->onValidateInput = [mode](const std::string& text, int index, char32_t c) {
            return Filter(mode, text, index, c);
        };
        if (mode == NIFType::ZipCodeUS) {
            in->contentType = TextInput::ContentType::IntegerNumber;
            in->characterLimit = 5;
        }
        if (mode == NIFType::Password) in->contentType = TextInput::ContentType::Password;
    }
}

NoticeInputField::~NoticeInputField() {
    engine::WipeString(temp_value);
    if (TextInput* in = inputField.get()) {
        in->onValueChanged.RemoveListener(listener_);
        in->onValidateInput = nullptr;
    }
}

char32_t NoticeInputField::Filter(NIFType mode, const std::string& text, int, char32_t c) {
    switch (mode) {
        case NIFType::Null:
        case NIFType::MMDDYYYY:
        case NIFType::Password:
        case NIFType::ZipCodeUS:  // the input's integer content type keeps it to digits
            return c;
        default: break;
    }
    if (c > 0xFFFF) return 0;  // the character checks take one UTF-16 unit
    const char16_t u = char16_t(c);
    switch (mode) {
        case NIFType::Email:
            if (!HF::IsEmailChar(u)) return 0;
            return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
        case NIFType::CardNumber:
            // A full number takes no more digits: regrouping would push the last one out.
            if (c >= U'0' && c <= U'9' && size_t(std::count_if(text.begin(), text.end(), isDigit)) >= kCardNumberDigits)
                return 0;
            return HF::IsCardNumberChar(u) ? c : 0;
        case NIFType::CreditDate:
            // One separator: a slash typed after the one put in for the player is the same one.
            if (c == '/' && text.find('/') != std::string::npos) return 0;
            return HF::IsCardDateChar(u) ? c : 0;
        case NIFType::EnName: return HF::IsEnNameChar(u) ? c : 0;
        case NIFType::CVC: return HF::IsNumberChar(u) ? c : 0;
        case NIFType::Cash: return HF::IsCashChar(text, u) ? c : 0;
        case NIFType::CashNoMark: return HF::IsCashCharNoMark(text, u) ? c : 0;
        case NIFType::Numbers: return HF::IsNumberChar(u) ? c : 0;
        case NIFType::InviteCode:
            if (!HF::IsLetterNumberChar(u)) return 0;
            return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
        case NIFType::PhoneNumber: return HF::IsPhoneNumberChar(u) ? c : 0;
        case NIFType::ZipCode: return HF::IsLetterNumberChar(u) ? c : 0;
        case NIFType::CountryCode: return HF::IsCountryCodeChar(u) ? c : 0;
        case NIFType::State: return HF::IsStateChar(u) ? c : 0;
        case NIFType::City: return HF::IsCityChar(u) ? c : 0;
        default: return c;
    }
}

const std::string& NoticeInputField::current() const {
    static const std::string none;
    TextInput* in = inputField.get();
    return in ? in->text() : none;
}

std::string NoticeInputField::Value() const { return current(); }
void NoticeInputField::Value(const std::string& text) {
    if (TextInput* in = inputField.get()) in->setText(text);
}
int NoticeInputField::LimitLength() const {
    TextInput* in = inputField.get();
    return in ? in->characterLimit : 0;
}
void NoticeInputField::LimitLength(int n) {
    if (TextInput* in = inputField.get()) in->characterLimit = n;
}
bool NoticeInputField::ReadOnly() const {
    TextInput* in = inputField.get();
    return in && in->readOnly;
}
void NoticeInputField::ReadOnly(bool on) {
    if (TextInput* in = inputField.get()) in->readOnly = on;
}

std::string NoticeInputField::ToCardNumber() const {
    const std::string& shown = current();
    std::string out;
    out.reserve(shown.size());  // grown once: no shorter copy is left in a freed buffer
    for (char c : shown)
        if (c != ' ') out += c;
    return out;
}

void NoticeInputField::wipe() {
    if (TextInput* in = inputField.get()) in->wipe();
    engine::WipeString(temp_value);
    lastLength = 0;
}

void NoticeInputField::OnValueChanged(const std::string& text) {
    if (InputClearNotice && noticePanel) noticePanel->Clear();
    if (Mode == NIFType::CardNumber)
        UpdateCardNumber(text);
    else if (Mode == NIFType::CreditDate)
        UpdateCardDate7Len(text);
}

void NoticeInputField::UpdateCardNumber(const std::string& text) {
    TextInput* in = inputField.get();
    if (!in || regrouping_) return;
    // Regrouped on every change, the caret kept after the same digit: the spaces are ours, the
    // player only ever edits digits.
    std::string digits;
    digits.reserve(text.size());  // grown once: no shorter copy is left in a freed buffer
    const int caret = in->caretPosition();
    int before = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (isDigit(text[i])) {
            if (int(i) < caret) ++before;
            digits += text[i];
        }
    const TextInput::Edit edit = in->lastEdit();
    if ((edit == TextInput::Edit::Backspace || edit == TextInput::Edit::Delete) && digits == temp_value) {
        // Only a grouping space went: the key takes the digit beyond it too, or the caret would
        // seem stuck.
        if (edit == TextInput::Edit::Backspace && before > 0) digits.erase(size_t(--before), 1);
        else if (edit == TextInput::Edit::Delete && size_t(before) < digits.size()) digits.erase(size_t(before), 1);
    }
    if (digits.size() > kCardNumberDigits) digits.resize(kCardNumberDigits);
    before = std::min(before, int(digits.size()));
    std::string blocks;
    blocks.reserve(digits.size() + digits.size() / 4);
    for (size_t i = 0; i < digits.size(); ++i) {
        blocks += digits[i];
        if (i % 4 == 3) blocks += ' ';
    }
    // The digits and the blocks are copies of the number: the old ones are wiped before their
    // buffers are reused or given up.
    engine::WipeString(temp_value);
    temp_value.reserve(digits.size());
    temp_value.assign(digits);
    engine::WipeString(digits);
    regrouping_ = true;
    Value(blocks);
    regrouping_ = false;
    engine::WipeString(blocks);
    if ((in = inputField.get())) {
        in->setCaretPosition(before + before / 4);
        lastLength = in->length();
    }
}

void NoticeInputField::UpdateCardDate7Len(const std::string& text) {
    TextInput* in = inputField.get();
    if (!in) return;
    const size_t n = text.size();
    if (n == 0) return;
    if (n == 1) {
        char c = text[0];
        if (c == '/')
            Value("");
        else if (c >= '2' && c <= '9')
            Value(std::string("0") + c + "/");
    } else if (n == 2) {
        if (text == "0/") {
            Value("0");
        } else if (text[0] >= '1' && text[0] <= '9' && text[1] == '/') {
            Value("0" + text);
        } else if (isDigit(text[0]) && isDigit(text[1]) && lastLength == 1) {
            // Kept as typed even when it is no month: the check says so (a month rewritten
            // behind the player's back would be charged as another date).
            Value(text + "/");
        }
    } else if (n == 3) {
        if (text[2] != '/' && isDigit(text[0]) && isDigit(text[1]) && isDigit(text[2]))
            Value(text.substr(0, 2) + "/" + text.substr(2));
    }
    if ((in = inputField.get())) {
        in->MoveTextEnd();
        lastLength = in->length();
    }
}

bool NoticeInputField::fail(const char* message) {
    // Without a notice panel the result is still returned, only nothing is shown.
    if (noticePanel) noticePanel->SetW(message);
    return false;
}
bool NoticeInputField::pass(bool showR) {
    // With showR false the notice is left as it is, not hidden.
    if (showR && noticePanel) noticePanel->SetR("");
    return true;
}

bool NoticeInputField::CheckCardNumber(bool showR) {
    std::string digits = ToCardNumber();
    const bool ok = digits.size() >= 14 && CreditCard::IsLuhnValid(digits);
    engine::WipeString(digits);  // checked on every frame: no copy outlives the check
    return ok ? pass(showR) : fail(kCardNumberMessage);
}

bool NoticeInputField::CheckDateLen7(bool showR) {
    const std::string text = Value();
    const size_t slash = text.find('/');
    // A month that is no month is named as such as soon as its two digits are there.
    const std::string monthPart = text.substr(0, slash == std::string::npos ? 2 : slash);
    if (monthPart.size() == 2 && allDigits(monthPart)) {
        const int m = std::atoi(monthPart.c_str());
        if (m < 1 || m > 12) return fail(kDateMonthMessage);
    }
    if (text.size() < 4 || slash == std::string::npos) return fail(kDateMessage);
    if (text.size() != 5 && text.size() != 7) return fail(kDateYearDigitsMessage);
    std::string monthText = text.substr(0, slash), yearText = text.substr(slash + 1);
    if (!allDigits(monthText) || !allDigits(yearText) || yearText.size() > 4) return fail(kDateMessage);
    int month = std::atoi(monthText.c_str());
    int year = std::atoi(yearText.c_str());
    if (year <= 99) year += 2000;
    NetWork::LocalWallClock today = Today();
    if (year > 2099 || year < today.Year()) return fail(kDateYearMessage);
    // A card runs to the end of its month: a month of this year that has passed is refused.
    if (month < 1 || month > 12 || (year == today.Year() && month < today.Month())) return fail(kDateMessage);
    return pass(showR);
}

bool NoticeInputField::CheckCVC(bool showR) { return current().size() > 2 ? pass(showR) : fail(kCvcMessage); }
bool NoticeInputField::CheckFirstName(bool showR) { return !current().empty() ? pass(showR) : fail(kFirstNameMessage); }
bool NoticeInputField::CheckLastName(bool showR) { return !current().empty() ? pass(showR) : fail(kLastNameMessage); }
bool NoticeInputField::CheckEmail(bool showR) {
    return HF::IsEmailString(current()) ? pass(showR) : fail(kEmailMessage);
}

bool CreditCard::IsLuhnValid(std::string_view digits) {
    int sum = 0;
    bool second = false;
    for (size_t i = digits.size(); i-- > 0;) {
        if (!isDigit(digits[i])) return false;
        int d = digits[i] - '0';
        if (second) {
            d *= 2;
            // Same as adding the two digits of the product: 7 doubles to 14 and counts as 5. For
            // "18" the sum is 8 + 2 = 10, which passes.
            if (d > 9) d -= 9;
        }
        sum += d;
        second = !second;
    }
    return sum % 10 == 0;
}

namespace {
// The digits of a card number in a buffer grown once and wiped when done (the brand is asked
// for on every frame).
struct Digits {
    explicit Digits(std::string_view number) {
        d.reserve(number.size());
        for (char c : number)
            if (isDigit(c)) d += c;
    }
    ~Digits() { engine::WipeString(d); }
    Digits(const Digits&) = delete;
    Digits& operator=(const Digits&) = delete;
    std::string d;
};
}  // namespace

std::string CreditCard::Brand(std::string_view number) {
    Digits digits(number);
    const std::string& d = digits.d;
    if (d.empty()) return {};
    int p1 = prefix(d, 1), p2 = prefix(d, 2), p3 = prefix(d, 3), p4 = prefix(d, 4);
    if (p1 == 4) return "VISA";
    if (p2 == 34 || p2 == 37) return "AMEX";
    if ((p2 >= 51 && p2 <= 55) || (p4 >= 2221 && p4 <= 2720)) return "MASTERCARD";
    if (p4 == 6011 || p2 == 65 || (p3 >= 644 && p3 <= 649)) return "DISCOVER";
    if (p4 >= 3528 && p4 <= 3589) return "JCB";
    if ((p3 >= 300 && p3 <= 305) || p2 == 36 || p2 == 38 || p2 == 39) return "DINERS";
    if (p2 == 62) return "UNIONPAY";
    return {};
}

std::string CreditCard::Masked(std::string_view number) {
    Digits digits(number);
    const std::string& d = digits.d;
    return "****" + (d.size() >= 4 ? d.substr(d.size() - 4) : std::string());
}

namespace {
struct ExpiryClock {
    std::function<NetWork::LocalWallClock()> now;
};
}  // namespace

void NoticeInputField::SetClock(std::function<NetWork::LocalWallClock()> clock) {
    engine::Context::current().get<ExpiryClock>().now = std::move(clock);
}

NetWork::LocalWallClock NoticeInputField::Today() {
    engine::Context* c = engine::Context::currentOrNull();
    const ExpiryClock* k = c ? c->find<ExpiryClock>() : nullptr;
    return k && k->now ? k->now() : NetWork::LocalWallClock::Now();
}

}  // namespace payment
