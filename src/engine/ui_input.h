#pragma once
// Text inputs, scroll views and clipping masks for UI nodes (see ui.h), with the on-screen
// keyboard and text measuring that front ends provide.
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/event.h"
#include "engine/math.h"
#include "engine/object.h"

namespace engine {

class UiText;
class UiImage;

// Overwrites the whole buffer of a string (inline or on the heap, up to its capacity) with
// zeros and empties it, keeping the buffer: typed secrets must not linger in memory.
void WipeString(std::string& s);
void WipeString(std::u32string& s);

namespace detail {
// Called by the UI step, in frame order.
void TextInputPointer(GameObject* hit, bool down, bool up, Vec2 p);
void TextInputKeys();
void ScrollPointer(GameObject* hit, Vec2 p);
bool ScrollTookPress();  // a drag started this frame: the press is no click
void UiInputReset();
// An event's own by-value copy of a text argument is wiped once dispatched; references and
// other arguments are left alone.
template <class A, class T>
void WipeArg(T& a) {
    if constexpr (std::is_same_v<A, std::string>) WipeString(a);
}
}  // namespace detail

// Handlers of a UI event: (object, member) pairs and functions owned by a component, called in
// the order added; a handler whose object is gone is skipped.
template <class... Args>
class UiEvent {
public:
    template <class C>
    void AddListener(C* obj, void (C::*m)(Args...)) { members_.Add(obj, m); }
    template <class C>
    void RemoveListener(C* obj, void (C::*m)(Args...)) { members_.Remove(obj, m); }
    int AddListener(const Component* owner, std::function<void(Args...)> fn) {
        fns_.push_back({++nextId_, Ref<Component>(owner), std::move(fn)});
        return nextId_;
    }
    void RemoveListener(int id) {
        for (auto it = fns_.begin(); it != fns_.end(); ++it)
            if (it->id == id) {
                fns_.erase(it);
                return;
            }
    }
    void RemoveAllListeners() {
        members_.Clear();
        fns_.clear();
    }
    void Invoke(Args... args) const {
        // Each call below copies the arguments: none is made for a list with no members.
        if (members_.count()) members_.Invoke(args...);
        auto fns = fns_;
        for (auto& f : fns)
            if (f.owner.get() && f.fn) f.fn(args...);
        (detail::WipeArg<Args>(args), ...);
    }
    size_t count() const { return members_.count() + fns_.size(); }

private:
    struct Fn {
        int id;
        Ref<Component> owner;
        std::function<void(Args...)> fn;
    };
    Event<Args...> members_;
    std::vector<Fn> fns_;
    int nextId_ = 0;
};

// A single-line text input on a UI node: a tap focuses it and places the caret; typed text
// (the frame's text events), paste and the editing keys change it while it has the focus.
// Every character typed or pasted goes through the content type and onValidateInput.
class TextInput : public Component {
public:
    enum class ContentType {
        Standard,
        IntegerNumber,  // digits
        DecimalNumber,  // digits and one "."
        Alphanumeric,   // ASCII letters and digits
        Password,       // any character, shown as '*'
    };

    Ref<UiText> textComponent;  // shows the text; a UiText on a child "Text" when not set
    Ref<UiText> placeholder;    // shown while the text is empty; a child "Placeholder" when not set
    int characterLimit = 0;     // in characters; 0: no limit
    bool readOnly = false;      // no focus, no editing; setText still works
    bool interactable = true;
    ContentType contentType = ContentType::Standard;
    Color caretColor = Color(0.1f, 0.1f, 0.1f, 1);
    float caretWidth = 3;
    float caretBlinkRate = 0.85f;  // blinks a second; 0: steady

    // The text, the index where c goes (in characters) and c; returns the character to insert
    // (c itself, another one, or 0 to refuse it).
    std::function<char32_t(const std::string& text, int index, char32_t c)> onValidateInput;

    UiEvent<std::string> onValueChanged;  // after every change (each character typed is one)
    UiEvent<std::string> onEndEdit;       // the focus went away
    UiEvent<std::string> onSubmit;        // Return while focused (the focus goes away too)

    const std::string& text() const { return utf8_; }
    // What made the latest change: a formatter tells a Backspace from a Delete by it.
    enum class Edit { None, Typed, Backspace, Delete, Replaced };
    Edit lastEdit() const { return lastEdit_; }
    // Replaces the text (cut to the limit); notifies only when it changed.
    void setText(const std::string& utf8);
    void SetTextWithoutNotify(const std::string& utf8);
    int length() const { return int(chars_.size()); }  // characters
    int caretPosition() const { return caret_; }
    void setCaretPosition(int i);
    void MoveTextEnd() { setCaretPosition(length()); }
    // Empties the input (caret at 0, text node unscrolled) and overwrites every buffer that
    // held its text with zeros: its text, its characters and the label's text. Notifies like
    // setText("") when there was text. Buffers are kept, not freed, so nothing unwiped is
    // handed back to the allocator.
    void wipe();
    // The decoded characters, for tests that check the buffers after wipe().
    const std::u32string& charsForTest() const { return chars_; }

