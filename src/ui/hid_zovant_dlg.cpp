/*
 * Sets up the panel's window and routes its messages: the message map sends button, combo box,
 * timer and device events to their handlers, and OnInitDialog extends the system menu before
 * device monitoring starts. DoDataExchange carries values between the controls and the fields the
 * commands send, so RunCommandPrologue's check of the dialog runs through it.
 */
#include "ui/hid_zovant_dlg.h"

#include "device/value_ranges.h"
#include "framework/data_exchange.h"
#include "framework/paint_dc.h"
#include "framework/win_app.h"
#include "res/resource.h"
#include "ui/about_box.h"
#include "ui/sequence_dlg.h"

namespace {
// Windows uses the low four bits of a WM_SYSCOMMAND id itself, so they are masked off before
// comparing; a menu id can match only if its own low four bits are 0.
inline constexpr UINT kSystemCommandMask = 0xFFF0;
}  // namespace

BEGIN_MESSAGE_MAP(CHID_ZovantDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_DEVICECHANGE()
ON_CBN_DROPDOWN(IDC_DEVICE_LIST, &CHID_ZovantDlg::OnDeviceListDropDown)
ON_CBN_CLOSEUP(IDC_DEVICE_LIST, &CHID_ZovantDlg::OnDeviceListCloseUp)
ON_BN_CLICKED(IDC_CONNECT, &CHID_ZovantDlg::OnConnectClicked)
ON_WM_DESTROY()
ON_BN_CLICKED(IDC_ENABLE_SWITCHING, &CHID_ZovantDlg::OnEnableSwitching)
ON_BN_CLICKED(IDC_RESET_J3, &CHID_ZovantDlg::OnResetJ3)
ON_WM_HSCROLL()
ON_BN_CLICKED(IDC_CHOOSE_STEPS, &CHID_ZovantDlg::OnChooseSteps)
ON_CBN_SELCHANGE(IDC_STEP_COUNT, &CHID_ZovantDlg::OnStepCountChanged)
ON_WM_TIMER()
ON_BN_CLICKED(IDC_SET_STEPS, &CHID_ZovantDlg::OnSetSteps)
ON_BN_CLICKED(IDC_SET_LEVEL, &CHID_ZovantDlg::OnSetLevel)
END_MESSAGE_MAP()

CHID_ZovantDlg::CHID_ZovantDlg(CWnd* parent)
    : CDialog(IDD_MAIN, parent),
      m_hidDevice(nullptr),
      m_hDevNotify(nullptr),
      m_nStepCountIndex(7),
      m_nLevel(30),
      m_nChooseSteps(0) {
    m_hIcon = AfxLoadIcon(IDI_MAIN, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    m_hSmallIcon = AfxLoadIcon(IDI_MAIN, 16, 16);
}

void CHID_ZovantDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_DEVICE_LIST, m_comboDevices);
    // The index counts from zero and the step commands add one, so the constructor's 7 goes out as
    // 8.
    DDX_CBIndex(pDX, IDC_STEP_COUNT, m_nStepCountIndex);
    DDX_Text(pDX, IDC_LEVEL, m_nLevel);
    // A level out of range fails the whole exchange, so even a command that does not send the
    // level stops there.
    DDV_MinMaxInt(pDX, m_nLevel, kMinLevel, kMaxLevel);
    DDX_Radio(pDX, IDC_CHOOSE_STEPS, m_nChooseSteps);
    DDX_Control(pDX, IDC_STEP_COUNT, m_comboStepCount);
}

BOOL CHID_ZovantDlg::OnInitDialog() {
    // The base call comes first, as in MFC, where it runs the first data exchange and so binds the
    // combo boxes.
    CDialog::OnInitDialog();

    if (CMenu* systemMenu = GetSystemMenu(FALSE)) {
        systemMenu->AppendMenu(MF_STRING | MF_GRAYED, IDM_SEQUENCE, L"&Sequence...");
        systemMenu->AppendMenu(MF_SEPARATOR);
        systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, L"&About Dravix");
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hSmallIcon, FALSE);

    StartDeviceMonitoring();
    return TRUE;
}

void CHID_ZovantDlg::OnSysCommand(UINT id, LPARAM lParam) {
    if ((id & kSystemCommandMask) == IDM_ABOUTBOX) {
        RunAboutBox();
    } else if ((id & kSystemCommandMask) == IDM_SEQUENCE) {
        OpenSequenceWindow();
    } else {
        CDialog::OnSysCommand(id, lParam);
    }
}

void CHID_ZovantDlg::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    RECT rect{};
    GetClientRect(&rect);
    // Centred in the client area; the divisions truncate toward zero, so an icon wider than
    // the area by one pixel still starts at 0.
    const int x = (rect.right - rect.left - cxIcon + 1) / 2;
    // The + 1 rounds an odd gap up: a height of 37 with a 32 pixel icon gives (37 - 32 + 1) / 2 =
    // 3.
    const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CHID_ZovantDlg::OnQueryDragIcon() {
    return m_hIcon;
}
