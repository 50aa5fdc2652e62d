// The framework's neutral layer on real windows: message-map routing, data exchange, device
// notifications and text conversion.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/text.h"
#include "device/hid_device.h"
#include "framework/data_exchange.h"
#include "framework/device_notify.h"
#include "framework/dialog.h"
#include "framework/message_box.h"
#include "framework/resources.h"
#include "framework/win_app.h"
#include "res/program_resources.h"
#include "support/message_box_recorder.h"

namespace {

constexpr UINT kTestDialog = 900;
constexpr int kRadioA = 10, kRadioB = 11, kButton = 12, kRadioC = 13, kNextGroup = 14, kEdit = 15;

// Adds one dialog to the program's own resources. The order of its controls matters to the radio
// test: A opens a group, B, a push button and C follow in it, and D opens the next group with
// WS_GROUP.
ResourceModule TestResources() {
    ResourceModule module = ProgramResources();
    const DWORD child = WS_CHILD | WS_VISIBLE;
    module.dialogs[kTestDialog] = DialogTemplate{
        L"Framework test",
        0,
        0,
        200,
        100,
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT,
        0,
        L"MS Shell Dlg",
        8,
        {
            {ControlClass::Button, kRadioA, L"A", 5, 5, 40, 10,
             child | BS_AUTORADIOBUTTON | WS_GROUP},
            {ControlClass::Button, kRadioB, L"B", 5, 17, 40, 10, child | BS_AUTORADIOBUTTON},
            {ControlClass::Button, kButton, L"Push", 5, 29, 40, 14, child | BS_PUSHBUTTON},
            {ControlClass::Button, kRadioC, L"C", 5, 45, 40, 10, child | BS_AUTORADIOBUTTON},
            {ControlClass::Button, kNextGroup, L"D", 5, 57, 40, 10,
             child | BS_AUTORADIOBUTTON | WS_GROUP},
            {ControlClass::Edit, kEdit, L"", 60, 5, 40, 14, child | WS_BORDER | WS_TABSTOP},
        }};
    return module;
}

// A dialog whose exchange a test chooses, with handlers that record what reached them.
class TestDialog : public CDialog {
public:
    TestDialog() : CDialog(kTestDialog) {}

    // Stays empty until a test sets it, so each UpdateData runs the exchange of the current test.
    std::function<void(CDataExchange*)> exchange;
    std::vector<std::string> calls;

    void OnButton() { calls.push_back("derived button"); }
    void OnRadioA() { calls.push_back("derived radio A"); }

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        // Calling an empty std::function would throw, and a dialog without an exchange is an
        // ordinary case here.
        if (exchange) {
            exchange(pDX);
        }
    }
    DECLARE_MESSAGE_MAP()
};

// The same control notification named twice: the first entry wins.
BEGIN_MESSAGE_MAP(TestDialog, CDialog)
ON_BN_CLICKED(kButton, &TestDialog::OnButton)
ON_BN_CLICKED(kButton, &TestDialog::OnRadioA)
ON_BN_CLICKED(kRadioA, &TestDialog::OnRadioA)
END_MESSAGE_MAP()

class FrameworkTest : public ::testing::Test {
protected:
    // The dialog is made the main window before it is created. Creation is only an EXPECT because
    // a constructor cannot use the ASSERT macros, which return.
    FrameworkTest() : scope(module), app(L"framework") {
        app.m_pMainWnd = &dialog;
        EXPECT_TRUE(dialog.Create());
    }
    ~FrameworkTest() override {
        // The window goes while the resources and the application still exist. A test that ended
        // the dialog itself leaves a null handle and nothing to do.
        if (dialog.m_hWnd != nullptr) {
            dialog.DestroyWindow();
        }
    }

    void Click(int id) {
        // Sends what a clicked button sends its parent: the id in the low word, the notification
        // code in the high word, and the control's window as the last parameter. SendMessage
        // returns after the handler has run, so results can be checked at once.
        SendMessage(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                    reinterpret_cast<LPARAM>(GetDlgItem(dialog.m_hWnd, id)));
    }

    // Members are built in this order and destroyed in reverse: the scope needs the module, and
    // the dialog finds its template through the scope.
    ResourceModule module = TestResources();
    ResourceModuleScope scope;
    CWinApp app;
    MessageBoxRecorder boxes;
    TestDialog dialog;
};

