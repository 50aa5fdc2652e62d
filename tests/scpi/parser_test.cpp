// The command language on a table of lines: each line and what the parser makes of it, written
// as "<header>[?] [<number>|"<text>"]" per command and "E<number>" per error, joined by " | ".
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "scpi/scpi_parser.h"

namespace {

// Turns each line of the tables below into the parser's units, renders them as one string and
// compares that with the string expected beside it. ParseLineTest takes one row at a time:
// ParseLine gives a vector whose elements are a command or an error, and Render walks it in order,
// taking each command's label from HeaderName. The labels are the tables' own shorthand rather
// than full headers, so a changed label needs its rows changed too. No state passes from one row
// to the next. A separate test at the end covers a string that holds a zero byte, which the
// tables' C strings cannot carry.
const char* HeaderName(scpi::Header header) {
    switch (header) {
        case scpi::Header::Identify:
            return "IDN";
        case scpi::Header::Reset:
            return "RST";
        case scpi::Header::ClearStatus:
            return "CLS";
        case scpi::Header::OperationComplete:
            return "OPC";
        case scpi::Header::EventStatusEnable:
            return "ESE";
        case scpi::Header::EventStatusRegister:
            return "ESR";
        case scpi::Header::ServiceRequestEnable:
            return "SRE";
        case scpi::Header::ReadStatusByte:
            return "STB";
        case scpi::Header::SelfTest:
            return "TST";
        case scpi::Header::Wait:
            return "WAI";
        case scpi::Header::Trigger:
            return "TRG";
        case scpi::Header::ErrorNext:
            return "ERR";
        // The labels have to differ from one another, or a row could pass with the wrong header.
        // The count of errors therefore keeps its ERR prefix, while the sequence's count is plain
        // COUN.
        case scpi::Header::ErrorCount:
            return "ERR:COUN";
        case scpi::Header::ErrorAll:
            return "ERR:ALL";
        case scpi::Header::Version:
            return "VERS";
        case scpi::Header::Attenuation:
            return "ATT";
        case scpi::Header::StepCount:
            return "STEP";
        case scpi::Header::Switching:
            return "SWIT";
        case scpi::Header::DeviceList:
            return "LIST";
        case scpi::Header::DeviceSelect:
            return "SEL";
        case scpi::Header::DeviceSelectSerial:
            return "SER";
        // From the sweep's start to the sequence's idle time, Render picks headers by comparing
        // enumerators. What matters there is the order in the enum's declaration, not the order of
        // the cases here.
        case scpi::Header::SweepStart:
            return "SWE:STAR";
        case scpi::Header::SweepStop:
            return "SWE:STOP";
        case scpi::Header::SweepStep:
            return "SWE:STEP";
        case scpi::Header::SweepDwell:
            return "SWE:DWEL";
        case scpi::Header::SweepUpDown:
            return "SWE:UDOW";
        case scpi::Header::SweepHold:
            return "SWE:HOLD";
        case scpi::Header::ListLevel:
            return "LIST:LEV";
        case scpi::Header::ListDwell:
            return "LIST:DWEL";
        case scpi::Header::AttenuationMode:
            return "MODE";
        case scpi::Header::SequenceCount:
            return "COUN";
        case scpi::Header::SequenceIdle:
            return "IDLE";
        case scpi::Header::SequenceSummary:
            return "SUMM";
        case scpi::Header::Initiate:
            return "INIT";
        case scpi::Header::Abort:
            return "ABOR";
        case scpi::Header::OperationEvent:
            return "OPER";
        // Only the questionable register's condition carries a prefix. Plain COND stands for the
        // operation register, so STAT:OPER:COND? is expected as "COND?" and STAT:QUES:COND? as
        // "QUES:COND?".
        case scpi::Header::OperationCondition:
            return "COND";
        case scpi::Header::OperationEnable:
            return "OPER:ENAB";
        case scpi::Header::OperationPositive:
            return "OPER:PTR";
        case scpi::Header::OperationNegative:
            return "OPER:NTR";
        case scpi::Header::QuestionableEvent:
            return "QUES";
        case scpi::Header::QuestionableCondition:
            return "QUES:COND";
        case scpi::Header::QuestionableEnable:
            return "QUES:ENAB";
        case scpi::Header::QuestionablePositive:
            return "QUES:PTR";
        case scpi::Header::QuestionableNegative:
            return "QUES:NTR";
        case scpi::Header::StatusPreset:
            return "PRES";
    }
    return "?";
}

// Gives an empty string for an empty vector, which is what the rows for an empty or blank line
// expect. The branches run from the special to the general, and their order decides what is
// printed: a query shows no parameters, and a list or an infinite count is caught before the plain
// number is.
std::string Render(const std::vector<scpi::Unit>& units) {
    std::string text;
    for (const scpi::Unit& unit : units) {
        // A unit adds at least one character, so text that is not empty means that a unit came
        // before this one. The separator thus stands between units and never at either end.
        if (!text.empty()) {
            text += " | ";
        }
        // The code is printed with its own minus sign, so an undefined header gives "E-113". An
        // error has no header or parameters to show, hence the jump to the next unit.
        if (const auto* error = std::get_if<scpi::Error>(&unit)) {
            text += 'E';
            text += std::to_string(static_cast<int>(error->code));
            continue;
        }
        // Throws std::bad_variant_access if the unit is neither an error nor a command, so a
        // further alternative in the variant would need its own branch before this line.
        const auto& command = std::get<scpi::Command>(unit);
        text += HeaderName(command.header);
        // Tested before the parameter branches, because a query's number is not something the line
        // has set: "ATT?" must come out as "ATT?" and not with a number after it.
        if (command.query) {
            text += "?";
            // Set when the parser can answer by itself, as for a query of a limit or a default:
            // "ATT? MAX" gives "ATT? = 30". Times are answered in seconds with six decimals, so
            // "SWE:DWEL? MAX" gives 86400.000000, whereas the setting of the same value renders as
            // 86400000 milliseconds.
            if (command.answer) {
                text += " = " + *command.answer;
            }
        } else if (command.header == scpi::Header::DeviceSelect ||
                   command.header == scpi::Header::DeviceSelectSerial) {
            for (std::size_t i = 0; i < command.texts.size(); ++i) {
                // The first text is set off by a space and later ones by a comma, all in double
                // quotes whichever quotes the line used. Quotes inside a text are not doubled
                // again: the text say "hi" renders as "say "hi"", and the expected strings are
                // written to match.
                text += i == 0 ? " \"" : ",\"";
                text += command.texts[i];
                text += '"';
            }
        } else if (command.header == scpi::Header::Attenuation ||
                   command.header == scpi::Header::StepCount ||
                   command.header == scpi::Header::Switching ||
                   command.header == scpi::Header::EventStatusEnable ||
                   command.header == scpi::Header::ServiceRequestEnable ||
                   command.header == scpi::Header::OperationEnable ||
                   command.header == scpi::Header::QuestionableEnable ||
                   command.header == scpi::Header::OperationPositive ||
                   command.header == scpi::Header::OperationNegative ||
                   command.header == scpi::Header::QuestionablePositive ||
                   command.header == scpi::Header::QuestionableNegative) {
            text += ' ';
            // Printed even when it is zero, so that "ATT -0" shows as "ATT 0". Words have become
            // numbers by now: ON is 1, and "ATT DEF" is 30.
            text += std::to_string(command.number);
        } else if (!command.values.empty()) {
            // Lists: their integers, times in milliseconds.
            for (std::size_t i = 0; i < command.values.size(); ++i) {
                // The parser has already rounded or converted each element, so "LIST:DWEL
                // 10MS,0.5,2 S" prints as 10,500,2000.
                text += i == 0 ? ' ' : ',';
                text += std::to_string(command.values[i]);
            }
        } else if (command.infinity) {
            // An endless count has no number to show. This has to come before the range test
            // below, since the sequence count lies in that range and would otherwise print its
            // number instead of INF.
            text += " INF";
        } else if (command.header >= scpi::Header::SweepStart &&
                   command.header <= scpi::Header::SequenceIdle) {
            // A header declared between the two bounds gets a number here even if it takes none,
            // and one outside them, such as INIT, prints its label alone. Check this test whenever
            // an enumerator is added or moved.
            text += ' ';  // times in milliseconds, the mode as 0 FIXed, 1 SWEep, 2 LIST
            text += std::to_string(command.number);
        }
    }
    return text;
}

// Both members point at string literals, which live as long as the program, so copies of a row
// stay valid. A line ends at its first zero byte.
struct LineCase {
    const char* line;
    const char* expected;
};

class ParseLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseLineTest, GivesTheCommandsAndErrorsOfTheLine) {
    // One string for the whole line makes the number and order of units part of the check: a unit
    // too many or too few fails as a wrong value does. The line is added to the message because
    // the tests are named by row index, which shifts when a row is inserted.
    EXPECT_EQ(Render(scpi::ParseLine(GetParam().line)), GetParam().expected)
        << "line: " << GetParam().line;
}

