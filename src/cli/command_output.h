// What a command tells its user when it fails: a line on standard error for people, or under
// --json one object on standard output for scripts, with the same exit status either way.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "cli/command.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

/// The "kind" of a JSON error: one name per cause that a script may act on differently.
namespace failure {
inline constexpr const char* kUsage = "usage";  ///< the command line is not valid
inline constexpr const char* kValue = "value";  ///< a value the command does not take
inline constexpr const char* kAmbiguous = "ambiguous";
inline constexpr const char* kNoneAttached = "none-attached";
inline constexpr const char* kNotFound = "not-found";
inline constexpr const char* kOpenFailed = "open-failed";
inline constexpr const char* kWriteFailed = "write-failed";
inline constexpr const char* kRecord = "record";  ///< the state record is damaged or unreadable
}  // namespace failure

/// "1 step", "3 steps": a count and its word, in the plural but for one.
std::string Plural(std::uint64_t n, const std::string& word);

/// {"error": {"kind": kind, "message": message}}
nlohmann::ordered_json ErrorObject(const char* kind, const std::string& message);

/// Reports a failure and returns `status`: "<program>: <message>" and `moreText` on io.err, or
/// under --json `object` (an ErrorObject, perhaps with more members) on one line of io.out.
int ReportFailure(const CommandStreams& io, int status, const std::string& message,
                  const std::string& moreText, const nlohmann::ordered_json& object);

/// ReportFailure with the plain ErrorObject and no more text.
int ReportFailure(const CommandStreams& io, int status, const char* kind,
                  const std::string& message);

/// Adds the --json flag to `command`; the tool reads whether it was given (CommandStreams::json).
/// `what` says what is printed on success.
CLI::Option* AddJsonFlag(CLI::App& command,
                         const std::string& what = "Print the outcome as one JSON object");
