// Answer texts of the game server, read into the envelope and the mall answer.
#include <memory>
#include <string>

#include "fuzz_common.h"
#include "server/charge_mall_response.h"
#include "server/json_helper.h"
#include "server/response.h"
#include "server/api_requests.h"

using namespace NetWork;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string json(AsText(data, size));

    Response plain = Response::ToObject<Response>(json);
    (void)plain.TimeSpan();
    (void)plain.HasPopupNotice();
    if (!plain.tag.empty()) (void)JsonHelper::ToJson(plain.tag);

    const ChargeMallResponse* mall = nullptr;
    ChargeMallRequest call([&mall](const ChargeMallResponse& m) { mall = &m; });
    auto answer = call.ReadAnswer(json);
    call.OnResult(*answer);
    FUZZ_CHECK(mall != nullptr);
    for (const auto* list : {&mall->data.list, &mall->data.season_card_list}) {
        for (const auto& c : *list) {
            (void)c.IsFirstBuy();
            (void)c.UseChannelRecommend();
            (void)c.RewardCash();
            (void)c.RewardDiamond();
            (void)c.StartTime();
            (void)c.PackId();
            (void)c.CardNum();
        }
    }
    return 0;
}
