/*
 * Prints the usual console table while it keeps the runs by name, then adds a section that sets
 * related benchmarks side by side and holds some of them to goals. ReportRuns fills m_runs as
 * results come in, and Finalize looks the runs up by the names in benchmarks.h once all are done.
 * A benchmark that was filtered out or failed simply has no entry, so its lines are left out. A
 * missed goal is only printed as MISSED; m_failed is set by run errors alone.
 */
#include "benchmarks/ratio_reporter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "benchmarks/benchmarks.h"

namespace {

// Names the curve that the library fitted. Kinds without a fixed formula here, such as a fit to a
// caller's own function, come out as "O(?)".
const char* BigOText(benchmark::BigO complexity) {
    switch (complexity) {
        case benchmark::o1:
            return "O(1)";
        case benchmark::oN:
            return "O(N)";
        case benchmark::oNSquared:
            return "O(N^2)";
        case benchmark::oNCubed:
            return "O(N^3)";
        case benchmark::oLogN:
            return "O(log N)";
        case benchmark::oNLogN:
            return "O(N log N)";
        default:
            return "O(?)";
    }
}

// Takes up to three values, all as double, so a format may hold only floating-point conversions;
// counts are printed with %g, which shows 32 as "32". Unused values are ignored by snprintf. Text
// beyond 255 characters is cut. Lines that need a string or more values in one format call
// snprintf themselves.
std::string Format(const char* format, double a, double b = 0, double c = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // Once set it stays set, so one failed run marks the whole session.
        m_failed = m_failed || run.error_occurred;
        // By function and arguments, whatever the iterations or time settings of the run.
        std::string name = run.run_name.function_name;
        // The fitted curve comes as a run of its own. It is filed as, for example,
        // "DeviceList/refill_BigO", apart from the sizes it was fitted to.
        if (run.report_big_o) {
            // Aggregates such as mean or median fall through both branches and are not kept.
            m_runs[name + "_BigO"] = run;
        } else if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
            // Arguments are joined on as they appear in the run's name: "DeviceList/refill" with
            // argument 32 is filed as "DeviceList/refill/32".
            if (!run.run_name.args.empty()) {
                name += "/" + run.run_name.args;
            }
            // With repetitions, a later one replaces the earlier, so the table shows the last.
            m_runs[name] = run;
        }
    }
}

