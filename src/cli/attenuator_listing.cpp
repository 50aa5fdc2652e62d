#include "cli/attenuator_listing.h"

#include "cli/json_text.h"
#include "cli/terminal_text.h"

namespace {

std::string Column(const std::optional<std::string>& text) {
    return text ? DisplayText(*text) : std::string();
}

void WriteJsonValue(std::ostream& out, const std::optional<std::string>& text) {
    if (text) {
        WriteJsonString(out, *text);
    } else {
        out << "null";
    }
}

}  // namespace

std::string ListLine(const AttachedAttenuator& device) {
    return std::to_string(device.index) + "\t" + Column(device.path) + "\t" +
           Column(device.serial) + "\t" + Column(device.product);
}

void WriteListJson(std::ostream& out, const std::vector<AttachedAttenuator>& attached) {
    out << '[';
    const char* separator = "\n";
    for (const auto& device : attached) {
        out << separator << "  {\"index\": " << device.index << ", \"path\": ";
        WriteJsonValue(out, device.path);
        out << ", \"serial\": ";
        WriteJsonValue(out, device.serial);
        out << ", \"product\": ";
        WriteJsonValue(out, device.product);
        out << '}';
        separator = ",\n";
    }
    out << (attached.empty() ? "]\n" : "\n]\n");
}