// clang-format off
const LineCase kForms[] = {
    {"*IDN?", "IDN?"},
    {"*idn?", "IDN?"},
    {"*RST", "RST"},
    {"*CLS", "CLS"},
    {"*OPC?", "OPC?"},
    {"ATT 12", "ATT 12"},
    {"att 12", "ATT 12"},
    {"ATTENUATION 12", "ATT 12"},
    {"Attenuation:Level 12", "ATT 12"},
    {"ATT:LEV 12", "ATT 12"},
    {":ATT 12", "ATT 12"},
    {"ATT?", "ATT?"},
    {"ATT:LEV?", "ATT?"},
    {"ATTE 12", "E-113"},          // neither the short nor the long form
    {"ATTENUATIONS 12", "E-113"},
    {"ATT:LE 12", "E-113"},
    {"STEP:COUN 3", "STEP 3"},
    {"STEPS:COUNT 8", "STEP 8"},
    {"STEP:COUN?", "STEP?"},
    {"STEP 3", "E-113"},           // COUNt is not optional
    {"SWIT ON", "SWIT 1"},
    {"SWIT off", "SWIT 0"},
    {"SWITCHING:STATE 1", "SWIT 1"},
    {"SWIT:STAT 0", "SWIT 0"},
    {"SWIT?", "SWIT?"},
    {"SYST:ERR?", "ERR?"},
    {"SYSTEM:ERROR:NEXT?", "ERR?"},
    {"syst:err:next?", "ERR?"},
    {"DEV:LIST?", "LIST?"},
    {"DEVICE:SELECT \"sim://attenuator-1\"", "SEL \"sim://attenuator-1\""},
    {"DEV:SEL 'a;b,c'", "SEL \"a;b,c\""},
    {"DEV:SEL \"say \"\"hi\"\"\"", "SEL \"say \"hi\"\""},
    {"DEV:SEL?", "SEL?"},
    {"DEV:SEL:SER \"SIM0002\"", "SER \"SIM0002\""},
    {"DEV:SEL:SER?", "SER?"},
    {"DEV:SEL \"a\",\"b\"", "SEL \"a\",\"b\""},
    {"DEV:SEL \"a\" , 'b;c,d' ,\"e\"\"f\"", "SEL \"a\",\"b;c,d\",\"e\"f\""},
    {"DEV:SEL:SER \"S1\",\"S2\",\"S3\";ATT 2", "SER \"S1\",\"S2\",\"S3\" | ATT 2"},
};

