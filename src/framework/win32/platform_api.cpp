// The framework half of the Win32 realisation: the platform API in the framework's types,
// forwarded to the Windows half through the bridge.
#include <cstring>
#include <cwchar>

#include "framework/device_notify.h"
#include "framework/platform.h"
#include "framework/win32/bridge.h"
#include "framework/win_app.h"

namespace {

// Translates case by case, so the two enumerations need not share numbering; a value outside the
// cases leaves the switch and becomes None. GetControlClass is the reverse mapping, so a new
// control class has to be added in both.
w32::ControlKind KindOf(ControlClass kind) {
    switch (kind) {
        case ControlClass::Button:
            return w32::ControlKind::Button;
        case ControlClass::Edit:
            return w32::ControlKind::Edit;
        case ControlClass::Static:
            return w32::ControlKind::Static;
        case ControlClass::ComboBox:
            return w32::ControlKind::ComboBox;
        case ControlClass::ListBox:
            return w32::ControlKind::ListBox;
    }
    // Stands after the switch rather than in a default label, so that a compiler which checks
    // enumerations can still report a missing case.
    return w32::ControlKind::None;
}

// Reads the control's own style bits. WS_VISIBLE is set on a child even while its dialog is still
// hidden, whereas IsWindowVisible would also ask the parents, so tab stops can be found before the
// dialog is shown.
bool IsTabStop(HWND control) {
    const DWORD style = GetWindowStyle(control);
    return (style & WS_TABSTOP) != 0 && (style & WS_VISIBLE) != 0 && (style & WS_DISABLED) == 0;
}

}  // namespace

// The way in from Windows: the window procedure of a subclassed window passes each message here
// and returns the framework's result. What the framework does not handle goes back out through
// DefWindowProc below.
std::intptr_t w32::Dispatch(Wnd hwnd, unsigned message, std::uintptr_t wParam,
                            std::intptr_t lParam) {
    return AfxCallWndProc(hwnd, message, wParam, lParam);
}

void w32::DeviceInterfaceChanged(unsigned event, const Guid& classGuid, const std::wstring& name) {
    GUID guid;
    // The bridge has its own Guid so that its header needs no Windows types. The bytes are copied
    // as they stand, which needs equal sizes; a mismatch stops the build here instead of
    // overrunning guid.
    static_assert(sizeof guid == sizeof classGuid);
    std::memcpy(&guid, &classGuid, sizeof guid);
    AfxBroadcastDeviceInterfaceChange(event, guid, name);
}

void AfxPlatformInit(int&, char**) {
    w32::Init();
}

std::wstring AfxGetModuleFileName() {
    return w32::ModuleFileName();
}

// Works in two passes over the template: the first copies it into the bridge's layout and creates
// the window, the second walks the finished children to give icon statics their pictures. Returns
// null, with no icon loaded, when creation fails.
HWND CreateDialogIndirect(const DialogTemplate& tmpl, HWND owner) {
    w32::DialogLayout layout{tmpl.caption, tmpl.x,       tmpl.y,        tmpl.cx,        tmpl.cy,
                             tmpl.style,   tmpl.exStyle, tmpl.fontFace, tmpl.pointSize, {}};
    // Items keep their template order, because the icon pass below pairs children with items by
    // position alone.
    for (const DialogItemTemplate& item : tmpl.items) {
        layout.items.push_back({KindOf(item.kind), item.id, item.text, item.x, item.y, item.cx,
                                item.cy, item.style, item.exStyle});
    }
    HWND dialog = w32::CreateDialogFromLayout(layout, owner);
    if (dialog == nullptr) {
        return nullptr;
    }
    // An icon static's text is the number of an icon of the program's resources ("131").
    // Statics share the id -1, so each is found by its place: child order is template order.
    HWND child = GetWindow(dialog, GW_CHILD);
    for (const DialogItemTemplate& item : tmpl.items) {
        // Stops the pairing when the children run out before the items do.
        if (child == nullptr) {
            break;
        }
        // SS_TYPEMASK isolates the static's type, since the style also carries unrelated bits. The
        // text must not be empty: wcstoul would stop at once on the terminator and the test below
        // would take that for the number 0.
        if (item.kind == ControlClass::Static && (item.style & SS_TYPEMASK) == SS_ICON &&
            !item.text.empty()) {
            wchar_t* end = nullptr;
            const unsigned long number = std::wcstoul(item.text.c_str(), &end, 10);
            // Accepts the text just when the whole of it was a number: "131" ends on the
            // terminator and loads icon 131, while "131a" stops at the "a" and is left alone.
            if (*end == L'\0') {
                w32::SetStaticIcon(
                    child, AfxLoadIcon(static_cast<UINT>(number), GetSystemMetrics(SM_CXICON),
                                       GetSystemMetrics(SM_CYICON)));
            }
        }
        // Advances for every item, icon or not, to keep child and item in step.
        child = GetWindow(child, GW_HWNDNEXT);
    }
    return dialog;
}

