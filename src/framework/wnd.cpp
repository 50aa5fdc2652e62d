/*
 * Ties window handles to CWnd objects and carries each message from the platform to a handler.
 * AfxCallWndProc finds the attached object in the permanent map, its WindowProc records the
 * message and tries OnWndMsg, and what no map entry takes goes on to DefWindowProc. Attach and
 * Detach keep the permanent map in step with m_hWnd, while FromHandle falls back on temporary
 * objects held in a second map until WM_NCDESTROY. Many of the remaining methods only forward to
 * the platform call with m_hWnd filled in.
 */
#include "framework/wnd.h"

#include <exception>
#include <memory>
#include <unordered_map>
#include <vector>

#include "framework/data_exchange.h"
#include "framework/message_box.h"
#include "framework/resource_ids.h"
#include "framework/resources.h"

namespace {

// Objects attached to windows, and the temporary objects GetDlgItem hands out for windows that
// have none. Temporaries live until their window is destroyed.
std::unordered_map<HWND, CWnd*>& PermanentMap() {
    // Built on first use, so a window attached during static initialisation already finds the map
    // ready.
    static std::unordered_map<HWND, CWnd*> map;
    return map;
}

// A temporary object stands for a window it does not own: letting it go must not destroy the
// window (which would re-enter this map, also while the map itself is torn down at exit).
struct ReleaseTemporary {
    void operator()(CWnd* wnd) const {
        // With the handle cleared first, ~CWnd finds nothing to destroy.
        wnd->m_hWnd = nullptr;
        delete wnd;
    }
};
using TemporaryWnd = std::unique_ptr<CWnd, ReleaseTemporary>;

std::unordered_map<HWND, TemporaryWnd>& TemporaryMap() {
    static std::unordered_map<HWND, TemporaryWnd> map;
    return map;
}

std::unordered_map<HMENU, std::unique_ptr<CMenu>>& MenuMap() {
    static std::unordered_map<HMENU, std::unique_ptr<CMenu>> map;
    return map;
}

}  // namespace

// A window without an attached object gets default processing. A handler that throws leaves the
// result at 0, and the WM_NCDESTROY clean-up below still runs.
LRESULT AfxCallWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    LRESULT result = 0;
    try {
        result = wnd != nullptr ? wnd->WindowProc(message, wParam, lParam)
                                : DefWindowProc(hwnd, message, wParam, lParam);
    } catch (const std::exception&) {
        // Nothing may unwind into the platform's event dispatch.
        AfxMessageBox(AfxLoadString(AFX_IDP_INTERNAL_FAILURE).c_str(), MB_ICONWARNING);
    }
    // The last message of a window's life, so the handle leaves both maps here, after its handler
    // has run. The handle comparison skips an object that was detached during dispatch.
    // PostNcDestroy may be overridden to delete the object, so `wnd` is not touched after it.
    if (message == WM_NCDESTROY) {
        if (wnd != nullptr && wnd->m_hWnd == hwnd) {
            wnd->Detach();
            wnd->PostNcDestroy();
        }
        TemporaryMap().erase(hwnd);
    }
    return result;
}

