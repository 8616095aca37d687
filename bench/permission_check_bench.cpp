// The check every page call goes through: an allowed and a refused key, from the local error
// page and from the service's page. Reports the time per call and the allocations per call
// (counted by replacing the global allocation functions); the goal is under 1 us and none.

#include <atomic>
#include <cstdlib>
#include <new>

#include <benchmark/benchmark.h>

#include "manifest/command_authority.h"
#include "manifest/permission_grants.h"
#include "manifest/service_manifests.h"

namespace {

std::atomic<std::size_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// The replaced operator new allocates with malloc, so free is the matching release; GCC 12
// cannot see that once the two are inlined into their callers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using dorvexa::manifest::CallOrigin;
using dorvexa::manifest::CommandAuthority;

const CommandAuthority& authority() {
    static const CommandAuthority instance = [] {
        auto manifests = dorvexa::manifest::build_service_manifests();
        auto tables = dorvexa::manifest::build_permission_tables(
            *manifests,
            dorvexa::manifest::program_grant_sets("app.dorvexa.example", "dorvexa.example"));
        if (!manifests || !tables)
            std::abort();
        return CommandAuthority(std::move(*manifests), std::move(tables->allowed),
                                std::move(tables->denied));
    }();
    return instance;
}

void check(benchmark::State& state, const char* key, const CallOrigin& origin, bool expected) {
    const CommandAuthority& a = authority();
    const std::size_t before = g_allocations.load();
    for (auto _ : state) {
        const bool allowed = a.allows(key, origin, "main", "main");
        benchmark::DoNotOptimize(allowed);
        if (allowed != expected)
            state.SkipWithError("unexpected decision");
    }
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - before) /
                           static_cast<double>(state.iterations()));
}

const CallOrigin kLocal{true, "dorvexa://localhost/error.html"};
const CallOrigin kRemote{false, "https://app.dorvexa.example/new-web/welcome/page?tab=2#top"};
const CallOrigin kSubdomain{false, "https://a.b.dorvexa.example/page"};

void BM_LocalAllowed(benchmark::State& s) {
    check(s, "plugin:window|title", kLocal, true);
}
void BM_LocalRefused(benchmark::State& s) {
    check(s, "plugin:window|set_title", kLocal, false);
}
void BM_RemoteAllowed(benchmark::State& s) {
    check(s, "plugin:notification|notify", kRemote, true);
}
void BM_RemoteAllowedSubdomain(benchmark::State& s) {
    check(s, "plugin:notification|show", kSubdomain, true);
}
void BM_RemoteRefused(benchmark::State& s) {
    check(s, "plugin:window|title", kRemote, false);
}
void BM_RemoteRefusedBareDomain(benchmark::State& s) {
    static const CallOrigin bare{false, "https://dorvexa.example/"};
    check(s, "plugin:notification|notify", bare, false);
}

BENCHMARK(BM_LocalAllowed);
BENCHMARK(BM_LocalRefused);
BENCHMARK(BM_RemoteAllowed);
BENCHMARK(BM_RemoteAllowedSubdomain);
BENCHMARK(BM_RemoteRefused);
BENCHMARK(BM_RemoteRefusedBareDomain);

}  // namespace

BENCHMARK_MAIN();
