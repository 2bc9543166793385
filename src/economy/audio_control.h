#pragma once
// The sound controller: one operation per game event, gated by the two switches. Created
// once and kept across scene loads.
#include "engine/object.h"

class AudioControl : public engine::Component {
public:
    static inline bool _isSound = true;   // effects play only while true
    static inline bool _isMusic = true;   // music starts only while true
    static inline engine::Ref<AudioControl> Instance;  // the controller created last
    static inline int _indexMusic = 1;    // the current background track, 1 to 4

    void shoot();        // "shot"
    void clickButton();  // "button"
    void nguyentu();     // "nguyentu"
    void boom();         // "bom"
    void coin();         // "coin"
    void openbg();       // a random "bg1" .. "bg4"
    void Offbg();        // stops the current track, whatever the switches say

    void Awake() override;
    void OnDestroy() override;
};
