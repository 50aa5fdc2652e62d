// Proof that the framework's platform vocabulary has the platform's own values, so that the
// realisation passes numbers and records straight through. The one file that sees both: the
// framework's headers are read first, inside a namespace of their own, and their values taken
// under names no <windows.h> macro can touch; <windows.h> then comes, and each value is compared
// with the one it defines.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ours {
#include "framework/device_notify.h"
#include "framework/platform.h"
#include "framework/win_app.h"
}  // namespace ours

// Every number the framework names that <windows.h>, <dbt.h> or <commctrl.h> also defines.
#define DRAVIX_PLATFORM_NUMBERS(X)                                                                 \
    X(TRUE)                                                                                        \
    X(FALSE)                                                                                       \
    X(WM_DESTROY)                                                                                  \
    X(WM_SETTEXT) X(WM_GETTEXT) X(WM_GETTEXTLENGTH) X(WM_PAINT) X(WM_CLOSE) X(                     \
        WM_ICONERASEBKGND) X(WM_QUERYDRAGICON) X(WM_SETICON) X(WM_NCDESTROY) X(WM_INITDIALOG)      \
        X(WM_COMMAND) X(WM_SYSCOMMAND) X(WM_TIMER) X(WM_HSCROLL) X(WM_DEVICECHANGE) X(             \
            EM_GETSEL) X(EM_SETSEL) X(BM_GETCHECK) X(BM_SETCHECK) X(BM_CLICK) X(CB_ADDSTRING)      \
            X(CB_GETCOUNT) X(CB_GETCURSEL) X(CB_GETLBTEXT) X(CB_GETLBTEXTLEN) X(                   \
                CB_RESETCONTENT) X(CB_SETCURSEL) X(CB_SHOWDROPDOWN) X(CB_GETDROPPEDSTATE)          \
                X(CB_FINDSTRINGEXACT) X(LB_ADDSTRING) X(LB_INSERTSTRING) X(LB_DELETESTRING) X(     \
                    LB_RESETCONTENT) X(LB_SETCURSEL) X(LB_GETCURSEL) X(LB_GETTEXT)                 \
                    X(LB_GETTEXTLEN) X(LB_GETCOUNT) X(LB_ERR) X(LBN_SELCHANGE) X(LBS_NOTIFY) X(    \
                        LBS_NOINTEGRALHEIGHT) X(CB_ERR) X(BN_CLICKED) X(CBN_SELCHANGE)             \
                        X(CBN_DROPDOWN) X(CBN_CLOSEUP) X(IDOK) X(IDCANCEL) X(SC_MINIMIZE) X(       \
                            SC_CLOSE) X(SC_RESTORE) X(WS_POPUP) X(WS_CHILD) X(WS_VISIBLE)          \
                            X(WS_DISABLED) X(WS_CAPTION) X(WS_BORDER) X(WS_VSCROLL) X(WS_SYSMENU)  \
                                X(WS_GROUP) X(WS_MINIMIZEBOX) X(WS_TABSTOP) X(WS_EX_APPWINDOW) X(  \
                                    DS_FIXEDSYS) X(DS_SETFONT) X(DS_MODALFRAME) X(BS_PUSHBUTTON)   \
                                    X(BS_DEFPUSHBUTTON) X(BS_CHECKBOX) X(BS_GROUPBOX)              \
                                        X(BS_AUTORADIOBUTTON) X(BS_TYPEMASK) X(BS_PUSHLIKE) X(     \
                                            CBS_DROPDOWNLIST) X(ES_AUTOHSCROLL) X(ES_NUMBER)       \
                                            X(SS_LEFT) X(SS_ICON) X(SS_TYPEMASK) X(SS_NOPREFIX) X( \
                                                BST_UNCHECKED) X(BST_CHECKED) X(SW_HIDE)           \
                                                X(SW_SHOWNORMAL) X(SW_SHOW) X(MB_OK) X(            \
                                                    MB_ICONWARNING) X(ICON_SMALL) X(ICON_BIG)      \
                                                    X(SM_CXICON) X(SM_CYICON) X(MF_STRING) X(      \
                                                        MF_SEPARATOR) X(DBT_DEVICEARRIVAL)         \
                                                        X(DBT_DEVICEREMOVECOMPLETE) X(             \
                                                            DBT_DEVTYP_VOLUME) X(DBT_DEVTYP_PORT)  \
                                                            X(DBT_DEVTYP_DEVICEINTERFACE)          \
                                                                X(DEVICE_NOTIFY_WINDOW_HANDLE)     \
                                                                    X(GW_HWNDNEXT) X(GW_CHILD)     \
                                                                        X(ICC_WIN95_CLASSES)