// Rounding comes before the range check, and halves go away from zero. So 30.5 becomes 31 and is
// refused, 29.99999999999999999999 becomes 30 and is accepted, and -0.5 becomes -1. A Boolean is
// rounded too: 0.5 is ON here, while 0.4 in kStandardNumbers is OFF. An unknown word is a wrong
// value (-224) for a Boolean but a wrong type (-104) for a number.
const LineCase kNumbers[] = {
    {"ATT 0", "ATT 0"},
    {"ATT 30", "ATT 30"},
    {"ATT +12", "ATT 12"},
    {"ATT 012", "ATT 12"},
    {"ATT 12.0", "ATT 12"},
    {"ATT 1.2E1", "ATT 12"},
    {"ATT 1.2e+1", "ATT 12"},
    {"ATT 120E-1", "ATT 12"},
    {"ATT -0", "ATT 0"},
    {"ATT MIN", "ATT 0"},
    {"ATT maximum", "ATT 30"},
    {"STEP:COUN MIN", "STEP 1"},
    {"ATT 31", "E-222"},
    {"ATT -1", "E-222"},
    {"ATT 30.5", "E-222"},                 // rounded to 31 first
    {"ATT -0.5", "E-222"},
    {"ATT 12345678901234567890", "E-222"},
    {"ATT 1E400", "E-222"},
    {"ATT 12.5", "ATT 13"},                // halves away from zero
    {"ATT 1E-400", "ATT 0"},
    {"ATT 29.99999999999999999999", "ATT 30"},
    {"STEP:COUN 0", "E-222"},
    {"STEP:COUN 9", "E-222"},
    {"SWIT 2", "SWIT 1"},                  // any non-zero value is ON
    {"SWIT 0.5", "SWIT 1"},
    {"SWIT MAYBE", "E-224"},
    {"ATT abc", "E-104"},
    {"ATT \"12\"", "E-104"},
    {"DEV:SEL 5", "E-104"},
    {"DEV:SEL path", "E-104"},
    {"ATT 12abc", "E-131"},                // a suffix, not dB
    {"ATT 1.2.3", "E-102"},
    {"ATT 1E", "E-131"},                   // no exponent: the suffix E
    {"ATT .", "E-102"},
    {"ATT #H1F", "E-102"},
};

