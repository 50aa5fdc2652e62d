#include "cli/value_rules.h"

#include "cli/terminal_text.h"
#include "framework/format_string.h"
#include "framework/integer_field.h"
#include "framework/resource_ids.h"
#include "framework/text.h"
#include "res/resource_tables.h"

namespace {

std::wstring FrameworkString(UINT id) {
    const auto table = ProgramStringTable();
    const auto it = table.find(id);
    return it == table.end() ? std::wstring() : it->second;
}

}  // namespace

std::optional<int> ReadBoundedInteger(const std::string& text, int minimum, int maximum,
                                      std::string* message) {
    int value = 0;
    if (!AfxReadIntegerField(MultiByteToWide(text.c_str()), &value)) {
        *message = NarrowFromWide(FrameworkString(AFX_IDP_PARSE_INT));
        return std::nullopt;
    }
    if (value < minimum || value > maximum) {
        *message =
            NarrowFromWide(AfxFormatString2(FrameworkString(AFX_IDP_PARSE_INT_RANGE),
                                            std::to_wstring(minimum), std::to_wstring(maximum)));
        return std::nullopt;
    }
    return value;
}
