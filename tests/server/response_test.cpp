#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/api_requests.h"
#include "server/charge_mall_response.h"
#include "server/http_resp_code.h"
#include "server/json_helper.h"
#include "server/response.h"
#include "server/shared_records.h"

using namespace NetWork;

namespace {

constexpr const char* kFullAnswer = R"({
  "code": 1140, "time": 1709812800, "message": "activity over", "error": "ended",
  "errors": ["first", null, "third"],
  "tag": {"n": 1, "s": "x", "list": [1, {"deep": true}]},
  "popup_notice": {"id": 9, "type": 2, "start_time": 100, "end_time": 200,
                   "title": "Notice", "describe": "\u9c7c"},
  "notification": [{"name": "mail"}, {"name": "gift", "unknown": 1}],
  "debug": {"trace": "ignored"}
})";

TEST(ResponseEnvelope, ReadsEveryMemberAndIgnoresUndeclaredOnes) {
    Response r = Response::ToObject<Response>(kFullAnswer);
    EXPECT_EQ(r.code, 1140);
    EXPECT_EQ(r.TimeSpan(), 1709812800);
    EXPECT_EQ(r.message, "activity over");
    EXPECT_EQ(r.Error(), "ended");
    // A null entry becomes an empty string instead of being skipped, so "third" keeps index 2.
    EXPECT_EQ(r.errors, (std::vector<std::string>{"first", "", "third"}));
    ASSERT_EQ(r.tag.size(), 3u);
    EXPECT_EQ(r.tag.at("n"), 1);
    EXPECT_EQ(r.tag.at("list")[1]["deep"], true);
    ASSERT_TRUE(r.HasPopupNotice());
    EXPECT_EQ(r.popup_notice->id, 9);
    EXPECT_EQ(r.popup_notice->end_time, 200);
    EXPECT_EQ(r.popup_notice->describe, "\xe9\xb1\xbc");
    ASSERT_EQ(r.notification.size(), 2u);
    EXPECT_EQ(r.notification[1].name, "gift");
    EXPECT_TRUE(HttpRespCode::IsActivityEndCode(r.code));
}

// A null member is treated like a missing one: neither is an error and both leave the default in
// place.
TEST(ResponseEnvelope, MissingAndNullMembersKeepTheirDefaults) {
    const char* texts[] = {
        "{}",
        R"({"code":null,"time":null,"message":null,"error":null,"errors":null,"tag":null,
            "popup_notice":null,"notification":null})",
    };
    for (const char* text : texts) {
        Response r = Response::ToObject<Response>(text);
        EXPECT_EQ(r.code, 0);
        EXPECT_FALSE(r.time.has_value());
        EXPECT_EQ(r.TimeSpan(), 0);
        EXPECT_EQ(r.Error(), "");
        EXPECT_TRUE(r.errors.empty());
        EXPECT_TRUE(r.tag.empty());
        EXPECT_FALSE(r.HasPopupNotice());
        EXPECT_TRUE(r.notification.empty());
    }
    EXPECT_EQ(Response::ToObject<Response>(R"({"time": 0})").TimeSpan(), 0);
    // `time` is optional, so a server time of 0 can be told from no time at all, although TimeSpan
    // gives 0 for both.
    EXPECT_TRUE(Response::ToObject<Response>(R"({"time": 0})").time.has_value());
    // A number written with a decimal point is accepted for an integer as long as its value is
    // whole; 1.5 is refused in the table of the next test.
    EXPECT_EQ(Response::ToObject<Response>(R"({"time": 5.0})").TimeSpan(), 5);
    // Presence of the object decides, not its content.
    EXPECT_TRUE(Response::ToObject<Response>(R"({"popup_notice": {}})").HasPopupNotice());
}