// A header without a leading colon is first looked up below the node of the one before it, then
// from the root. After "STEP:COUN 2" the node is STEP, so "COUN 3" sets the step count again. One
// semicolon may end a line, but an empty unit before or between semicolons is a syntax error.
// Semicolons inside quotes separate nothing.
const LineCase kSeparators[] = {
    {"", ""},
    {"   ", ""},
    {"ATT 5;ATT?", "ATT 5 | ATT?"},
    {"ATT 5 ; ATT? ;*IDN?", "ATT 5 | ATT? | IDN?"},
    {"ATT 5;", "ATT 5"},
    {"\tATT\t5\t", "ATT 5"},
    {"SYST:ERR?;ERR?", "ERR? | ERR?"},                // below the previous header's node
    {"SYST:ERR?;ERR:NEXT?", "ERR? | ERR?"},
    {"SYST:ERR?;ATT 3", "ERR? | ATT 3"},              // not below it: from the root
    {"STEP:COUN 2;COUN 3", "STEP 2 | STEP 3"},
    {"DEV:SEL \"p\";SEL:SER \"s\"", "SEL \"p\" | SER \"s\""},
    {"SYST:ERR?;*CLS;ERR?", "ERR? | CLS | ERR?"},     // common commands keep the node
    {"SYST:ERR?;:ERR?", "ERR? | E-113"},              // a leading colon means the root
    {"ATT 31;ATT 5", "E-222 | ATT 5"},                // a value error stands for its unit
    {"ATT 5;BOGUS;ATT 6", "ATT 5 | E-113"},           // a command error ends the line
    {"ATT 5;;ATT 6", "ATT 5 | E-102"},
    {";ATT 6", "E-102"},
    {";", "E-102"},
    {"DEV:SEL \"a;b\";ATT 1", "SEL \"a;b\" | ATT 1"},
};

// The code tells how far the parser came: -102 for broken syntax, -113 for a header that is
// unknown or lacks that form, -109 and -108 for too few or too many parameters, -104 for the wrong
// type and -151 for a badly closed string. Thus "ATT 5,6" has one parameter too many, while "ATT
// ,5" is bad syntax. In the row that ends in "ATT 1", the error in the string list drops that
// command as well.
const LineCase kErrors[] = {
    {"BOGUS", "E-113"},
    {"*IDN", "E-113"},           // query only
    {"*RST?", "E-113"},          // command only
    {"*XYZ", "E-113"},
    {"DEV:LIST", "E-113"},
    {"SYST:ERR", "E-113"},
    {"ATT", "E-109"},
    {"DEV:SEL", "E-109"},
    {"ATT 5,6", "E-108"},
    {"ATT? 5", "E-108"},
    {"ATT? DEFAULTS", "E-108"},
    {"*IDN? 1", "E-108"},
    {"*RST now", "E-108"},
    {"ATT ,5", "E-102"},
    {"ATT::LEV 5", "E-102"},
    {"ATT: 5", "E-102"},
    {"1ATT 5", "E-102"},
    {"*", "E-102"},
    {"?", "E-102"},
    {"*1DN?", "E-102"},
    {"ATT?? ", "E-102"},
    {"A\xC3\xA9 5", "E-102"},
    {"DEV:SEL \"open", "E-151"},
    {"DEV:SEL \"a\"b\"", "E-151"},
    {"DEV:SEL \"a\" \"b\"", "E-151"},
    {"DEV:SEL \"a\",", "E-102"},                  // a list of strings: every element a string
    {"DEV:SEL \"a\",,\"b\"", "E-102"},
    {"DEV:SEL ,\"a\"", "E-102"},
    {"DEV:SEL \"a\",5;ATT 1", "E-104"},
    {"DEV:SEL:SER \"a\",b", "E-104"},
    {"DEV:SEL \"a\",\"b", "E-151"},
    {"DEV:SEL \"a\",\"b\"c", "E-151"},
};

