// A panel on the simulated bench: the real window, created offscreen from its template, with
// message boxes recorded. Notifications go in through the window procedure, the entry point the
// platform layer uses.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/combo_box.h"
#include "framework/win_app.h"
#include "hidlib/sim/bench.h"
#include "res/resource.h"
#include "support/message_box_recorder.h"
#include "support/window_activation.h"
#include "ui/hid_zovant_dlg.h"

class PanelTest : public ::testing::Test {
protected:
    PanelTest() : app(L"dravix") { hidsim::Reset(); }

    ~PanelTest() override {
        CloseWindow();
        hidsim::Reset();
    }

    /// Creates, shows and activates the window; the device list is filled from the bench as it
    /// is now.
    CHID_ZovantDlg& Open() {
        panel = std::make_unique<CHID_ZovantDlg>();
        app.m_pMainWnd = panel.get();
        EXPECT_TRUE(panel->Create());
        EXPECT_TRUE(ActivateAndWait(panel->m_hWnd));
        return *panel;
    }

    void CloseWindow() {
        if (panel && panel->m_hWnd != nullptr) {
            panel->DestroyWindow();
        }
        app.m_pMainWnd = nullptr;
    }

    HWND Control(int id) const { return GetDlgItem(panel->m_hWnd, id); }

    void Notify(int id, UINT code) {
        SendMessage(panel->m_hWnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code),
                    reinterpret_cast<LPARAM>(Control(id)));
    }
    void Click(int id) { Notify(id, BN_CLICKED); }

    void SetLevelText(const std::wstring& text) {
        SendMessage(Control(IDC_LEVEL), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }

    std::wstring Text(int id) const {
        std::wstring text;
        CWnd::FromHandle(Control(id))->GetWindowText(text);
        return text;
    }

    std::vector<std::wstring> ListEntries() const {
        std::vector<std::wstring> entries;
        for (int i = 0; i < panel->m_comboDevices.GetCount(); ++i) {
            std::wstring text;
            panel->m_comboDevices.GetLBText(i, text);
            entries.push_back(text);
        }
        return entries;
    }

    /// The selected entry's text, or empty when nothing is selected.
    std::wstring Selected() const {
        std::wstring path;
        panel->GetSelectedDevicePath(path);
        return path;
    }

    bool Enabled(int id) const { return IsWindowEnabled(Control(id)) != 0; }
    bool Checked(int id) const { return panel->IsDlgButtonChecked(id) != 0; }

    CWinApp app;
    MessageBoxRecorder boxes;
    std::unique_ptr<CHID_ZovantDlg> panel;
};
