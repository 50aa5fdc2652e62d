/*
 * Checks the dialog templates and combo box start-up entries in the program's resource tables as
 * plain data, with no window opened. The parameterised tests fetch their template by dialog id
 * through a shared fixture method. A last test goes the other way, from each start-up entry to the
 * one control that must receive it.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <set>

#include "framework/resources.h"
#include "res/program_resources.h"
#include "res/resource.h"

namespace {

class DialogTemplateTest : public ::testing::TestWithParam<UINT> {
protected:
    const DialogTemplate& Template() const {
        const auto& dialogs = ProgramResources().dialogs;
        const auto it = dialogs.find(GetParam());
        if (it == dialogs.end()) {
            // ASSERT macros need a void function, so a missing id is recorded here and the caller
            // gets an empty template, static because the reference outlives the call.
            ADD_FAILURE() << "no template " << GetParam();
            static const DialogTemplate empty{};
            return empty;
        }
        return it->second;
    }
};

TEST_P(DialogTemplateTest, ControlIdsAreUniqueWithinTheTemplate) {
    std::set<int> seen;
    for (const auto& item : Template().items) {
        if (item.id != IDC_STATIC) {
            EXPECT_TRUE(seen.insert(item.id).second) << "id " << item.id << " appears twice";
        }
    }
}

// A combo box's height is that of its open list, which may run past the dialog's bottom edge;
// only its top has to lie inside.
TEST_P(DialogTemplateTest, EveryControlIsAnEnabledChildInsideTheDialog) {
    const DialogTemplate& dialog = Template();
    for (const auto& item : dialog.items) {
        SCOPED_TRACE(::testing::Message()
                     << "control " << item.id << " at " << item.x << "," << item.y);
        EXPECT_EQ(item.style & WS_CHILD, WS_CHILD);
        EXPECT_EQ(item.style & WS_DISABLED, 0u);
        EXPECT_GE(item.x, 0);
        EXPECT_GE(item.y, 0);
        EXPECT_GT(item.cx, 0);
        EXPECT_GT(item.cy, 0);
        EXPECT_LE(item.x + item.cx, dialog.cx);
        // A combo box at y 40 with cy 90 in a dialog 60 high gives 41 and passes; a button there
        // gives 130 and fails.
        const int bottom = item.kind == ControlClass::ComboBox ? item.y + 1 : item.y + item.cy;
        EXPECT_LE(bottom, dialog.cy);
    }
}

TEST_P(DialogTemplateTest, IconControlsNameAnIconTheModuleHolds) {
    const auto& icons = ProgramResources().icons;
    for (const auto& item : Template().items) {
        if (item.kind != ControlClass::Static || (item.style & SS_TYPEMASK) != SS_ICON) {
            continue;
        }
        wchar_t* end = nullptr;
        const unsigned long number = std::wcstoul(item.text.c_str(), &end, 10);
        // wcstoul leaves end at the first character it cannot use, so "12a" fails on the a. Empty
        // text also leaves end on a terminator and needs its own check.
        EXPECT_TRUE(!item.text.empty() && *end == L'\0') << "icon text is not a number";
        EXPECT_TRUE(icons.count(static_cast<UINT>(number)) == 1) << "no icon " << number;
    }
}

// A dialog is covered by the tests above only if its id stands here.
INSTANTIATE_TEST_SUITE_P(ProgramDialogs, DialogTemplateTest,
                         ::testing::Values(IDD_MAIN, IDD_ABOUTBOX, IDD_SEQUENCE));

TEST(DialogInit, EveryEntryAddsToAComboBoxOfItsTemplate) {
    const ResourceModule& module = ProgramResources();
    // With no entries the loops below would pass without checking anything.
    ASSERT_FALSE(module.dialogInit.empty());
    for (const auto& [dialogId, entries] : module.dialogInit) {
        SCOPED_TRACE(::testing::Message() << "dialog " << dialogId);
        const auto dialog = module.dialogs.find(dialogId);
        ASSERT_NE(dialog, module.dialogs.end());
        for (const auto& entry : entries) {
            EXPECT_EQ(entry.message, CB_ADDSTRING);
            int combos = 0;
            for (const auto& item : dialog->second.items) {
                if (item.id == entry.controlId && item.kind == ControlClass::ComboBox) {
                    ++combos;
                }
            }
            EXPECT_EQ(combos, 1) << "control " << entry.controlId;
        }
    }
}

}  // namespace
