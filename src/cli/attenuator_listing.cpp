/*
 * Renders the same four facts about an attenuator in two forms: a tab-separated line, with strings
 * passed through DisplayText, and a JSON object, which the array writer puts out one by one.
 */
#include "cli/attenuator_listing.h"

#include "base/display_text.h"
#include "cli/json_text.h"

namespace {

// A missing string gives an empty column, so the tabs keep their places.
std::string Column(const std::optional<std::string>& text) {
    return text ? DisplayText(*text) : std::string();
}

}  // namespace

std::string ListLine(const AttachedAttenuator& device) {
    return std::to_string(device.index) + "\t" + Column(device.path) + "\t" +
           Column(device.serial) + "\t" + Column(device.product);
}

nlohmann::ordered_json ListObject(const AttachedAttenuator& device) {
    return {{"index", device.index},
            {"path", JsonTextOrNull(device.path)},
            {"serial", JsonTextOrNull(device.serial)},
            {"product", JsonTextOrNull(device.product)}};
}

void WriteListJson(std::ostream& out, const std::vector<AttachedAttenuator>& attached) {
    out << '[';
    // The first object gets only a line break; later ones get the comma too, so none trails the
    // last.
    const char* separator = "\n  ";
    for (const auto& device : attached) {
        out << separator;
        WriteJson(out, ListObject(device));
        separator = ",\n  ";
    }
    // With nothing attached the output is [] on one line.
    out << (attached.empty() ? "]\n" : "\n]\n");
}