CWnd::~CWnd() {
    if (m_hWnd != nullptr) {
        // Detaching comes first: messages sent while the window goes down then find no object and
        // get default processing, instead of reaching one whose derived part is already destroyed.
        HWND hwnd = Detach();
        ::DestroyWindow(hwnd);
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    const auto it = PermanentMap().find(hwnd);
    return it == PermanentMap().end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hwnd) {
    if (hwnd == nullptr) {
        return nullptr;
    }
    if (CWnd* wnd = FromHandlePermanent(hwnd)) {
        return wnd;
    }
    // The lookup inserts an empty slot for a new handle, so repeated calls return the same object.
    // Its handle is set directly, not through Attach: the object stays out of the permanent map,
    // and the window's messages do not reach it.
    auto& temporary = TemporaryMap()[hwnd];
    if (!temporary) {
        temporary.reset(new CWnd);
        temporary->m_hWnd = hwnd;
    }
    return temporary.get();
}

BOOL CWnd::Attach(HWND hwnd) {
    // Keeps the pairing one to one: neither an object that already has a window nor a window that
    // already has an object is taken.
    if (hwnd == nullptr || m_hWnd != nullptr || FromHandlePermanent(hwnd) != nullptr) {
        return FALSE;
    }
    // Deletes the temporary object of this handle, so pointers FromHandle or GetDlgItem gave out
    // for it earlier end here. Attach before keeping any.
    TemporaryMap().erase(hwnd);
    PermanentMap()[hwnd] = this;
    m_hWnd = hwnd;
    return TRUE;
}

// Gives up the window without destroying it; the caller gets the handle, or null when there was
// none.
HWND CWnd::Detach() {
    HWND hwnd = m_hWnd;
    if (hwnd != nullptr) {
        PermanentMap().erase(hwnd);
    }
    m_hWnd = nullptr;
    return hwnd;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    if (parent == nullptr) {
        return FALSE;
    }
    // An id the parent lacks gives a null handle, which Attach turns into FALSE.
    return Attach(::GetDlgItem(parent->m_hWnd, static_cast<int>(id)));
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

CWnd* CWnd::GetDlgItem(int id) const {
    return FromHandle(::GetDlgItem(m_hWnd, id));
}

int CWnd::GetDlgCtrlID() const {
    return ::GetDlgCtrlID(m_hWnd);
}

void CWnd::SetDlgItemText(int id, const wchar_t* text) {
    ::SendMessage(::GetDlgItem(m_hWnd, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

void CWnd::CheckDlgButton(int id, UINT check) {
    ::SendMessage(::GetDlgItem(m_hWnd, id), BM_SETCHECK, check, 0);
}

UINT CWnd::IsDlgButtonChecked(int id) const {
    HWND button = ::GetDlgItem(m_hWnd, id);
    // A missing button reads as unchecked.
    return button == nullptr ? 0 : static_cast<UINT>(::SendMessage(button, BM_GETCHECK, 0, 0));
}

BOOL CWnd::EnableWindow(BOOL enable) {
    return ::EnableWindow(m_hWnd, enable);
}
BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(m_hWnd);
}
BOOL CWnd::ShowWindow(int command) {
    return ::ShowWindow(m_hWnd, command);
}
BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(m_hWnd);
}
CWnd* CWnd::GetParent() const {
    return FromHandle(::GetParent(m_hWnd));
}
CWnd* CWnd::GetWindow(UINT relation) const {
    return FromHandle(::GetWindow(m_hWnd, relation));
}

void CWnd::SetWindowText(const wchar_t* text) {
    SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

int CWnd::GetWindowText(wchar_t* buffer, int maxCount) const {
    if (buffer == nullptr || maxCount <= 0) {
        return 0;
    }
    // Leaves a valid empty string should the window write nothing.
    buffer[0] = L'\0';
    return static_cast<int>(
        SendMessage(WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

void CWnd::GetWindowText(std::wstring& text) const {
    const int length = GetWindowTextLength();
    // One more than the length, for the terminator: a title of 5 characters needs 6, and
    // WM_GETTEXT counts the terminator in the maximum it is given but not in the number it
    // returns. An empty title still gets a buffer of 1.
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowText(buffer.data(), length + 1);
    text.assign(buffer.data(), static_cast<std::size_t>(copied));
}

int CWnd::GetWindowTextLength() const {
    return static_cast<int>(SendMessage(WM_GETTEXTLENGTH, 0, 0));
}

CWnd* CWnd::SetFocus() {
    return FromHandle(::SetFocus(m_hWnd));
}
CWnd* CWnd::GetFocus() {
    return FromHandle(::GetFocus());
}

CMenu* CWnd::GetSystemMenu(BOOL revert) const {
    return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert));
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

BOOL CWnd::IsIconic() const {
    return ::IsIconic(m_hWnd);
}

void CWnd::GetClientRect(RECT* rect) const {
    ::GetClientRect(m_hWnd, rect);
}

int CWnd::MessageBox(const wchar_t* text, const wchar_t* caption, UINT type) {
    return AfxShowMessageBox(this, text != nullptr ? text : L"", caption, type);
}

BOOL CWnd::DestroyWindow() {
    if (m_hWnd == nullptr) {
        return FALSE;
    }
    // m_hWnd is not cleared here; AfxCallWndProc does that through Detach when WM_NCDESTROY
    // arrives, and may then call PostNcDestroy. The object may therefore be gone when this
    // returns.
    return ::DestroyWindow(m_hWnd);
}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    // Handlers are tried in order, so CUserException must stay ahead of the broader ones, or an
    // operator already told could get a second message.
    try {
        DoDataExchange(&dx);
        return TRUE;
    } catch (const CUserException&) {
        return FALSE;  // the operator has been told
    } catch (const CException& e) {
        const std::wstring text = e.GetErrorMessage();
        // An exception without a text of its own still gets the general failure message.
        AfxMessageBox(text.empty() ? AfxLoadString(AFX_IDP_INTERNAL_FAILURE).c_str() : text.c_str(),
                      MB_ICONWARNING);
    } catch (const std::exception&) {
        AfxMessageBox(AfxLoadString(AFX_IDP_INTERNAL_FAILURE).c_str(), MB_ICONWARNING);
    }
    return FALSE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A handler may send this window another message and so re-enter WindowProc. Restoring the
    // saved values lets the outer handler still call Default() for its own message: a WM_TIMER
    // handler that calls SetWindowText runs WM_SETTEXT nested, then finds WM_TIMER current again.
    const CurrentMessage saved = m_current;
    m_current = {message, wParam, lParam};
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) {
        result = DefWindowProc(message, wParam, lParam);
    }
    m_current = saved;
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Commands are routed by id and notification code rather than by message number, so they
    // bypass the lookup below. FALSE sends them on to DefWindowProc.
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *result = 0;
            return TRUE;
        }
        return FALSE;
    }
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message, 0, 0);
    if (entry == nullptr) {
        return FALSE;
    }
    *result = entry->thunk(this, wParam, lParam);
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The low word is the control or menu id, the high word the notification code: 0x000103E9
    // gives id 1001 and code 1.
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam), wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
    // Uses the arguments recorded by WindowProc, not those the handler received, so changing a
    // handler's parameters has no effect on default processing. Only meaningful while a message is
    // being handled.
    return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam);
}

