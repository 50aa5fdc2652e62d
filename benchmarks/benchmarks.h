// The benchmarks of the program, by name, so that the ratio table finds them.
#pragma once

// ratio_reporter.cpp looks runs up by these same constants, so a rename here carries through to
// the table, while a literal name in a benchmark would drop its line from it.
inline constexpr char kSetLevelHandler[] = "SetLevel/handler";
inline constexpr char kSetLevelClick[] = "SetLevel/click";
inline constexpr char kSetLevelClickWithBenchWindow[] = "SetLevel/click_with_bench_window";
inline constexpr char kBareButtonClick[] = "BareButton/click";
inline constexpr char kSequenceWindowOpen[] = "SequenceWindow/open";
// A prefix, not a full name: the table looks for it followed by a size, such as
// "DeviceList/refill/32", and also with "_library_only" before the size.
inline constexpr char kRefill[] = "DeviceList/refill";
inline constexpr char kStartup[] = "Startup/first_paint";
inline constexpr char kScpiBystanderBound[] = "Scpi/bystander_beside_63_flooders_bound";
inline constexpr char kScpiBystanderUnbound[] = "Scpi/bystander_beside_63_flooders_unbound";
inline constexpr char kScpiNewcomer[] = "Scpi/newcomer_beside_64_sitting";
inline constexpr char kScpiBesideStall[] = "Scpi/other_attenuator_beside_a_stalled_write";
inline constexpr char kLevelAgainstFloor[] = "Level/cli_sim_against_its_floor";
inline constexpr char kVxi11AgainstSocket[] = "Vxi11/opc_query_instr_against_socket";
// Looked up with two arguments behind it, "/1/1", "/10/1" and "/1/4"; a run with other arguments
// gets no line.
inline constexpr char kSequenceRounds[] = "Sequence/rounds_against_bare_threads";
// Looked up with the dwell in milliseconds behind it: "/1", "/2" and "/10".
inline constexpr char kSequenceTiming[] = "Sequence/step_lateness_against_bare_sleeps";

/// `smoke`: one iteration each, so that a run only proves that they still work.
void RegisterCommandBenchmarks(bool smoke);
void RegisterRefillBenchmarks(bool smoke);
void RegisterStartupBenchmarks(bool smoke);
void RegisterScpiBenchmarks(bool smoke);
void RegisterSequenceBenchmarks(bool smoke);
void RegisterLevelBenchmarks(bool smoke);
void RegisterVxi11Benchmarks(bool smoke);
void RegisterSequenceRoundsBenchmarks(bool smoke);
