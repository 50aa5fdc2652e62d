// The console table, and after it the figures that matter side by side: each against its
// baseline measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

    /// True once a benchmark ended with an error.
    bool failed() const { return m_failed; }

private:
    bool m_failed = false;
    std::map<std::string, Run> m_runs;
};
