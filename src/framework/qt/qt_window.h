// What stands behind the platform's handles in the Qt realisation, and the accessors that tests
// and tools use to reach the widgets. Qt-only: include it from framework/qt/, tools/ and tests.
#pragma once

#include <QImage>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "base/win_types.h"
#include "framework/dialog_template.h"

class QEventLoop;

struct MenuItem {
    UINT id;  ///< 0 for a separator
    std::wstring text;
    bool separator;
    bool grayed;
};

struct HMENU__ {
    std::vector<MenuItem> items;
};

struct HICON__ {
    QImage image;
};

/// A painting in progress between BeginPaint and EndPaint.
struct HDC__ {
    HWND window;
    std::unique_ptr<QPainter> painter;
};

struct HWND__ {
    QPointer<QWidget> widget;
    bool isDialog = false;
    ControlClass controlClass = ControlClass::Static;  ///< meaningful for controls only
    int id = 0;
    /// The template's style bits. WS_VISIBLE and WS_DISABLED are read from the widget instead.
    DWORD style = 0;
    DWORD exStyle = 0;
    /// A control's dialog; a dialog's owner (as GetParent reports them).
    HWND parent = nullptr;
    std::vector<HWND> children;  ///< template order
    std::vector<HWND> owned;     ///< dialogs this one owns
    std::unique_ptr<HMENU__> systemMenu;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    /// False once DestroyWindow has finished with the window; the widget may still exist.
    bool alive = true;
    /// Set while DestroyWindow runs: the window still takes messages, but no longer turns Qt
    /// events into messages.
    bool destroying = false;
    /// The receiver context of every signal connection made for this window; deleting it
    /// disconnects them all.
    std::unique_ptr<QObject> connections;
    std::vector<QEventLoop*> modalLoops;  ///< innermost last
    std::unique_ptr<HDC__> paintDc;
    bool inPaintEvent = false;
    QImage lastPaint;
};

/// The widget of a live window of ours; null otherwise.
QWidget* AfxQtWidget(HWND hwnd);

/// The handle of a live window whose widget is `widget`; null for widgets that are not ours.
HWND AfxQtHandle(const QWidget* widget);

/// What the last BeginPaint outside a Qt paint event painted on (a window-sized image); a null
/// image when there was none.
QImage AfxQtLastPaint(HWND hwnd);
