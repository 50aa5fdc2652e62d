// The instrument's commands, one row each: the header's form, the kind and range of its
// parameter, and the session's handlers for setting and querying. The parser reads the forms and
// parameters from it, the session its handlers; adding a command is adding a row (and writing
// its handlers, members of scpi::Session).
//
// A form is written as the standard writes it: a mnemonic's upper-case letters are its short
// form, a node in brackets may be left out, a common command starts with '*'. NoSet and NoQuery
// mark the half a command does not have: the parser answers it with -113 "Undefined header".
#pragma once

#include "device/value_ranges.h"

// Times are whole milliseconds: the engine's resolution. The shortest dwell is the engine's
// (seq::kMinDwell), the longest a day (seq::kMaxDwell), as the sequence builders take them.
inline constexpr int kMinDwellMs = 1;
inline constexpr int kMaxTimeMs = 24 * 60 * 60 * 1000;
/// The most runs a counted sequence takes; INFinity runs until ABORt.
inline constexpr int kMaxSequenceCount = 1000000;
/// IEEE 488.2's enables are 8 bits, SCPI's status enables 15 (bit 15 is never used).
inline constexpr int kMaxCommonEnable = 255;
inline constexpr int kMaxStatusEnable = 32767;

// The values DEFault gives a numeric setting, as *RST (or STATus:PRESet for the status filters)
// leaves it. The attenuator's own settings have no reset the server could know it returned to:
// theirs are the panel's first values, the most attenuation and the full step pattern.
inline constexpr int kDefaultLevel = kMaxLevel;
inline constexpr int kDefaultStepCount = kMaxStepCount;
inline constexpr int kDefaultSweepStep = 1;
inline constexpr int kDefaultDwellMs = 100;
inline constexpr int kDefaultSequenceCount = 1;
inline constexpr int kPresetPositiveTransitions = kMaxStatusEnable;

