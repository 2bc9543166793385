#include "content/content.h"

#include "content/art.h"
#include "content/card_form_preview.h"
#include "content/gallery.h"
#include "content/menu_scenes.h"
#include "content/play_scene.h"
#if __has_include("content/sound.h")
#include "content/sound.h"
#define FISHGAME_HAS_SOUNDS 1
#endif

namespace content {

void RegisterAll(payment::Services& services) {
    ArtOptions art;
    art.cacheDir = DefaultArtCacheDir();
#ifdef FISHGAME_HAS_SOUNDS
    art.sounds = true;
#endif
    RegisterArt(art);
    RegisterGallery();
    RegisterPlay();
    RegisterMenus(services);
    RegisterCardFormPreview(services);
}

}  // namespace content
