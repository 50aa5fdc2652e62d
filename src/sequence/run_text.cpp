/*
 * Formats the progress and the result of a run as English text. Both public texts are built from
 * the same helpers, which convert nanoseconds to fractional milliseconds, fix the number of
 * decimals and choose singular or plural. Nothing is measured or stored here; the figures come
 * from the caller and the Summary.
 */
#include "sequence/run_text.h"

#include <cstdio>

namespace seq {

namespace {

using std::chrono::duration;
using std::chrono::nanoseconds;

// Converts to a floating-point duration, so fractions survive: 3,250,000 ns becomes 3.25, where a
// whole-millisecond cast would give 3.
double Ms(nanoseconds span) {
    return duration<double, std::milli>(span).count();
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Only 1 takes the singular, so 0 gives "0 steps". The word must form its plural with a plain s.
std::string Plural(std::uint64_t n, const std::string& word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

std::string Milliseconds3(nanoseconds span) {
    return Fixed(Ms(span), 3);
}

std::string ProgressText(std::uint64_t run, std::size_t step, std::size_t steps,
                         std::optional<unsigned> runs, nanoseconds elapsed, std::size_t lateSteps) {
    std::string line = "step " + std::to_string(step + 1) + " of " + std::to_string(steps);
    // An empty `runs` means no known end, so the run number appears without a total: "run 3"
    // rather than "run 3 of 5".
    if (!runs || *runs > 1) {
        line += ", run " + std::to_string(run + 1) + (runs ? " of " + std::to_string(*runs) : "");
    }
    return line + ", " + Fixed(Ms(elapsed) / 1000.0, 1) + " s, " + Plural(lateSteps, "step") +
           " late";
}

std::string SummaryText(const Summary& summary, std::size_t attenuators,
                        const std::string& stoppedBy, const std::vector<std::string>& columnNames) {
    std::string text = "Ran ";
    // Replaces "Ran " altogether. The idle flag is tested first, so a stop with both flags set
    // reads "between runs", not "mid-step".
    if (summary.stopped) {
        text = "Stopped by " + (stoppedBy.empty() ? std::string("request") : stoppedBy) +
               (summary.stoppedInIdle    ? " between runs, after "
                : summary.stoppedMidStep ? " mid-step, after "
                                         : " after ");
    }
    text += Plural(summary.steps, "step") + " (" + Plural(summary.runs, "run") + ") on " +
            Plural(attenuators, "attenuator") + ": " + Plural(summary.writes, "write") + ", " +
            std::to_string(summary.failures) + " failed, " + Plural(summary.lateSteps, "step") +
            " late, " + Plural(summary.lateWrites, "write") + " late.\n";
    text += "Lateness p50 " + Milliseconds3(summary.latenessP50) + " ms, p99 " +
            Milliseconds3(summary.latenessP99) + " ms, max " + Milliseconds3(summary.latenessMax) +
            " ms; ";
    // With begin at 0 s, the stop at 1.5 s, the planned end at 2 s and the end at 1.502 s, this
    // gives "stopped at 1.500 s, 0.500 s before the step was to end; ended 2.000 ms after the
    // stop."
    if (summary.stoppedMidStep) {
        // The dwell cut short was planned to end later than the run did.
        text += "stopped at " + Fixed(Ms(summary.stoppedAt - summary.begin) / 1000.0, 3) + " s, " +
                Fixed(Ms(summary.plannedEnd - summary.stoppedAt) / 1000.0, 3) + " s before the " +
                (summary.stoppedInIdle ? "idle time" : "step") + " was to end; ended " +
                Fixed(Ms(summary.end - summary.stoppedAt), 3) + " ms after the stop.\n";
    } else {
        text += "ended " + Fixed(Ms(summary.end - summary.plannedEnd), 3) +
                " ms after the planned " +
                Fixed(Ms(summary.plannedEnd - summary.begin) / 1000.0, 3) + " s.\n";
    }
    // Without lockstep steps there is no skew to report, so the line is left out.
    if (summary.lockstepSteps > 0) {
        text += "Lockstep skew (first to last write's start of a step) p50 " +
                Fixed(Ms(summary.skewP50), 3) + " ms, p99 " + Fixed(Ms(summary.skewP99), 3) +
                " ms, max " + Fixed(Ms(summary.skewMax), 3) + " ms over " +
                Plural(summary.lockstepSteps, "step") + ".\n";
    }
    // A column beyond the given names still gets its line, with a general word in place of the
    // name.
    for (const std::size_t column : summary.unplugged) {
        text += "Stopped because ";
        text += column < columnNames.size() ? columnNames[column] : std::string("an attenuator");
        text += " was unplugged.\n";
    }
    return text;
}

}  // namespace seq
