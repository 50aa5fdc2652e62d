// Painting between BeginPaint and EndPaint, and icons from the program's .ico data.
#include <windows.h>

#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

#include "framework/win32/bridge.h"
#include "framework/win32/windows_half.h"

namespace {

// The PAINTSTRUCT of each painting in progress, for its EndPaint.
std::unordered_map<HWND, PAINTSTRUCT>& Paintings() {
    static std::unordered_map<HWND, PAINTSTRUCT> paintings;
    return paintings;
}

// Icons live until the process ends; one per image and size.
std::map<std::tuple<const std::uint8_t*, int, int>, HICON>& Icons() {
    static std::map<std::tuple<const std::uint8_t*, int, int>, HICON> icons;
    return icons;
}

// The .ico file's directory: a header of three words, then 16-byte entries.
struct IcoEntry {
    int width;
    int height;
    int bitCount;
    DWORD size;
    DWORD offset;
};

WORD ReadWord(const std::uint8_t* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}
DWORD ReadDword(const std::uint8_t* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

/// The image that fits cx by cy best: the smallest one at least that large (else the largest),
/// the deepest colour among equals. False for data that is no icon file.
bool BestImage(const std::uint8_t* data, std::size_t size, int cx, int cy, IcoEntry* best) {
    if (data == nullptr || size < 6 || ReadWord(data) != 0 || ReadWord(data + 2) != 1) {
        return false;
    }
    const std::size_t count = ReadWord(data + 4);
    if (6 + count * 16 > size) {
        return false;
    }
    bool found = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = data + 6 + i * 16;
        IcoEntry entry{e[0] == 0 ? 256 : e[0], e[1] == 0 ? 256 : e[1], ReadWord(e + 6),
                       ReadDword(e + 8), ReadDword(e + 12)};
        if (entry.size == 0 || entry.offset > size || entry.size > size - entry.offset) {
            continue;
        }
        const auto rank = [cx, cy](const IcoEntry& x) {
            const bool fits = x.width >= cx && x.height >= cy;
            // Fitting images first, smallest area first; otherwise largest first.
            return std::make_tuple(fits ? 0 : 1, fits ? x.width * x.height : -x.width * x.height,
                                   -x.bitCount);
        };
        if (!found || rank(entry) < rank(*best)) {
            *best = entry;
            found = true;
        }
    }
    return found;
}

}  // namespace

HICON__* w32::LoadIconResource(const std::uint8_t* data, std::size_t size, int cx, int cy) {
    HICON& icon = Icons()[{data, cx, cy}];
    if (icon != nullptr) {
        return icon;
    }
    IcoEntry entry{};
    if (!BestImage(data, size, cx, cy, &entry)) {
        return nullptr;
    }
    // CreateIconFromResourceEx wants the image (a DIB or a PNG) without the file's directory;
    // it may write to it, so it gets a copy.
    std::vector<BYTE> image(data + entry.offset, data + entry.offset + entry.size);
    icon = ::CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE,
                                      0x00030000, cx, cy, LR_DEFAULTCOLOR);
    return icon;
}

bool w32::DrawIcon(HDC__* dc, int x, int y, HICON__* icon) {
    return dc != nullptr && icon != nullptr && ::DrawIcon(dc, x, y, icon) != FALSE;
}

HDC__* w32::BeginPaint(Wnd hwnd, PaintInfo* info) {
    PAINTSTRUCT paint{};
    HDC dc = ::BeginPaint(hwnd, &paint);
    if (dc == nullptr) {
        return nullptr;
    }
    Paintings()[hwnd] = paint;
    info->dc = dc;
    info->erase = paint.fErase != FALSE;
    info->paint = {paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right,
                   paint.rcPaint.bottom};
    return dc;
}

bool w32::EndPaint(Wnd hwnd) {
    const auto it = Paintings().find(hwnd);
    if (it == Paintings().end()) {
        return false;
    }
    ::EndPaint(hwnd, &it->second);
    Paintings().erase(it);
    return true;
}

bool w32::SetStaticIcon(Wnd control, HICON__* icon) {
    if (!::IsWindow(control) || icon == nullptr) {
        return false;
    }
    ::SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    return true;
}
