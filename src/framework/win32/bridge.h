// The bridge between the two halves of the Win32 realisation. <windows.h> and the framework's
// headers cannot meet in one file (its macros and its GUID, RECT, DWORD collide with the
// framework's vocabulary), so the realisation is split: files that include only the framework's
// headers implement the platform API by calling the functions below, and files that include
// only <windows.h> implement them. This header uses plain types only. The handle structs are
// the ones both worlds name: user32's HWND is `struct HWND__*` as the framework's is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HWND__;
struct HICON__;
struct HDC__;
struct HMENU__;

namespace w32 {

using Wnd = HWND__*;

// ---- Implemented by the framework half, called by the Windows half -------------------------

/// Every message of every window of ours goes through here into the framework.
std::intptr_t Dispatch(Wnd hwnd, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

/// A device-interface arrival or removal the system announced: into the framework's registry.
void DeviceInterfaceChanged(unsigned event, const Guid& classGuid, const std::wstring& name);

// ---- Implemented by the Windows half ----------------------------------------------------------
// (None of these is named like a <windows.h> macro, which would rename it in that half.)

struct Rect {
    int left;
    int top;
    int right;
    int bottom;
};

enum class ControlKind { Button, Edit, Static, ComboBox, ListBox, None };

struct ItemLayout {
    ControlKind kind;
    int id;
    std::wstring text;
    short x, y, cx, cy;
    std::uint32_t style;
    std::uint32_t exStyle;
};

struct DialogLayout {
    std::wstring caption;
    short x, y, cx, cy;
    std::uint32_t style;
    std::uint32_t exStyle;
    std::wstring fontFace;
    int pointSize;
    std::vector<ItemLayout> items;
};

void Init();
std::wstring ModuleFileName();

Wnd CreateDialogFromLayout(const DialogLayout& layout, Wnd owner);
bool DestroyWindow(Wnd hwnd);
bool IsWindow(Wnd hwnd);
std::intptr_t Send(Wnd hwnd, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
/// Queues the message on the window's thread; any thread may call it.
bool Post(Wnd hwnd, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
std::intptr_t DefaultProcessing(Wnd hwnd, unsigned message, std::uintptr_t wParam,
                                std::intptr_t lParam);

Wnd GetDlgItem(Wnd dialog, int id);
int GetDlgCtrlID(Wnd hwnd);
Wnd GetParent(Wnd hwnd);
Wnd GetWindow(Wnd hwnd, unsigned relation);
std::uint32_t GetStyle(Wnd hwnd);
ControlKind GetControlKind(Wnd hwnd);

bool EnableWindow(Wnd hwnd, bool enable);
bool IsWindowEnabled(Wnd hwnd);
bool ShowWindow(Wnd hwnd, int command);
bool IsWindowVisible(Wnd hwnd);
Wnd SetFocus(Wnd hwnd);
Wnd GetFocus();
bool IsIconic(Wnd hwnd);
bool GetClientRect(Wnd hwnd, Rect* rect);
int GetSystemMetrics(int index);
void CenterWindow(Wnd hwnd, Wnd over);

void RunModalLoop(Wnd hwnd);
void EndModalLoop(Wnd hwnd);

int ShowMessageBox(Wnd owner, const std::wstring& text, const std::wstring& caption,
                   std::uint32_t type);

HICON__* LoadIconResource(const std::uint8_t* data, std::size_t size, int cx, int cy);
bool DrawIcon(HDC__* dc, int x, int y, HICON__* icon);
/// Shows `icon` in an icon static (SS_ICON).
bool SetStaticIcon(Wnd control, HICON__* icon);

struct PaintInfo {
    HDC__* dc;
    bool erase;
    Rect paint;
};
HDC__* BeginPaint(Wnd hwnd, PaintInfo* info);
bool EndPaint(Wnd hwnd);

HMENU__* GetSystemMenu(Wnd hwnd, bool revert);
bool AppendMenuItem(HMENU__* menu, unsigned flags, std::uintptr_t id, const wchar_t* text);
int GetMenuItemCount(HMENU__* menu);
unsigned GetMenuItemID(HMENU__* menu, int position);
std::wstring MenuItemText(HMENU__* menu, int position);
unsigned EnableMenuEntry(HMENU__* menu, unsigned id, unsigned enable);
unsigned MenuEntryState(HMENU__* menu, unsigned id, unsigned flags);

bool ShowHelp(Wnd hwnd, const std::wstring& helpFile, unsigned command, std::uintptr_t data);

/// A message-only window registered for the interface events of `interfaceClass` (the HID
/// class), passing them to DeviceInterfaceChanged. False when the system refuses the
/// registration.
bool StartDeviceSource(const Guid& interfaceClass);

}  // namespace w32
