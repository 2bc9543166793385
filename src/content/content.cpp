#include "content/content.h"

#include "content/art.h"
#include "content/gallery.h"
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
}

}  // namespace content