// SOURce may be left out, and the node carries on through a line: in "SOUR:SWEEP:START 3;STOP
// 20;STEP 2" the last unit is the sweep's step, not the root's STEP:COUNt. The largest finite
// count, 1000000, is kept apart from INF, which sets a flag rather than a large number.
const LineCase kSequenceForms[] = {
    {"SWE:STAR 3", "SWE:STAR 3"},
    {"SOUR:SWEEP:START 3;STOP 20;STEP 2", "SWE:STAR 3 | SWE:STOP 20 | SWE:STEP 2"},
    {":SOURCE:SWE:STAR?", "SWE:STAR?"},
    {"SWE:UDOW ON;UDOWN:STATE 0", "SWE:UDOW 1 | SWE:UDOW 0"},
    {"ATT:MODE SWE", "MODE 1"},
    {"SOUR:ATTENUATION:MODE list;MODE FIXED", "MODE 2 | MODE 0"},
    {"ATT:MODE?;LEV 4", "MODE? | ATT 4"},                 // below ATTenuation: its level
    {"LIST:LEV 0,30,  15 ,7", "LIST:LEV 0,30,15,7"},
    {"LIST:LEV 5", "LIST:LEV 5"},
    {"LIST:LEV MIN,MAX", "LIST:LEV 0,30"},
    {"LIST:LEV?;DWEL?", "LIST:LEV? | LIST:DWEL?"},
    {"SEQ:COUN 3", "COUN 3"},
    {"SEQUENCE:COUNT INF", "COUN INF"},
    {"SEQ:COUN infinity", "COUN INF"},
    {"SEQ:COUN MAX", "COUN 1000000"},
    {"SEQ:SUMM?", "SUMM?"},
    {"INIT", "INIT"},
    {"INITIATE:IMMEDIATE;:ABOR", "INIT | ABOR"},
    {"STAT:OPER:COND?", "COND?"},
    {"STATUS:OPERATION:CONDITION?", "COND?"},
};

// Times: seconds by default, S, MS and US suffixes, to whole milliseconds.
const LineCase kTimes[] = {
    {"SWE:DWEL 1", "SWE:DWEL 1000"},
    {"SWE:DWEL 0.25", "SWE:DWEL 250"},
    {"SWE:DWEL 2.5E-2", "SWE:DWEL 25"},
    {"SWE:DWEL 1S", "SWE:DWEL 1000"},
    {"SWE:DWEL 20ms", "SWE:DWEL 20"},
    {"SWE:DWEL 20 MS", "SWE:DWEL 20"},
    {"SWE:DWEL 1.5MS", "E-224"},
    {"SWE:DWEL 3000US", "SWE:DWEL 3"},
    {"SWE:DWEL 1000us", "SWE:DWEL 1"},
    {"SWE:DWEL 999US", "E-222"},                         // below the shortest dwell
    {"SWE:DWEL 0", "E-222"},
    {"SWE:DWEL -1MS", "E-222"},
    {"SWE:DWEL 86400", "SWE:DWEL 86400000"},
    {"SWE:DWEL 86401", "E-222"},
    {"SWE:DWEL 1E400", "E-222"},
    {"SWE:HOLD 1E400", "E-222"},
    {"SWE:HOLD -1E400", "E-222"},
    {"SWE:HOLD 1E-400", "E-224"},
    {"SWE:DWEL 1E-400", "E-222"},
    {"SWE:DWEL MIN", "SWE:DWEL 1"},
    {"SWE:HOLD 0", "SWE:HOLD 0"},
    {"SEQ:IDLE 0.5S", "IDLE 500"},
    {"SWE:DWEL 5 KS", "E-131"},
    {"SWE:DWEL 5MSX", "E-131"},
    {"SWE:DWEL FAST", "E-104"},
    {"SWE:DWEL \"1\"", "E-104"},
    {"SWE:DWEL MS", "E-104"},
    {"SWE:DWEL .MS", "E-102"},
    {"SWE:DWEL 1.2.3", "E-102"},
    {"SWE:DWEL 5MS;SWE:HOLD 1E-4", "SWE:DWEL 5 | E-224"},
    {"LIST:DWEL 10MS,0.5,2 S", "LIST:DWEL 10,500,2000"},
    {"LIST:DWEL 10MS,0US", "E-222"},
};

