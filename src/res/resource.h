// The numbers of the program's resources and of the controls in its dialog templates. Control
// ids are per template, so the About box's IDC_LIB_VERSION may share a number with a main-window
// control.
#pragma once

#include "base/win_types.h"
#include "framework/resource_ids.h"  // the framework's own strings, numbered from 61440

// Dialog templates.
inline constexpr UINT IDD_ABOUTBOX = 100;
inline constexpr UINT IDD_MAIN = 102;

// Strings of the program's own.
inline constexpr UINT IDS_CONNECT_FIRST = 102;

// Icons.
inline constexpr UINT IDI_MAIN = 131;

// The system menu's About entry. System commands keep the low four bits clear.
inline constexpr UINT IDM_ABOUTBOX = 0x0010;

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
