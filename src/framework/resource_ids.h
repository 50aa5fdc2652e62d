// Numbers of the framework's own strings in the program's string table.
#pragma once

#include "base/win_types.h"

inline constexpr UINT AFX_IDP_FAILED_TO_LAUNCH_HELP = 61703;
inline constexpr UINT AFX_IDP_INTERNAL_FAILURE = 61704;
inline constexpr UINT AFX_IDP_PARSE_INT = 61712;
inline constexpr UINT AFX_IDP_PARSE_INT_RANGE = 61714;
