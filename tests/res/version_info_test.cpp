#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "res/version_info.h"

namespace {

std::wstring Dotted(const VersionNumber& v) {
    return std::to_wstring(v.major) + L"." + std::to_wstring(v.minor) + L"." +
           std::to_wstring(v.build) + L"." + std::to_wstring(v.revision);
}

const std::wstring* Value(const VersionStringTable& table, const std::wstring& name) {
    for (const auto& [key, value] : table.values) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

// The file properties show the strings; installers and update checks read the numbers. The two
// must tell the same version, and each string table must belong to a listed translation.
TEST(VersionInfo, StringsAgreeWithTheNumbersAndTheTranslations) {
    const VersionInfo& info = ProgramVersionInfo();
    ASSERT_FALSE(info.stringTables.empty());
    for (const auto& table : info.stringTables) {
        SCOPED_TRACE(std::string(table.key.begin(), table.key.end()));
        const std::wstring* file = Value(table, L"FileVersion");
        const std::wstring* product = Value(table, L"ProductVersion");
        ASSERT_NE(file, nullptr);
        ASSERT_NE(product, nullptr);
        EXPECT_EQ(*file, Dotted(info.fileVersion));
        EXPECT_EQ(*product, Dotted(info.productVersion));

        bool listed = false;
        for (const auto& t : info.translations) {
            wchar_t key[9];
            std::swprintf(key, 9, L"%04x%04x", t.language, t.codePage);
            listed = listed || table.key == key;
        }
        EXPECT_TRUE(listed) << "no translation for this string table";
    }
}

}  // namespace