TEST_F(FrameworkTest, FirstMatchingEntryWinsAndCommandsFallThroughToTheBase) {
    Click(kButton);
    Click(kRadioA);
    // kButton has two entries in the map. Had the second one won, or both run, "derived radio A"
    // would come first or appear twice.
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"derived button", "derived radio A"}));
    // IDCANCEL is in no map of the test class: the base dialog's entry ends the dialog.
    SendMessage(dialog.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(dialog.GetDialogResult(), IDCANCEL);
    // Ending the dialog has also destroyed its window, which is why the fixture checks the handle
    // before destroying.
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST_F(FrameworkTest, TemporaryObjectsNeverDestroyTheirWindow) {
    ASSERT_NE(dialog.GetDlgItem(kEdit), nullptr);  // a temporary object for the edit
    CWnd edit;
    ASSERT_TRUE(edit.SubclassDlgItem(kEdit, &dialog));  // replaces the temporary
    EXPECT_TRUE(IsWindow(edit.m_hWnd));
    // The handle now leads to the permanent object and no longer to the temporary one made above.
    EXPECT_EQ(CWnd::FromHandle(edit.m_hWnd), &edit);
    // Detached while the object is still alive, so its destructor has no window to take along and
    // the edit must survive.
    edit.Detach();
    EXPECT_TRUE(IsWindow(GetDlgItem(dialog.m_hWnd, kEdit)));
}

TEST_F(FrameworkTest, RadioGroupCountsOnlyRadioButtonsUpToTheNextGroup) {
    int value = 2;
    // The value is the position among the radio buttons of the group: A is 0, B is 1, the push
    // button does not count, and C is 2.
    dialog.exchange = [&](CDataExchange* pDX) { DDX_Radio(pDX, kRadioA, value); };
    ASSERT_TRUE(dialog.UpdateData(FALSE));
    EXPECT_EQ(dialog.IsDlgButtonChecked(kRadioA), 0u);
    EXPECT_EQ(dialog.IsDlgButtonChecked(kRadioC), BST_CHECKED);  // number 2: the button is skipped

    dialog.CheckDlgButton(kNextGroup, BST_CHECKED);  // another group: not counted
    dialog.CheckDlgButton(kRadioC, BST_UNCHECKED);
    ASSERT_TRUE(dialog.UpdateData(TRUE));
    // No button of the group is checked, which reads as -1. D is checked, and would have given 3
    // if the count ran on into its group.
    EXPECT_EQ(value, -1);

    dialog.CheckDlgButton(kRadioB, BST_CHECKED);
    ASSERT_TRUE(dialog.UpdateData(TRUE));
    EXPECT_EQ(value, 1);
}

// An exchange that throws or fails, and the text the user must then see.
struct FailureCase {
    const char* name;
    std::function<void(CDataExchange*)> exchange;
    std::wstring message;
};

class ExchangeFailureTest : public FrameworkTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ExchangeFailureTest, ReportsTheFailureAndReturnsFalse) {
    dialog.exchange = GetParam().exchange;
    EXPECT_FALSE(dialog.UpdateData(TRUE));
    // Comparing the whole list also requires that exactly one box was shown.
    EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{GetParam().message});
    EXPECT_EQ(boxes.boxes[0].caption, L"framework");
    // The mask keeps the icon bits of the type, so the choice of buttons does not matter here.
    EXPECT_EQ(boxes.boxes[0].type & 0xF0u, MB_ICONWARNING);
}

