// dravix-benchmarks: the benchmarks, offscreen, with the ratio table after Google Benchmark's.
//   dravix-benchmarks [--smoke] [benchmark options]
// --smoke runs every benchmark once, to prove that they still work; its figures mean nothing.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <clocale>
#include <cstring>
#include <vector>

#include "benchmarks/benchmarks.h"
#include "benchmarks/ratio_reporter.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<char*> args;
    bool smoke = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    QApplication application(count, args.data());

    RegisterCommandBenchmarks(smoke);
    RegisterRefillBenchmarks(smoke);
    RegisterStartupBenchmarks(smoke);
    RegisterScpiBenchmarks(smoke);
    RegisterSequenceBenchmarks(smoke);
    RegisterLevelBenchmarks(smoke);
    RegisterVxi11Benchmarks(smoke);
    RegisterSequenceRoundsBenchmarks(smoke);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 2;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failed() ? 1 : 0;
}
