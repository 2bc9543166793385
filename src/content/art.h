#pragma once
// The game's art, drawn by code at start-up and registered with engine::Assets by name.
//
// Sprites, all at 100 pixels a world unit unless noted, pivots at the centre unless noted:
//   FishN_swim_k, FishN_die_k (N = 1..kFishKinds; clips FishN_swim looping, FishN_die once).
//     Every fish faces +x; the die frames are larger than the swim frames (room to wobble) and
//     share their centre.
//   cannon_base (pivot on the barrel's rotation centre), clips cannon_idle_L and cannon_fire_L
//     (L = 0..9, 0 looks like 1; barrel points +y, pivot on its rotation centre).
//   bullet_1..9 (point +y), net_1..9 and clips net_open_1..9, clip coin_spin, rocket (points +y),
//   clip explosion (50 px a unit), bomb, clip atom (20 px a unit), wave (crest on its left, 50 px
//   a unit), bg_0..3 (960 x 540 at 50 px a unit), water (tiles in x), caustics (tiles in x and y).
//   UI: ui_button, ui_button_round, ui_panel, ui_bar_bg, ui_bar_fill, ui_gauge_bg, ui_gauge_fill
//   (a vertical bar, filled from the bottom), ui_lock, ui_coin_icon, ui_plus, ui_minus, item_x2,
//   item_x3, item_camap, item_muc, item_nt, item_bom, ui_back, ui_shop, ui_gift, ui_settings,
//   ui_sound_on, ui_sound_off, ui_music_on, ui_music_off, ui_overlay (1 x 1 white), ui_logo.
//   Card form: ui_input, ui_input_focus (120 x 84, 20 px nine-slice border), ui_mark_right,
//   ui_mark_wrong, ui_help, ui_close, ui_bubble (its tail on the top edge 125 px from the left),
//   ui_card_back.
// Frame k of a clip C is the sprite "C_k", counted from 0.
#include <string>

#include "engine/math.h"

namespace content {

constexpr int kFishKinds = 12;
// ui_panel's title band with the gold line under it, in pixels from the sprite's top: a dialog's
// nine-slice keeps that much unstretched (widgets::DialogWindow).
constexpr int kPanelBandPixels = 100;

// Draws and registers everything on several threads; later calls do nothing while the art is
// registered. The result is the same as drawing the groups one after the other.
void RegisterArt();

struct ArtOptions {
    // Threads drawing the groups: 0 one a core, up to one a group; 1 the calling thread alone,
    // each group straight into engine::Assets as it is drawn.
    int threads = 0;
    // Where drawn art is kept between runs (the file art.bin, valid for one build of the
    // drawing code); empty: nothing is read or written.
    std::string cacheDir;
    // The sounds too (RegisterSounds), synthesised alongside.
    bool sounds = false;
};
struct ArtReport {
    bool fromCache = false;     // read from the cache, nothing drawn
    bool cacheWriting = false;  // drawn, and being written to the cache on a thread of its own
};
ArtReport RegisterArt(const ArtOptions& options);
// Waits for a cache write still under way; false and the reason when it failed.
bool FinishArtCacheWrites(std::string* error = nullptr);

// FISHGAME_CACHE_DIR, else $XDG_CACHE_HOME/fishgame, else ~/.cache/fishgame.
std::string DefaultArtCacheDir();

// Size of the swim sprites of fish kind 1..kFishKinds in world units; zero for other kinds.
engine::Vec2 FishArtSize(int kind);

// Radius of the drawn net of bet level 1..9 in world units (other levels are clamped).
float NetArtRadius(int level);

}  // namespace content
