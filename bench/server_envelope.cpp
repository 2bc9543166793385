// The request envelope (encrypt, then compress to Base64 text) and the reading of a
// compressed answer, each for a body of about 1 KB (and 4 KB, to see how cost grows).
#include <benchmark/benchmark.h>

#include <string>

#include "engine/crypto.h"
#include "engine/log.h"
#include "server/aes.h"
#include "server/helper_funcs.h"

namespace {

constexpr const char* kKey = "test-key-0123456";

// A request body: JSON whose values do not repeat, like ids, signatures and time stamps.
std::string requestBody(std::size_t size) {
    std::string body = "{";
    for (int i = 0; body.size() + 60 < size; ++i) {
        if (i) body += ',';
        body += "\"k" + std::to_string(i) + "\":\"" +
                engine::crypto::ToHex(engine::crypto::Sha1(std::to_string(i))) + "\"";
    }
    while (body.size() + 1 < size) body += ' ';
    return body + "}";
}

// An answer: the mall list, repetitive as server answers are.
std::string answerBody(std::size_t size) {
    std::string body = R"({"code":0,"time":1709812800,"data":{"list":[)";
    for (int i = 0; body.size() + 120 < size; ++i) {
        if (i) body += ',';
        body += R"({"id":)" + std::to_string(i) + R"(,"type":"gold","amount":)" + std::to_string(i) +
                R"(.99,"posision":)" + std::to_string(i) + R"(,"productId":"gold_)" + std::to_string(i * 50) +
                R"(","extra_items":{"2":)" + std::to_string(i * 50) + "}}";
    }
    body += "]}}";
    while (body.size() < size) body.insert(body.size() - 1, " ");
    return body;
}

void EnvelopeText(benchmark::State& state) {
    engine::Log::SetEcho(false);
    const std::string body = requestBody(std::size_t(state.range(0)));
    for (auto _ : state) {
        auto sealed = NetWork::AESUtils::AESEncrypt(kKey, body);
        std::string text = NetWork::HelperFuncs::ZipCompress(sealed.value);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(EnvelopeText)->Arg(1024)->Arg(4096);

void EncryptOnly(benchmark::State& state) {
    const std::string body = requestBody(std::size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(NetWork::AESUtils::AESEncrypt(kKey, body));
}
BENCHMARK(EncryptOnly)->Arg(1024);

void ZipDecompressAnswer(benchmark::State& state) {
    engine::Log::SetEcho(false);
    const std::string body = answerBody(std::size_t(state.range(0)));
    const std::string zipped = NetWork::HelperFuncs::ZipCompress(body);
    if (NetWork::HelperFuncs::ZipDecompress(zipped) != body) state.SkipWithError("round trip failed");
    for (auto _ : state) {
        std::string text = NetWork::HelperFuncs::ZipDecompress(zipped);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
    state.counters["zipped_chars"] = double(zipped.size());
}
BENCHMARK(ZipDecompressAnswer)->Arg(1024)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
