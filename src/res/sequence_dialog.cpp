// The Sequence window: the kind of sequence, a ramp's settings, the hop list and the CSV file to
// open a profile from or save the sequence to, in the column on the right (one list of rows shows
// either), the runs, what keeps Start disabled, the progress and the summary, and the commands.
// Modeless beside the main window.
#include "res/resource.h"
#include "res/resource_tables.h"

namespace {

// Every control here starts visible, unlike in the main window. Radio buttons and push buttons add
// their own tab and group styles to this base, because those differ from one button to the next.
constexpr DWORD kShown = WS_CHILD | WS_VISIBLE;
// A label leaves out SS_NOPREFIX so that an ampersand in its text underlines the next letter as an
// access key. The labels whose text is filled in at run time add SS_NOPREFIX, so that an ampersand
// in that text is shown as it stands.
constexpr DWORD kLabel = kShown | SS_LEFT;
// ES_NUMBER refuses typed characters other than digits, so a minus sign or a decimal point cannot
// be typed, but pasted text can still hold them and an empty field stays possible: whoever reads
// the field must check it. ES_AUTOHSCROLL lets the text grow longer than the narrow box. The CSV
// path field spells out the same styles without ES_NUMBER, as a path needs other characters.
constexpr DWORD kNumber = kShown | ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;

}  // namespace