TEST(ResponseEnvelope, UnreadableAnswersBecomeSerializeFail) {
    // 100,000 nested arrays check that depth is limited with an error. A reader that recursed
    // without a limit could exhaust the stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Structural errors come from the parser, the rest from the typed readers, which put the
    // member's name in front of the reason. Nested members chain their names, as in "popup_notice:
    // id: ...", and list entries add their index. 3000000000 is refused because int32 ends at
    // 2147483647, so nothing wraps around silently.
    const struct {
        const char* name;
        std::string text;
        const char* errorFragment;
    } cases[] = {
        {"unfinished object", "{", "parse error"},
        {"empty text", "", "parse error"},
        {"not JSON", "<html>502</html>", "parse error"},
        {"an array", "[1, 2]", "expected an object, got array"},
        {"a number", "42", "expected an object, got number"},
        {"text code", R"({"code": "0"})", "code: expected an integer, got string"},
        {"fractional code", R"({"code": 1.5})", "code: number 1.5 is not an integer"},
        {"code past int32", R"({"code": 3000000000})", "code: integer 3000000000 out of range"},
        {"huge float time", R"({"time": 1e300})", "time: number"},
        {"number in errors", R"({"errors": ["a", 2]})", "errors: [1]: expected a string"},
        {"bad popup", R"({"popup_notice": {"id": "nine"}})", "popup_notice: id: expected an integer"},
        {"popup not an object", R"({"popup_notice": 3})", "popup_notice: expected an object"},
        {"tag not an object", R"({"tag": [1]})", "tag: expected an object"},
        {"nested too deep", "{\"tag\":{\"a\":" + deep + "}}", "nested deeper than"},
        {"invalid UTF-8", "{\"message\":\"\xff\"}", "parse error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Response r = Response::ToObject<Response>(c.text);
        EXPECT_EQ(r.code, HttpRespCode::SerializeFail);
        EXPECT_NE(r.error.find(c.errorFragment), std::string::npos) << r.error;
        // The reason goes into `error`; `message` is left empty, so it never shows parser text to
        // a caller that displays it.
        EXPECT_TRUE(r.message.empty());
        EXPECT_FALSE(r.time.has_value());
    }
}

// The neighbours on both sides of 1140 and 1145 are tested, which rules out a range check from one
// to the other.
TEST(ResponseCodes, ActivityEndIsExactlyTwoCodes) {
    const struct {
        int32_t code;
        bool end;
    } cases[] = {{1140, true}, {1145, true}, {1139, false}, {1141, false}, {1144, false}, {1146, false}, {0, false}};
    for (const auto& c : cases) EXPECT_EQ(HttpRespCode::IsActivityEndCode(c.code), c.end) << c.code;
}

// Each request reads its own answer type: no registry by path, no cast in the caller.
TEST(TypedAnswers, ARequestReadsAndMakesAnswersOfItsOwnType) {
    struct Case {
        const char* what;
        std::string text;
        int32_t code;
        std::string diamond;
    };
    Case cases[] = {{"typed", R"({"code":0,"data":{"config":{"diamond":"gem"}}})", 0, "gem"},
                    {"not JSON", "{", HttpRespCode::SerializeFail, ""},
                    {"refused", R"({"code":1000})", 1000, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> seen;
        ChargeMallRequest r([&](const ChargeMallResponse& mall) {
            seen.push_back(std::to_string(mall.code) + ":" + mall.data.config.diamond);
        });
        r.OnResult(*r.ReadAnswer(c.text));
        EXPECT_EQ(seen, std::vector<std::string>{std::to_string(c.code) + ":" + c.diamond});
    }
    // A call that got no answer hears of it in its own type too.
    int32_t code = 0;
    ChargeMallRequest lost([&](const ChargeMallResponse& mall) { code = mall.code; });
    lost.OnResult(*lost.MakeAnswer(HttpRespCode::TimedOut, "late"));
    EXPECT_EQ(code, HttpRespCode::TimedOut);
    // A request without an answer type reads the envelope.
    HttpRequest plain;
    EXPECT_EQ(plain.ReadAnswer(R"({"code":3,"message":"m"})")->message, "m");
}

// One member list serves reading and writing: a record read from its full text writes it back.
TEST(RecordMembers, ARecordReadWritesTheSameText) {
    auto same = []<class T>(const std::string& text) {
        SCOPED_TRACE(text);
        auto read = JsonHelper::ToObject<T>(text);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(JsonHelper::ToJson(read.value), text);
    };
    same.operator()<Balance>(R"({"bonus":0.5,"chips":30,"money":1.25})");
    same.operator()<KycInfo>(
        R"({"is_artificial":true,"kyc_level":"L1","kyc_source":2,"need_kyc":1,"status":3,"token":"t"})");
    same.operator()<Response>(
        R"({"code":7,"error":"e","errors":["x"],"message":"m","notification":[{"name":"n"}],)"
        R"("popup_notice":{"describe":"d","end_time":2,"id":1,"start_time":1,"title":"t","type":3},"tag":{"k":[1]},"time":9})");
    same.operator()<ChargeMallResponse>(
        R"({"code":0,"data":{"config":{"diamond":"gem"},"list":[{"amount":4.99,"extra_items":{"2":50.0},"extra_recommend":0,)"
        R"("first_buy":1,"id":3,"posision":1,"productId":"gold_50","type":"gold"}],"season_card_list":[]},)"
        R"("error":"","errors":[],"message":"","notification":[],"tag":{}})");
}

// The nesting limit is counted as the text is read, skipped members and kept values alike;
// brackets inside strings do not count.
TEST(RecordReading, NestingDeeperThanTheLimitIsRefused) {
    auto nested = [](const std::string& member, int arrays) {
        return "{\"" + member + "\":{\"k\":" + std::string(size_t(arrays), '[') + std::string(size_t(arrays), ']') + "}}";
    };
    const std::string tooDeep = "JSON nested deeper than " + std::to_string(JsonHelper::MaxDepth) + " levels";
    struct Case {
        std::string text;
        std::string error;  // "" : read
    };
    Case cases[] = {
        {nested("tag", JsonHelper::MaxDepth - 2), ""},
        {nested("tag", JsonHelper::MaxDepth - 1), tooDeep},
        {nested("unknown", JsonHelper::MaxDepth - 2), ""},
        {nested("unknown", JsonHelper::MaxDepth - 1), tooDeep},
        {R"({"message":")" + std::string(500, '[') + R"("})", ""},
    };
    for (const auto& c : cases) {
        auto r = JsonHelper::ToObject<Response>(c.text);
        EXPECT_EQ(r.error, c.error) << c.text.substr(0, 40);
        EXPECT_EQ(r.ok, c.error.empty());
    }
}

// Members come out in key order because std::map iterates that way, whatever the order of
// insertion.
TEST(JsonText, ToJsonWritesCompactObjects) {
    EXPECT_EQ(JsonHelper::ToJson(std::map<std::string, std::string>{{"b", "2"}, {"a", "x\"y"}}),
              R"({"a":"x\"y","b":"2"})");
    EXPECT_EQ(JsonHelper::ToJson(std::map<std::string, Json>{{"n", 1}, {"l", Json::array({true, nullptr})}}),
              R"({"l":[true,null],"n":1})");
    EXPECT_EQ(JsonHelper::ToJson(std::map<std::string, std::string>{}), "{}");
    // Writing replaces an invalid UTF-8 byte with U+FFFD, whose bytes are EF BF BD, whereas
    // reading such a byte is a parse error.
    EXPECT_EQ(JsonHelper::ToJson(std::map<std::string, std::string>{{"k", "a\xff"}}), "{\"k\":\"a\xEF\xBF\xBD\"}");
}

TEST(JsonText, ToObjectReportsItsFailures) {
    auto balance = JsonHelper::ToObject<Balance>(R"({"money": 1.25, "chips": 30, "bonus": 0.5, "x": 1})");
    ASSERT_TRUE(balance.ok) << balance.error;
    // Cash adds the bonus to the money: 1.25 + 0.5 = 1.75. Diamond is taken from `chips`.
    EXPECT_DOUBLE_EQ(balance.value.Cash(), 1.75);
    EXPECT_EQ(balance.value.Diamond(), 30);

    auto kyc = JsonHelper::ToObject<KycInfo>(
        R"({"kyc_level":"L1","status":2,"need_kyc":1,"token":"t","kyc_source":3,"is_artificial":true})");
    ASSERT_TRUE(kyc.ok) << kyc.error;
    EXPECT_EQ(kyc.value.kyc_level, "L1");
    EXPECT_EQ(kyc.value.kyc_source, 3);
    EXPECT_TRUE(kyc.value.is_artificial);

    auto adjust = JsonHelper::ToObject<AdjustData>(R"({"amount": 9.99, "is_push": 1})");
    ASSERT_TRUE(adjust.ok);
    EXPECT_DOUBLE_EQ(adjust.value.amount, 9.99);

    // Numbers with and without a decimal point are both accepted for a double.
    auto map = JsonHelper::ToObject<std::map<std::string, double>>(R"({"a": 1, "b": 2.5})");
    ASSERT_TRUE(map.ok);
    EXPECT_EQ(map.value.at("b"), 2.5);

    EXPECT_FALSE(JsonHelper::ToObject<Balance>("{").ok);
    // The integer 1 does not pass for true, and the error names the member.
    EXPECT_NE(JsonHelper::ToObject<KycInfo>(R"({"is_artificial": 1})").error.find("is_artificial: expected true or false"),
              std::string::npos);
}

// The first entry fills the extra items, the second leaves nearly everything out, and the season
// card holds negative values, so one answer serves the normal, default and truncation checks.
constexpr const char* kMall = R"({
  "code": 0,
  "data": {
    "list": [
      {"id": 3, "type": "gold", "amount": 4.99, "posision": 1, "first_buy": 1, "productId": "gold_50",
       "extra_recommend": 5, "extra_items": {"1": 0.5, "2": 50, "start_time": 1709812800, "pack_id": 7.9,
       "card_number": -2.5}},
      {"id": 4, "amount": 9.99}
    ],
    "config": {"diamond": "gold"},
    "season_card_list": [{"id": 10, "first_buy": 0, "extra_recommend": -1, "extra_items": {"pack_id": -7.9}}]
  }
})";

