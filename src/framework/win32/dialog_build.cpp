// Dialogs from the framework's templates: the template is written out as an in-memory
// DLGTEMPLATEEX and created by the dialog manager, so that the dialog units, the font and the
// controls are the platform's own. The framework wants the window hidden and not yet
// initialised (it sends WM_INITDIALOG itself), so WS_VISIBLE is taken off the template and the
// dialog procedure declines the dialog manager's own WM_INITDIALOG.
#include <windows.h>

#include <cstring>
#include <vector>

#include "framework/win32/bridge.h"
#include "framework/win32/windows_half.h"

namespace {

// Predefined control classes, by the atoms a template names them with.
constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kEditAtom = 0x0081;
constexpr WORD kStaticAtom = 0x0082;
constexpr WORD kComboBoxAtom = 0x0085;
constexpr WORD kListBoxAtom = 0x0083;

class TemplateWriter {
public:
    void Word(WORD value) { Append(&value, sizeof value); }
    void Dword(DWORD value) { Append(&value, sizeof value); }
    void Short(short value) { Append(&value, sizeof value); }
    void Byte(BYTE value) { Append(&value, sizeof value); }
    void Text(const std::wstring& text) {
        for (wchar_t c : text) {
            Word(static_cast<WORD>(c));
        }
        Word(0);
    }
    void AlignToDword() {
        while (m_bytes.size() % 4 != 0) {
            m_bytes.push_back(0);
        }
    }
    void PatchWord(std::size_t offset, WORD value) {
        std::memcpy(m_bytes.data() + offset, &value, sizeof value);
    }
    std::size_t Size() const { return m_bytes.size(); }
    /// DWORD-aligned storage, as the dialog manager requires of a template.
    std::vector<DWORD> Storage() const {
        std::vector<DWORD> storage((m_bytes.size() + 3) / 4, 0);
        std::memcpy(storage.data(), m_bytes.data(), m_bytes.size());
        return storage;
    }

private:
    void Append(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const BYTE*>(data);
        m_bytes.insert(m_bytes.end(), bytes, bytes + size);
    }
    std::vector<BYTE> m_bytes;
};

WORD ClassAtom(w32::ControlKind kind) {
    switch (kind) {
        case w32::ControlKind::Button:
            return kButtonAtom;
        case w32::ControlKind::Edit:
            return kEditAtom;
        case w32::ControlKind::ComboBox:
            return kComboBoxAtom;
        case w32::ControlKind::ListBox:
            return kListBoxAtom;
        case w32::ControlKind::Static:
        case w32::ControlKind::None:
            break;
    }
    return kStaticAtom;
}

std::vector<DWORD> BuildTemplate(const w32::DialogLayout& layout) {
    TemplateWriter out;
    DWORD style = layout.style & ~static_cast<DWORD>(WS_VISIBLE);
    if (!layout.fontFace.empty()) {
        style |= DS_SETFONT;
    }
    out.Word(1);       // dlgVer
    out.Word(0xFFFF);  // signature: the extended template
    out.Dword(0);      // helpID
    out.Dword(layout.exStyle);
    out.Dword(style);
    out.Word(static_cast<WORD>(layout.items.size()));
    out.Short(layout.x);
    out.Short(layout.y);
    out.Short(layout.cx);
    out.Short(layout.cy);
    out.Word(0);  // no menu
    out.Word(0);  // the dialog class
    out.Text(layout.caption);
    if ((style & DS_SETFONT) != 0) {
        out.Word(static_cast<WORD>(layout.pointSize));
        out.Word(FW_NORMAL);
        out.Byte(FALSE);  // italic
        out.Byte(DEFAULT_CHARSET);
        out.Text(layout.fontFace);
    }
    for (const w32::ItemLayout& item : layout.items) {
        out.AlignToDword();
        out.Dword(0);  // helpID
        out.Dword(item.exStyle);
        out.Dword(item.style);
        out.Short(item.x);
        out.Short(item.y);
        out.Short(item.cx);
        out.Short(item.cy);
        out.Dword(static_cast<DWORD>(item.id));
        out.Word(0xFFFF);
        out.Word(ClassAtom(item.kind));
        // An icon static's text names an icon resource of the program; the framework sets
        // the icon from its own resources once the window exists, so the dialog manager gets
        // no name to look up.
        const bool icon = item.kind == w32::ControlKind::Static &&
                          (item.style & SS_TYPEMASK) == static_cast<DWORD>(SS_ICON);
        out.Text(icon ? std::wstring() : item.text);
        out.Word(0);  // no creation data
    }
    return out.Storage();
}

INT_PTR CALLBACK DeclineEverything(HWND, UINT, WPARAM, LPARAM) {
    // Until the window is ours, nothing is handled here, WM_INITDIALOG included (FALSE: no
    // focus is set); afterwards the framework's procedure stands in front of the dialog's.
    return FALSE;
}

}  // namespace

w32::Wnd w32::CreateDialogFromLayout(const DialogLayout& layout, Wnd owner) {
    const std::vector<DWORD> storage = BuildTemplate(layout);
    HWND dialog = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr),
                                               reinterpret_cast<LPCDLGTEMPLATEW>(storage.data()),
                                               owner, &DeclineEverything, 0);
    if (dialog == nullptr) {
        return nullptr;
    }
    w32half::Subclass(dialog);
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        w32half::Subclass(child);
    }
    return dialog;
}
