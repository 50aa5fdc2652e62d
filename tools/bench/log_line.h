// One line of the bench window's report log.
#pragma once

#include <chrono>
#include <string>

#include "hidlib/sim/bench.h"

/// "h:mm:ss.mmm <path> <hex bytes>": the time since `start` (zero for a report from before it),
/// and for a report that was not delivered, "[not delivered: <why>]" before the bytes, where a
/// log line is still on screen without scrolling.
std::string BenchLogLine(std::chrono::steady_clock::time_point start, const std::string& path,
                         const hidsim::Report& report);
