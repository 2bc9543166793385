#include "engine/ui_input.h"

#include <algorithm>
#include <cmath>

#include <openssl/crypto.h>

#include "engine/context.h"
#include "engine/crypto.h"
#include "engine/input.h"
#include "engine/platform.h"
#include "engine/platform_hooks.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "engine/world.h"

namespace engine {

namespace {
// A held key acts at once, again after 0.45 s, then 20 times a second.
constexpr double kRepeatDelay = 0.45;
constexpr double kRepeatInterval = 0.05;

struct FocusState {
    Ref<TextInput> focused;
    Ref<TextInput> pressed;  // pressed this touch; focused when released over it
    bool keyboard = false;
    Rect keyboardRect{};
};
FocusState& fs() { return Context::current().module<FocusState>(detail::Module::UiInput); }

// The character at byte i and its length in bytes; an ill-formed byte is U+FFFD on its own.
size_t step(std::string_view s, size_t i, char32_t& out) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        out = b;
        return 1;
    }
    size_t n = 0;
    char32_t c = 0;
    if ((b & 0xE0) == 0xC0) n = 1, c = b & 0x1F;
    else if ((b & 0xF0) == 0xE0) n = 2, c = b & 0x0F;
    else if ((b & 0xF8) == 0xF0) n = 3, c = b & 0x07;
    bool ok = n > 0 && i + n < s.size();
    for (size_t k = 1; ok && k <= n; ++k) {
        unsigned char cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) ok = false;
        c = (c << 6) | (cb & 0x3F);
    }
    static const char32_t least[4] = {0, 0x80, 0x800, 0x10000};
    if (!ok || c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        out = 0xFFFD;
        return 1;
    }
    out = c;
    return n + 1;
}

std::u32string decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());  // never outgrown: no buffer with the text is given up
    char32_t c = 0;
    for (size_t i = 0; i < s.size();) {
        i += step(s, i, c);
        out.push_back(c);
    }
    return out;
}

// The bytes of the first n characters of s, and the characters in s, without decoding into
// a copy (the caret is placed on every frame, and each copy of the text would be freed unwiped).
size_t prefixBytes(std::string_view s, size_t n) {
    char32_t c = 0;
    size_t i = 0;
    for (; i < s.size() && n > 0; --n) i += step(s, i, c);
    return i;
}
size_t charCount(std::string_view s) {
    char32_t c = 0;
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n) i += step(s, i, c);
    return n;
}