void CWnd::OnPaint() {
    Default();
}
void CWnd::OnDestroy() {
    Default();
}
void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}
HCURSOR CWnd::OnQueryDragIcon() {
    return reinterpret_cast<HCURSOR>(Default());
}
BOOL CWnd::OnDeviceChange(UINT, DWORD_PTR) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnHScroll(UINT, UINT, CWnd*) {
    Default();
}
void CWnd::OnTimer(UINT_PTR) {
    Default();
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    // CWnd maps no message itself and names CCmdTarget's map as its base. The default handlers
    // above run only when a derived class's map names them or a handler calls them.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, entries};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

CMenu* CMenu::FromHandle(HMENU menu) {
    if (menu == nullptr) {
        return nullptr;
    }
    // One wrapper per handle, kept until the map is torn down at exit. CMenu does not own its
    // menu, so dropping a wrapper leaves the menu alone.
    auto& wrapper = MenuMap()[menu];
    if (!wrapper) {
        wrapper = std::make_unique<CMenu>();
        wrapper->m_hMenu = menu;
    }
    return wrapper.get();
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const wchar_t* text) {
    return ::AppendMenu(m_hMenu, flags, id, text);
}

int CMenu::GetMenuItemCount() const {
    return ::GetMenuItemCount(m_hMenu);
}
UINT CMenu::GetMenuItemID(int position) const {
    return ::GetMenuItemID(m_hMenu, position);
}
std::wstring CMenu::GetMenuString(int position) const {
    return ::GetMenuString(m_hMenu, position);
}

UINT CMenu::EnableMenuItem(UINT id, UINT enable) {
    return ::EnableMenuItem(m_hMenu, id, enable);
}

UINT CMenu::GetMenuState(UINT id, UINT flags) const {
    return ::GetMenuState(m_hMenu, id, flags);
}
