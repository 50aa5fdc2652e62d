/*
 * Maps handles to window records and widgets to handles, and passes messages on to AfxCallWndProc.
 * Registering puts a window in both tables, retiring marks it dead and takes it out of the widget
 * table, and the widget's destroyed signal frees the record. Between the last two the record still
 * exists, but AfxQtLive no longer gives it out. Posted messages and those caused by Qt events go
 * through AfxQtDeliver, which counts its nesting; SendMessage does not.
 */
#include "framework/qt/window_registry.h"

#include <QCoreApplication>

#include <unordered_map>

#include "framework/platform.h"

namespace {

struct Registry {
    std::unordered_map<HWND, std::unique_ptr<HWND__>> windows;
    std::unordered_map<const QWidget*, HWND> byWidget;
};

// Never destroyed: widgets may outlive static destruction order, and their destroyed signal
// still finds the table.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

// A count rather than a flag, because deliveries nest: when a handler runs a modal loop, an inner
// delivery goes from 1 to 2 and back to 1, and the outer one still counts as running.
int g_deliveryDepth = 0;

struct DeliveryScope {
    DeliveryScope() { ++g_deliveryDepth; }
    ~DeliveryScope() { --g_deliveryDepth; }
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;
};

// The widget is already partly destroyed when this runs, so its pointer serves only as a key.
void Forget(HWND hwnd, const QObject* widget) {
    Registry& registry = TheRegistry();
    const auto it = registry.byWidget.find(static_cast<const QWidget*>(widget));
    // A retired window has already lost its entry, and an entry that belongs to another handle
    // must stay.
    if (it != registry.byWidget.end() && it->second == hwnd) {
        registry.byWidget.erase(it);
    }
    registry.windows.erase(hwnd);
}

}  // namespace

HWND AfxQtRegisterWindow(std::unique_ptr<HWND__> window) {
    Registry& registry = TheRegistry();
    HWND hwnd = window.get();
    QWidget* widget = window->widget;
    window->connections = std::make_unique<QObject>();
    registry.byWidget[widget] = hwnd;
    registry.windows[hwnd] = std::move(window);
    // Made without `connections` as its context, so that retiring the window leaves it in place
    // and the record is still freed with the widget.
    QObject::connect(widget, &QObject::destroyed,
                     [hwnd](QObject* destroyed) { Forget(hwnd, destroyed); });
    return hwnd;
}

HWND__* AfxQtLive(HWND hwnd) {
    if (hwnd == nullptr) {
        return nullptr;
    }
    const auto& windows = TheRegistry().windows;
    const auto it = windows.find(hwnd);
    if (it == windows.end() || !it->second->alive || it->second->widget.isNull()) {
        return nullptr;
    }
    return it->second.get();
}

void AfxQtRetireWindow(HWND hwnd) {
    HWND__* window = AfxQtLive(hwnd);
    if (window == nullptr) {
        return;
    }
    window->alive = false;
    TheRegistry().byWidget.erase(window->widget.data());
    window->connections.reset();
}

QWidget* AfxQtWidget(HWND hwnd) {
    HWND__* window = AfxQtLive(hwnd);
    return window != nullptr ? window->widget.data() : nullptr;
}

HWND AfxQtHandle(const QWidget* widget) {
    const auto& byWidget = TheRegistry().byWidget;
    const auto it = byWidget.find(widget);
    return it != byWidget.end() && AfxQtLive(it->second) != nullptr ? it->second : nullptr;
}

HWND AfxQtHandleOfAncestor(const QWidget* widget) {
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (HWND hwnd = AfxQtHandle(widget)) {
            return hwnd;
        }
    }
    return nullptr;
}

BOOL IsWindow(HWND hwnd) {
    return AfxQtLive(hwnd) != nullptr ? TRUE : FALSE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A window being destroyed still gets sent messages, since AfxQtLive does not look at
    // `destroying`.
    if (AfxQtLive(hwnd) == nullptr) {
        return 0;
    }
    return AfxCallWndProc(hwnd, message, wParam, lParam);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return FALSE;
    }
    // Queued on the application object, whose thread is the windows' own; the handle is looked
    // up only there, when the message comes, since the window may be gone by then.
    QMetaObject::invokeMethod(
        app, [=] { AfxQtDeliver(hwnd, message, wParam, lParam); }, Qt::QueuedConnection);
    // TRUE says that the message was queued, not that the window exists. Whatever lParam points to
    // must last until delivery.
    return TRUE;
}

LRESULT AfxQtDeliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND__* window = AfxQtLive(hwnd);
    if (window == nullptr || window->destroying) {
        return 0;
    }
    const DeliveryScope scope;
    return AfxCallWndProc(hwnd, message, wParam, lParam);
}

bool AfxQtInEventDelivery() {
    return g_deliveryDepth > 0;
}

void AfxQtNotifyParent(HWND control, UINT code) {
    HWND__* window = AfxQtLive(control);
    if (window == nullptr || window->destroying || window->isDialog) {
        return;
    }
    // The id goes in the low word and the code in the high one: id 5 with code 1 gives 0x10005.
    // AfxQtDeliver drops the message if the dialog is no longer live.
    AfxQtDeliver(window->parent, WM_COMMAND,
                 MAKEWPARAM(static_cast<WORD>(window->id), static_cast<WORD>(code)),
                 reinterpret_cast<LPARAM>(control));
}
