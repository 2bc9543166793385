#include "content/content.h"

#include "content/art.h"
#include "content/gallery.h"
#include "content/menu_scenes.h"
#include "content/play_scene.h"
#if __has_include("content/sound.h")
#include "content/sound.h"
#define FISHGAME_HAS_SOUNDS 1
#endif

namespace content {

void RegisterAll() {
    RegisterArt();
#ifdef FISHGAME_HAS_SOUNDS
    RegisterSounds();
#endif
    RegisterGallery();
    RegisterPlay();
    RegisterMenus();
}

}  // namespace content
