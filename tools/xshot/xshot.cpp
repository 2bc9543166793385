// xshot OUT.png: writes what the X display ($DISPLAY) shows, every window on it, as a PNG.
#include <SDL.h>
#include <SDL_image.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

// Copies the root window's pixels from the X server into an RGB surface in memory, which SDL_image
// then encodes to the named path. Exit status is 2 for wrong usage, 1 for a display or save
// failure, 0 once the PNG is written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xshot OUT.png\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "xshot: no X display\n");
        return 1;
    }
    Window root = DefaultRootWindow(d);
    XWindowAttributes a{};
    XGetWindowAttributes(d, root, &a);
    // The size comes from the root's own attributes, since a rectangle reaching beyond the root
    // would be refused with BadMatch.
    XImage* img = XGetImage(d, root, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) {
        std::fprintf(stderr, "xshot: cannot read the display\n");
        return 1;
    }
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, a.width, a.height, 24, SDL_PIXELFORMAT_RGB24);
    for (int y = 0; y < a.height; ++y) {
        // Rows may be padded, so step by pitch, not by 3 * width.
        auto* row = static_cast<unsigned char*>(s->pixels) + y * s->pitch;
        for (int x = 0; x < a.width; ++x) {
            unsigned long p = XGetPixel(img, x, y);
            // These shifts fit masks of 0xff0000, 0xff00 and 0xff: pixel 0x336699 then gives bytes
            // 0x33, 0x66, 0x99.
            row[3 * x + 0] = static_cast<unsigned char>((p & img->red_mask) >> 16);
            row[3 * x + 1] = static_cast<unsigned char>((p & img->green_mask) >> 8);
            row[3 * x + 2] = static_cast<unsigned char>(p & img->blue_mask);
        }
    }
    // The result is kept in rc so that a failed save still reaches the cleanup below.
    int rc = IMG_SavePNG(s, argv[1]) == 0 ? 0 : 1;
    if (rc) std::fprintf(stderr, "xshot: %s\n", IMG_GetError());
    SDL_FreeSurface(s);
    XDestroyImage(img);
    XCloseDisplay(d);
    return rc;
}