// ## keeps the name from being expanded: these are the framework's values.
#define DRAVIX_TAKE(name) constexpr long long ours_##name = static_cast<long long>(ours::name);
// Makes one constant for each name in the list, such as ours_WM_CLOSE from ours::WM_CLOSE. This
// has to come before <windows.h>: once WM_CLOSE is a macro, the name after ours:: would be
// replaced by its number and no longer compile.
DRAVIX_PLATFORM_NUMBERS(DRAVIX_TAKE)
#undef DRAVIX_TAKE

// The records the framework lays out as the platform does.
constexpr std::size_t ours_guid_size = sizeof(ours::GUID);
// The size and the offset of the last member are taken together, because a record with the same
// members in another order would have the same size. The platform's RECT is four 32-bit numbers:
// 16 bytes, with bottom at 12.
constexpr std::size_t ours_rect_size = sizeof(ours::RECT);
constexpr std::size_t ours_rect_bottom = offsetof(ours::RECT, bottom);
constexpr std::size_t ours_point_size = sizeof(ours::POINT);
// The header is the common start of the device broadcast records, three DWORDs or 12 bytes, which
// a receiver reads to learn which record it has.
constexpr std::size_t ours_header_size = sizeof(ours::DEV_BROADCAST_HDR);
// The class GUID follows those three DWORDs, so it starts at 12.
constexpr std::size_t ours_interface_guid =
    offsetof(ours::DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_classguid);
// The name follows the 16-byte GUID, at 12 + 16 = 28. It is declared as an array of one character
// but runs on past the record's end, so its text has to be found by this offset, not by the size.
constexpr std::size_t ours_interface_name =
    offsetof(ours::DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
// One 2-byte character after offset 28 makes 30, which the DWORD members' alignment rounds up to
// 32.
constexpr std::size_t ours_interface_size = sizeof(ours::DEV_BROADCAST_DEVICEINTERFACE_W);

#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <dbt.h>

// Here the macros exist, and both uses of the name matter: beside ## and # it stays as written,
// while alone it expands to the platform's number. WM_CLOSE thus compares ours_WM_CLOSE with
// 0x0010 and appears by name in the message. Both sides are long long, so a difference in sign
// shows: LB_ERR is -1, and an unsigned 32-bit 4294967295 would not match it.
#define DRAVIX_COMPARE(name)                                   \
    static_assert(ours_##name == static_cast<long long>(name), \
                  #name " differs from the platform's value");
// The same list drives both passes, so a number added to it is taken and compared without further
// code; one left out of it is not checked. A mismatch stops the build.
DRAVIX_PLATFORM_NUMBERS(DRAVIX_COMPARE)
#undef DRAVIX_COMPARE

static_assert(ours_guid_size == sizeof(GUID));
static_assert(ours_rect_size == sizeof(RECT) && ours_rect_bottom == offsetof(RECT, bottom));
static_assert(ours_point_size == sizeof(POINT));
static_assert(ours_header_size == sizeof(DEV_BROADCAST_HDR));
// The two offsets are compared as well as the size, since the records are passed between the
// halves as they lie in memory and a shifted member would be misread.
static_assert(ours_interface_guid == offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_classguid));
static_assert(ours_interface_name == offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name));
static_assert(ours_interface_size == sizeof(DEV_BROADCAST_DEVICEINTERFACE_W));