// The order of the entries is part of the behaviour, since it sets the Tab order and decides what
// an access key reaches. A static cannot take the focus, so its key goes to the next control that
// can: Alt+H on "Hold" lands in IDC_SEQ_HOLD only because that field follows its label. Each
// access letter is used once, which is why the ramp's Start and Stop labels take S and O while the
// Start and Stop buttons take A and T. A new entry needs an unused letter and a place right after
// its label.
DialogTemplate SequenceDialogTemplate() {
    // WS_GROUP opens a group that runs to the next entry carrying it, and an automatic radio
    // button clears the others in its group. The three sets stay independent that way: "Return
    // step:" ends the one way and round trip pair, "Rows" ends the three kinds, and the repeat
    // count field ends the pair for the runs. Positions are dialog units in a 430 by 226 window:
    // the right column starts at 260 and is 163 wide, so it ends at 423 and leaves a margin of 7.
    // Close uses IDCANCEL, so the Esc key acts as that button.
    return DialogTemplate{
        L"Sequence",
        0,
        0,
        430,
        226,
        WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT |
            DS_FIXEDSYS,
        0,
        L"MS Shell Dlg",
        8,
        {
            {ControlClass::Button, IDC_STATIC, L"Ramp", 7, 4, 246, 78, kShown | BS_GROUPBOX},
            {ControlClass::Static, IDC_STATIC, L"&Start (dB):", 14, 20, 44, 8, kLabel},
            {ControlClass::Edit, IDC_SEQ_START, L"", 60, 18, 28, 12, kNumber},
            {ControlClass::Static, IDC_STATIC, L"St&op (dB):", 100, 20, 40, 8, kLabel},
            {ControlClass::Edit, IDC_SEQ_STOP, L"", 144, 18, 28, 12, kNumber},
            {ControlClass::Static, IDC_STATIC, L"Ste&p (dB):", 14, 36, 44, 8, kLabel},
            {ControlClass::Edit, IDC_SEQ_STEP, L"", 60, 34, 28, 12, kNumber},
            {ControlClass::Static, IDC_STATIC, L"&Dwell (ms):", 100, 36, 42, 8, kLabel},
            {ControlClass::Edit, IDC_SEQ_DWELL, L"", 144, 34, 40, 12, kNumber},
            {ControlClass::Button, IDC_SEQ_ONE_WAY, L"One &way", 14, 50, 50, 10,
             kShown | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
            {ControlClass::Button, IDC_SEQ_ROUND_TRIP, L"There and &back", 70, 50, 70, 10,
             kShown | BS_AUTORADIOBUTTON},
            {ControlClass::Static, IDC_STATIC, L"Return step:", 14, 66, 44, 8, kLabel | WS_GROUP},
            {ControlClass::Edit, IDC_SEQ_RETURN_STEP, L"", 60, 64, 28, 12, kNumber},
            {ControlClass::Static, IDC_STATIC, L"Return dwell:", 100, 66, 44, 8, kLabel},
            {ControlClass::Edit, IDC_SEQ_RETURN_DWELL, L"", 144, 64, 40, 12, kNumber},
            {ControlClass::Static, IDC_STATIC, L"&Hold:", 192, 66, 22, 8, kLabel},
            {ControlClass::Edit, IDC_SEQ_HOLD, L"", 214, 64, 32, 12, kNumber},

            {ControlClass::Button, IDC_SEQ_KIND_RAMP, L"Ra&mp", 260, 4, 40, 10,
             kShown | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
            {ControlClass::Button, IDC_SEQ_KIND_HOPS, L"Hop &list", 304, 4, 50, 10,
             kShown | BS_AUTORADIOBUTTON},
            {ControlClass::Button, IDC_SEQ_KIND_PROFILE, L"Pro&file", 358, 4, 50, 10,
             kShown | BS_AUTORADIOBUTTON},
            {ControlClass::Button, IDC_STATIC, L"Rows", 260, 16, 163, 112,
             kShown | BS_GROUPBOX | WS_GROUP},
            {ControlClass::ListBox, IDC_SEQ_ROWS, L"", 267, 28, 90, 76,
             kShown | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP},
            {ControlClass::Static, IDC_STATIC, L"Le&vel (dB):", 362, 28, 56, 8, kLabel},
            {ControlClass::Edit, IDC_SEQ_HOP_LEVEL, L"", 362, 38, 28, 12, kNumber},
            {ControlClass::Static, IDC_STATIC, L"Dwell (ms):", 362, 52, 56, 8, kLabel},
            {ControlClass::Edit, IDC_SEQ_HOP_DWELL, L"", 362, 62, 40, 12, kNumber},
            {ControlClass::Button, IDC_SEQ_HOP_ADD, L"Add", 362, 78, 28, 12,
             kShown | BS_PUSHBUTTON | WS_TABSTOP},
            {ControlClass::Button, IDC_SEQ_HOP_REMOVE, L"Remove", 392, 78, 28, 12,
             kShown | BS_PUSHBUTTON | WS_TABSTOP},
            {ControlClass::Button, IDC_SEQ_HOP_UP, L"Up", 362, 92, 28, 12,
             kShown | BS_PUSHBUTTON | WS_TABSTOP},
            {ControlClass::Button, IDC_SEQ_HOP_DOWN, L"Down", 392, 92, 28, 12,
             kShown | BS_PUSHBUTTON | WS_TABSTOP},
            {ControlClass::Static, IDC_STATIC, L"Default dwell (ms):", 267, 110, 66, 8, kLabel},
            {ControlClass::Edit, IDC_SEQ_DEFAULT_DWELL, L"", 335, 108, 40, 12, kNumber},
            {ControlClass::Button, IDC_STATIC, L"CSV profile", 260, 132, 163, 70,
             kShown | BS_GROUPBOX},
            {ControlClass::Static, IDC_STATIC, L"CSV file:", 267, 144, 40, 8, kLabel},
            {ControlClass::Edit, IDC_SEQ_PROFILE_PATH, L"", 267, 154, 149, 12,
             kShown | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
            {ControlClass::Button, IDC_SEQ_PROFILE_OPEN, L"Open", 267, 170, 50, 14,
             kShown | BS_PUSHBUTTON | WS_TABSTOP},
            {ControlClass::Button, IDC_SEQ_PROFILE_SAVE, L"Save", 321, 170, 50, 14,
             kShown | BS_PUSHBUTTON | WS_TABSTOP},
            {ControlClass::Static, IDC_SEQ_PROFILE_INFO, L"", 267, 188, 149, 8,
             kLabel | SS_NOPREFIX},

            {ControlClass::Button, IDC_STATIC, L"Runs", 7, 86, 246, 46, kShown | BS_GROUPBOX},
            {ControlClass::Button, IDC_SEQ_REPEAT_N, L"&Repeat", 14, 98, 40, 10,
             kShown | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
            {ControlClass::Button, IDC_SEQ_FOREVER, L"&Until stopped", 120, 98, 64, 10,
             kShown | BS_AUTORADIOBUTTON},
            {ControlClass::Edit, IDC_SEQ_REPEAT, L"", 56, 96, 30, 12, kNumber | WS_GROUP},
            {ControlClass::Static, IDC_STATIC, L"times", 90, 98, 24, 8, kLabel},
            {ControlClass::Static, IDC_STATIC, L"&Idle (ms):", 14, 116, 40, 8, kLabel},
            {ControlClass::Edit, IDC_SEQ_IDLE, L"", 56, 114, 40, 12, kNumber},
            {ControlClass::Static, IDC_STATIC, L"&End level (dB):", 120, 116, 56, 8, kLabel},
            {ControlClass::Edit, IDC_SEQ_AT_END, L"", 178, 114, 28, 12, kNumber},

            {ControlClass::Static, IDC_SEQ_REASON, L"", 7, 138, 246, 8, kLabel | SS_NOPREFIX},
            {ControlClass::Static, IDC_SEQ_PROGRESS, L"", 7, 150, 246, 16, kLabel | SS_NOPREFIX},
            {ControlClass::Static, IDC_SEQ_SUMMARY, L"", 7, 168, 246, 34, kLabel | SS_NOPREFIX},
            {ControlClass::Button, IDC_SEQ_RUN, L"St&art", 7, 206, 50, 14,
             kShown | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
            {ControlClass::Button, IDC_SEQ_HALT, L"S&top", 61, 206, 50, 14,
             kShown | BS_PUSHBUTTON | WS_TABSTOP},
            {ControlClass::Button, IDCANCEL, L"Close", 373, 206, 50, 14,
             kShown | BS_PUSHBUTTON | WS_TABSTOP},
        },
    };
}
