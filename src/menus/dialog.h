#pragma once
// A simple modal dialog: a window with a title and a text over a screen-wide overlay that
// blocks everything behind it. A tap on the overlay closes it, as does its "Close" button when
// it has one; the window moves when its title bar is dragged. Closed dialogs are removed.
#include <string>
#include <string_view>

#include "engine/math.h"
#include "engine/object.h"

namespace engine {
class UiText;
}

namespace menus {
enum class DialogIcon { None, Info, Warning, Error, Question };

// The text as drawn: rich-text tags such as <i> and <color=...> are dropped.
std::string PlainText(std::string_view rich);
}  // namespace menus

class SimpleDialog : public engine::Component {
public:
    std::string title;
    std::string text;  // as given, tags included
    engine::Ref<engine::GameObject> overlay, window, titleBar, closeButton;

    // Builds the dialog on a canvas of its own above every other.
    static SimpleDialog* Create(std::string_view title, std::string_view text, bool closeButton);

    void Close();
    void BeginDrag();  // the title bar's press
    bool dragging() const { return dragging_; }

    void Update() override;

private:
    bool dragging_ = false;
    engine::Vec2 grab_;  // window position minus the pointer at the press
};