void RatioReporter::Finalize() {
    std::ostream& out = GetOutputStream();
    // The pointers lead into m_runs, which must not change while Finalize uses them.
    const auto find = [this](const std::string& name) -> const Run* {
        const auto it = m_runs.find(name);
        return it == m_runs.end() ? nullptr : &it->second;
    };
    // CPU time per iteration, in microseconds whatever the run's unit.
    const auto micros = [](const Run& run) {
        // The multiplier is the number of units in a second. A run of 2 ms gives 2 / 1000 * 1e6 =
        // 2000 us.
        return run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e6;
    };

    out << "\nSide by side (CPU time per command, same run):\n";
    const Run* bare = find(kBareButtonClick);
    const Run* click = find(kSetLevelClick);
    const Run* handler = find(kSetLevelHandler);
    const Run* withWindow = find(kSetLevelClickWithBenchWindow);
    if (bare != nullptr && click != nullptr) {
        out << Format(
            "  click on Set Level / click on a bare Qt button   %8.2f us / %8.2f us = "
            "%.2f\n",
            micros(*click), micros(*bare), micros(*click) / micros(*bare));
    }
    if (handler != nullptr) {
        out << Format("  Set Level handler to the write                   %8.2f us\n",
                      micros(*handler));
    }
    if (click != nullptr && withWindow != nullptr) {
        // What the second window adds to a click, by subtraction: 150 us with it and 100 us
        // without give 50 us, a ratio of 0.50. Noise can make a small share negative.
        const double benchShare = micros(*withWindow) - micros(*click);
        out << Format(
            "  bench window's share of a click / the panel's    %8.2f us / %8.2f us = "
            "%.2f\n",
            benchShare, micros(*click), benchShare / micros(*click));
    }

    out << "\nDevice list refill:\n";
    // This heading and the two family names are printed even when no refill ran; only the figures
    // behind them depend on the runs.
    for (const char* suffix : {"", "_library_only"}) {
        const std::string family = std::string(kRefill) + suffix;
        std::string line = "  " + family;
        for (const int n : {1, 32, 256}) {
            if (const Run* run = find(family + "/" + std::to_string(n))) {
                line += Format("  N=%g: %.2f us", n, micros(*run));
            }
        }
        if (const Run* bigO = find(family + "_BigO")) {
            line += std::string("  fitted ") + BigOText(bigO->complexity);
        }
        out << line << '\n';
    }

    if (const Run* startup = find(kStartup)) {
        const auto counter = [startup](const std::string& name) {
            const auto it = startup->counters.find(name);
            // A counter that the benchmark did not set reads as 0.
            return it == startup->counters.end() ? 0.0 : it->second.value;
        };
        out << "\nStart-up to the first painted window (median) and peak memory, against the "
               "bare Qt dialog:\n";
        const double bareMs = counter("bare_ms");
        const double bareMiB = counter("bare_MiB");
        out << Format("  bare dialog   %7.1f ms  %6.1f MiB\n", bareMs, bareMiB);
        // These names are both the printed label and the prefix of the counters, as in
        // "dravix_sim_ms" and "dravix_sim_MiB".
        for (const char* name : {"dravix", "dravix_sim"}) {
            const double ms = counter(std::string(name) + "_ms");
            const double mib = counter(std::string(name) + "_MiB");
            char line[160];
            std::snprintf(line, sizeof line,
                          "  %-12s  %7.1f ms  %6.1f MiB   time x%.2f  memory x%.2f\n", name, ms,
                          mib, ms / bareMs, mib / bareMiB);
            out << line;
        }
    }
    // As the start-up block's lookup, but with the run as a parameter, because the blocks below
    // read from several runs.
    const auto counter = [](const Run& run, const std::string& name) {
        const auto it = run.counters.find(name);
        return it == run.counters.end() ? 0.0 : it->second.value;
    };
    const auto goal = [](bool met) { return met ? "met" : "MISSED"; };
    const Run* bound = find(kScpiBystanderBound);
    const Run* unbound = find(kScpiBystanderUnbound);
    const Run* newcomer = find(kScpiNewcomer);
    const Run* besideStall = find(kScpiBesideStall);
    if (bound != nullptr || unbound != nullptr || newcomer != nullptr || besideStall != nullptr) {
        out << "\nSCPI server under load (wall clock, against its goals):\n";
    }
    // Both labels have the same width, so that the figures line up.
    for (const auto& [run, what] :
         {std::pair{bound, "device chosen"}, std::pair{unbound, "none chosen  "}}) {
        if (run != nullptr) {
            // The bystander is judged by its 99th percentile, so a single slow answer shows under
            // max without missing the goal. Exactly 50 ms still meets it.
            const double p99 = counter(*run, "p99_ms");
            out << Format("  bystander *IDN? beside %g flooders, ", counter(*run, "flooders")) +
                       what +
                       Format(": p50 %.2f ms  p99 %.2f ms  max %.2f ms", counter(*run, "p50_ms"),
                              p99, counter(*run, "max_ms")) +
                       "   goal p99 <= 50 ms: " + goal(p99 <= 50.0) + "\n";
        }
    }
    if (newcomer != nullptr) {
        // Judged by the slowest newcomer, not by a percentile: one connection over a second misses
        // the goal.
        const double max = counter(*newcomer, "max_ms");
        out << Format(
                   "  newcomer connect to *IDN? answer beside %g sitting clients: p50 %.2f ms  "
                   "max %.2f ms",
                   counter(*newcomer, "sitting"), counter(*newcomer, "p50_ms"), max) +
                   "   goal <= 1000 ms: " + goal(max <= 1000.0) + "\n";
    }
    if (besideStall != nullptr) {
        // Here too the maximum counts, since one answer held up by the other device's stall is
        // what the goal rules out.
        const double max = counter(*besideStall, "max_ms");
        out << Format(
                   "  another attenuator's write and *IDN? beside a write stalled %g ms: p50 "
                   "%.2f ms  max %.2f ms",
                   counter(*besideStall, "stall_ms"), counter(*besideStall, "p50_ms"), max) +
                   Format(" (the stalled answer after %.0f ms)",
                          counter(*besideStall, "stalled_answer_ms")) +
                   "   goal max <= 50 ms: " + goal(max <= 50.0) + "\n";
    }
    // The heading waits for the first dwell that has a run, because it quotes that run's step
    // count; without any run it is not printed.
    bool sequenceHeader = false;
    for (const int dwellMs : {1, 2, 10}) {
        const Run* run = find(std::string(kSequenceTiming) + "/" + std::to_string(dwellMs));
        if (run == nullptr) {
            continue;
        }
        if (!sequenceHeader) {
            out << Format(
                "\nSequence step lateness, %g steps on the bench through the engine and the "
                "writer thread, beside a bare loop of absolute sleeps, half just before and "
                "half just after (us):\n",
                counter(*run, "steps"));
            out << "  dwell  engine p50     p99     max    bare p50     p99     max  "
                   "p99 before/after  last step    end  bare last\n";
            sequenceHeader = true;
        }
        const double p99 = counter(*run, "p99_us");
        const double bareP99 = counter(*run, "bare_p99_us");
        const double last = counter(*run, "last_us");
        // The lateness counters are in microseconds, so a dwell of 2 ms is compared as 2000.
        const double dwellUs = dwellMs * 1000.0;
        char line[240];
        std::snprintf(line, sizeof line,
                      "  %2d ms  %10.0f %7.0f %7.0f  %10.0f %7.0f %7.0f  %7.0f / %-7.0f  "
                      "%9.0f %6.0f %10.0f",
                      dwellMs, counter(*run, "p50_us"), p99, counter(*run, "max_us"),
                      counter(*run, "bare_p50_us"), bareP99, counter(*run, "bare_max_us"),
                      counter(*run, "bare_p99_before_us"), counter(*run, "bare_p99_after_us"), last,
                      counter(*run, "end_us"), counter(*run, "bare_last_us"));
        // The goal is tested by multiplying, so it needs no guard against a zero bare figure; only
        // the printed ratio does, and shows 0.00 then. With p99 at 90 us and bare at 60 us the
        // ratio is 1.50 and the goal is met. The last step may be up to one dwell early or late,
        // hence the absolute value.
        out << line
            << Format("   goal p99 <= 1.5 x bare (%.2f): ", bareP99 > 0 ? p99 / bareP99 : 0.0)
            << goal(p99 <= 1.5 * bareP99)
            << ", last step within one dwell: " << goal(std::abs(last) <= dwellUs);
        // The same test of the bare loop against itself: how far apart its two halves' tails
        // were shows how much of a ratio this machine's own noise makes.
        const double before = counter(*run, "bare_p99_before_us");
        const double after = counter(*run, "bare_p99_after_us");
        // Larger over smaller, so the figure is at least 1 whichever half was worse: 80 and 100 us
        // give 1.25 in either order. A half at zero would make the division meaningless.
        if (before > 0 && after > 0) {
            out << Format("; bare halves %.2f x apart",
                          std::max(before, after) / std::min(before, after));
        }
        out << "\n";
    }
    if (const Run* level = find(kLevelAgainstFloor)) {
        // This is the median of each pair's own ratio, not the quotient of the two medians printed
        // beside it, and the two can differ. Pairs of 10/10, 20/10 and 30/30 have medians 20 and
        // 10, a quotient of 2, yet their median ratio is 1.
        const double ratio = counter(*level, "cli_over_floor_p50");
        out << "\ndravix-cli-sim level 12, start to exit, against its floor (C, the same bench "
               "and HID library calls), p50 over paired runs:\n"
            << Format("  cli %.0f us  floor %.0f us  /bin/true %.0f us",
                      counter(*level, "cli_p50_us"), counter(*level, "floor_p50_us"),
                      counter(*level, "true_p50_us"))
            << Format("   cli / floor %.2f   ", ratio) << "goal <= 1.3: " << goal(ratio <= 1.3)
            << "\n";
    }
    bool roundsHeader = false;
    // Each row is the argument part of a name as ReportRuns files it.
    for (const char* row : {"1/1", "10/1", "1/4"}) {
        const Run* run = find(std::string(kSequenceRounds) + "/" + row);
        if (run == nullptr) {
            continue;
        }
        if (!roundsHeader) {
            out << Format(
                "\nSequence step lateness in %g rounds (bare, engine, bare, rotated), "
                "medians over rounds (us):\n",
                counter(*run, "rounds"));
            roundsHeader = true;
        }
        const double rounds = counter(*run, "rounds");
        const double ratio = counter(*run, "ratio");
        const double control = counter(*run, "control");
        // Counters hold only doubles, so this yes or no is stored as a number, and above 0 means
        // yes.
        const bool last = counter(*run, "last_within_dwell") > 0;
        out << Format("  %g ms on %g", counter(*run, "dwell_ms"), counter(*run, "attenuators"))
            << Format(" attenuator(s), %g steps: engine p50 %.0f", counter(*run, "steps"),
                      counter(*run, "p50_us"))
            << Format(" p99 %.0f max %.0f", counter(*run, "p99_us"), counter(*run, "max_us"))
            << Format("; bare p50 %.0f p99 %.0f", counter(*run, "bare_p50_us"),
                      counter(*run, "bare_p99_us"))
            << Format(" max %.0f; p99 ratio %.2f", counter(*run, "bare_max_us"), ratio)
            << Format(", control %.2f", control);
        // Skew is a spread between attenuators, so a run with a single one has none to show.
        if (counter(*run, "attenuators") > 1) {
            out << Format("; skew p50 %.0f p99 %.0f", counter(*run, "skew_p50_us"),
                          counter(*run, "skew_p99_us"))
                << " (goal p99 <= 100: " << goal(counter(*run, "skew_p99_us") <= 100)
                << Format("; bare threads' wake-ups p50 %.0f p99 %.0f)",
                          counter(*run, "bare_skew_p50_us"), counter(*run, "bare_skew_p99_us"));
        }
        // All three conditions must hold. A ratio of 1.2 beside a control of 1.1 is MISSED
        // although it is below 1.5.
        out << "   goal ratio <= 1.5 and <= control, last step within a dwell: "
            << goal(ratio <= 1.5 && ratio <= control && last) << "\n    per round ratio/control:";
        // Rounds are counted from 1, with keys such as "r1_ratio" and "r1_control"; the benchmark
        // must set a pair for each round it reports, or that round shows 0.00.
        for (int r = 1; r <= static_cast<int>(rounds); ++r) {
            const std::string key = "r" + std::to_string(r) + "_";
            out << Format(" %.2f/%.2f", counter(*run, key + "ratio"),
                          counter(*run, key + "control"));
        }
        out << "\n";
    }
    if (const Run* vxi = find(kVxi11AgainstSocket)) {
        // Unlike the level figure, these are quotients of two percentiles, each taken over its own
        // set of round trips.
        const double p50 = counter(*vxi, "instr_p50_us") / counter(*vxi, "socket_p50_us");
        const double p99 = counter(*vxi, "instr_p99_us") / counter(*vxi, "socket_p99_us");
        out << "\n*OPC? round trip, VXI-11 (device_write + device_read) against the raw socket, "
               "one server on loopback:\n"
            << Format("  socket p50 %.1f us  p99 %.1f us", counter(*vxi, "socket_p50_us"),
                      counter(*vxi, "socket_p99_us"))
            << Format("   INSTR p50 %.1f us  p99 %.1f us", counter(*vxi, "instr_p50_us"),
                      counter(*vxi, "instr_p99_us"))
            << Format("   INSTR / socket p50 %.2f  p99 %.2f   ", p50, p99)
            << "goal <= 1.5 at both: " << goal(p50 <= 1.5 && p99 <= 1.5) << "\n";
    }
    out << std::flush;
    ConsoleReporter::Finalize();
}