// A list is taken whole or not at all: "LIST:LEV 1,31,2" gives one error and no shortened list.
// Elements are rounded one by one, so 2.5 becomes 3. For the mode, an unknown word is a wrong
// value (-224), but a number or a quoted string is a wrong type (-104).
const LineCase kSequenceErrors[] = {
    {"LIST:LEV 1,31,2", "E-222"},
    {"LIST:LEV 1,2.5", "LIST:LEV 1,3"},
    {"LIST:LEV 1,31;SWE:STAR 2", "E-222 | SWE:STAR 2"},  // a value error stands for its unit
    {"LIST:LEV 1,,2", "E-102"},
    {"LIST:LEV 1,2,", "E-102"},
    {"LIST:LEV 1,X", "E-104"},
    {"LIST:LEV \"1,2\"", "E-104"},
    {"LIST:LEV", "E-109"},
    {"LIST:DWEL", "E-109"},
    {"SWE:DWEL", "E-109"},
    {"SEQ:COUN", "E-109"},
    {"SEQ:COUN 0", "E-222"},
    {"SEQ:COUN 2.5", "COUN 3"},
    {"SEQ:COUN FOREVER", "E-104"},
    {"SEQ:COUN 1,2", "E-108"},
    {"SWE:STAR 31", "E-222"},
    {"SWE:STEP 0", "E-222"},
    {"ATT:MODE CW", "E-224"},
    {"ATT:MODE 1", "E-104"},
    {"ATT:MODE \"LIST\"", "E-104"},
    {"INIT 1", "E-108"},
    {"INIT?", "E-113"},
    {"ABOR?", "E-113"},
    {"STAT:OPER:COND 8", "E-113"},
    {"SEQ:SUMM", "E-113"},
};
// The status commands: 488.2's registers take 0..255, SCPI's enables 0..32767.
const LineCase kStatusForms[] = {
    {"*OPC;*WAI;*TRG;*TST?", "OPC | WAI | TRG | TST?"},
    {"*ESE 255;*ESE?;*ESR?", "ESE 255 | ESE? | ESR?"},
    {"*sre 0;*SRE MAX;*STB?", "SRE 0 | SRE 255 | STB?"},
    {"*ESE 256", "E-222"},
    {"*SRE -1", "E-222"},
    {"*ESE 1.5", "ESE 2"},
    {"*ESE", "E-109"},
    {"*ESR 1", "E-113"},
    {"*STB 1", "E-113"},
    {"*WAI?", "E-113"},
    {"*TRG?", "E-113"},
    {"*TST", "E-113"},
    {"*ESE? 1", "E-108"},
    {"SYST:ERR:COUN?;ALL?;NEXT?", "ERR:COUN? | ERR:ALL? | ERR?"},
    {"SYSTEM:ERROR:COUNT?;:SYST:VERS?", "ERR:COUN? | VERS?"},
    {"SYST:ERR:ALL", "E-113"},
    {"SYST:VERS 1999", "E-113"},
    {"STAT:OPER?;OPER:EVEN?;COND?", "OPER? | OPER? | COND?"},
    {"STAT:OPER:ENAB 32767;ENAB?", "OPER:ENAB 32767 | OPER:ENAB?"},
    {"STATUS:QUESTIONABLE:EVENT?;COND?;ENAB 8", "QUES? | QUES:COND? | QUES:ENAB 8"},
    {"STAT:QUES:ENAB 32768", "E-222"},
    {"STAT:OPER:ENAB -1", "E-222"},
    {"STAT:OPER:ENAB", "E-109"},
    {"STAT:OPER 1", "E-113"},
    {"STAT:PRES;:STATUS:PRESET", "PRES | PRES"},
    {"STAT:PRES?", "E-113"},
};

