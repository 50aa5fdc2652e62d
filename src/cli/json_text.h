// JSON output for scripts.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <string>

/// Writes `bytes` as a JSON string, quotes included. The bytes are read as UTF-8: valid
/// characters are written as they are (quote, backslash and control characters escaped); a byte
/// that is not part of a valid character becomes the escape \uF7NN, U+F700 plus the byte, the
/// same private-use escape the panel shows for undecodable path bytes. Encoded characters of
/// that range are escaped byte by byte too, so every such escape stands for exactly one byte and
/// the output is always valid UTF-8.
void WriteJsonString(std::ostream& out, const std::string& bytes);

/// Writes `value` on one line, `{"key": value, ...}` with a space after each colon and comma.
/// Its strings hold a device's or the user's bytes as they are, valid UTF-8 or not, and are
/// written by WriteJsonString; members keep the order they were added in.
void WriteJson(std::ostream& out, const nlohmann::ordered_json& value);

/// The text as a JSON string, or null when there is none (a string the device does not give).
nlohmann::ordered_json JsonTextOrNull(const std::optional<std::string>& text);
