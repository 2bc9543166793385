/*
 * Plays cues for game events, with effects and music behind separate static switches. openbg keeps
 * the number it picked in _indexMusic, and Offbg builds the name to stop from it.
 */
#include "economy/audio_control.h"

#include <string>

#include "engine/random.h"
#include "engine/sound.h"
#include "engine/world.h"

using namespace engine;

namespace {
void Effect(const char* cue) {
    if (AudioControl::_isSound) Audio::Play(cue);
}
}  // namespace

void AudioControl::Awake() {
    Instance = this;
    DontDestroyOnLoad(gameObject());
}

void AudioControl::OnDestroy() {
    // A newer controller may already hold Instance, so only the current holder clears it.
    if (Instance == this) Instance = nullptr;
}

void AudioControl::shoot() { Effect("shot"); }
void AudioControl::clickButton() { Effect("button"); }
void AudioControl::nguyentu() { Effect("nguyentu"); }
void AudioControl::boom() { Effect("bom"); }
void AudioControl::coin() { Effect("coin"); }

void AudioControl::openbg() {
    if (!_isMusic) return;
    _indexMusic = Random::Range(1, 5);
    Audio::Play("bg" + std::to_string(_indexMusic));
}

void AudioControl::Offbg() { Audio::Stop("bg" + std::to_string(_indexMusic)); }
