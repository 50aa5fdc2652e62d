// The SCPI server's input path on any bytes: the line assembler cuts the stream into lines, the
// parser turns each into units, and the error responses are formatted. Nothing may crash, every
// command's value must lie in its range, a command error can only end a line, and no response
// text may hold a byte that would end the response line early.
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_check.h"
#include "scpi/line_assembler.h"
#include "scpi/scpi_error.h"
#include "scpi/scpi_parser.h"

namespace {

bool IsCommandError(scpi::ErrorCode code) {
    const int number = static_cast<int>(code);
    return number <= -100 && number > -200;
}

void CheckResponseText(const std::string& text) {
    for (const char c : text) {
        FUZZ_CHECK(c != '\n' && c != '\r');
    }
}

void CheckLine(std::string_view line) {
    const std::vector<scpi::Unit> units = scpi::ParseLine(line);
    std::size_t separators = 0;
    for (const char c : line) {
        separators += c == ';' ? 1 : 0;
    }
    FUZZ_CHECK(units.size() <= separators + 1);
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (const auto* error = std::get_if<scpi::Error>(&units[i])) {
            FUZZ_CHECK(std::string(scpi::ErrorText(error->code)) != "Execution error" ||
                       error->code == scpi::ErrorCode::ExecutionError);
            FUZZ_CHECK(!IsCommandError(error->code) || i + 1 == units.size());
            CheckResponseText(scpi::FormatError(*error));
            continue;
        }
        const auto& command = std::get<scpi::Command>(units[i]);
        if (command.query) {
            continue;
        }
        switch (command.header) {
            case scpi::Header::Attenuation:
                FUZZ_CHECK(command.number >= kMinLevel && command.number <= kMaxLevel);
                break;
            case scpi::Header::StepCount:
                FUZZ_CHECK(command.number >= kMinStepCount && command.number <= kMaxStepCount);
                break;
            case scpi::Header::Switching:
                FUZZ_CHECK(command.number == 0 || command.number == 1);
                break;
            case scpi::Header::ListLevel:
                FUZZ_CHECK(!command.values.empty());
                for (const int level : command.values) {
                    FUZZ_CHECK(level >= kMinLevel && level <= kMaxLevel);
                }
                break;
            case scpi::Header::ListDwell:
                FUZZ_CHECK(!command.values.empty());
                for (const int dwell : command.values) {
                    FUZZ_CHECK(dwell >= kMinDwellMs && dwell <= kMaxTimeMs);
                }
                break;
            case scpi::Header::SweepDwell:
                FUZZ_CHECK(command.number >= kMinDwellMs && command.number <= kMaxTimeMs);
                break;
            case scpi::Header::SweepHold:
            case scpi::Header::SequenceIdle:
                FUZZ_CHECK(command.number >= 0 && command.number <= kMaxTimeMs);
                break;
            case scpi::Header::SequenceCount:
                FUZZ_CHECK(command.infinity ||
                           (command.number >= 1 && command.number <= kMaxSequenceCount));
                break;
            case scpi::Header::EventStatusEnable:
            case scpi::Header::ServiceRequestEnable:
                FUZZ_CHECK(command.number >= 0 && command.number <= kMaxCommonEnable);
                break;
            case scpi::Header::OperationEnable:
            case scpi::Header::QuestionableEnable:
                FUZZ_CHECK(command.number >= 0 && command.number <= kMaxStatusEnable);
                break;
            default:
                break;
        }
    }
    // What a device may report back in an error's detail is formatted just as safely.
    CheckResponseText(scpi::FormatError({scpi::ErrorCode::HardwareError, std::string(line)}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto copy = fuzz::ExactCopy(data, size);
    const std::string_view bytes(reinterpret_cast<const char*>(copy.get()), size);

    // A short limit makes over-long lines common; the stream arrives in pieces of varying size.
    scpi::LineAssembler lines(64);
    std::size_t at = 0;
    std::size_t piece = 1;
    while (at < bytes.size()) {
        const std::string_view chunk = bytes.substr(at, piece);
        at += chunk.size();
        piece = piece % 7 + 1;
        lines.Append(chunk);
        while (const auto event = lines.Next()) {
            if (event->kind == scpi::LineAssembler::Event::Line) {
                FUZZ_CHECK(event->line.size() <= lines.Limit());
                FUZZ_CHECK(event->line.find('\n') == std::string::npos);
                CheckLine(event->line);
            }
        }
        FUZZ_CHECK(lines.Held() <= lines.Limit() + 1 + 7);
    }
    // The whole input as one line as well, as the parser would see it without the limit.
    CheckLine(bytes);
    return 0;
}
