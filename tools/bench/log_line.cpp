/*
 * Formats one report as a line of text: elapsed time, device path, the reason if it was not
 * delivered, and the bytes in hex.
 */
#include "bench/log_line.h"

#include <algorithm>
#include <cstdio>

#include "hidlib/sim/report_text.h"

namespace {

std::string Elapsed(std::chrono::steady_clock::duration since) {
    using namespace std::chrono;
    // Clamped first, as a negative duration would put minus signs into several fields. For
    // 3,723,045 ms the steps below take off 1 h, 2 min and 3 s and leave 45 ms, giving
    // "1:02:03.045". Hours do not wrap at 24.
    const auto total = duration_cast<milliseconds>(std::max(since, steady_clock::duration::zero()));
    const auto h = duration_cast<hours>(total);
    const auto m = duration_cast<minutes>(total - h);
    const auto s = duration_cast<seconds>(total - h - m);
    const auto ms = total - h - m - s;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", static_cast<long long>(h.count()),
                  static_cast<long long>(m.count()), static_cast<long long>(s.count()),
                  static_cast<long long>(ms.count()));
    return text;
}

// Null means delivered, and BenchLogLine then leaves out the bracketed note.
const char* Why(hidsim::WriteOutcome outcome) {
    switch (outcome) {
        case hidsim::WriteOutcome::Delivered:
            return nullptr;
        case hidsim::WriteOutcome::WriteFault:
            return "write fault";
        case hidsim::WriteOutcome::Unplugged:
            return "unplugged";
        case hidsim::WriteOutcome::WrongLength:
            return "wrong length";
    }
    // Reached only by a value outside the four outcomes above.
    return "unknown";
}

}  // namespace

std::string BenchLogLine(std::chrono::steady_clock::time_point start, const std::string& path,
                         const hidsim::Report& report) {
    std::string line = Elapsed(report.time - start) + ' ' + path;
    if (const char* why = Why(report.outcome)) {
        line += std::string(" [not delivered: ") + why + ']';
    }
    return line + ' ' + hidsim::HexBytes(report.bytes);
}
