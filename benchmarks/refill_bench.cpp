// The device list's refill over 1 to 256 attached attenuators, with the complexity fitted over
// the counts: the panel's own refill, and the library calls it makes on their own.
#include <benchmark/benchmark.h>

#include <string>

#include "benchmarks/benchmarks.h"
#include "benchmarks/panel_on_bench.h"

namespace {

void RunRefill(benchmark::State& state) {
    const int attenuators = static_cast<int>(state.range(0));
    PanelOnBench bench(attenuators);
    if (!bench.ready()) {
        state.SkipWithError("the panel did not show");
        return;
    }
    for (auto _ : state) {
        bench.panel().RefreshDeviceList();
    }
    if (bench.panel().m_comboDevices.GetCount() != attenuators) {
        state.SkipWithError("the list does not hold every attenuator");
    }
    state.SetComplexityN(attenuators);
}

// The walk the panel makes, without the list: the count after every index.
void RunLibraryWalk(benchmark::State& state) {
    const int attenuators = static_cast<int>(state.range(0));
    PanelOnBench bench(attenuators);
    int paths = 0;
    for (auto _ : state) {
        paths = 0;
        std::uint32_t count = HidDevice_GetNumHidDevices(kAttenuatorVid, kAttenuatorPid);
        for (std::uint32_t index = 0; index < count;) {
            char buffer[kStringBufferLength] = {};
            if (HidDevice_GetHidString(index, kAttenuatorVid, kAttenuatorPid, kPathString, buffer,
                                       kStringBufferLength) == kHidSuccess) {
                ++paths;
            }
            ++index;
            count = HidDevice_GetNumHidDevices(kAttenuatorVid, kAttenuatorPid);
        }
        benchmark::DoNotOptimize(paths);
    }
    if (paths != attenuators) {
        state.SkipWithError("the walk did not read every path");
    }
    state.SetComplexityN(attenuators);
}

}  // namespace

void RegisterRefillBenchmarks(bool smoke) {
    const auto tune = [smoke](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMicrosecond)->RangeMultiplier(2)->Range(1, 256)->Complexity();
        if (smoke) {
            b->Iterations(1);
        }
    };
    tune(benchmark::RegisterBenchmark(kRefill, RunRefill));
    tune(benchmark::RegisterBenchmark((std::string(kRefill) + "_library_only").c_str(),
                                      RunLibraryWalk));
}
