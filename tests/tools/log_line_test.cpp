// The bench window's log line: the time since start, the path, why a write was not taken.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>

#include "bench/log_line.h"

namespace {

using namespace std::chrono_literals;

// One report and the exact line expected for it; the time is an offset from the start, not a clock
// reading.
struct LogCase {
    const char* name;
    std::chrono::steady_clock::duration sinceStart;
    hidsim::WriteOutcome outcome;
    std::string line;
};

// Hours are not padded, while minutes and seconds take two digits and milliseconds three: 1h 2min
// 3s 4ms gives 1:02:03.004. A time 5 ms before the start is shown as zero, not as a negative time.
const std::array<LogCase, 7> kLogCases = {{
    {"AtStart", 0ms, hidsim::WriteOutcome::Delivered, "0:00:00.000 sim://attenuator-1 03 00 0C"},
    {"MillisecondsPadded", 7s + 45ms, hidsim::WriteOutcome::Delivered,
     "0:00:07.045 sim://attenuator-1 03 00 0C"},
    {"HoursMinutesSeconds", 1h + 2min + 3s + 4ms, hidsim::WriteOutcome::Delivered,
     "1:02:03.004 sim://attenuator-1 03 00 0C"},
    {"BeforeStartCountsAsStart", -5ms, hidsim::WriteOutcome::Delivered,
     "0:00:00.000 sim://attenuator-1 03 00 0C"},
    {"WriteFault", 250ms, hidsim::WriteOutcome::WriteFault,
     "0:00:00.250 sim://attenuator-1 [not delivered: write fault] 03 00 0C"},
    {"Unplugged", 250ms, hidsim::WriteOutcome::Unplugged,
     "0:00:00.250 sim://attenuator-1 [not delivered: unplugged] 03 00 0C"},
    {"WrongLength", 250ms, hidsim::WriteOutcome::WrongLength,
     "0:00:00.250 sim://attenuator-1 [not delivered: wrong length] 03 00 0C"},
}};

class LogLineTest : public ::testing::TestWithParam<LogCase> {};

// The report's time is built from the same start that is passed to the formatter, so the result
// does not depend on when the test runs.
TEST_P(LogLineTest, Formats) {
    const LogCase& c = GetParam();
    const auto start = std::chrono::steady_clock::now();
    const hidsim::Report report{{0x03, 0x00, 0x0C}, start + c.sinceStart, c.outcome};
    EXPECT_EQ(BenchLogLine(start, "sim://attenuator-1", report), c.line);
}

// The case's name becomes the test's suffix, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, LogLineTest, ::testing::ValuesIn(kLogCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
