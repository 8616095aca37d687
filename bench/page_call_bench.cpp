// Reading a page call: the bridge's parse (size check, one scan for depth and lone surrogates,
// then the JSON library) against the JSON library alone on the same texts, so the cost of
// the bounds shows. Texts: a typical small call, an image's pixels as numbers, a long text.

#include <benchmark/benchmark.h>

#include <string>

#include "base/json.h"
#include "platform/bridge/page_call.h"

namespace {

std::string small_call() {
    return R"({"id":17,"cmd":"plugin:notification|notify","args":{"options":{"title":"新消息","body":"录取结果已更新"}}})";
}

std::string pixels_call() {
    std::string text = R"({"id":18,"cmd":"plugin:image|new","args":{"rgba":[)";
    for (int i = 0; i < 1024 * 1024; ++i) {
        text += std::to_string(i % 256);
        text += ',';
    }
    text.back() = ']';
    text += R"(,"width":512,"height":512}})";
    return text;
}

std::string text_call() {
    std::string text = R"({"id":19,"cmd":"plugin:event|emit","args":{"event":"e","payload":")";
    for (int i = 0; i < 4 * 1024 * 1024 / 16; ++i)
        text += "abc \\\"def\\u00e9 gh";
    text += R"("}})";
    return text;
}

void run_bridge(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto call = dorvexa::platform::parse_page_call(text);
        benchmark::DoNotOptimize(call);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void run_library(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto parsed = dorvexa::Json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_BridgeSmall(benchmark::State& s) {
    run_bridge(s, small_call());
}
void BM_LibrarySmall(benchmark::State& s) {
    run_library(s, small_call());
}
void BM_BridgePixels(benchmark::State& s) {
    static const std::string t = pixels_call();
    run_bridge(s, t);
}
void BM_LibraryPixels(benchmark::State& s) {
    static const std::string t = pixels_call();
    run_library(s, t);
}
void BM_BridgeText(benchmark::State& s) {
    static const std::string t = text_call();
    run_bridge(s, t);
}
void BM_LibraryText(benchmark::State& s) {
    static const std::string t = text_call();
    run_library(s, t);
}

}  // namespace

BENCHMARK(BM_BridgeSmall);
BENCHMARK(BM_LibrarySmall);
BENCHMARK(BM_BridgePixels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryPixels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryText)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