TEST(GoldPack, MallAnswerCarriesCommodities) {
    auto mall = Response::ToObject<ChargeMallResponse>(kMall);
    ASSERT_EQ(mall.code, 0) << mall.error;
    ASSERT_EQ(mall.data.list.size(), 2u);
    const auto& pack = mall.data.list[0];
    EXPECT_EQ(pack.id, 3);
    EXPECT_EQ(pack.type, "gold");
    EXPECT_DOUBLE_EQ(pack.amount, 4.99);
    // The key in the answer is spelled the same way. Had the reader looked for another spelling,
    // the key would be ignored as undeclared and the field would keep its default.
    EXPECT_EQ(pack.posision, 1);
    EXPECT_EQ(pack.productId, "gold_50");
    EXPECT_TRUE(pack.IsFirstBuy());
    EXPECT_EQ(pack.UseChannelRecommend(), 1);
    // The extra items are a map from text keys to doubles, and the accessors pick fixed keys: "1"
    // for cash and "2" for diamonds.
    EXPECT_DOUBLE_EQ(pack.RewardCash(), 0.5);
    EXPECT_DOUBLE_EQ(pack.RewardDiamond(), 50);
    EXPECT_DOUBLE_EQ(pack.StartTime(), 1709812800);
    EXPECT_EQ(pack.PackId(), 7);
    // Whole-number accessors cut towards zero, so -2.5 gives -2 and not -3.
    EXPECT_EQ(pack.CardNum(), -2);

    const auto& bare = mall.data.list[1];
    EXPECT_FALSE(bare.first_buy.has_value());
    EXPECT_FALSE(bare.IsFirstBuy());
    EXPECT_EQ(bare.RewardCash(), 0);
    EXPECT_EQ(bare.RewardDiamond(), 0);
    // A missing key in the extra items reads as 0, so callers need no check of their own but
    // cannot tell absent from zero.
    EXPECT_EQ(bare.StartTime(), 0);
    EXPECT_EQ(bare.PackId(), 0);
    EXPECT_EQ(bare.CardNum(), 0);

    EXPECT_EQ(mall.data.config.diamond, "gold");
    ASSERT_EQ(mall.data.season_card_list.size(), 1u);
    EXPECT_FALSE(mall.data.season_card_list[0].IsFirstBuy());
    EXPECT_EQ(mall.data.season_card_list[0].UseChannelRecommend(), 0);
    EXPECT_EQ(mall.data.season_card_list[0].PackId(), -7);

    auto broken = Response::ToObject<ChargeMallResponse>(R"({"data":{"list":[{"extra_items":{"1":"x"}}]}})");
    EXPECT_EQ(broken.code, 100000);
    // One bad value deep inside fails the whole answer, and the error gives the full path to it.
    EXPECT_NE(broken.error.find("data: list: [0]: extra_items: 1: expected a number"), std::string::npos) << broken.error;
}

