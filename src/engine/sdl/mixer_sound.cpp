#include "engine/sdl/mixer_sound.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_map>
#include <vector>

#include "engine/assets.h"
#include "engine/log.h"
#include "engine/sdl/context_mark.h"

namespace engine::sdl {

namespace {
constexpr int kChannels = 32;

// Least significant byte first, as WAV wants: 0x01020304 is written as 04 03 02 01.
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// The clip as a WAV file in memory, so the mixer converts it to the device's format.
std::vector<uint8_t> wavOf(const SoundClip& c) {
    uint32_t dataBytes = uint32_t(c.samples.size() * 2);
    std::vector<uint8_t> b;
    b.reserve(44 + dataBytes);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put32(b, 36 + dataBytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(b, 16);
    put16(b, 1);  // PCM
    put16(b, uint16_t(c.channels));
    put32(b, uint32_t(c.sampleRate));
    put32(b, uint32_t(c.sampleRate * c.channels * 2));
    put16(b, uint16_t(c.channels * 2));
    put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, dataBytes);
    for (int16_t s : c.samples) put16(b, uint16_t(s));
    return b;
}
// ALSA prints a dozen lines to stderr when it finds no card; the game says so in one line of
// its own. SDL loads libasound itself: the handler set on the same loaded library holds for it.
// The library is the process's, so its handler is set once a process, whatever the game.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
void silenceAlsaErrors() {
    static const bool silenced = [] {
        void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;  // no ALSA here: nothing to silence
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler"));
        if (set) set(quietAlsa);
        // Kept loaded: unloading would drop the handler before SDL opens the library again.
        return set != nullptr;
    }();
    (void)silenced;
}
}  // namespace

struct MixerSound::State {
    std::unordered_map<SoundId, Mix_Chunk*> chunks;
    std::vector<SoundId> onChannel = std::vector<SoundId>(kChannels, 0);
    std::set<std::string, std::less<>> warned;
    ContextFollower context;  // the context played for last

    // Another game's sound ids name other clips.
    void followContext() {
        if (!context.Changed()) return;
        Mix_HaltChannel(-1);
        for (auto& [id, c] : chunks)
            if (c) Mix_FreeChunk(c);
        chunks.clear();
        std::fill(onChannel.begin(), onChannel.end(), 0);
        warned.clear();
    }

    Mix_Chunk* chunk(SoundId id) {
        auto it = chunks.find(id);
        if (it != chunks.end()) return it->second;
        Mix_Chunk* c = nullptr;
        const SoundClip* clip = Assets::GetSound(id);
        if (clip && clip->channels > 0 && clip->sampleRate > 0 && !clip->samples.empty()) {
            std::vector<uint8_t> wav = wavOf(*clip);
            // The mixer converts into a buffer of its own, so wav may go at the end of this block;
            // the 1 makes it close the stream.
            c = Mix_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), int(wav.size())), 1);
            if (!c) Log::Warning("sound: cannot convert \"" + clip->name + "\": " + Mix_GetError());
        }
        chunks.emplace(id, c);  // a failure is remembered too: one warning, not one per play
        return c;
    }
};

MixerSound::MixerSound() : s_(std::make_unique<State>()) {}

std::shared_ptr<MixerSound> MixerSound::Open(std::string* error) {
    silenceAlsaErrors();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        if (error) *error = Mix_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    Mix_AllocateChannels(kChannels);
    Mix_ReserveChannels(1);  // channel 0 is the music's
    return std::shared_ptr<MixerSound>(new MixerSound());
}

MixerSound::~MixerSound() {
    // Channels stop before their chunks are freed, and the chunks go while the mixer is still
    // open.
    Mix_HaltChannel(-1);
    for (auto& [id, c] : s_->chunks)
        if (c) Mix_FreeChunk(c);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void MixerSound::Play(std::string_view cue) {
    s_->followContext();
    SoundId id = Assets::FindSound(cue);
    if (!id) {
        if (s_->warned.insert(std::string(cue)).second)
            Log::Warning("sound: no sound named \"" + std::string(cue) + "\"");
        return;
    }
    Mix_Chunk* c = s_->chunk(id);
    if (!c) return;
    if (Assets::GetSound(id)->music) {
        Mix_HaltChannel(kMusicChannel);
        if (Mix_PlayChannel(kMusicChannel, c, -1) == kMusicChannel) s_->onChannel[kMusicChannel] = id;
        return;
    }
    int ch = Mix_PlayChannel(-1, c, 0);
    if (ch >= 0 && ch < kChannels) s_->onChannel[size_t(ch)] = id;  // none free: the cue is dropped
}

void MixerSound::Stop(std::string_view cue) {
    s_->followContext();
    SoundId id = Assets::FindSound(cue);
    if (!id) return;
    for (int ch = 0; ch < kChannels; ++ch)
        if (s_->onChannel[size_t(ch)] == id) {
            Mix_HaltChannel(ch);
            s_->onChannel[size_t(ch)] = 0;
        }
}

void MixerSound::StopAll() {
    Mix_HaltChannel(-1);
    std::fill(s_->onChannel.begin(), s_->onChannel.end(), 0);
}

void MixerSound::SetVolumes(float effects, float music) {
    auto level = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * MIX_MAX_VOLUME)); };
    for (int ch = 0; ch < kChannels; ++ch) Mix_Volume(ch, ch == kMusicChannel ? level(music) : level(effects));
}

std::string MixerSound::cueOnChannel(int ch) const {
    if (ch < 0 || ch >= kChannels || !Mix_Playing(ch)) return {};
    const SoundClip* c = Assets::GetSound(s_->onChannel[size_t(ch)]);
    return c ? c->name : std::string();
}

}  // namespace engine::sdl