size_t utf8Size(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

template <class S>
void zeroOut(S& s) {
    // Grown to its capacity (no reallocation) so that the inline or heap bytes past the text
    // are covered too; OPENSSL_cleanse is not optimised away.
    s.resize(s.capacity());
    OPENSSL_cleanse(s.data(), s.size() * sizeof(typename S::value_type));
    s.clear();
}

// Room for n characters; a buffer that is outgrown is wiped before it is given back.
template <class S>
void reserveWiped(S& s, size_t n) {
    if (n <= s.capacity()) return;
    S fresh;
    fresh.reserve(std::max(n, 2 * s.capacity()));
    fresh.assign(s);
    zeroOut(s);
    s.swap(fresh);  // fresh now holds the old, wiped buffer
}

// Expects a valid code point; U+20AC, for example, takes the three-byte branch and becomes E2 82
// AC.
void encode(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool isAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

// The input a press on g is for; a button on the way up (a help button on a field) keeps it.
TextInput* inputOf(GameObject* g) {
    for (; g; g = g->parent()) {
        if (auto* t = g->GetComponent<TextInput>()) return t;
        if (g->GetComponent<Button>()) return nullptr;
    }
    return nullptr;
}

ScrollView* scrollOf(GameObject* g) {
    for (; g; g = g->parent())
        if (auto* s = g->GetComponent<ScrollView>()) return s;
    return nullptr;
}

void showKeyboard(bool show, Rect r) {
    FocusState& s = fs();
    s.keyboard = show;
    s.keyboardRect = show ? r : Rect{};
    if (auto& keyboard = Hooks().screenKeyboard) keyboard(show, s.keyboardRect);
}
}  // namespace

void WipeString(std::string& s) { crypto::Wipe(s); }
void WipeString(std::u32string& s) { zeroOut(s); }

float UI::TextWidth(std::string_view utf8, float fontSize, bool bold) {
    if (utf8.empty() || fontSize <= 0) return 0;
    if (auto& measure = Hooks().measureText) {
        // Typed text is measured too: the copy the measurer takes is wiped.
        std::string copy(utf8);
        float w = measure(copy, fontSize, bold);
        zeroOut(copy);
        return w;
    }
    // Without a front end: DejaVu Sans is about 0.55 em a character on average.
    return 0.55f * fontSize * float(charCount(utf8));
}

// Intersects the rectangles of the enabled masks on node and its ancestors. Returns false, leaving
// out untouched, when there are none. Masks that don't overlap still return true with a zero size:
// x from 0 to 100 and 150 to 250 gives x0 150, x1 100 and width 0.
bool UI::ClipRect(const GameObject* node, Rect& out) {
    bool any = false;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const GameObject* g = node; g; g = g->parent()) {
        auto* m = g->GetComponent<RectMask>();
        if (!m || !m->enabled()) continue;
        auto* r = g->GetComponent<UiRect>();
        if (!r) continue;
        Rect s = r->screenRect();
        if (!any) {
            x0 = s.x, y0 = s.y, x1 = s.x + s.w, y1 = s.y + s.h;
            any = true;
        } else {
            x0 = std::max(x0, s.x), y0 = std::max(y0, s.y);
            x1 = std::min(x1, s.x + s.w), y1 = std::min(y1, s.y + s.h);
        }
    }
    if (any) out = {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
    return any;
}

bool ScreenKeyboard::visible() { return fs().keyboard; }
Rect ScreenKeyboard::inputRect() { return fs().keyboardRect; }

void TextInput::Awake() {
    if (!textComponent)
        if (GameObject* c = gameObject()->Find("Text")) textComponent = c->GetComponent<UiText>();
    if (!placeholder)
        if (GameObject* c = gameObject()->Find("Placeholder")) placeholder = c->GetComponent<UiText>();
    refreshLabel();
}

void TextInput::OnDisable() {
    if (isFocused()) DeactivateInputField();
}

TextInput* TextInput::focused() {
    TextInput* t = fs().focused.get();
    return t && !t->destroyed() ? t : nullptr;
}

bool TextInput::isFocused() const { return fs().focused == this; }

void TextInput::ActivateInputField() {
    if (readOnly || !interactable || !isActiveAndEnabled()) return;
    if (isFocused()) return;
    // The other field ends first, so its onEndEdit and keyboard hide come before this field's
    // keyboard show.
    if (TextInput* other = focused()) other->DeactivateInputField();
    fs().focused = this;
    caret_ = length();
    blinkStart_ = Time::realtimeSinceStartupAsDouble();
    repeatKey_ = 0;
    UiRect* r = GetComponent<UiRect>();
    Rect sr = r ? r->screenRect() : Rect{};
    showKeyboard(true, sr);
    if (ScrollView* sv = scrollOf(gameObject()->parent()); sv && r) sv->ScrollToShow(sr);
    layoutCaret();
}

void TextInput::DeactivateInputField() {
    if (!isFocused()) return;
    // Focus is cleared before listeners run, so a nested call returns at once. onEndEdit comes
    // last, as its listeners may destroy or refocus the field.
    fs().focused = nullptr;
    repeatKey_ = 0;
    showKeyboard(false, {});
    layoutCaret();
    onEndEdit.Invoke(utf8_);
}

void TextInput::setCaretPosition(int i) {
    caret_ = std::clamp(i, 0, length());
    blinkStart_ = Time::realtimeSinceStartupAsDouble();
}

// Room for n characters in chars_ (and the limit, so that typing up to it keeps one buffer).
void TextInput::growChars(size_t n) {
    reserveWiped(chars_, std::max(n, size_t(std::max(characterLimit, 0))));
}

bool TextInput::replaceText(const std::string& s) {
    std::u32string next = decode(s);
    if (characterLimit > 0 && int(next.size()) > characterLimit) next.resize(size_t(characterLimit));
    const bool same = next == chars_;
    if (!same) {
        growChars(next.size());
        zeroOut(chars_);  // a shorter text leaves no tail of the old one
        chars_.assign(next);
        caret_ = std::min(caret_, length());
    }
    zeroOut(next);
    return !same;
}

void TextInput::SetTextWithoutNotify(const std::string& s) {
    if (replaceText(s)) {
        lastEdit_ = Edit::Replaced;
        changed(false);
    }
}

void TextInput::setText(const std::string& s) {
    if (replaceText(s)) {
        lastEdit_ = Edit::Replaced;
        changed(true);
    }
}

void TextInput::scrub() {
    zeroOut(chars_);
    zeroOut(utf8_);
    if (UiText* t = textComponent.get()) zeroOut(t->text);
}

void TextInput::wipe() {
    const bool had = !chars_.empty();
    scrub();
    caret_ = 0;
    if (baseKnown_ && scrollX_ != 0) {
        if (UiText* t = textComponent.get()) {
            Vec3 lp = t->transform()->localPosition();
            t->transform()->setLocalPosition({textBaseX_, lp.y, lp.z});
        }
    }
    scrollX_ = 0;
    blinkStart_ = Time::realtimeSinceStartupAsDouble();
    refreshLabel();
    lastEdit_ = Edit::Replaced;
    if (had) onValueChanged.Invoke(utf8_);
}

void TextInput::OnDestroy() {
    // The memory goes back to the allocator at the end of the frame: nothing typed goes with it.
    scrub();
}

void TextInput::changed(bool notify) {
    // Encoded in place: a fresh string per change would free the previous text unwiped.
    size_t n = 0;
    for (char32_t c : chars_) n += utf8Size(c);
    reserveWiped(utf8_, std::max(n, size_t(std::max(characterLimit, 0))));
    zeroOut(utf8_);
    for (char32_t c : chars_) encode(c, utf8_);
    refreshLabel();
    if (notify) onValueChanged.Invoke(utf8_);
}

// c is a reference because onValidateInput may swap the character; returning 0 refuses it. The
// validator runs after the content check and sees the text as it is before the insertion.
bool TextInput::accepts(char32_t& c, int index) const {
    if (c < 0x20 || c == 0x7F) return false;  // one line, no control characters
    switch (contentType) {
        case ContentType::IntegerNumber:
            if (!isDigit(c)) return false;
            break;
        case ContentType::DecimalNumber:
            if (!isDigit(c) && !(c == '.' && chars_.find(U'.') == std::u32string::npos)) return false;
            break;
        case ContentType::Alphanumeric:
            if (!isDigit(c) && !isAsciiLetter(c)) return false;
            break;
        default: break;
    }
    if (onValidateInput) {
        c = onValidateInput(utf8_, index, c);
        if (c == 0) return false;
    }
    return true;
}

int TextInput::Append(std::string_view s) {
    if (readOnly) return 0;
    Ref<TextInput> self(this);
    int inserted = 0;
    std::u32string typed = decode(s);
    for (char32_t c : typed) {
        if (!self || destroyed()) break;
        if (characterLimit > 0 && length() >= characterLimit) break;
        char32_t d = c;
        caret_ = std::clamp(caret_, 0, length());
        if (!accepts(d, caret_)) continue;
        growChars(chars_.size() + 1);
        chars_.insert(chars_.begin() + caret_, d);
        ++caret_;
        ++inserted;
        blinkStart_ = Time::realtimeSinceStartupAsDouble();
        lastEdit_ = Edit::Typed;
        changed(true);  // a change per character, as typing gives
    }
    zeroOut(typed);
    return inserted;
}

void TextInput::Paste() {
    std::string clip = Clipboard::Get();
    // A pasted line break ends the line.
    size_t nl = clip.find_first_of("\r\n");
    if (nl != std::string::npos) clip.resize(nl);
    Append(clip);
    zeroOut(clip);  // a pasted card number is no less secret than a typed one
}

void TextInput::Backspace() {
    if (readOnly || caret_ <= 0 || chars_.empty()) return;
    caret_ = std::min(caret_, length());
    chars_.erase(chars_.begin() + (caret_ - 1));
    --caret_;
    blinkStart_ = Time::realtimeSinceStartupAsDouble();
    lastEdit_ = Edit::Backspace;
    changed(true);
}

void TextInput::DeleteForward() {
    if (readOnly || caret_ >= length()) return;
    chars_.erase(chars_.begin() + caret_);
    blinkStart_ = Time::realtimeSinceStartupAsDouble();
    lastEdit_ = Edit::Delete;
    changed(true);
}

void TextInput::refreshLabel() {
    UiText* t = textComponent.get();
    if (t) {
        // Copied into the label's own buffer, wiped first and never outgrown unwiped.
        const bool masked = contentType == ContentType::Password;
        reserveWiped(t->text, std::max(masked ? chars_.size() : utf8_.size(), size_t(std::max(characterLimit, 0))));
        zeroOut(t->text);
        if (masked)
            t->text.assign(chars_.size(), '*');
        else
            t->text.assign(utf8_);
        t->richText = false;  // typed text is shown as typed
        t->fitWidth = false;  // and at its size: the caret is placed by it
    }
    if (UiText* p = placeholder.get()) p->setEnabled(chars_.empty());
}

// Left edge of the text on screen, for a text full pixels wide. In a box from 100 to 300 a text of
// 80 starts at 100, 160 or 220 for left, center or right alignment.
float TextInput::textLeft(float full) const {
    UiText* t = textComponent.get();
    UiRect* r = t ? t->rect() : GetComponent<UiRect>();
    if (!r) return transform()->position().x;
    Rect s = r->screenRect();
    if (!t || t->align == TextAlign::Left) return s.x;
    if (t->align == TextAlign::Center) return s.x + s.w / 2 - full / 2;
    return s.x + s.w - full;
}

float TextInput::CaretX(int index) const {
    UiText* t = textComponent.get();
    float size = t ? t->fontSize * std::fabs(t->transform()->lossyScale().y) : 36.0f;
    bool bold = t && t->bold;
    std::string_view shown = t ? t->text : utf8_;
    float full = UI::TextWidth(shown, size, bold);
    return textLeft(full) + UI::TextWidth(shown.substr(0, prefixBytes(shown, size_t(std::max(index, 0)))), size, bold);
}

// Tries each caret slot from 0 to length() and keeps the nearest; on a tie the lower index wins.
// The text is measured anew for each slot, so the cost grows with its length.
int TextInput::CaretIndexAt(float x) const {
    int best = 0;
    float bestD = 1e30f;
    for (int i = 0; i <= length(); ++i) {
        float d = std::fabs(CaretX(i) - x);
        if (d < bestD) bestD = d, best = i;
    }
    return best;
}

void TextInput::layoutCaret() {
    UiText* t = textComponent.get();
    bool show = isFocused() && isActiveAndEnabled();
    if (!show) {
        if (UiImage* c = caret_img_.get()) c->gameObject()->SetActive(false);
        return;
    }
    if (!caret_img_) {
        GameObject* node = UI::CreateNode("Caret", gameObject(), {0, 0}, {caretWidth, 10});
        UiImage* img = UI::AddImage(node, "", caretColor);
        img->raycastTarget = false;
        caret_img_ = img;
    }
    UiImage* img = caret_img_.get();
    img->color = caretColor;
    GameObject* node = img->gameObject();

    // Keep the caret inside a left-aligned text's box by shifting the text.
    if (t && t->align == TextAlign::Left) {
        Transform* tt = t->transform();
        if (!baseKnown_) {
            textBaseX_ = tt->localPosition().x;
            baseKnown_ = true;
        }
        UiRect* tr = t->rect();
        float boxW = tr ? tr->screenRect().w : 0;
        float size = t->fontSize * std::fabs(tt->lossyScale().y);
        std::string_view shown = t->text;
        float before = UI::TextWidth(shown.substr(0, prefixBytes(shown, size_t(std::max(caret_, 0)))), size, t->bold);
        float full = UI::TextWidth(t->text, size, t->bold);
        float room = std::max(0.0f, boxW - caretWidth);
        float s = scrollX_;
        if (before - s > room) s = before - room;
        if (before - s < 0) s = before;
        if (full - s < room) s = std::max(0.0f, full - room);
        if (s != scrollX_) {
            scrollX_ = s;
            Vec3 lp = tt->localPosition();
            tt->setLocalPosition({textBaseX_ - scrollX_, lp.y, lp.z});
        }
    }

    float x = CaretX(caret_);
    float h = 40;
    float y = transform()->position().y;
    if (t) {
        float sc = std::fabs(t->transform()->lossyScale().y);
        h = t->fontSize * 1.15f * sc;
        if (UiRect* tr = t->rect()) {
            Rect s = tr->screenRect();
            y = s.y + s.h / 2;
        }
    }
    if (auto* r = node->GetComponent<UiRect>()) {
        r->size = {caretWidth, h};
        r->pivot = {0.5f, 0.5f};
    }
    Vec3 ls = transform()->lossyScale();
    node->transform()->setLocalScale({ls.x != 0 ? 1.0f / ls.x : 1.0f, ls.y != 0 ? 1.0f / ls.y : 1.0f, 1});
    node->transform()->setPosition({x, y, 0});
    bool on = true;
    if (caretBlinkRate > 0) {
        double period = 1.0 / double(caretBlinkRate);
        double t0 = Time::realtimeSinceStartupAsDouble() - blinkStart_;
        on = std::fmod(t0, period) < period * 0.5;
    }
    node->SetActive(on);
}

void TextInput::LateUpdate() {
    if (isFocused() || caret_img_) layoutCaret();
}

void detail::TextInputPointer(GameObject* hit, bool down, bool up, Vec2 p) {
    FocusState& s = fs();
    if (down) {
        TextInput* t = hit ? inputOf(hit) : nullptr;
        if (t && (t->readOnly || !t->interactable)) t = nullptr;
        s.pressed = t;
        // A press anywhere else ends the editing.
        if (TextInput* f = TextInput::focused(); f && f != t) f->DeactivateInputField();
    }
    if (ScrollTookPress()) s.pressed = nullptr;
    if (up) {
        TextInput* t = s.pressed.get();
        s.pressed = nullptr;
        if (t && hit && inputOf(hit) == t && t->isActiveAndEnabled()) {
            t->ActivateInputField();
            // Activation puts the caret at the end; this moves it to the tapped spot. A field
            // already focused just gets the new caret position.
            if (t->isFocused()) t->setCaretPosition(t->CaretIndexAt(p.x));
        }
    }
}

void detail::TextInputKeys() {
    TextInput* t = TextInput::focused();
    if (!t) return;
    if (!t->isActiveAndEnabled()) {
        t->DeactivateInputField();
        return;
    }
    Ref<TextInput> ref(t);
    const std::string& typed = Input::inputString();
    if (!typed.empty()) t->Append(typed);
    if (!(t = ref.get())) return;
    if (Input::GetKey(Key::Control) && Input::GetKeyDown(Key::V)) t->Paste();
    if (!(t = ref.get())) return;

    auto act = [&](int k) {
        switch (Key(k)) {
            case Key::Backspace: t->Backspace(); break;
            case Key::Delete: t->DeleteForward(); break;
            case Key::Left: t->setCaretPosition(t->caretPosition() - 1); break;
            case Key::Right: t->setCaretPosition(t->caretPosition() + 1); break;
            default: break;
        }
    };
    static const Key repeating[] = {Key::Backspace, Key::Delete, Key::Left, Key::Right};
    double now = Time::realtimeSinceStartupAsDouble();
    for (Key k : repeating) {
        if (Input::GetKeyDown(k)) {
            t->repeatKey_ = int(k);
            t->repeatNext_ = now + kRepeatDelay;
            act(int(k));
            if (!(t = ref.get())) return;
        }
    }
    if (t->repeatKey_ != 0) {
        if (!Input::GetKey(Key(t->repeatKey_))) {
            t->repeatKey_ = 0;
        } else {
            while (now + 1e-9 >= t->repeatNext_) {
                t->repeatNext_ += kRepeatInterval;
                act(t->repeatKey_);
                if (!(t = ref.get())) return;
            }
        }
    }
    if (Input::GetKeyDown(Key::Home)) t->setCaretPosition(0);
    if (Input::GetKeyDown(Key::End)) t->MoveTextEnd();
    if (Input::GetKeyDown(Key::Return) && t->isFocused()) {
        std::string v = t->text();
        t->onSubmit.Invoke(v);
        zeroOut(v);
        if ((t = ref.get())) t->DeactivateInputField();
    }
}

// Drops focus without raising onEndEdit. The measurer and keyboard backend stay set, and the
// backend is told to hide only if the keyboard was up.
void detail::UiInputReset() {
    FocusState& s = fs();
    s.focused = nullptr;
    s.pressed = nullptr;
    if (s.keyboard) showKeyboard(false, {});
}

}  // namespace engine
