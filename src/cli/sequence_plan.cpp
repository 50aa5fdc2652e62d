/*
 * Prints what a timed run would write and when, without touching a device. ReportPlan walks the
 * repetitions, steps and columns in turn and gathers each write twice, as a JSON entry and as a
 * text line; at the end it prints one of the two forms with the totals. The times are computed
 * from the step offsets, so they are planned times with no lateness in them.
 */
#include "cli/sequence_plan.h"

#include "cli/attenuator_listing.h"
#include "cli/choice_text.h"
#include "cli/command_output.h"
#include "cli/exit_status.h"
#include "cli/json_text.h"

namespace {

// "2.500 s": the summary's form of a planned time.
std::string Seconds(seq::Milliseconds time) {
    // The fraction is padded to three digits: 2005 ms gives 2 and "5", printed as 2.005 s and not
    // 2.5 s. The padding relies on a time that is not negative.
    const std::string thousandths = std::to_string(time.count() % 1000);
    return std::to_string(time.count() / 1000) + "." + std::string(3 - thousandths.size(), '0') +
           thousandths + " s";
}

}  // namespace

int ReportPlan(const std::string& command, const seq::Sequence& sequence,
               const std::vector<AttachedAttenuator>& devices, const seq::RunOptions& options,
               const CommandStreams& io) {
    const std::optional<unsigned> times = options.repetition.times;
    // A run until stopped is shown once: its repetitions are the same steps later on.
    const unsigned shown = times.value_or(1);
    // A repetition starts one period after the one before, and no idle follows the final run:
    // three runs of 1000 ms with 200 ms idle end at 1200 * 2 + 1000 = 3400 ms. The subtraction
    // needs at least one run, as shown is unsigned.
    const seq::Milliseconds period = sequence.duration + options.repetition.idle;
    const seq::Milliseconds end = period * (shown - 1) + sequence.duration;

    nlohmann::ordered_json steps = nlohmann::ordered_json::array();
    std::string text;
    std::uint64_t writes = 0;
    // `step` from 1; none for the at-end write.
    const auto add = [&](unsigned run, std::optional<std::size_t> step, seq::Milliseconds at,
                         std::size_t column, int level) {
        const AttachedAttenuator& device = devices[column];
        nlohmann::ordered_json one;
        one["run"] = run + 1;
        one["step"] = step ? nlohmann::ordered_json(*step) : nlohmann::ordered_json("end");
        one["time_ms"] = at.count();
        one["index"] = device.index;
        one["path"] = JsonTextOrNull(device.path);
        one["level"] = level;
        steps.push_back(std::move(one));
        text += "  " + Seconds(at) + "  " +
                (step ? "step " + std::to_string(*step) : std::string("at end")) + "  " +
                DeviceName(device) + "  " + std::to_string(level) + " dB\n";
        ++writes;
    };
    for (unsigned run = 0; run < shown; ++run) {
        for (std::size_t k = 0; k < sequence.steps.size(); ++k) {
            const seq::Step& step = sequence.steps[k];
            for (std::size_t column = 0; column < step.levels.size(); ++column) {
                // A column without a level in this step leaves its attenuator alone, so it adds no
                // line and does not count as a write.
                if (step.levels[column]) {
                    add(run, k + 1, period * run + step.offset, column, *step.levels[column]);
                }
            }
        }
    }
    // A run until stopped has no planned end, so its at-end writes have no time to show; the
    // closing sentence names the level instead.
    if (options.atEnd && times) {
        for (std::size_t column = 0; column < devices.size(); ++column) {
            add(shown - 1, std::nullopt, end, column, *options.atEnd);
        }
    }

    if (io.json) {
        nlohmann::ordered_json object;
        object["command"] = command;
        object["dry_run"] = true;
        object["attenuators"] = nlohmann::ordered_json::array();
        for (const AttachedAttenuator& device : devices) {
            object["attenuators"].push_back(ListObject(device));
        }
        // Null stands for a run without an end, here and in planned_ms.
        object["runs"] = times ? nlohmann::ordered_json(*times) : nlohmann::ordered_json();
        object["run_ms"] = sequence.duration.count();
        object["idle_ms"] = options.repetition.idle.count();
        object["planned_ms"] =
            times ? nlohmann::ordered_json(end.count()) : nlohmann::ordered_json();
        object["at_end"] =
            options.atEnd ? nlohmann::ordered_json(*options.atEnd) : nlohmann::ordered_json();
        object["steps"] = std::move(steps);
        WriteJson(io.out, object);
        io.out << '\n';
        return kExitDone;
    }
    io.out << command << " --dry-run: nothing is written.\n" << text;
    const std::string on = " on " + Plural(devices.size(), "attenuator");
    if (times) {
        io.out << Plural(sequence.steps.size() * *times, "step") << " (" << Plural(*times, "run")
               << ")" << on << ": " << Plural(writes, "write") << " in " << Seconds(end) << ".\n";
    } else {
        io.out << Plural(sequence.steps.size(), "step") << on << " in "
               << Seconds(sequence.duration) << ", run again every " << Seconds(period)
               << " until stopped"
               << (options.atEnd ? ", then " + std::to_string(*options.atEnd) + " dB (at end)"
                                 : std::string())
               << ".\n";
    }
    return kExitDone;
}