TEST(GoldPack, ComputedMembersFollowTheFields) {
    ChargeMallResponse::Commodity c;
    EXPECT_EQ(c.id, 0);
    EXPECT_TRUE(c.extra_items.empty());
    EXPECT_FALSE(c.IsFirstBuy());
    EXPECT_EQ(c.PackId(), 0);

    // A value counts as a first buy when it is present and above zero, so 3 does and -1 does not.
    const struct {
        std::optional<int32_t> firstBuy;
        bool isFirst;
    } firstBuys[] = {{std::nullopt, false}, {0, false}, {-1, false}, {1, true}, {3, true}};
    for (const auto& f : firstBuys) {
        c.first_buy = f.firstBuy;
        EXPECT_EQ(c.IsFirstBuy(), f.isFirst);
    }
    // The recommendation is reduced to 0 or 1: 5 gives 1 and -3 gives 0.
    const struct {
        int32_t recommend, use;
    } recommends[] = {{5, 1}, {1, 1}, {0, 0}, {-3, 0}};
    for (const auto& r : recommends) {
        c.extra_recommend = r.recommend;
        EXPECT_EQ(c.UseChannelRecommend(), r.use);
    }
    // Values outside int32 stop at its limits, since a plain C++ cast of 1e12 to int32 is
    // undefined. The lowest limit is written as a subtraction because 2147483648 does not fit an
    // int.
    const struct {
        double packId;
        int32_t truncated;
    } packs[] = {{7.9, 7}, {-7.9, -7}, {0.99, 0}, {1e12, 2147483647}, {-1e12, -2147483647 - 1}};
    for (const auto& p : packs) {
        c.extra_items["pack_id"] = p.packId;
        EXPECT_EQ(c.PackId(), p.truncated) << p.packId;
    }
}

}  // namespace
