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

// ROW(header, form, parameter kind, minimum, maximum, set handler, query handler)
#define DRAVIX_SCPI_COMMANDS(ROW)                                                                \
    ROW(Identify, "*IDN", None, 0, 0, NoSet, QueryIdentify)                                      \
    ROW(Reset, "*RST", None, 0, 0, SetReset, NoQuery)                                            \
    ROW(ClearStatus, "*CLS", None, 0, 0, SetClearStatus, NoQuery)                                \
    ROW(OperationComplete, "*OPC", None, 0, 0, NoSet, QueryOperationComplete)                    \
    ROW(ErrorNext, "SYSTem:ERRor[:NEXT]", None, 0, 0, NoSet, QueryErrorNext)                     \
    ROW(Attenuation, "ATTenuation[:LEVel]", Integer, kMinLevel, kMaxLevel, SetLevel, QueryLevel) \
    ROW(StepCount, "STEPs:COUNt", Integer, kMinStepCount, kMaxStepCount, SetStepCount,           \
        QueryStepCount)                                                                          \
    ROW(Switching, "SWITching[:STATe]", Boolean, 0, 1, SetSwitching, QuerySwitching)             \
    ROW(DeviceList, "DEVice:LIST", None, 0, 0, NoSet, QueryDeviceList)                           \
    ROW(DeviceSelect, "DEVice:SELect", String, 0, 0, SetDeviceSelect, QueryDeviceSelect)         \
    ROW(DeviceSelectSerial, "DEVice:SELect:SERial", String, 0, 0, SetDeviceSelectSerial,         \
        QueryDeviceSelectSerial)
