#pragma once
// The home menu: the balance and level labels, the room buttons behind their level gates, the
// shops, the rating link, the simple dialog and the free-gold video button.
#include <string>
#include <string_view>

#include "engine/object.h"
#include "menus/dialog.h"

namespace engine {
class UiText;
}

namespace menus {
// Room n (2 to 4) opens for levels strictly inside its range; a missing level counts as 0.
bool RoomOpen(int room, int level);
int StoredLevelForGates();
inline constexpr const char* kRateUrl = " ";  // no rating page in this build
inline constexpr const char* kRateThanks = "Thanks for rating!";
bool RateUrlUsable(std::string_view url);  // an http(s) address
}  // namespace menus

class ButtonStartControl : public engine::Component {
public:
    engine::Ref<engine::UiText> goldtext;
    engine::Ref<engine::UiText> leveltext;
    engine::Ref<engine::GameObject> Level2, Level3, Level4;
    engine::Ref<engine::GameObject> mask_lock2, mask_lock3, mask_lock4;
    engine::Ref<engine::UiText> notice;        // a short line over the menu: a locked gate's level, the away-time gold
    engine::Ref<engine::GameObject> noticeBox;  // what is shown and hidden with it (the notice's own node when unset)
    int current_level = 0;

    void Play();
    void Check_Level1();
    void Check_Level2();
    void Check_Level3();
    void Play_level2();
    void Play_level3();
    void Play_level4();
    void Shop();
    void Shop_IAP();
    void rate();
    void Enable();
    void Show_message(std::string level);
    SimpleDialog* ShowSimpleDialog(std::string title, std::string text, bool closeButton, menus::DialogIcon type);

    // Free gold for a watched video; no video is shown, so each press pays.
    void showAds();
    void ShowRewardedVideo();
    void HandleShowResult(int result);

    // Shows `text` in the notice for a few seconds (a newer one replaces it).
    void ShowNotice(const std::string& text);
    // What a tap on the locked gate of room n (2 to 4) says at `level`.
    static std::string GateHint(int room, int level);

    void Awake() override;
    void Start() override;

private:
    void hideNotice();
    void load(const char* scene);
    void hideLocks(int upTo);
};