// Numbers as IEEE 488.2 and SCPI-1999 read them: rounded to what the instrument sets, dB as the
// level's unit, MINimum/MAXimum/DEFault for settings and their queries, the suffix 1 of a node.
const LineCase kStandardNumbers[] = {
    {"*ESE 60.4", "ESE 60"},
    {"*SRE 32.6", "SRE 33"},
    {"ATT 12.4", "ATT 12"},
    {"ATT 12.5", "ATT 13"},
    {"ATT -0.4", "ATT 0"},
    {"ATT 30.4", "ATT 30"},
    {"STEP:COUN 0.5", "STEP 1"},
    {"ATT 12 DB", "ATT 12"},
    {"ATT 13DB", "ATT 13"},
    {"ATT 12 db", "ATT 12"},
    {"ATT 12.6dB;ATT?", "ATT 13 | ATT?"},
    {"SWE:STAR 3 DB;STOP 20DB;STEP 2 dB", "SWE:STAR 3 | SWE:STOP 20 | SWE:STEP 2"},
    {"LIST:LEV 1 DB,2.5DB,30", "LIST:LEV 1,3,30"},
    {"ATT 12 V", "E-131"},
    {"ATT 12 DBM", "E-131"},
    {"ATT 12 MS;ATT 5", "E-131"},                  // a command error ends the line
    {"LIST:LEV 1,2 HZ", "E-131"},
    {"*ESE 12 DB", "E-138"},
    {"STEP:COUN 3DB", "E-138"},
    {"SWIT 1 DB", "E-138"},
    {"SEQ:COUN 2 DB", "E-138"},
    {"STAT:OPER:ENAB 8 DB", "E-138"},
    {"SWE:DWEL 5 DB", "E-131"},                    // a time's units are S, MS, US
    {"ATT 12 D B", "E-102"},
    {"ATT 12 DB2", "E-102"},
    {"SWIT 0.4", "SWIT 0"},
    {"SWIT -1", "SWIT 1"},
    {"SWIT 1E400", "SWIT 1"},
    {"SWE:UDOW 3", "SWE:UDOW 1"},
    {"ATT? MAX", "ATT? = 30"},
    {"ATT? MIN", "ATT? = 0"},
    {"ATT? DEF", "ATT? = 30"},
    {"att:lev? minimum", "ATT? = 0"},
    {"STEP:COUN? MAX;COUN? DEF", "STEP? = 8 | STEP? = 8"},
    {"*ESE? MAX;*SRE? DEF", "ESE? = 255 | SRE? = 0"},
    {"SWE:DWEL? MAX", "SWE:DWEL? = 86400.000000"},
    {"SWE:DWEL? DEF;HOLD? MIN", "SWE:DWEL? = 0.100000 | SWE:HOLD? = 0.000000"},
    {"SEQ:COUN? MAX;COUN? DEF", "COUN? = 1000000 | COUN? = 1"},
    {"SWIT? MAX", "E-108"},                        // a Boolean has no limits
    {"LIST:LEV? MAX", "E-108"},
    {"ATT DEF", "ATT 30"},
    {"ATT default", "ATT 30"},
    {"STEP:COUN DEF", "STEP 8"},
    {"*ESE DEF;*SRE DEF", "ESE 0 | SRE 0"},
    {"SWE:STAR DEF;STOP DEF;STEP DEF", "SWE:STAR 0 | SWE:STOP 30 | SWE:STEP 1"},
    {"SWE:DWEL DEF;HOLD DEF", "SWE:DWEL 100 | SWE:HOLD 0"},
    {"SEQ:COUN DEF;IDLE DEF", "COUN 1 | IDLE 0"},
    {"STAT:OPER:ENAB DEF;PTR DEF;NTR DEF", "OPER:ENAB 0 | OPER:PTR 32767 | OPER:NTR 0"},
    {"LIST:LEV DEF", "E-104"},                     // a list's elements have no DEFault
    {"SOUR1:SWE:STAR?", "SWE:STAR?"},
    {"SOURCE1:SWEEP1:START 4", "SWE:STAR 4"},
    {"ATT1 5;ATT1:LEV1?", "ATT 5 | ATT?"},
    {"STAT1:OPER1:COND1?", "COND?"},
    {"SOUR2:SWE:STAR?", "E-113"},                  // one of each node: 1 is the only suffix
    {"SOUR0:SWE:STAR?", "E-113"},
    {"SOUR01:SWE:STAR?", "E-113"},
};