    bool isFocused() const;
    void ActivateInputField();    // focus, caret at the end, keyboard up
    void DeactivateInputField();  // focus gone, keyboard down, onEndEdit
    static TextInput* focused();

    // As if typed at the caret: each character through the filters, stopping at the limit.
    // Returns the number of characters inserted.
    int Append(std::string_view utf8);
    void Paste();  // the clipboard's text, as typed
    void Backspace();
    void DeleteForward();
    // The caret index nearest to a screen x (what a tap there selects).
    int CaretIndexAt(float screenX) const;
    // The caret's x on the screen (logical pixels) for a caret index.
    float CaretX(int index) const;

    void Awake() override;
    void OnDisable() override;
    void LateUpdate() override;
    void OnDestroy() override;

private:
    friend void detail::TextInputKeys();
    bool replaceText(const std::string& utf8);
    void growChars(size_t n);
    void scrub();
    void changed(bool notify);
    void refreshLabel();
    void layoutCaret();
    bool accepts(char32_t& c, int index) const;
    float textLeft(float fullWidth) const;
    std::u32string chars_;
    std::string utf8_;
    int caret_ = 0;
    Edit lastEdit_ = Edit::None;
    float scrollX_ = 0;        // text shifted left so the caret stays inside the box
    float textBaseX_ = 0;      // the text node's local x before shifting
    bool baseKnown_ = false;
    double blinkStart_ = 0;
    Ref<UiImage> caret_img_;
    // Key repeat of the editing keys while held.
    int repeatKey_ = 0;
    double repeatNext_ = 0;
};

// Clips the drawing and hit-testing of a node's descendants (and its own) to its rectangle.
class RectMask : public Component {};

// A viewport over a larger content node, moved by dragging inside the viewport and by the
// wheel over it. The content's position when the view starts is the top-left rest position.
class ScrollView : public Component {
public:
    Ref<GameObject> content;   // moved; its UiRect gives the scrolled size
    Ref<GameObject> viewport;  // clips and takes the drags; this node when not set
    bool horizontal = false;
    bool vertical = true;
    float scrollSensitivity = 60;  // pixels a wheel notch
    float dragThreshold = 12;      // pixels the pointer moves before a press becomes a drag
    bool inertia = true;
    float decelerationRate = 0.135f;  // of the speed left after one second

    UiEvent<Vec2> onValueChanged;  // normalized position

    // How far the content is scrolled from its rest position, in pixels (x right, y down).
    Vec2 offset() const { return offset_; }
    void setOffset(Vec2 o);
    Vec2 maxOffset() const;
    // 0 at the left / bottom, 1 at the right / top.
    float horizontalNormalizedPosition() const;
    float verticalNormalizedPosition() const;
    void setVerticalNormalizedPosition(float v);
    void setHorizontalNormalizedPosition(float v);
    bool dragging() const { return dragging_; }
    Vec2 velocity() const { return velocity_; }
    // Scrolls just enough for a screen rectangle inside the content to be in view.
    void ScrollToShow(Rect screen);
    GameObject* viewportNode() const;

    void Awake() override;
    void Start() override;
    void LateUpdate() override;

private:
    friend void detail::ScrollPointer(GameObject*, Vec2);
    void apply();
    Vec2 offset_{};
    Vec3 rest_{};
    bool restKnown_ = false;
    bool dragging_ = false;
    bool held_ = false;
    Vec2 pressAt_{}, pressOffset_{};
    Vec2 lastPointer_{};
    Vec2 velocity_{};
};

namespace UI {
// The clip rectangle of a node from the masks at and above it; false when nothing clips it.
bool ClipRect(const GameObject* node, Rect& out);
// Width in logical pixels of a line of text as the front end draws it (the platform hooks'
// measurer), tags and all; an estimate without a front end.
float TextWidth(std::string_view utf8, float fontSize, bool bold);
}  // namespace UI

// The on-screen keyboard (and the desktop's text-input mode): up while a text input has the
// focus. The front end shows it (the platform hooks); without one only the state is kept.
namespace ScreenKeyboard {
bool visible();
Rect inputRect();  // the focused input's screen rectangle, for placing candidate windows
}  // namespace ScreenKeyboard

}  // namespace engine
