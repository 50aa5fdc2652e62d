// A dialog of the Qt realisation built from a small template of the test's own, whose window
// procedure records every message before the framework's default processing.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImageWriter>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "framework/dialog_template.h"
#include "framework/qt/qt_window.h"
#include "framework/resources.h"
#include "framework/wnd.h"

struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class RecordingWindow : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        messages.push_back({message, wParam, lParam});
        if (react) {
            react(message, wParam, lParam);
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }

    std::vector<Message> messages;
    /// Runs for each message before default processing, as a message map entry would.
    std::function<void(UINT, WPARAM, LPARAM)> react;
};

inline DialogItemTemplate Control(ControlClass kind, int id, const wchar_t* text, short x, short y,
                                  short cx, short cy, DWORD style) {
    return {kind, id, text, x, y, cx, cy, WS_CHILD | style, 0};
}

inline constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;

inline DialogTemplate Template(std::vector<DialogItemTemplate> items, DWORD style = kDialogStyle) {
    return {L"Bench", 0, 0, 200, 120, style, 0, L"MS Shell Dlg", 8, std::move(items)};
}

inline constexpr UINT kTestIcon = 131;

/// A resource module whose only icon (kTestIcon) is a 32x32 image, opaque red but for a blue
/// top-left pixel.
inline const ResourceModule& TestIconModule() {
    static const QByteArray bytes = [] {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::red);
        image.setPixelColor(0, 0, Qt::blue);
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "ico");
        EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
        return encoded;
    }();
    static const ResourceModule module = [] {
        ResourceModule m;
        m.icons[kTestIcon] = {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                              static_cast<std::size_t>(bytes.size())};
        return m;
    }();
    return module;
}

class DialogTest : public ::testing::Test {
protected:
    DialogTest() : m_resources(TestIconModule()) {}

    ~DialogTest() override {
        window.reset();
        // Windows destroyed from inside their own handlers go on the next turn of the loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    HWND Open(const DialogTemplate& tmpl, HWND owner = nullptr) {
        dialog = CreateDialogIndirect(tmpl, owner);
        EXPECT_NE(dialog, nullptr);
        window = std::make_unique<RecordingWindow>();
        window->Attach(dialog);
        return dialog;
    }

    /// Shows the dialog and makes it the active window, so that it takes keys and focus.
    void ShowActive() {
        ShowWindow(dialog, SW_SHOW);
        QWidget* widget = AfxQtWidget(dialog);
        widget->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(widget));
    }

    HWND Item(int id) const { return GetDlgItem(dialog, id); }

    template <typename W = QWidget>
    W* Widget(int id) const {
        return qobject_cast<W*>(AfxQtWidget(Item(id)));
    }

    /// Every `message` the dialog received, in order.
    std::vector<Message> ReceivedMessages(UINT message) const {
        std::vector<Message> found;
        for (const Message& m : window->messages) {
            if (m.message == message) {
                found.push_back(m);
            }
        }
        return found;
    }

    /// The first parameters of every `message` the dialog received, in order.
    std::vector<WPARAM> Received(UINT message) const {
        std::vector<WPARAM> found;
        for (const Message& m : ReceivedMessages(message)) {
            found.push_back(m.wParam);
        }
        return found;
    }

    std::vector<WPARAM> Commands() const { return Received(WM_COMMAND); }

    void Forget() { window->messages.clear(); }

    std::unique_ptr<RecordingWindow> window;
    HWND dialog = nullptr;

private:
    ResourceModuleScope m_resources;
};

inline WPARAM Notification(int id, UINT code) {
    return MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code));
}
