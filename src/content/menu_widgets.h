#pragma once
// Small builders for the menus' and the item panels' interface nodes, one look for all.
#include <string_view>

#include "engine/math.h"
#include "engine/render.h"

namespace engine {
class Button;
class GameObject;
class UiImage;
class UiText;
}  // namespace engine

namespace content::widgets {

inline constexpr engine::Color kGold = engine::Color::rgba8(255, 214, 64);
inline constexpr engine::Color kOutline{0.05f, 0.08f, 0.2f, 0.9f};
inline constexpr engine::Color kDim{0, 0, 0, 0.6f};
inline constexpr int kPanelSlice = 32;
inline constexpr int kButtonSlice = 24;

engine::GameObject* MakeCanvas(std::string_view name, int sortingOrder);
// The play-field camera and a full-screen background picture.
void CameraAndBackground(std::string_view sprite);
engine::GameObject* Panel(std::string_view name, engine::GameObject* parent, engine::Vec2 at, engine::Vec2 size,
                          std::string_view sprite, engine::Color c = engine::Color::white(), int slice = 0);
engine::UiText* Label(std::string_view name, engine::GameObject* parent, engine::Vec2 at, engine::Vec2 size,
                      std::string_view text, float font, engine::Color c = engine::Color::white(),
                      engine::TextAlign align = engine::TextAlign::Center);
// A button on a picture, with an optional caption across it.
engine::Button* ImageButton(std::string_view name, engine::GameObject* parent, engine::Vec2 at, engine::Vec2 size,
                            std::string_view sprite, std::string_view caption = {}, float font = 36);
// A dialog's window on ui_panel: its title band keeps its height whatever the window's (a title
// belongs about 50 px below the top).
engine::GameObject* DialogWindow(std::string_view name, engine::GameObject* parent, engine::Vec2 at, engine::Vec2 size);
// A screen-wide dimmed node that takes every press behind what is drawn above it.
engine::GameObject* Blocker(std::string_view name, engine::GameObject* parent, engine::Color c = kDim);

}  // namespace content::widgets
