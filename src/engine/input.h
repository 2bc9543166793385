#pragma once
// Input state of the current frame: the pointer (mouse or first touch), touches, keys and
// the game controller.
// Front ends and the test harness feed events; game code reads the state.
#include <string>
#include <vector>

#include "engine/math.h"

namespace engine {

enum class Key : int {
    None = 0,
    Escape,  // also the device's back key
    Return,
    Space,
    Backspace,
    Delete,
    Tab,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    F1,
    F2,
    F12,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    Plus,
    Minus,
    Control,  // either control key
    Shift,    // either shift key
    Count
};

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };
struct Touch {
    int fingerId = 0;
    Vec2 position;  // screen pixels, origin at the lower left
    TouchPhase phase = TouchPhase::Began;
};

// Game controller buttons in the usual layout (A below, B right); the triggers count as
// buttons once pulled past half way.
enum class PadButton : int {
    A, B, X, Y, Back, Start, LeftShoulder, RightShoulder, DpadUp, DpadDown, DpadLeft, DpadRight,
    LeftTrigger, RightTrigger, Count
};
enum class PadAxis : int { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger, Count };

namespace Input {
Vec2 mousePosition();  // logical screen pixels, origin at the lower left
bool GetMouseButtonDown(int button);
bool GetMouseButton(int button);
bool GetMouseButtonUp(int button);
int touchCount();
Touch GetTouch(int i);
bool GetKeyDown(Key k);
bool GetKey(Key k);
bool GetKeyUp(Key k);
bool anyKeyDown();
const std::string& inputString();  // text typed this frame (UTF-8)
Vec2 mouseScrollDelta();           // wheel notches this frame; y > 0 away from the player
}  // namespace Input

// The controller (any connected one: their buttons and sticks add up).
namespace Gamepad {
bool connected();
bool GetButtonDown(PadButton b);
bool GetButton(PadButton b);
bool GetButtonUp(PadButton b);
// Sticks -1..1 with y up, past a small dead zone (0 inside it); triggers 0..1.
float axis(PadAxis a);
Vec2 leftStick();
// Something on a controller moved or was pressed this frame.
bool activeThisFrame();
}  // namespace Gamepad

// What front ends and the harness call; events apply at the start of the next frame.
namespace InputFeed {
void PointerMove(Vec2 screen);
void PointerDown(Vec2 screen, int button = 0);
void PointerUp(Vec2 screen, int button = 0);
void TouchDown(int finger, Vec2 screen);
void TouchMove(int finger, Vec2 screen);
void TouchUp(int finger, Vec2 screen);
void KeyDown(Key k);
void KeyUp(Key k);
void Text(const std::string& utf8);
void Wheel(Vec2 notches);
// Controllers: `count` connected now; buttons and axes of all of them together.
void PadConnected(int count);
void PadButtonDown(PadButton b);
void PadButtonUp(PadButton b);
void PadAxisMoved(PadAxis a, float value);  // sticks -1..1 with y up, triggers 0..1
}  // namespace InputFeed

}  // namespace engine