// A null or stale handle gives FALSE, because the Windows half tests the handle before it destroys
// anything.
BOOL DestroyWindow(HWND hwnd) {
    return w32::DestroyWindow(hwnd) ? TRUE : FALSE;
}

BOOL IsWindow(HWND hwnd) {
    return w32::IsWindow(hwnd) ? TRUE : FALSE;
}

// Returns after the receiver has processed the message, so for a window of the framework Dispatch
// is entered again before this call ends. PostMessage just queues it.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return w32::Send(hwnd, message, wParam, lParam);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return w32::Post(hwnd, message, wParam, lParam) ? TRUE : FALSE;
}

// Goes to the procedure the window had before it was subclassed, with the dialog extras on top.
// Using SendMessage here instead would lead back into Dispatch and recurse without end.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return w32::DefaultProcessing(hwnd, message, wParam, lParam);
}

HWND GetDlgItem(HWND dialog, int id) {
    return w32::GetDlgItem(dialog, id);
}

int GetDlgCtrlID(HWND hwnd) {
    return w32::GetDlgCtrlID(hwnd);
}

HWND GetParent(HWND hwnd) {
    return w32::GetParent(hwnd);
}

HWND GetWindow(HWND hwnd, UINT relation) {
    return w32::GetWindow(hwnd, relation);
}

DWORD GetWindowStyle(HWND hwnd) {
    return w32::GetStyle(hwnd);
}

// Sets *kind just when it returns true, so the caller must test the result before reading it. The
// pointer itself must not be null.
bool GetControlClass(HWND hwnd, ControlClass* kind) {
    switch (w32::GetControlKind(hwnd)) {
        case w32::ControlKind::Button:
            *kind = ControlClass::Button;
            return true;
        case w32::ControlKind::Edit:
            *kind = ControlClass::Edit;
            return true;
        case w32::ControlKind::Static:
            *kind = ControlClass::Static;
            return true;
        case w32::ControlKind::ComboBox:
            *kind = ControlClass::ComboBox;
            return true;
        case w32::ControlKind::ListBox:
            *kind = ControlClass::ListBox;
            return true;
        // A window of some other class, or no window, ends here with *kind untouched.
        case w32::ControlKind::None:
            break;
    }
    return false;
}

// The result is the earlier state, not success: TRUE means the window was disabled before the
// call.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    return w32::EnableWindow(hwnd, enable != FALSE) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    return w32::IsWindowEnabled(hwnd) ? TRUE : FALSE;
}

// TRUE means the window was visible before the call; it does not tell whether the command worked.
BOOL ShowWindow(HWND hwnd, int command) {
    return w32::ShowWindow(hwnd, command) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    return w32::IsWindowVisible(hwnd) ? TRUE : FALSE;
}

HWND SetFocus(HWND hwnd) {
    return w32::SetFocus(hwnd);
}

HWND GetFocus() {
    return w32::GetFocus();
}