// Parameter kinds: None; Integer (a decimal number rounded to a whole one within minimum..maximum,
// or MINimum/MAXimum/DEFault); Level (an Integer in dB, with or without the suffix DB); Boolean
// (ON, OFF, or a number: rounded, any non-zero value is ON); String (quoted); StringList (one or
// more comma-separated quoted strings); LevelList (one or more comma-separated levels, each in
// range); Time (seconds as a decimal number, or with the suffix S, MS or US, to whole milliseconds
// within minimum..maximum); TimeList (one or more such times); Count (an Integer or INFinity);
// Mode (FIXed, SWEep or LIST: 0, 1, 2). A query of an Integer, Level, Time or Count takes
// MINimum, MAXimum or DEFault and answers that value.
// ROW(header, form, parameter kind, minimum, maximum, set handler, query handler)
#define DRAVIX_SCPI_COMMANDS(ROW)                                                                \
    ROW(Identify, "*IDN", None, 0, 0, NoSet, QueryIdentify)                                      \
    ROW(Reset, "*RST", None, 0, 0, SetReset, NoQuery)                                            \
    ROW(ClearStatus, "*CLS", None, 0, 0, SetClearStatus, NoQuery)                                \
    ROW(OperationComplete, "*OPC", None, 0, 0, SetOperationComplete, QueryOperationComplete)     \
    ROW(EventStatusEnable, "*ESE", Integer, 0, kMaxCommonEnable, SetEventStatusEnable,           \
        QueryEventStatusEnable)                                                                  \
    ROW(EventStatusRegister, "*ESR", None, 0, 0, NoSet, QueryEventStatusRegister)                \
    ROW(ServiceRequestEnable, "*SRE", Integer, 0, kMaxCommonEnable, SetServiceRequestEnable,     \
        QueryServiceRequestEnable)                                                               \
    ROW(ReadStatusByte, "*STB", None, 0, 0, NoSet, QueryStatusByte)                              \
    ROW(SelfTest, "*TST", None, 0, 0, NoSet, QuerySelfTest)                                      \
    ROW(Wait, "*WAI", None, 0, 0, SetWait, NoQuery)                                              \
    ROW(Trigger, "*TRG", None, 0, 0, SetTrigger, NoQuery)                                        \
    ROW(ErrorNext, "SYSTem:ERRor[:NEXT]", None, 0, 0, NoSet, QueryErrorNext)                     \
    ROW(ErrorCount, "SYSTem:ERRor:COUNt", None, 0, 0, NoSet, QueryErrorCount)                    \
    ROW(ErrorAll, "SYSTem:ERRor:ALL", None, 0, 0, NoSet, QueryErrorAll)                          \
    ROW(Version, "SYSTem:VERSion", None, 0, 0, NoSet, QueryVersion)                              \
    ROW(Attenuation, "ATTenuation[:LEVel]", Level, kMinLevel, kMaxLevel, SetLevel, QueryLevel)   \
    ROW(StepCount, "STEPs:COUNt", Integer, kMinStepCount, kMaxStepCount, SetStepCount,           \
        QueryStepCount)                                                                          \
    ROW(Switching, "SWITching[:STATe]", Boolean, 0, 1, SetSwitching, QuerySwitching)             \
    ROW(DeviceList, "DEVice:LIST", None, 0, 0, NoSet, QueryDeviceList)                           \
    ROW(DeviceSelect, "DEVice:SELect", StringList, 0, 0, SetDeviceSelect, QueryDeviceSelect)     \
    ROW(DeviceSelectSerial, "DEVice:SELect:SERial", StringList, 0, 0, SetDeviceSelectSerial,     \
        QueryDeviceSelectSerial)                                                                 \
    ROW(SweepStart, "[SOURce:]SWEep:STARt", Level, kMinLevel, kMaxLevel, SetSweepStart,          \
        QuerySweepStart)                                                                         \
    ROW(SweepStop, "[SOURce:]SWEep:STOP", Level, kMinLevel, kMaxLevel, SetSweepStop,             \
        QuerySweepStop)                                                                          \
    ROW(SweepStep, "[SOURce:]SWEep:STEP", Level, 1, kMaxLevel, SetSweepStep, QuerySweepStep)     \
    ROW(SweepDwell, "[SOURce:]SWEep:DWELl", Time, kMinDwellMs, kMaxTimeMs, SetSweepDwell,        \
        QuerySweepDwell)                                                                         \
    ROW(SweepUpDown, "[SOURce:]SWEep:UDOWn[:STATe]", Boolean, 0, 1, SetSweepUpDown,              \
        QuerySweepUpDown)                                                                        \
    ROW(SweepHold, "[SOURce:]SWEep:HOLD", Time, 0, kMaxTimeMs, SetSweepHold, QuerySweepHold)     \
    ROW(ListLevel, "[SOURce:]LIST:LEVel", LevelList, kMinLevel, kMaxLevel, SetListLevel,         \
        QueryListLevel)                                                                          \
    ROW(ListDwell, "[SOURce:]LIST:DWELl", TimeList, kMinDwellMs, kMaxTimeMs, SetListDwell,       \
        QueryListDwell)                                                                          \
    ROW(AttenuationMode, "[SOURce:]ATTenuation:MODE", Mode, 0, 2, SetMode, QueryMode)            \
    ROW(SequenceCount, "[SOURce:]SEQuence:COUNt", Count, 1, kMaxSequenceCount, SetSequenceCount, \
        QuerySequenceCount)                                                                      \
    ROW(SequenceIdle, "[SOURce:]SEQuence:IDLE", Time, 0, kMaxTimeMs, SetSequenceIdle,            \
        QuerySequenceIdle)                                                                       \
    ROW(SequenceSummary, "[SOURce:]SEQuence:SUMMary", None, 0, 0, NoSet, QuerySequenceSummary)   \
    ROW(Initiate, "INITiate[:IMMediate]", None, 0, 0, SetInitiate, NoQuery)                      \
    ROW(Abort, "ABORt", None, 0, 0, SetAbort, NoQuery)                                           \
    ROW(OperationEvent, "STATus:OPERation[:EVENt]", None, 0, 0, NoSet, QueryOperationEvent)      \
    ROW(OperationCondition, "STATus:OPERation:CONDition", None, 0, 0, NoSet,                     \
        QueryOperationCondition)                                                                 \
    ROW(OperationEnable, "STATus:OPERation:ENABle", Integer, 0, kMaxStatusEnable,                \
        SetOperationEnable, QueryOperationEnable)                                                \
    ROW(OperationPositive, "STATus:OPERation:PTRansition", Integer, 0, kMaxStatusEnable,         \
        SetOperationPositive, QueryOperationPositive)                                            \
    ROW(OperationNegative, "STATus:OPERation:NTRansition", Integer, 0, kMaxStatusEnable,         \
        SetOperationNegative, QueryOperationNegative)                                            \
    ROW(QuestionableEvent, "STATus:QUEStionable[:EVENt]", None, 0, 0, NoSet,                     \
        QueryQuestionableEvent)                                                                  \
    ROW(QuestionableCondition, "STATus:QUEStionable:CONDition", None, 0, 0, NoSet,               \
        QueryQuestionableCondition)                                                              \
    ROW(QuestionableEnable, "STATus:QUEStionable:ENABle", Integer, 0, kMaxStatusEnable,          \
        SetQuestionableEnable, QueryQuestionableEnable)                                          \
    ROW(QuestionablePositive, "STATus:QUEStionable:PTRansition", Integer, 0, kMaxStatusEnable,   \
        SetQuestionablePositive, QueryQuestionablePositive)                                      \
    ROW(QuestionableNegative, "STATus:QUEStionable:NTRansition", Integer, 0, kMaxStatusEnable,   \
        SetQuestionableNegative, QueryQuestionableNegative)                                      \
    ROW(StatusPreset, "STATus:PRESet", None, 0, 0, SetStatusPreset, NoQuery)

// The value DEFault stands for, per header: DEFAULT(header, value). A numeric setting missing here
// takes no DEFault.
#define DRAVIX_SCPI_DEFAULTS(DEFAULT)                         \
    DEFAULT(EventStatusEnable, 0)                             \
    DEFAULT(ServiceRequestEnable, 0)                          \
    DEFAULT(Attenuation, kDefaultLevel)                       \
    DEFAULT(StepCount, kDefaultStepCount)                     \
    DEFAULT(SweepStart, kMinLevel)                            \
    DEFAULT(SweepStop, kMaxLevel)                             \
    DEFAULT(SweepStep, kDefaultSweepStep)                     \
    DEFAULT(SweepDwell, kDefaultDwellMs)                      \
    DEFAULT(SweepHold, 0)                                     \
    DEFAULT(SequenceCount, kDefaultSequenceCount)             \
    DEFAULT(SequenceIdle, 0)                                  \
    DEFAULT(OperationEnable, 0)                               \
    DEFAULT(OperationPositive, kPresetPositiveTransitions)    \
    DEFAULT(OperationNegative, 0)                             \
    DEFAULT(QuestionableEnable, 0)                            \
    DEFAULT(QuestionablePositive, kPresetPositiveTransitions) \
    DEFAULT(QuestionableNegative, 0)
