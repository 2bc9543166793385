#pragma once
// Free gold for time away (counted when the game starts) and the menu's 60 s countdown.
#include <string>

#include "engine/object.h"
#include "engine/routine.h"

namespace engine {
class UiText;
}

// The away-time refill: 10 gold a whole minute since the stored time, up to the starting
// balance. Created once when the game starts; survives scene loads.
class CheckTimeControll : public engine::Component {
public:
    int timeEner = 0;  // whole minutes counted at the last start

    void Awake() override;
    // The stored time is written also when the game goes to the background: a game that is
    // killed there never sees its quit.
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;

    static void StoreNow();
    // The gold the refill of this launch paid, once: the home menu greets the player with it.
    static int TakeAwayGold();

};

// Pays 10 gold each time it has counted 60 s down while the balance is below the start.
// Its label reads "+10 gold in 42 s", or "Free gold: full" at the starting balance and above.
class texttimecontrol : public engine::Component {
public:
    static std::string Text(int secondsLeft, int gold);

    float timequa = 60;                // seconds left
    engine::Ref<engine::UiText> _lb;   // the balance label to refresh on a payment
    engine::Ref<engine::UiText> _this; // its own label

    void Awake() override;
    void Start() override;

private:
    engine::Routine countdown();
    void tick();
    void show();
};
