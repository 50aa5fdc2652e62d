// The words of a timed run, shared by every front end that runs sequences: the progress while
// it goes and the summary once it is over, so that a run reads the same wherever it was started.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sequence/engine.h"

namespace seq {

/// "step 12 of 40, run 2 of 5, 3.2 s, 1 step late", the run left out when there is only one.
/// `step` and `run` count from 0; the late steps are counted as the summary counts them.
std::string ProgressText(std::uint64_t run, std::size_t step, std::size_t steps,
                         std::optional<unsigned> runs, std::chrono::nanoseconds elapsed,
                         std::size_t lateSteps);

/// The summary's lines, each ending in a line feed: what ran (or what stopped it: `stoppedBy`,
/// "request" when empty), the lateness and the end against the plan, and a line per attenuator
/// found unplugged, named by `columnNames` (one per column).
std::string SummaryText(const Summary& summary, std::size_t attenuators,
                        const std::string& stoppedBy, const std::vector<std::string>& columnNames);

/// "3.250" for 3.25 ms: milliseconds with three decimals, as the summary gives lateness.
std::string Milliseconds3(std::chrono::nanoseconds span);

}  // namespace seq
