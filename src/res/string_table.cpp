#include "res/resource.h"
#include "res/resource_tables.h"

std::map<UINT, std::wstring> ProgramStringTable() {
    return {
        {IDS_CONNECT_FIRST, L"Please connect to a device first."},
        {AFX_IDP_FAILED_TO_LAUNCH_HELP, L"Failed to launch help."},
        {AFX_IDP_INTERNAL_FAILURE, L"Internal application error."},
        {AFX_IDP_PARSE_INT, L"Enter an integer."},
        // %1 and %2 are the range's bounds, filled in by the framework's message formatting.
        {AFX_IDP_PARSE_INT_RANGE, L"Enter an integer between %1 and %2."},
    };
}