// user32's own GetNextDlgTabItem answers differently from the framework's promise when it starts
// from null or finds no tab stop (it hands back the control it started from, or the first
// child), so the walk is done here over the children in template order, wrapping around.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    const int count = static_cast<int>(children.size());
    if (count == 0) {
        return nullptr;
    }
    // The start lies one step outside the list, so that a null or unknown control begins at an
    // end: forwards -1 steps to 0, backwards with 4 children 4 steps to 3.
    int position = previous ? count : -1;
    for (int i = 0; i < count; ++i) {
        if (children[static_cast<std::size_t>(i)] == control) {
            position = i;
        }
    }
    const int step = previous ? -1 : 1;
    // Takes count steps, so the last one lands on the starting control again; if that is the sole
    // tab stop, it is the answer.
    for (int i = 0; i < count; ++i) {
        // Adding count before the second remainder keeps the index from going negative: with 4
        // children, stepping back from 0 gives -1, then 3, and stepping on from 3 gives 0.
        position = ((position + step) % count + count) % count;
        if (IsTabStop(children[static_cast<std::size_t>(position)])) {
            return children[static_cast<std::size_t>(position)];
        }
    }
    return nullptr;
}

BOOL IsIconic(HWND hwnd) {
    return w32::IsIconic(hwnd) ? TRUE : FALSE;
}

// Leaves *rect unchanged on failure. The null test has to come first and stay here, since the
// Windows half writes through its pointer without one.
BOOL GetClientRect(HWND hwnd, RECT* rect) {
    w32::Rect r{};
    if (rect == nullptr || !w32::GetClientRect(hwnd, &r)) {
        return FALSE;
    }
    *rect = {r.left, r.top, r.right, r.bottom};
    return TRUE;
}

int GetSystemMetrics(int index) {
    return w32::GetSystemMetrics(index);
}

void CenterWindow(HWND hwnd, HWND over) {
    w32::CenterWindow(hwnd, over);
}

void RunModalLoop(HWND hwnd) {
    w32::RunModalLoop(hwnd);
}

void EndModalLoop(HWND hwnd) {
    w32::EndModalLoop(hwnd);
}

int PlatformMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption,
                       UINT type) {
    return w32::ShowMessageBox(owner, text, caption, type);
}

HICON LoadIconResource(const IconResource& icon, int cx, int cy) {
    return w32::LoadIconResource(icon.data, icon.size, cx, cy);
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    return w32::DrawIcon(dc, x, y, icon) ? TRUE : FALSE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    w32::PaintInfo info{};
    HDC dc = w32::BeginPaint(hwnd, &info);
    // The painting has begun by now even if the caller wants no details, so a null paint still
    // gets its device context and still needs EndPaint.
    if (paint != nullptr) {
        paint->hdc = dc;
        paint->fErase = info.erase ? TRUE : FALSE;
        paint->rcPaint = {info.paint.left, info.paint.top, info.paint.right, info.paint.bottom};
    }
    return dc;
}

// The PAINTSTRUCT is not read: the window alone identifies the painting to the Windows half.
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT*) {
    return w32::EndPaint(hwnd) ? TRUE : FALSE;
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    return w32::GetSystemMenu(hwnd, revert != FALSE);
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, const wchar_t* text) {
    return w32::AppendMenuItem(menu, flags, id, text) ? TRUE : FALSE;
}

int GetMenuItemCount(HMENU menu) {
    return w32::GetMenuItemCount(menu);
}

UINT GetMenuItemID(HMENU menu, int position) {
    return w32::GetMenuItemID(menu, position);
}

std::wstring GetMenuString(HMENU menu, int position) {
    return w32::MenuItemText(menu, position);
}

// Returns the earlier MF_GRAYED and MF_DISABLED bits, or -1 as an unsigned value when there is no
// such menu or item.
UINT EnableMenuItem(HMENU menu, UINT id, UINT enable) {
    return w32::EnableMenuEntry(menu, id, enable);
}

UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
    return w32::MenuEntryState(menu, id, flags);
}

// FALSE also covers an empty or missing help file; CWinApp::OnHelp relies on that to show its own
// message.
BOOL WinHelp(HWND hwnd, const std::wstring& helpFile, UINT command, DWORD_PTR data) {
    return w32::ShowHelp(hwnd, helpFile, command, data) ? TRUE : FALSE;
}

BOOL AfxStartSystemDeviceSource(const GUID& hidInterfaceClass) {
    w32::Guid interfaceClass;
    // The same byte copy as in DeviceInterfaceChanged, in the other direction.
    static_assert(sizeof interfaceClass == sizeof hidInterfaceClass);
    std::memcpy(&interfaceClass, &hidInterfaceClass, sizeof interfaceClass);
    return w32::StartDeviceSource(interfaceClass) ? TRUE : FALSE;
}
