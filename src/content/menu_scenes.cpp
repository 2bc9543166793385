#include "content/menu_scenes.h"

#include <string>

#include "content/items_ui.h"
#include "content/menu_widgets.h"
#include "economy/audio_control.h"
#include "economy/gold_text.h"
#include "items/items.h"
#include "engine/ui.h"
#include "engine/ui_input.h"
#include "engine/ui_slider.h"
#include "engine/world.h"
#include "menus/button_start_control.h"
#include "menus/free_gold.h"
#include "menus/iap_manager.h"
#include "menus/purchase_history.h"
#include "server/helper_funcs.h"
#include "menus/scene_flow.h"
#include "menus/sound_settings.h"
#include "payment/payment_services.h"
#include "playfield/backgrounds.h"

using namespace engine;
using namespace content::widgets;

namespace content {

namespace {

constexpr Vec2 kLogoSize{720, 336};
constexpr Vec2 kLevelPanelAt{270, 1010}, kLevelPanelSize{420, 96};
constexpr Vec2 kGoldPanelAt{1620, 1010}, kGoldPanelSize{460, 96};
constexpr Vec2 kWideButton{320, 104};
constexpr Color kCaption = Color(0.78f, 0.88f, 1, 1);
constexpr size_t kBackgroundCount = 4;  // bg_0 to bg_3, as the rooms have them
// Where each menu's notices go: the strip between the room cards and the buttons on Home,
// above the offer on the free-gold shop, under the packs in the gold shop. Tall enough for
// the deposit panel's two-line messages.
constexpr Vec2 kHomeToastAt{960, 262}, kShopToastAt{960, 880}, kGoldShopToastAt{960, 118};
constexpr Vec2 kToastSize{900, 150}, kShopToastSize{900, 130};

// An empty node: nothing drawn, nothing hit; the notices of the scene are put on it.
GameObject* ToastSlot(GameObject* canvas, Vec2 at, Vec2 size = kToastSize) {
    return UI::CreateNode(menus::kToastSlot, canvas, at, size);
}

// A fresh sound controller only when none survived from an earlier scene.
void EnsureAudio() {
    // Splash and Home both call this, so returning home does not add a second controller beside a
    // living one.
    if (!AudioControl::Instance.alive()) CreateGameObject("AudioControl")->AddComponent<AudioControl>();
}

// Every measure, font size included, is multiplied by scale, so the name stays in place on the
// art. At 0.8 the logo is 576 by 268.8 and the text size is 64.
GameObject* Logo(GameObject* canvas, Vec2 at, float scale) {
    GameObject* logo = Panel("Logo", canvas, at, kLogoSize * scale, "ui_logo");
    Label("Name", logo, {0, 32 * scale}, {560 * scale, 120 * scale}, "FISH GAME", 80 * scale, kGold);
    return logo;
}

// Passes the empty gold label back through the pointer, which must not be null. The caller decides
// what fills it: the two shops add a GoldText, while Home gives the label to its own controllers.
GameObject* GoldPanel(GameObject* canvas, UiText** label) {
    GameObject* p = Panel("GoldPanel", canvas, kGoldPanelAt, kGoldPanelSize, "ui_panel", Color::white(), kPanelSlice);
    Panel("CoinIcon", p, {-170, 0}, {72, 72}, "ui_coin_icon");
    *label = Label("Gold", p, {40, 0}, {320, 72}, "", 48, kGold, TextAlign::Left);
    return p;
}

// Comes without a listener; each scene attaches its own way back.
GameObject* BackButton(GameObject* canvas) {
    return ImageButton("BackButton", canvas, {80, 1010}, {100, 100}, "ui_back")->gameObject();
}

void BuildSplash() {
    EnsureAudio();
    payment::EnsurePaymentServices();
    // The refill runs once per launch, here; the object then lives on.
    CreateGameObject("CheckTimeControll")->AddComponent<CheckTimeControll>();
    CameraAndBackground("bg_0");
    GameObject* canvas = MakeCanvas("Canvas", 0);
    // Covers the full 1920 by 1080 canvas and is created before the logo and the loading text, so
    // it darkens the background but not them.
    Panel("Shade", canvas, {960, 540}, {1920, 1080}, "ui_overlay", Color(0, 0.05f, 0.15f, 0.35f));
    Logo(canvas, {960, 600}, 1.2f);
    Label("Loading", canvas, {960, 220}, {600, 70}, "Loading...", 44);
    canvas->AddComponent<splashControl>();
}

// A room's number is its index in kRooms plus one; that number is what RoomOpen and CardPicture
// expect.
struct Room {
    const char* title;
    const char* gate;
    int firstLevel;  // the lowest level it opens at
    void (ButtonStartControl::*open)();
};
// The gate text and firstLevel affect what a card shows. Whether a room is locked is decided by
// menus::RoomOpen, so a change of gate has to be made there as well as here.
constexpr Room kRooms[] = {
    {"ROOM 1", "Every level", 0, &ButtonStartControl::Play},
    {"ROOM 2", "Levels 11 - 29", 11, &ButtonStartControl::Check_Level1},
    {"ROOM 3", "Levels 31 - 49", 31, &ButtonStartControl::Check_Level2},
    {"ROOM 4", "Levels 51 - 749", 51, &ButtonStartControl::Check_Level3},
};

// What a room's card shows: the background the room opens with (rooms take theirs from the
// level), now if it is open, else at the first level that opens it.
std::string CardPicture(int room, int level) {
    // room counts from 1, so room 3 reads kRooms[2]. If that room is closed at level 5, the
    // picture is chosen for level 31 instead, its first open level.
    const Room& r = kRooms[room - 1];
    int at = menus::RoomOpen(room, level) ? level : r.firstLevel;
    return "bg_" + std::to_string(changbgcontroll::IndexFor(at, kBackgroundCount));
}

// A volume row: the mute switch on its icon, the caption, a slider of 0-100 % and its value.
UiSlider* VolumeRow(GameObject* panel, float y, const char* name, const char* icon, Button** mute, UiText** value) {
    *mute = ImageButton(std::string(name) + "Switch", panel, {-280, y}, {110, 110}, icon);
    Label("Caption", panel, {-120, y + 34}, {200, 44}, name, 32, kCaption, TextAlign::Left);
    GameObject* track = Panel(std::string(name) + "Slider", panel, {40, y - 14}, {360, 40}, "", Color(0.05f, 0.1f, 0.25f, 0.9f));
    GameObject* fill = UI::CreateNode("Fill", track, {-180, 0}, {360, 40});
    fill->GetComponent<UiRect>()->pivot = {0, 0.5f};
    UI::AddImage(fill, "", kGold)->raycastTarget = false;
    GameObject* knob = UI::CreateNode("Knob", track, {180, 0}, {28, 64});
    UI::AddImage(knob, "", Color::white())->raycastTarget = false;
    auto* slider = track->AddComponent<UiSlider>();
    slider->fill = fill;
    slider->knob = knob;
    *value = Label("Value", panel, {290, y - 14}, {130, 48}, "100 %", 32, Color::white(), TextAlign::Right);
    return slider;
}

void BuildSettingsPanel(SoundSettingsPanel* settings) {
    GameObject* canvas = MakeCanvas("SettingsCanvas", 20);
    GameObject* panel = Blocker("SettingsPanel", canvas);
    DialogWindow("Window", panel, {0, 0}, {760, 720});
    Label("Title", panel, {0, 360 - 50}, {600, 72}, "SETTINGS", 52, kGold);  // in the header band
    Button* sound = nullptr;
    Button* music = nullptr;
    UiText* soundValue = nullptr;
    UiText* musicValue = nullptr;
    settings->soundSlider = VolumeRow(panel, 190, "SOUND", "ui_sound_on", &sound, &soundValue);
    settings->musicSlider = VolumeRow(panel, 60, "MUSIC", "ui_music_on", &music, &musicValue);
    settings->soundValue = soundValue;
    settings->musicValue = musicValue;
    Button* autoFire = ImageButton("AutoFireSwitch", panel, {-165, -70}, {310, 84}, "ui_button", "AUTO-FIRE OFF", 26);
    Button* lock = ImageButton("TargetLockSwitch", panel, {165, -70}, {310, 84}, "ui_button", "TARGET LOCK OFF", 26);
    Button* fullscreen = ImageButton("FullscreenSwitch", panel, {0, -170}, {310, 84}, "ui_button", "FULLSCREEN OFF", 26);
    Button* close = ImageButton("Close", panel, {0, -280}, {260, 90}, "ui_button", "CLOSE", 40);
    settings->autoFireLabel = autoFire->gameObject()->GetComponentInChildren<UiText>();
    settings->targetLockLabel = lock->gameObject()->GetComponentInChildren<UiText>();
    settings->fullscreenLabel = fullscreen->gameObject()->GetComponentInChildren<UiText>();
    autoFire->onClick.Add(settings, &SoundSettingsPanel::ToggleAutoFire);
    lock->onClick.Add(settings, &SoundSettingsPanel::ToggleTargetLock);
    fullscreen->onClick.Add(settings, &SoundSettingsPanel::ToggleFullscreen);
    settings->panel = panel;
    settings->soundIcon = sound->GetComponent<UiImage>();
    settings->musicIcon = music->GetComponent<UiImage>();
    sound->onClick.Add(settings, &SoundSettingsPanel::ToggleSound);
    music->onClick.Add(settings, &SoundSettingsPanel::ToggleMusic);
    close->onClick.Add(settings, &SoundSettingsPanel::Close);
    panel->SetActive(false);
}

void BuildHome() {
    EnsureAudio();
    payment::EnsurePaymentServices();
    CameraAndBackground("bg_1");
    GameObject* canvas = MakeCanvas("Canvas", 0);
    canvas->AddComponent<MainStartControl>();
    auto* home = canvas->AddComponent<ButtonStartControl>();

    Button* logo = Logo(canvas, {960, 850}, 0.8f)->AddComponent<Button>();
    logo->AddListener(home, [home] { home->Show_message("LEVEL"); });

    GameObject* level = Panel("LevelPanel", canvas, kLevelPanelAt, kLevelPanelSize, "ui_panel", Color::white(),
                              kPanelSlice);
    home->leveltext = Label("Level", level, {0, 0}, {380, 72}, "", 48, kGold);

    UiText* gold = nullptr;
    GoldPanel(canvas, &gold);
    home->goldtext = gold;
    // Follows the stored balance: a purchase credited while Home shows is seen at once.
    gold->gameObject()->AddComponent<GoldText>();
    UiText* seconds = Label("Countdown", canvas, {1620, 924}, {460, 44}, "", 32, kCaption);
    seconds->gameObject()->AddComponent<texttimecontrol>()->_lb = gold;

    int gateLevel = menus::StoredLevelForGates();
    Ref<GameObject>* buttons[] = {nullptr, &home->Level2, &home->Level3, &home->Level4};
    Ref<GameObject>* locks[] = {nullptr, &home->mask_lock2, &home->mask_lock3, &home->mask_lock4};
    for (int i = 0; i < 4; ++i) {
        const Room& r = kRooms[i];
        Button* b = ImageButton(std::string("Room") + std::to_string(i + 1), canvas, kRoomButtonAt[size_t(i)],
                                kRoomCardSize, "ui_panel");
        b->GetComponent<UiImage>()->sliceBorder = kPanelSlice;
        b->onClick.Add(home, r.open);
        GameObject* card = b->gameObject();
        GameObject* picture = Panel("Picture", card, {0, 40}, {352, 198}, CardPicture(i + 1, gateLevel).c_str());
        picture->GetComponent<UiImage>()->raycastTarget = false;
        Label("Title", card, {0, -92}, {340, 56}, r.title, 44, kGold);
        Label("Gate", card, {0, -132}, {340, 36}, r.gate, 26, kCaption);
        if (i == 0) continue;
        *buttons[i] = card;
        // The lock shows on the rooms the stored level does not open.
        // The card's own picture in black: a shade with the card's rounded shape.
        GameObject* lock = Panel("Lock", card, {0, 0}, kRoomCardSize, "ui_panel", Color(0, 0, 0, 0.55f), kPanelSlice);
        lock->GetComponent<UiImage>()->raycastTarget = false;
        Panel("Padlock", lock, {0, 40}, {92, 112}, "ui_lock")->GetComponent<UiImage>()->raycastTarget = false;
        lock->SetActive(!menus::RoomOpen(i + 1, gateLevel));
        *locks[i] = lock;
    }

    auto* settings = canvas->AddComponent<SoundSettingsPanel>();
    ImageButton("SettingsButton", canvas, kSettingsButtonAt, {110, 110}, "ui_settings")
        ->onClick.Add(settings, &SoundSettingsPanel::Open);
    ImageButton("FreeGoldShop", canvas, kFreeGoldShopButtonAt, kWideButton, "ui_button", "FREE GOLD", 38)
        ->onClick.Add(home, &ButtonStartControl::Shop);
    ImageButton("GoldShop", canvas, kGoldShopButtonAt, kWideButton, "ui_button", "GOLD SHOP", 38)
        ->onClick.Add(home, &ButtonStartControl::Shop_IAP);
    ImageButton("Video", canvas, kVideoButtonAt, kWideButton, "ui_button", "+50 VIDEO", 38)
        ->onClick.Add(home, &ButtonStartControl::ShowRewardedVideo);
    ImageButton("Rate", canvas, kRateButtonAt, {220, 104}, "ui_button", "RATE", 38)
        ->onClick.Add(home, &ButtonStartControl::rate);
    ToastSlot(canvas, kHomeToastAt);
    GameObject* notice = Panel("Notice", canvas, kHomeToastAt, {900, 110}, "ui_panel", Color::white(), kPanelSlice);
    notice->GetComponent<UiImage>()->raycastTarget = false;
    home->notice = Label("Text", notice, {0, -18}, {860, 64}, "", 40, kGold);  // under the band's line
    home->noticeBox = notice;
    BuildSettingsPanel(settings);
}

void BuildShop() {
    CameraAndBackground("bg_2");
    GameObject* canvas = MakeCanvas("Canvas", 0);
    auto* shop = canvas->AddComponent<shopScenes>();
    Label("Title", canvas, {960, 1000}, {800, 90}, "FREE GOLD", 72, kGold);
    UiText* gold = nullptr;
    GoldPanel(canvas, &gold);
    gold->gameObject()->AddComponent<GoldText>();
    BackButton(canvas)->GetComponent<Button>()->onClick.Add(shop, &shopScenes::HomeButoon);

    GameObject* offer = DialogWindow("Offer", canvas, {960, 530}, {900, 520});
    Label("Band", offer, {0, 260 - 50}, {800, 70}, "GOLD GIFT", 48, kGold);
    Panel("Gift", offer, {0, 70}, {170, 170}, "ui_gift");
    Label("Text", offer, {0, -70}, {820, 60}, "50 gold, as often as you like", 40);
    Button* get = ImageButton("Get", offer, {0, -175}, {380, 110}, "ui_button", "GET 50 GOLD", 42);
    ImageButton("Mail", canvas, {960, 150}, {360, 100}, "ui_button", "CONTACT US", 36)
        ->onClick.Add(shop, &shopScenes::SendEmail);

    GameObject* ads = Blocker("ads", canvas);
    DialogWindow("Window", ads, {0, 0}, {820, 440});
    Label("Title", ads, {0, 220 - 50}, {700, 72}, "FREE GOLD", 52, kGold);
    Label("Text", ads, {0, 40}, {740, 60}, "Watch a short video for 50 gold?", 36);
    ImageButton("Watch", ads, {-160, -110}, {280, 100}, "ui_button", "WATCH", 40)
        ->onClick.Add(shop, &shopScenes::showAds);
    ImageButton("Later", ads, {160, -110}, {280, 100}, "ui_button", "LATER", 40)
        ->onClick.Add(shop, &shopScenes::candcleAds);
    ads->SetActive(false);
    auto* opener = get->gameObject()->AddComponent<openShop>();
    opener->popUp = ads;
    get->onClick.Add(opener, &openShop::OpenShop);

    // Above the offer it answers, clear of its button (a second press must reach it).
    ToastSlot(canvas, kShopToastAt, kShopToastSize);
    GameObject* notice = Panel("thuong", canvas, kShopToastAt, {640, 124}, "ui_panel", Color::white(), kPanelSlice);
    notice->GetComponent<UiImage>()->raycastTarget = false;
    Label("Text", notice, {0, -12}, {600, 100}, "+50 GOLD", 72, kGold);
    notice->AddComponent<deactiveThuong>();
    notice->SetActive(false);
    shop->thuong = notice;
    shop->ads = ads;
}

constexpr void (ButtonBuyControl::*kPackBuys[8])() = {
    &ButtonBuyControl::Buy50,   &ButtonBuyControl::Buy100,  &ButtonBuyControl::Buy200,  &ButtonBuyControl::Buy500,
    &ButtonBuyControl::Buy1000, &ButtonBuyControl::Buy2000, &ButtonBuyControl::Buy5000, &ButtonBuyControl::Buy10000,
};
constexpr Vec2 kPackCard{380, 300};
constexpr Vec2 kHistoryView{1440, 560};
constexpr float kHistoryRow = 56;

// Every order in a scroll view (drag or wheel), newest at the top; the line under the title
// counts them and says when more lie below.
void BuildHistoryPanel(GameObject* canvas, PurchaseHistory* history) {
    GameObject* panel = Blocker("HistoryPanel", canvas);
    DialogWindow("Window", panel, {0, 20}, {1560, 840});
    Label("Title", panel, {0, 20 + 420 - 50}, {900, 72}, "PURCHASES", 54, kGold);
    history->summary = Label("Summary", panel, {0, 322}, {1400, 44}, "", 28, kCaption);
    GameObject* view = Panel("List", panel, {0, 20}, kHistoryView, "", Color(0.02f, 0.1f, 0.25f, 0.35f));
    GameObject* content = UI::CreateNode("Content", view, {0, kHistoryView.y / 2}, {kHistoryView.x - 40, 0});
    content->GetComponent<UiRect>()->pivot = {0.5f, 1.0f};
    auto* scroll = view->AddComponent<ScrollView>();
    scroll->content = content;
    history->list = content;
    history->scroll = scroll;
    history->rowHeight = kHistoryRow;
    history->rowWidth = kHistoryView.x - 60;
    history->rowsInView = int(kHistoryView.y / kHistoryRow);
    history->empty = Label("Empty", panel, {0, 60}, {1000, 60}, "", 40, kCaption);
    ImageButton("Close", panel, {0, -330}, {280, 90}, "ui_button", "CLOSE", 40)
        ->onClick.Add(history, &PurchaseHistory::Close);
    history->panel = panel;
    panel->SetActive(false);
}

void BuildGoldShop() {
    payment::EnsurePaymentServices();
    CameraAndBackground("bg_3");
    GameObject* canvas = MakeCanvas("Canvas", 0);
    auto* shop = canvas->AddComponent<shopScenes>();
    canvas->AddComponent<IAPManager>();
    Label("Title", canvas, {960, 1000}, {800, 90}, "GOLD SHOP", 72, kGold);
    UiText* gold = nullptr;
    GoldPanel(canvas, &gold);
    gold->gameObject()->AddComponent<GoldText>();
    BackButton(canvas)->GetComponent<Button>()->onClick.Add(shop, &shopScenes::HomeButoon);

    for (size_t i = 0; i < IAPManager::Packs.size(); ++i) {
        const IAPManager::Pack& pack = IAPManager::Packs[i];
        Vec2 at{300.0f + 440.0f * float(i % 4), i < 4 ? 700.0f : 360.0f};
        Button* card = ImageButton("Pack" + std::to_string(pack.gold), canvas, at, kPackCard, "ui_panel");
        card->GetComponent<UiImage>()->sliceBorder = kPanelSlice;
        GameObject* c = card->gameObject();
        Panel("Coin", c, {0, 60}, {110, 110}, "ui_coin_icon")->GetComponent<UiImage>()->raycastTarget = false;
        Label("Gold", c, {0, -28}, {340, 60}, std::to_string(pack.gold) + " GOLD", 46, kGold);
        GameObject* price = Panel("Price", c, {0, -100}, {220, 70}, "ui_button", Color::white(), kButtonSlice);
        price->GetComponent<UiImage>()->raycastTarget = false;
        Label("Text", price, {0, 0}, {220, 70}, "$" + NetWork::HelperFuncs::AutoDoubleCash(pack.price), 40);
        auto* buy = c->AddComponent<ButtonBuyControl>();
        card->onClick.Add(buy, kPackBuys[i]);
    }

    auto* history = canvas->AddComponent<PurchaseHistory>();
    // Beside the way back: the strip under the packs is the notices' ("+500 gold").
    ImageButton("History", canvas, {360, 1010}, {300, 96}, "ui_button", "HISTORY", 40)
        ->onClick.Add(history, &PurchaseHistory::Open);
    ToastSlot(canvas, kGoldShopToastAt);
    BuildHistoryPanel(canvas, history);
}

}  // namespace

void RegisterMenus() {
    RegisterItemTemplates();
    World::RegisterScene("Splash", BuildSplash);
    World::RegisterScene("Home", BuildHome);
    World::RegisterScene("Shop", BuildShop);
    World::RegisterScene("Shop_IAP", BuildGoldShop);
    IAPManager::RegisterPurchases();
    menus::KeepWindowModeChoices();
}

}  // namespace content
