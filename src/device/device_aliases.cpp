/*
 * Checks alias names and serial numbers, and swaps an alias in a device choice for the serial
 * number it stands for. The two checks return the first problem they meet as text, or an empty
 * string. ResolveAlias looks up the path or the serial number through FindAlias and otherwise
 * passes the choice through.
 */
#include "device/device_aliases.h"

namespace {

constexpr std::size_t kLongestAlias = 64;

bool IsAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string AliasNameProblem(std::string_view name) {
    if (name.empty()) {
        return "an alias needs a name";
    }
    if (name.find_first_of("/\\:") != std::string_view::npos) {
        return "looks like a device path ('/', '\\' or ':'); an alias name is letters, digits, "
               "'-', '_' and '.'";
    }
    if (name.size() > kLongestAlias) {
        return "is longer than 64 characters";
    }
    if (!IsAlphanumeric(name.front())) {
        return "starts with neither a letter nor a digit";
    }
    for (const char c : name) {
        if (!IsAlphanumeric(c) && c != '-' && c != '_' && c != '.') {
            return "holds a character other than letters, digits, '-', '_' and '.'";
        }
    }
    return {};
}

std::string AliasSerialProblem(std::string_view serial) {
    if (serial.empty()) {
        return "wants a serial number, not an empty string";
    }
    if (serial.find('\0') != std::string_view::npos) {
        return "holds a zero byte, which no serial number has";
    }
    return {};
}

// The result points into `aliases` and lasts only as long as that entry.
const std::string* FindAlias(const DeviceAliases& aliases, std::string_view key) {
    const auto found = aliases.find(key);
    return found == aliases.end() ? nullptr : &found->second;
}

DeviceChoice ResolveAlias(const DeviceChoice& choice, const DeviceAliases& aliases) {
    const std::string* serial = nullptr;
    if (choice.path) {
        serial = FindAlias(aliases, *choice.path);
    } else if (choice.serial) {
        serial = FindAlias(aliases, *choice.serial);
    }
    // Also the way out for a choice by index or without a key, where nothing was looked up.
    if (serial == nullptr) {
        return choice;
    }
    return {std::nullopt, *serial, std::nullopt};
}