// A CException brings its own text to the user; running out of memory and a missing control share
// one general message.
INSTANTIATE_TEST_SUITE_P(
    Failures, ExchangeFailureTest,
    ::testing::Values(
        FailureCase{"OutOfMemory", [](CDataExchange*) { throw std::bad_alloc(); },
                    L"Internal application error."},
        FailureCase{"MissingControl",
                    [](CDataExchange* pDX) {
                        // No control in the test dialog has the id 4242.
                        int value = 0;
                        DDX_Text(pDX, 4242, value);
                    },
                    L"Internal application error."},
        FailureCase{"OwnText", [](CDataExchange*) { throw CException(L"Settings are damaged."); },
                    L"Settings are damaged."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormatString, PutsTheTextsInAsData) {
    EXPECT_EQ(AfxFormatString2(L"between %1 and %2.", L"0", L"30"), L"between 0 and 30.");
    // A text put in is not searched for placeholders again: %1 becomes the literal "%2", which
    // stays as it is.
    EXPECT_EQ(AfxFormatString2(L"%1-%2", L"%2", L"%1"), L"%2-%1");
    // A percent sign with no digit after it is ordinary text.
    EXPECT_EQ(AfxFormatString2(L"100%", L"x", L"y"), L"100%");
}

// Records the device-change records that reach a window.
class Recipient : public CDialog {
public:
    Recipient() : CDialog(kTestDialog) {}
    // Holds copies of the record's fields, since the tests look at them after the message has been
    // handled.
    struct Received {
        UINT event;
        DWORD size;
        std::wstring name;
    };
    std::vector<Received> received;
    std::function<void()> onEvent;

protected:
    BOOL OnDeviceChange(UINT event, DWORD_PTR data) {
        const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(data);
        // Stored before onEvent runs, because that callback may destroy this window and the event
        // must still be counted.
        received.push_back({event, record->dbcc_size, record->dbcc_name});
        if (onEvent) {
            onEvent();
        }
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Recipient, CDialog)
ON_WM_DEVICECHANGE()
END_MESSAGE_MAP()

DEV_BROADCAST_DEVICEINTERFACE_W Filter(const GUID& guid) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    // The size has to cover the class guid: a filter that claims only the header's size is
    // refused.
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = guid;
    return filter;
}

class DeviceNotificationTest : public ::testing::Test {
protected:
    DeviceNotificationTest() : scope(module) { EXPECT_TRUE(recipient.Create()); }
    ResourceModule module = TestResources();
    // Declared after the module and before the recipient, which needs the scope when its window is
    // created.
    ResourceModuleScope scope;
    Recipient recipient;
};

TEST_F(DeviceNotificationTest, DeliversTheRegisteredClassWithASizedRecord) {
    const auto filter = Filter(kHidInterfaceClassGuid);
    HDEVNOTIFY handle =
        RegisterDeviceNotification(recipient.m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_NE(handle, nullptr);

    AfxBroadcastDeviceInterfaceChange(DBT_DEVICEARRIVAL, kHidInterfaceClassGuid, L"/dev/hidraw3");
    GUID other = kHidInterfaceClassGuid;
    // Changing one bit makes a different interface class, so the second broadcast must not arrive.
    other.Data1 ^= 1;
    AfxBroadcastDeviceInterfaceChange(DBT_DEVICEARRIVAL, other, L"/dev/other");
    ASSERT_EQ(recipient.received.size(), 1u);
    EXPECT_EQ(recipient.received[0].event, DBT_DEVICEARRIVAL);
    EXPECT_EQ(recipient.received[0].name, L"/dev/hidraw3");
    // The size covers the characters in use, not the whole structure: "/dev/hidraw3" has 12, and
    // the terminating null makes 13.
    EXPECT_EQ(recipient.received[0].size,
              offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + 13 * sizeof(wchar_t));

    EXPECT_TRUE(UnregisterDeviceNotification(handle));
    // A handle is good for one removal; the second try reports failure, and the broadcast after it
    // reaches nobody.
    EXPECT_FALSE(UnregisterDeviceNotification(handle));
    AfxBroadcastDeviceInterfaceChange(DBT_DEVICEREMOVECOMPLETE, kHidInterfaceClassGuid, L"x");
    EXPECT_EQ(recipient.received.size(), 1u);
}

TEST_F(DeviceNotificationTest, RegistrationRefusesWhatItCannotServe) {
    auto filter = Filter(kHidInterfaceClassGuid);
    EXPECT_EQ(RegisterDeviceNotification(nullptr, &filter, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
    EXPECT_EQ(RegisterDeviceNotification(recipient.m_hWnd, nullptr, 0), nullptr);
    // The same window and filter with flags 0 would be accepted, so it is the value 1 that is
    // refused.
    EXPECT_EQ(RegisterDeviceNotification(recipient.m_hWnd, &filter, 1), nullptr);
    filter.dbcc_devicetype = DBT_DEVTYP_VOLUME;
    EXPECT_EQ(RegisterDeviceNotification(recipient.m_hWnd, &filter, 0), nullptr);
    // Built afresh to undo the wrong device type, leaving the size as the only reason for refusal.
    filter = Filter(kHidInterfaceClassGuid);
    filter.dbcc_size = sizeof(DEV_BROADCAST_HDR);
    EXPECT_EQ(RegisterDeviceNotification(recipient.m_hWnd, &filter, 0), nullptr);
}

TEST_F(DeviceNotificationTest, FilterShorterThanAHeaderIsReadOnlyAsFarAsItsSize) {
    // Exactly the size field, in an allocation of its own: the sanitizer build reports any byte
    // read past it.
    const auto sizeOnly = std::make_unique<DWORD>(sizeof(DWORD));
    EXPECT_EQ(RegisterDeviceNotification(recipient.m_hWnd, sizeOnly.get(), 0), nullptr);
}

TEST_F(DeviceNotificationTest, RecipientMayUnregisterAndDestroyWhileHandling) {
    const auto filter = Filter(kHidInterfaceClassGuid);
    HDEVNOTIFY first = RegisterDeviceNotification(recipient.m_hWnd, &filter, 0);
    HDEVNOTIFY second = RegisterDeviceNotification(recipient.m_hWnd, &filter, 0);
    // Both registrations belong to the same window. Handling the first delivery removes one of
    // them and destroys the window, so the broadcast must not go on with a list that has changed
    // under it.
    recipient.onEvent = [&] {
        UnregisterDeviceNotification(second);
        recipient.DestroyWindow();
    };
    AfxBroadcastDeviceInterfaceChange(DBT_DEVICEARRIVAL, kHidInterfaceClassGuid, L"/dev/hidraw0");
    // Two registrations would normally bring two events; the second must be dropped.
    EXPECT_EQ(recipient.received.size(), 1u);
    // Destroying the window does not use up the registration: its handle can still be removed
    // once.
    EXPECT_TRUE(UnregisterDeviceNotification(first));
}

struct TextCase {
    const char* name;
    std::string bytes;
    std::wstring wide;
};

class TextConversionTest : public ::testing::TestWithParam<TextCase> {
protected:
    void SetUp() override {
        // Copied into a string, because the text setlocale returns may be overwritten by the next
        // call. It is taken before the possible skip, since TearDown runs even then and restores
        // it.
        previous = std::setlocale(LC_CTYPE, nullptr);
        if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
            GTEST_SKIP() << "no C.UTF-8 locale";
        }
    }
    void TearDown() override { std::setlocale(LC_CTYPE, previous.c_str()); }
    std::string previous;
};

// A byte that is not part of a valid character becomes the character U+F700 plus its value: 0xFF
// gives U+F7FF, and the cut sequence 0xE2 0x82 gives U+F7E2 and U+F782. No byte is lost, and the
// text after it is decoded as usual.
TEST_P(TextConversionTest, DecodesInTheLocaleAndKeepsEveryOtherByte) {
    EXPECT_EQ(MultiByteToWide(GetParam().bytes.c_str()), GetParam().wide);
}

// EF 9F 94 is the UTF-8 form of U+F7D4, which is also what the lone byte D4 turns into. Escaping
// its three bytes one by one keeps the two inputs apart. The literal in InvalidByte is split
// because "b" is a hexadecimal digit and would otherwise be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextConversionTest,
    ::testing::Values(TextCase{"Ascii", "/dev/hidraw0", L"/dev/hidraw0"},
                      TextCase{"Utf8", "/dev/\xC2\xB5-att", L"/dev/\u00B5-att"},
                      TextCase{"InvalidByte",
                               "a\xFF"
                               "b",
                               L"a\uF7FF"
                               L"b"},
                      TextCase{"CutSequenceAtEnd", "a\xE2\x82", L"a\uF7E2\uF782"},
                      // A decoded character in the escape range would read as an escaped byte.
                      TextCase{"EncodedEscapeCharacter", "\xEF\x9F\x94", L"\uF7EF\uF79F\uF794"},
                      TextCase{"EscapedByteBesideIt", "\xD4", L"\uF7D4"},
                      // No Unicode characters, though the C library decodes them.
                      TextCase{"AboveUnicode", "\xF4\x90\x80\x80", L"\uF7F4\uF790\uF780\uF780"},
                      TextCase{"LeadByteF5", "\xF5\xA7\xA7\xA7/", L"\uF7F5\uF7A7\uF7A7\uF7A7/"},
                      TextCase{"EncodedSurrogate", "\xED\xA0\x80", L"\uF7ED\uF7A0\uF780"},
                      TextCase{"Empty", "", L""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
