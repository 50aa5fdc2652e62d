// The instrument's SCPI command language: one line in, the commands it asks for out.
//
// A line is one program message: message units separated by ';', each a header and its
// parameters. Headers are case-insensitive and take the long or the short form of every
// mnemonic (ATTenuation: ATT or ATTENUATION); nodes in brackets may be left out. A compound
// header that does not start with ':' is looked up below the node of the previous compound
// header of the line first (SYST:ERR?;ERR? asks twice), then from the root.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "scpi/command_table.h"
#include "scpi/scpi_error.h"

namespace scpi {

/// The commands of scpi/command_table.h, in its order.
enum class Header {
#define DRAVIX_SCPI_HEADER(header, form, parameter, min, max, set, query) header,
    DRAVIX_SCPI_COMMANDS(DRAVIX_SCPI_HEADER)
#undef DRAVIX_SCPI_HEADER
};

/// One valid command with its parameter already checked against its type and range.
struct Command {
    Header header = Header::Identify;
    bool query = false;
    int number = 0;  ///< the level, step count, time in ms, count or mode; 1 or 0 for a boolean
    bool infinity = false;           ///< a Count of INFinity
    std::vector<int> values;         ///< an IntegerList's integers, a TimeList's milliseconds
    std::string text;                ///< a String's text, quotes removed
    std::vector<std::string> texts;  ///< a StringList's strings, in order, quotes removed
    /// A query's answer that the line itself gives: MINimum, MAXimum or DEFault (ATT? MAX).
    std::optional<std::string> answer;
    bool operator==(const Command&) const = default;
};

/// A command to run, or an error to put in the queue in its place.
using Unit = std::variant<Command, Error>;

/// Parses one line without its terminator. Units come in line order. A command error (the
/// -100 class: syntax, header, parameter type and count) ends the line: the units before it
/// stand, the rest of the line is discarded. An execution error of a parameter's value (-222,
/// -224) stands in for its unit only, and the units after it are parsed as usual.
std::vector<Unit> ParseLine(std::string_view line);

}  // namespace scpi
