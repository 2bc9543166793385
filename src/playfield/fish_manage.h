#pragma once
// The fish registry of a play scene and its switch between normal play, the wave sweep and
// the bonus round.
#include <string_view>
#include <vector>

#include "engine/object.h"

class FishManage : public engine::Component {
public:
    using FishList = std::vector<engine::Ref<engine::Transform>>;

    engine::Ref<engine::GameObject> Normal;   // the spawners of normal play
    engine::Ref<engine::GameObject> Bonus;    // the spawners of the bonus round
    engine::Ref<engine::GameObject> wave;     // template of the sweep object
    engine::Ref<engine::GameObject> effwave;  // effect switched on 0.2 s into a sweep

    static inline engine::Ref<FishManage> Instance;

    // Entries may refer to fish that are gone: every user skips those.
    FishList _FishMange;    // every catchable fish on screen
    FishList _CaMapManage;  // sharks on screen (a killed one stays until destroyed)
    FishList _MucManager;   // squids on screen (likewise)
    bool _checkTimeBonus = false;

    void ChangeToBonus();
    void BonusTime();
    void activeeffwave();
    void encheck();

    void Start() override;
    void Update() override;
    void OnDestroy() override;

    // The special lists go by whole object names, "(Clone)" included.
    enum class Special { None, Shark, Squid };
    static Special Classify(std::string_view objectName);
    FishList* specialList(Special s);

    static void RemoveFirst(FishList& list, const engine::Transform* t);
    static bool AnyAlive(const FishList& list);
};
