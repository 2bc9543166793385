#pragma once
// The masked input fields of the payment forms: a cell over a scene node, the notice panel
// under a field (wrong or right mark and a message), and the field itself (a text input with
// a title, a character filter chosen by its mode, typing helpers for card numbers and dates,
// and the checks with their messages). Also the card-number helpers (Luhn test, brand).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/object.h"
#include "server/local_clock.h"

namespace engine {
class TextInput;
class UiRect;
class UiText;
}  // namespace engine

namespace payment {

// A scene node seen as a cell; creating one shows the node.
class BaseCell {
public:
    explicit BaseCell(engine::GameObject* node);
    virtual ~BaseCell() = default;
    BaseCell(const BaseCell&) = delete;
    BaseCell& operator=(const BaseCell&) = delete;

    engine::GameObject* gameObject() const { return node_.get(); }
    engine::UiRect* rectTransform() const;
    bool activeSelf() const;
    void activeSelf(bool visible);

protected:
    engine::Ref<engine::GameObject> node_;
};

// "Notice" under a field: children "Text", "W" (wrong mark) and "R" (right mark).
class NoticePanel : public BaseCell {
public:
    explicit NoticePanel(engine::GameObject* node);
    engine::Ref<engine::UiText> text_desc;
    engine::Ref<engine::GameObject> gob_w;
    engine::Ref<engine::GameObject> gob_r;

    void Clear();  // hides the panel
    void SetW(const std::string& text);
    void SetR(const std::string& text);
    bool showsWrong() const;
    bool showsRight() const;
    std::string text() const;

private:
    void show(bool wrong, const std::string& text);
    float fontSize_ = 0;  // the text's size as built; a long message is set smaller to fit
};

enum class NIFType : int32_t {
    Null = 0,
    Email = 1,
    CardNumber = 2,
    CreditDate = 3,
    EnName = 4,
    CVC = 5,
    Cash = 6,
    CashNoMark = 7,
    MMDDYYYY = 8,
    Numbers = 9,
    InviteCode = 10,
    PhoneNumber = 11,
    Password = 12,
    ZipCode = 13,
    ZipCodeUS = 14,
    CountryCode = 15,
    State = 16,
    City = 17,
};

class NoticeInputField : public BaseCell {
public:
    // `node` carries the text input; a child "Title" gets the title when it is not empty; a
    // child "Notice" becomes the notice panel.
    NoticeInputField(engine::GameObject* node, const std::string& title, NIFType mode);
    ~NoticeInputField() override;

    engine::Ref<engine::TextInput> inputField;
    std::unique_ptr<NoticePanel> noticePanel;  // null when the node has no "Notice"
    NIFType Mode = NIFType::Null;
    int32_t lastLength = 0;
    bool AlwaysCheckError = false;  // not read
    bool InputClearNotice = true;   // hide the notice on every change
    std::string temp_value;

    // Writing notifies the change handlers (both ways alike).
    std::string Value() const;
    void Value(const std::string& text);
    std::string ValueNoNotify() const { return Value(); }
    void ValueNoNotify(const std::string& text) { Value(text); }
    int LimitLength() const;
    void LimitLength(int n);
    bool ReadOnly() const;
    void ReadOnly(bool on);
    std::string ToCardNumber() const;  // the text without spaces
    // Empties the field and overwrites with zeros every copy of its text that it and its
    // input keep (the input's buffers and label, the last digits in temp_value).
    void wipe();

    // Each returns whether the text passes; a failure shows the wrong mark and its message,
    // a pass shows the right mark (with no text) when showR is true.
    bool CheckCardNumber(bool showR);
    bool CheckDateLen7(bool showR);
    bool CheckCVC(bool showR);
    bool CheckFirstName(bool showR);
    bool CheckLastName(bool showR);
    bool CheckEmail(bool showR);

    // The character a mode lets into `text` at `index` (possibly changed), or 0.
    static char32_t Filter(NIFType mode, const std::string& text, int index, char32_t c);

    void OnValueChanged(const std::string& text);
    void UpdateCardNumber(const std::string& text);
    void UpdateCardDate7Len(const std::string& text);

    static constexpr size_t kCardNumberDigits = 19;  // the longest card numbers

    // Today's date for the expiry check: the current context's clock, set by tests; the
    // device's local clock when none is set.
    static void SetClock(std::function<NetWork::LocalWallClock()> clock);
    static NetWork::LocalWallClock Today();

    static constexpr const char* kCardNumberMessage = "Please enter the correct credit card number";
    static constexpr const char* kDateMessage = "Please enter the correct credit card date";
    static constexpr const char* kDateMonthMessage = "Please enter a month from 01 to 12";
    static constexpr const char* kDateYearDigitsMessage = "Please enter 2 or 4 digit year";
    static constexpr const char* kDateYearMessage = "Please enter the correct year";
    static constexpr const char* kCvcMessage = "Please enter the correct credit card CVC";
    static constexpr const char* kFirstNameMessage = "Please enter the correct First Name";
    static constexpr const char* kLastNameMessage = "Please enter the correct Last Name";
    static constexpr const char* kEmailMessage = "Email format is not correct";

private:
    const std::string& current() const;  // the input's text, without a copy
    bool fail(const char* message);
    bool pass(bool showR);
    int listener_ = 0;
    bool regrouping_ = false;  // the number's own regrouping is under way
};

namespace CreditCard {
// Doubles every second digit from the right; passes when the sum is a multiple of 10 (and
// for ""). Characters other than digits fail.
bool IsLuhnValid(std::string_view digits);
// The card's brand from its leading digits ("VISA", "MASTERCARD", "AMEX", "DISCOVER", "JCB",
// "DINERS", "UNIONPAY"), or "" while the digits name none yet.
std::string Brand(std::string_view digits);
// What a log line may show of a card number: "****" and its last four digits.
std::string Masked(std::string_view number);
}  // namespace CreditCard

}  // namespace payment
