// CPaintDC: painting of a window between BeginPaint and EndPaint.
#pragma once

#include "framework/wnd.h"

// Lives on the stack of a paint handler: the constructor begins painting and the destructor ends
// it. Copying is barred, as a copy would call EndPaint twice.
class CPaintDC {
public:
    explicit CPaintDC(CWnd* wnd) : m_wnd(wnd) { m_hDC = BeginPaint(wnd->m_hWnd, &m_ps); }
    ~CPaintDC() { EndPaint(m_wnd->m_hWnd, &m_ps); }
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    HDC GetSafeHdc() const { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }

    HDC m_hDC = nullptr;

private:
    // Not owned; must outlive this object.
    CWnd* m_wnd;
    PAINTSTRUCT m_ps{};
};