// SCPI-1999's transition filters of the OPERation and QUEStionable registers.
const LineCase kTransitionFilters[] = {
    {"STAT:OPER:PTR 8;NTR 8", "OPER:PTR 8 | OPER:NTR 8"},
    {"STATUS:OPERATION:PTRANSITION 0;NTRANSITION 32767", "OPER:PTR 0 | OPER:NTR 32767"},
    {"STAT:OPER:PTR?;NTR?", "OPER:PTR? | OPER:NTR?"},
    {"STAT:QUES:PTR 1;NTR 2;PTR?;NTR?", "QUES:PTR 1 | QUES:NTR 2 | QUES:PTR? | QUES:NTR?"},
    {"STAT:OPER:PTR MAX;NTR MIN", "OPER:PTR 32767 | OPER:NTR 0"},
    {"STAT:OPER:PTR 32768", "E-222"},
    {"STAT:QUES:NTR -1", "E-222"},
    {"STAT:OPER:PTR", "E-109"},
    {"STAT:QUES:PTR? DEF", "QUES:PTR? = 32767"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(StandardNumbers, ParseLineTest, ::testing::ValuesIn(kStandardNumbers));
// A table runs only through its line in this group; a new table without one compiles, but its rows
// are never tried. The first argument becomes the front of the test names and has to be unique for
// this fixture.
INSTANTIATE_TEST_SUITE_P(TransitionFilters, ParseLineTest, ::testing::ValuesIn(kTransitionFilters));
INSTANTIATE_TEST_SUITE_P(StatusForms, ParseLineTest, ::testing::ValuesIn(kStatusForms));
INSTANTIATE_TEST_SUITE_P(SequenceForms, ParseLineTest, ::testing::ValuesIn(kSequenceForms));
INSTANTIATE_TEST_SUITE_P(Times, ParseLineTest, ::testing::ValuesIn(kTimes));
INSTANTIATE_TEST_SUITE_P(SequenceErrors, ParseLineTest, ::testing::ValuesIn(kSequenceErrors));
INSTANTIATE_TEST_SUITE_P(Forms, ParseLineTest, ::testing::ValuesIn(kForms));
INSTANTIATE_TEST_SUITE_P(Numbers, ParseLineTest, ::testing::ValuesIn(kNumbers));
INSTANTIATE_TEST_SUITE_P(Separators, ParseLineTest, ::testing::ValuesIn(kSeparators));
INSTANTIATE_TEST_SUITE_P(Errors, ParseLineTest, ::testing::ValuesIn(kErrors));

// The suite is called ParseLine and not ParseLineTest because GoogleTest wants all tests of a
// suite to share one fixture class, and this one has none.
TEST(ParseLine, KeepsEveryByteOfAQuotedString) {
    const char bytes[] = "DEV:SEL \"a\0b\x01\xFF\"";
    // The length is passed because a string built from the pointer alone would stop at the zero
    // byte, leaving DEV:SEL "a with no closing quote. The array has 16 bytes, and taking off the
    // literal's own terminator leaves the 15 of the line.
    const std::string line(bytes, sizeof bytes - 1);
    const auto units = scpi::ParseLine(line);
    // Stops the test here if the count is wrong, since indexing an empty vector below would be
    // undefined.
    ASSERT_EQ(units.size(), 1U);
    // The five bytes are a, zero, b, 0x01 and 0xFF, and the length is again needed to get past the
    // zero. Control bytes and bytes above 0x7F are thus kept inside quotes, though kErrors expects
    // a syntax error for such a byte in a header. If the unit were an error, std::get would throw
    // and the test would fail.
    EXPECT_EQ(std::get<scpi::Command>(units[0]).texts,
              std::vector<std::string>{std::string("a\0b\x01\xFF", 5)});
}

}  // namespace
