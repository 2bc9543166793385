/*
 * Registers a builder under each scene name, so that loading a scene by name assembles a few
 * objects in code. RegisterScenes has to run before the first load. The splash and home builders
 * make the audio object only when none is alive, and the room and shop builders make none. Home()
 * looks up the controller built by the home scene, so its result is good only while that scene is
 * loaded.
 */
#pragma once
// Bare scenes with the menus' controllers, for the scene-flow tests: every scene name the game
// has, each with just the components under test and the labels and panels they use.
#include "economy/audio_control.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "menus/button_start_control.h"
#include "menus/scene_flow.h"

namespace menus_test {

using namespace engine;

inline GameObject* MakeCanvas(const char* name) {
    GameObject* c = CreateGameObject(name);
    c->AddComponent<Canvas>();
    return c;
}

// The audio object outlives scene loads, so without this check each return to Home would add
// another.
inline void EnsureAudio() {
    if (!AudioControl::Instance.alive()) CreateGameObject("AudioControl")->AddComponent<AudioControl>();
}

inline void RegisterScenes() {
    World::RegisterScene("Splash", [] {
        EnsureAudio();
        CreateGameObject("Splash")->AddComponent<splashControl>();
    });
    World::RegisterScene("Home", [] {
        EnsureAudio();
        GameObject* canvas = MakeCanvas("Canvas");
        canvas->AddComponent<MainStartControl>();
        auto* home = canvas->AddComponent<ButtonStartControl>();
        home->goldtext = UI::AddText(UI::CreateNode("Gold", canvas, {200, 1000}, {300, 60}), "", 40);
        home->leveltext = UI::AddText(UI::CreateNode("Level", canvas, {600, 1000}, {300, 60}), "", 40);
        home->notice = UI::AddText(UI::CreateNode("Notice", canvas, {960, 690}, {860, 72}), "", 40);
        // Pointers to the three fields let one loop fill them, with the locks at x 400, 700 and
        // 1000.
        Ref<GameObject>* locks[] = {&home->mask_lock2, &home->mask_lock3, &home->mask_lock4};
        for (int i = 0; i < 3; ++i) *locks[i] = UI::CreateNode("Lock", canvas, {400.0f + 300 * i, 500}, {100, 100});
    });
    for (const char* room : {"Play", "Play2", "Play3", "Play4"})
        World::RegisterScene(room, [] { CreateGameObject("Room")->AddComponent<MainPlayControl>(); });
    for (const char* shop : {"Shop", "Shop_IAP"})
        World::RegisterScene(shop, [] {
            auto* s = CreateGameObject("Shop")->AddComponent<shopScenes>();
            GameObject* thuong = CreateGameObject("thuong");
            // The notice starts hidden and the offer shown, so a test can see both change.
            thuong->SetActive(false);
            s->thuong = thuong;
            s->ads = CreateGameObject("ads");
        });
}

inline ButtonStartControl* Home() { return FindObjectOfType<ButtonStartControl>(); }

}  // namespace menus_test
