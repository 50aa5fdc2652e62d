/*
 * Builds the text and JSON that report a failure. The short ReportFailure wraps kind and message
 * in an ErrorObject and calls the long one, which picks the stream by io.json and hands the status
 * back, so that a caller can return the call itself.
 */
#include "cli/command_output.h"

#include <CLI/CLI.hpp>

#include "cli/json_text.h"

// Zero takes the plural too: "0 steps".
std::string Plural(std::uint64_t n, const std::string& word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

nlohmann::ordered_json ErrorObject(const char* kind, const std::string& message) {
    return {{"error", {{"kind", kind}, {"message", message}}}};
}

int ReportFailure(const CommandStreams& io, int status, const std::string& message,
                  const std::string& moreText, const nlohmann::ordered_json& object) {
    // JSON output leaves out `message` and `moreText`, so `object` must carry all that a script
    // needs.
    if (io.json) {
        WriteJson(io.out, object);
        io.out << '\n';
    } else {
        io.err << io.program << ": " << message << '\n' << moreText;
    }
    return status;
}

int ReportFailure(const CommandStreams& io, int status, const char* kind,
                  const std::string& message) {
    return ReportFailure(io, status, message, {}, ErrorObject(kind, message));
}

CLI::Option* AddJsonFlag(CLI::App& command, const std::string& what) {
    return command.add_flag("--json")->description(
        what +
        "; an error as {\"error\": {\"kind\": ..., \"message\": ...}}, also on "
        "standard output");
}
