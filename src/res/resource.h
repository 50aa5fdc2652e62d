// The numbers of the program's resources and of the controls in its dialog templates. Control
// ids are per template, so the About box's IDC_LIB_VERSION may share a number with a main-window
// control.
#pragma once

#include "base/win_types.h"
#include "framework/resource_ids.h"  // the framework's own strings, numbered from 61440

// Dialog templates.
inline constexpr UINT IDD_ABOUTBOX = 100;
inline constexpr UINT IDD_MAIN = 102;
inline constexpr UINT IDD_SEQUENCE = 104;

// Strings of the program's own.
inline constexpr UINT IDS_CONNECT_FIRST = 102;

// Icons.
inline constexpr UINT IDI_MAIN = 131;

// The system menu's About entry. System commands keep the low four bits clear.
inline constexpr UINT IDM_ABOUTBOX = 0x0010;
// The system menu's Sequence entry, which opens the Sequence window.
inline constexpr UINT IDM_SEQUENCE = 0x0020;

// Controls that nobody addresses.
inline constexpr int IDC_STATIC = -1;

// Main window controls.
inline constexpr int IDC_DEVICE_LIST = 1000;
inline constexpr int IDC_CONNECT = 1001;
inline constexpr int IDC_CHOOSE_STEPS = 1002;
inline constexpr int IDC_STEP_COUNT = 1005;
inline constexpr int IDC_LEVEL = 1026;
inline constexpr int IDC_ENABLE_SWITCHING = 1030;
inline constexpr int IDC_RESET_J3 = 1031;
inline constexpr int IDC_SET_LEVEL = 1042;
inline constexpr int IDC_SET_STEPS = 1043;

// About box controls.
inline constexpr int IDC_LIB_VERSION = 1043;

// Sequence window controls.
inline constexpr int IDC_SEQ_START = 1100;
inline constexpr int IDC_SEQ_STOP = 1101;
inline constexpr int IDC_SEQ_STEP = 1102;
inline constexpr int IDC_SEQ_DWELL = 1103;
inline constexpr int IDC_SEQ_ONE_WAY = 1104;
inline constexpr int IDC_SEQ_ROUND_TRIP = 1105;
inline constexpr int IDC_SEQ_RETURN_STEP = 1106;
inline constexpr int IDC_SEQ_RETURN_DWELL = 1107;
inline constexpr int IDC_SEQ_HOLD = 1108;
inline constexpr int IDC_SEQ_REPEAT_N = 1109;
inline constexpr int IDC_SEQ_FOREVER = 1110;
inline constexpr int IDC_SEQ_REPEAT = 1111;
inline constexpr int IDC_SEQ_IDLE = 1112;
inline constexpr int IDC_SEQ_AT_END = 1113;
inline constexpr int IDC_SEQ_REASON = 1114;
inline constexpr int IDC_SEQ_PROGRESS = 1115;
inline constexpr int IDC_SEQ_SUMMARY = 1116;
inline constexpr int IDC_SEQ_RUN = 1117;
inline constexpr int IDC_SEQ_HALT = 1118;
inline constexpr int IDC_SEQ_KIND_RAMP = 1119;
inline constexpr int IDC_SEQ_KIND_HOPS = 1120;
inline constexpr int IDC_SEQ_KIND_PROFILE = 1121;
inline constexpr int IDC_SEQ_ROWS = 1122;
inline constexpr int IDC_SEQ_HOP_LEVEL = 1123;
inline constexpr int IDC_SEQ_HOP_DWELL = 1124;
inline constexpr int IDC_SEQ_HOP_ADD = 1125;
inline constexpr int IDC_SEQ_HOP_REMOVE = 1126;
inline constexpr int IDC_SEQ_HOP_UP = 1127;
inline constexpr int IDC_SEQ_HOP_DOWN = 1128;
inline constexpr int IDC_SEQ_DEFAULT_DWELL = 1129;
inline constexpr int IDC_SEQ_PROFILE_PATH = 1130;
inline constexpr int IDC_SEQ_PROFILE_OPEN = 1131;
inline constexpr int IDC_SEQ_PROFILE_INFO = 1132;
inline constexpr int IDC_SEQ_PROFILE_SAVE = 1133;
