/*
 * Turns strings into white SDL textures and keeps them, so a text drawn again in later frames
 * costs a map lookup instead of a render. Get looks for a finished texture first and on a miss
 * renders one with a font that is itself opened once per size, weight, outline and slant. Each hit
 * stamps the entry with the current frame number, which EndFrame advances and uses to drop stale
 * entries. The cache owns the textures it returns, so callers must not destroy them or keep them
 * past an EndFrame.
 */
#include "engine/sdl/text_cache.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>

#include "engine/log.h"

namespace engine::sdl {

namespace {
const char* const kRegular[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                "/usr/share/fonts/TTF/DejaVuSans.ttf"};
const char* const kBold[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                             "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf"};
constexpr long kKeepFrames = 120;

// Judges the text between the angle brackets, ignoring a leading slash and anything from '=' on:
// "/color" and "color=red" both reduce to "color".
bool isTagName(const std::string& s, size_t from, size_t to) {
    std::string t = s.substr(from, to - from);
    if (!t.empty() && t[0] == '/') t.erase(0, 1);
    auto eq = t.find('=');
    if (eq != std::string::npos) t.resize(eq);
    return t == "color" || t == "b" || t == "i" || t == "size";
}
}  // namespace

std::string StripRichText(const std::string& s) {
    if (s.find('<') == std::string::npos) return s;
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '<') {
            size_t close = s.find('>', i);
            if (close != std::string::npos && isTagName(s, i + 1, close)) {
                i = close + 1;
                continue;
            }
        }
        // A '<' that opens no known tag is kept as text and the scan moves on by one character, so
        // "a < b <b>c</b>" gives "a < b c".
        out += s[i++];
    }
    return out;
}

TextCache::TextCache(SDL_Renderer* r) : renderer_(r) {
    ttfReady_ = TTF_Init() == 0;  // counted: each cache starts and ends its own use
    if (!ttfReady_) Log::Warning(std::string("text: SDL_ttf did not start: ") + TTF_GetError());
}

// Fonts must be closed before TTF_Quit, and the renderer must still exist here because the
// textures belong to it.
TextCache::~TextCache() {
    for (auto& [k, e] : entries_)
        if (e.tex.texture) SDL_DestroyTexture(e.tex.texture);
    for (auto& [k, f] : fonts_)
        if (f) TTF_CloseFont(f);
    if (ttfReady_) TTF_Quit();
}

TTF_Font* TextCache::font(int px, bool bold, int outline, bool italic) {
    auto key = std::make_tuple(px, bold, outline, italic);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    TTF_Font* f = nullptr;
    if (ttfReady_)
        for (const char* path : bold ? kBold : kRegular)
            if ((f = TTF_OpenFont(path, px))) break;
    if (!f && !warned_) {
        warned_ = true;
        Log::Warning("text: DejaVu Sans not found (install fonts-dejavu-core); text is not drawn");
    }
    if (f) {
        TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
        if (outline > 0) TTF_SetFontOutline(f, outline);
        if (italic) TTF_SetFontStyle(f, TTF_STYLE_ITALIC);  // DejaVu's upright faces, slanted
    }
    // A null font is stored too, so a failed open is not tried again for the same key.
    fonts_.emplace(key, f);
    return f;
}

TextTexture TextCache::Get(const std::string& text, int px, bool bold, int outline, int align, bool italic) {
    if (text.empty() || px <= 0) return {};
    px = std::min(px, 512);
    // Alignment has no effect on a single line, so it is keyed as 0 and all alignments share one
    // texture.
    Key key{text, px, bold, outline, text.find('\n') == std::string::npos ? 0 : align, italic};
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        it->second.lastUsed = frame_;
        return it->second.tex;
    }
    Entry e;
    e.lastUsed = frame_;
    ++changes_;
    if (TTF_Font* f = font(px, bold, outline, italic)) {
        // Alignment is state of the shared font, so it is set before each render.
        TTF_SetFontWrappedAlign(f, align == 1 ? TTF_WRAPPED_ALIGN_CENTER
                                   : align == 2 ? TTF_WRAPPED_ALIGN_RIGHT
                                                : TTF_WRAPPED_ALIGN_LEFT);
        // Wrap width 0 breaks lines only at newlines.
        SDL_Surface* s = TTF_RenderUTF8_Blended_Wrapped(f, text.c_str(), SDL_Color{255, 255, 255, 255}, 0);
        if (s) {
            e.tex.texture = SDL_CreateTextureFromSurface(renderer_, s);
            e.tex.w = s->w;
            e.tex.h = s->h;
            SDL_FreeSurface(s);
            if (e.tex.texture) SDL_SetTextureBlendMode(e.tex.texture, SDL_BLENDMODE_BLEND);
        }
    }
    // Failed renders are stored as well, with a null texture, and are not retried until the entry
    // expires.
    entries_.emplace(std::move(key), e);
    return e.tex;
}

int TextCache::Width(const std::string& text, int px, bool bold) {
    if (text.empty() || px <= 0) return 0;
    // Uses the same 512 cap as Get, so measured and drawn sizes agree.
    TTF_Font* f = font(std::min(px, 512), bold, 0);
    int w = 0, h = 0;
    if (!f || TTF_SizeUTF8(f, text.c_str(), &w, &h) != 0) return 0;
    return w;
}

void TextCache::EndFrame() {
    ++frame_;
    // Sweeping every 30th frame means an entry last used in frame 10 survives the sweep at 120
    // (age 110) and goes at 150 (age 140).
    if (frame_ % 30 != 0) return;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (frame_ - it->second.lastUsed > kKeepFrames) {
            ++changes_;
            if (it->second.tex.texture) SDL_DestroyTexture(it->second.tex.texture);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace engine::sdl
