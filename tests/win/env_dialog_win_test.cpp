// Windows-side tests of the settings dialog's window: built from the form
// table, its controls' events, modality among the program's own windows, and
// errors raised inside its loop; and the callback boundary.
#include <gtest/gtest.h>
#include <windows.h>

#include <deque>
#include <functional>
#include <stdexcept>

#include <commctrl.h>

#include <cwctype>
#include <string>

#include "core/error.h"
#include "dialog/env_form.h"
#include "win32/callback.h"
#include "win32/env_dialog_win32.h"
#include "win32/shell_win32.h"
#include "win32/text.h"
#include "win32/updn_button_win32.h"

namespace vtrl {
namespace {

// Runs a test's steps inside the dialogs' own loops: each step rides on a
// press of the program's hotkey, which every loop of the application hands to
// its hotkey handler, errors included.
class EnvDialogWinTest : public ::testing::Test, private platform::HotKeyHandler {
protected:
    // The constructor's body runs once every member exists, `steps` and `pending` included, so a
    // hotkey that arrives after the hook finds the queue ready.
    EnvDialogWinTest() : app(GetModuleHandleW(nullptr)) {
        app.SetTitle("Vistrel");
        app.HookHotKeys(*this);
    }
    // Queues the step's index and posts the hotkey as a thread message. Nothing runs here: the
    // press waits in the thread's queue until a dialog's loop takes it, which is why the tests
    // call this just before ShowModal, which blocks.
    void Post(std::size_t step) {
        pending.push_back(step);
        PostThreadMessageW(GetCurrentThreadId(), WM_HOTKEY, static_cast<WPARAM>(app.HotKeyId()), 0);
    }
    static HWND Hwnd(platform::EnvDialogWindow& dialog) { return reinterpret_cast<HWND>(dialog.Id()); }

    win32::Win32Application app;
    // Filled by each test before its first Post. The steps capture the test's locals by reference,
    // so they must run before the test body returns.
    std::vector<std::function<void()>> steps;

private:
    // The index leaves the queue before its step runs, because a step may open another dialog
    // whose loop comes back here for the next press. With step 0 still at the front, the nested
    // call would run step 0 again instead of step 1. It also keeps the queue in order when a step
    // throws.
    void OnHotKey() override {
        const std::size_t step = pending.front();
        pending.pop_front();
        steps.at(step)();
    }
    // Indices into `steps`, posted but not yet run, oldest first; one entry for each hotkey
    // message under way.
    std::deque<std::size_t> pending;
};

// Window class names are registered in mixed case, such as "Button" or "ComboBox", so they are
// compared in lower case.
std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// The buffer starts as zeros, so a failed call gives an empty string; a name of 64 characters or
// more is cut short.
std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return Lower(name);
}

// The length leaves out the terminating null, which GetWindowTextW writes all the same. For
// "Vistrel" n is 7, the buffer holds 8, and the resize back to 7 drops the null, which would
// otherwise make comparisons with a plain string fail.
std::wstring TextOf(HWND window) {
    const int n = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    GetWindowTextW(window, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

// What each kind of control must be, in the system's terms.
struct Expected {
    const wchar_t* windowClass;  // lower case
    // The style bits to look at; what they hold must equal `type`. Bits outside the mask are not
    // compared.
    LONG typeMask;
    LONG type;
};

// Button types are numbers in the low bits of the style and not separate flags, so the whole type
// field is masked and compared. For the edit and spin controls the mask is the flags themselves:
// each of them must be set, and other style bits may be too.
Expected ExpectedOf(const EnvFormControl& form) {
    switch (form.kind) {
    case EnvControlKind::DefaultButton: return {L"button", BS_TYPEMASK, BS_DEFPUSHBUTTON};
    case EnvControlKind::CancelButton: return {L"button", BS_TYPEMASK, BS_PUSHBUTTON};
    case EnvControlKind::Edit: return {L"edit", ES_AUTOHSCROLL, ES_AUTOHSCROLL};
    case EnvControlKind::SpinButton: return {L"msctls_updown32", UDS_ARROWKEYS | UDS_NOTHOUSANDS, UDS_ARROWKEYS | UDS_NOTHOUSANDS};
    case EnvControlKind::GroupBox: return {L"button", BS_TYPEMASK, BS_GROUPBOX};
    case EnvControlKind::RadioButton: return {L"button", BS_TYPEMASK, BS_AUTORADIOBUTTON};
    case EnvControlKind::CheckBox: return {L"button", BS_TYPEMASK, BS_AUTOCHECKBOX};
    case EnvControlKind::DropDownList: return {L"combobox", 0x3, CBS_DROPDOWNLIST};
    case EnvControlKind::Label: return {L"static", SS_TYPEMASK, form.alignRight ? SS_RIGHT : SS_LEFT};
    case EnvControlKind::DropArrow: return {L"button", BS_TYPEMASK, BS_PUSHBUTTON};
    }
    // Reached only by a kind that the switch does not name. No window has an empty class name, so
    // the class comparison then fails.
    return {L"", 0, 0};
}

// Turns screen coordinates into the parent's client coordinates, treating the rectangle as two
// points. With the client area's corner at (100, 100) on the screen, a control at (110, 140)-(210,
// 160) becomes (10, 40)-(110, 60).
RECT PlaceIn(HWND window, HWND parent) {
    RECT r{};
    GetWindowRect(window, &r);
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Vertical pixels per inch of the screen: 96 at normal scaling, 144 at 150 percent.
int ScreenDpi() {
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi;
}

TEST_F(EnvDialogWinTest, IsBuiltFromTheFormTableInItsTabOrder) {
    win32::Win32EnvDialog dialog(app);
    const HWND window = Hwnd(dialog);
    ASSERT_NE(window, nullptr);
    const int dpi = ScreenDpi();
    // The table's sizes are pixels at 96 dpi. MulDiv rounds to the nearest whole pixel: 13 becomes
    // 16 at 120 dpi (from 16.25) and 20 at 144 dpi (from 19.5).
    const auto scale = [dpi](int pixels) { return MulDiv(pixels, dpi, 96); };
    const bool themes = win32::ThemesInUse();

    EXPECT_EQ(TextOf(window), L"Vistrel");
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, scale(kEnvFormWidth));
    EXPECT_EQ(client.bottom, scale(kEnvFormHeight));

    // The dialog's font: the table's face at its pixel height, on every control with text.
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(window, env_id::OKBtn), WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW logFont{};
    GetObjectW(font, sizeof logFont, &logFont);
    EXPECT_EQ(std::wstring(logFont.lfFaceName), win32::Widen(kEnvFormFont));
    // A negative height asks for the height of the characters and not of the whole line cell, so a
    // table value of 12 gives -18 at 144 dpi.
    EXPECT_EQ(logFont.lfHeight, -scale(kEnvFormFontPixels));

    // Siblings in creation order, which is the Tab key's.
    HWND child = GetWindow(window, GW_CHILD);
    // Table rows and child windows advance together, so one missing or misplaced control shifts
    // all later pairs; the null check stops the test when the windows run out first.
    for (const EnvFormControl& form : kEnvForm) {
        SCOPED_TRACE(testing::Message() << "control " << form.id);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(GetDlgCtrlID(child), form.id);
        const Expected expected = ExpectedOf(form);
        EXPECT_EQ(ClassOf(child), expected.windowClass);
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        EXPECT_EQ(style & expected.typeMask, expected.type);
        if (form.kind == EnvControlKind::RadioButton) {
            // A radio button's tab stop follows its check mark: the system's button moves it.
            EXPECT_EQ((style & WS_TABSTOP) != 0, SendMessageW(child, BM_GETCHECK, 0, 0) == BST_CHECKED);
        } else {
            EXPECT_EQ((style & WS_TABSTOP) != 0, form.tabStop);
        }
        EXPECT_EQ((style & WS_GROUP) != 0, form.groupStart);
        if (form.kind != EnvControlKind::DropDownList) {  // whose text is its selected entry
            EXPECT_EQ(TextOf(child), win32::Widen(form.caption));
        }
        if (form.kind != EnvControlKind::DropArrow && form.kind != EnvControlKind::SpinButton) {
            EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)), font);
        }

        const RECT place = PlaceIn(child, window);
        // The folder field and its drop arrow are a pair whose layout depends on visual styles;
        // with themes on, neither one's place is checked.
        const bool attached = form.kind == EnvControlKind::DropArrow || form.id == env_id::FolderEd;
        if (form.kind == EnvControlKind::Label) {
            // Sized to the text, keeping the edge it is aligned to.
            if (form.alignRight) {
                // The two parts are scaled separately, as one rounding of the sum can differ: at
                // 120 dpi, x 13 and width 13 give 16 + 16 = 32, while 26 scaled at once gives 33.
                EXPECT_EQ(place.right, scale(form.x) + scale(form.width));
            } else {
                EXPECT_EQ(place.left, scale(form.x));
            }
            EXPECT_EQ(place.top, scale(form.y));
        } else if (!(attached && themes)) {  // visual styles make room for the arrow
            EXPECT_EQ(place.left, scale(form.x));
            EXPECT_EQ(place.top, scale(form.y));
            // A closed drop-down list is as high as its font makes it; an
            // up-down control may take its own width.
            if (form.kind != EnvControlKind::SpinButton) {
                EXPECT_EQ(place.right - place.left, scale(form.width));
            }
            if (form.kind != EnvControlKind::DropDownList && form.kind != EnvControlKind::SpinButton) {
                EXPECT_EQ(place.bottom - place.top, scale(form.height));
            }
        }
        child = GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_EQ(child, nullptr) << "a control that the table does not have";

    // The spin controls move their number fields within the settings' ranges.
    const struct {
        int spin, field;
        SpinRange range;
    } spins[] = {{env_id::NumUd, env_id::NumEd, kNumRange}, {env_id::Rateud, env_id::RateEd, kRateRange}};
    for (const auto& s : spins) {
        SCOPED_TRACE(testing::Message() << "spin " << s.spin);
        const HWND spin = GetDlgItem(window, s.spin);
        // The buddy is the edit field that the up-down control is tied to.
        EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(spin, UDM_GETBUDDY, 0, 0)), GetDlgItem(window, s.field));
        int low = -1, high = -1;
        SendMessageW(spin, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
        EXPECT_EQ(low, s.range.min);
        EXPECT_EQ(high, s.range.max);
        EXPECT_EQ(SendMessageW(GetDlgItem(window, s.field), EM_GETLIMITTEXT, 0, 0), kNumberFieldLimit);
    }
    // The short limit belongs to the number fields; a name must not be cut to it.
    EXPECT_NE(SendMessageW(GetDlgItem(window, env_id::NameEd), EM_GETLIMITTEXT, 0, 0), kNumberFieldLimit);

    // The hotkey list names the table's keys, the first selected; the mode is Active Window.
    const HWND hotKeys = GetDlgItem(window, env_id::HotKeyBox);
    ASSERT_EQ(SendMessageW(hotKeys, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(std::size(text::kHotKeyNames)));
    for (std::size_t i = 0; i < std::size(text::kHotKeyNames); ++i) {
        wchar_t item[64] = {};
        // CB_GETLBTEXT is not told the buffer's size, so each name must stay below 64 characters,
        // the null included.
        SendMessageW(hotKeys, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
        EXPECT_EQ(std::wstring(item), win32::Widen(text::kHotKeyNames[i]));
    }
    EXPECT_EQ(dialog.ItemIndex(platform::EnvControl::HotKeyBox), 0);
    // ModeBox is an index over two radio buttons: 0 is ModeDesktop and 1 is ModeWindow. Setting
    // one must clear the other.
    EXPECT_EQ(dialog.ItemIndex(platform::EnvControl::ModeBox), 1);
    EXPECT_EQ(SendMessageW(GetDlgItem(window, env_id::ModeWindow), BM_GETCHECK, 0, 0), BST_CHECKED);
    dialog.SetItemIndex(platform::EnvControl::ModeBox, 0);
    EXPECT_EQ(SendMessageW(GetDlgItem(window, env_id::ModeDesktop), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(GetDlgItem(window, env_id::ModeWindow), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(dialog.ItemIndex(platform::EnvControl::ModeBox), 0);
    // An index of -1 means that no mode is chosen, and it must read back as such.
    dialog.SetItemIndex(platform::EnvControl::ModeBox, -1);
    EXPECT_EQ(dialog.ItemIndex(platform::EnvControl::ModeBox), -1);
}

// Records what the controls report.
class RecordingEvents : public platform::EnvDialogEvents {
public:
    void FormShow() override { log.push_back("show"); }
    void OnChange(platform::EnvControl field) override { log.push_back("change " + Name(field)); }
    // The key is passed by reference, and setting it to 0 drops it. It is logged first, so the log
    // shows the dropped key as well.
    void OnKeyPress(platform::EnvControl field, char& key) override {
        log.push_back("key " + Name(field) + " " + std::string(1, key));
        if (key == 'x') key = 0;
    }
    void OnSpin(platform::EnvControl spin, int delta) override { log.push_back("spin " + Name(spin) + " " + std::to_string(delta)); }
    void OnBrowseClick() override { log.push_back("browse"); }

    static std::string Name(platform::EnvControl control) {
        switch (control) {
        case platform::EnvControl::NumEd: return "NumEd";
        case platform::EnvControl::RateEd: return "RateEd";
        case platform::EnvControl::NumUd: return "NumUd";
        case platform::EnvControl::Rateud: return "Rateud";
        default: return "other";
        }
    }
    std::vector<std::string> log;
};

TEST_F(EnvDialogWinTest, ItsControlsReportToTheLogic) {
    win32::Win32EnvDialog dialog(app);
    RecordingEvents events;
    // Set before the first SetText, as a number field reports a change made by the program too.
    dialog.SetEvents(&events);
    const HWND window = Hwnd(dialog);

    dialog.SetText(platform::EnvControl::NumEd, "12");
    EXPECT_EQ(dialog.Text(platform::EnvControl::NumEd), "12");
    dialog.SetText(platform::EnvControl::NameEd, "\xe5\x86\x99\xe7\x9c\x9f");  // 写真: no event for a text field
    EXPECT_EQ(dialog.Text(platform::EnvControl::NameEd), "\xe5\x86\x99\xe7\x9c\x9f");
    SendMessageW(GetDlgItem(window, env_id::RateEd), WM_CHAR, 'x', 1);  // dropped by the logic
    // "75" is the text the field starts with; a key that got through would have altered it.
    EXPECT_EQ(dialog.Text(platform::EnvControl::RateEd), "75");
    SendMessageW(GetDlgItem(window, env_id::RateEd), WM_CHAR, L'\x5199', 1);  // no digit: seen as 'x'
    EXPECT_EQ(dialog.Text(platform::EnvControl::RateEd), "75");
    SendMessageW(GetDlgItem(window, env_id::UpDnButton1), BM_CLICK, 0, 0);
    // The spin arrows, by the notification they send their parent.
    NMUPDOWN change{};
    change.hdr.hwndFrom = GetDlgItem(window, env_id::Rateud);
    change.hdr.idFrom = env_id::Rateud;
    change.hdr.code = UDN_DELTAPOS;
    change.iDelta = -1;
    // A result of 1 refuses the control's own change of the number, leaving it to the logic that
    // receives OnSpin.
    EXPECT_EQ(SendMessageW(window, WM_NOTIFY, env_id::Rateud, reinterpret_cast<LPARAM>(&change)), 1);
    change.hdr.hwndFrom = GetDlgItem(window, env_id::NumUd);
    change.hdr.idFrom = env_id::NumUd;
    // Only the direction reaches the logic: a step of 3 is reported as 1, and -1 as -1.
    change.iDelta = 3;
    EXPECT_EQ(SendMessageW(window, WM_NOTIFY, env_id::NumUd, reinterpret_cast<LPARAM>(&change)), 1);

    // The order is that of the calls above. The name field left no entry, and no "change RateEd"
    // follows the two dropped keys.
    const std::vector<std::string> expected = {"change NumEd", "key RateEd x", "key RateEd x", "browse", "spin Rateud -1",
                                               "spin NumUd 1"};
    EXPECT_EQ(events.log, expected);

    dialog.SetChecked(platform::EnvControl::JpegFlg, true);
    EXPECT_TRUE(dialog.Checked(platform::EnvControl::JpegFlg));
    EXPECT_FALSE(dialog.Checked(platform::EnvControl::ClientBox));
    dialog.SetItemIndex(platform::EnvControl::HotKeyBox, 2);
    EXPECT_EQ(dialog.ItemIndex(platform::EnvControl::HotKeyBox), 2);
}

TEST_F(EnvDialogWinTest, EnterConfirmsAndEscCancelsThroughTheDialogsKeyboard) {
    win32::Win32EnvDialog dialog(app);
    RecordingEvents events;
    dialog.SetEvents(&events);
    const HWND window = Hwnd(dialog);
    // The keys are posted, not sent, so that the dialog's loop takes them from the queue; a sent
    // message would go straight to the edit field's procedure.
    steps = {
        [&] { PostMessageW(GetDlgItem(window, env_id::NameEd), WM_KEYDOWN, VK_RETURN, 0x001C0001); },
        [&] { PostMessageW(GetDlgItem(window, env_id::NameEd), WM_KEYDOWN, VK_ESCAPE, 0x00010001); },
    };
    Post(0);
    EXPECT_EQ(dialog.ShowModal(), platform::ModalResult::Ok);
    EXPECT_FALSE(IsWindowVisible(window));
    // The same dialog is shown a second time: ending it only hid its window, and each showing
    // reports FormShow again, hence two "show" entries.
    Post(1);
    EXPECT_EQ(dialog.ShowModal(), platform::ModalResult::Cancel);
    EXPECT_EQ(events.log, (std::vector<std::string>{"show", "show"}));
}

// An error of a control's handler stops at the dialog's procedure, then
// leaves the dialog's loop: the dialog ends and the caller gets the error.
TEST_F(EnvDialogWinTest, AnErrorOfAControlsHandlerEndsTheDialogAndPassesOn) {
    struct FailingBrowse : RecordingEvents {
        void OnBrowseClick() override { throw Error("browser failed"); }
    } events;
    win32::Win32EnvDialog dialog(app);
    dialog.SetEvents(&events);
    const HWND window = Hwnd(dialog);
    // Posted, so that the click is handled from the dialog's loop after the hotkey step has
    // returned, and the error comes from the control's handler and not from the step.
    steps = {[&] { PostMessageW(window, WM_COMMAND, MAKEWPARAM(env_id::UpDnButton1, BN_CLICKED), 0); }};
    Post(0);
    try {
        dialog.ShowModal();
        ADD_FAILURE() << "the dialog ended without the error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "browser failed");
    }
    EXPECT_FALSE(IsWindowVisible(window));
    // The error was handed over once; if it stayed pending, the next loop on this thread would
    // raise it again.
    EXPECT_FALSE(win32::ThreadCallbackErrors().Pending());
}

TEST_F(EnvDialogWinTest, ASecondDialogDisablesTheFirstUntilItEnds) {
    win32::Win32EnvDialog first(app);
    // Each flag starts as the opposite of what is expected at the end, so a step that never ran
    // fails the test.
    BOOL firstEnabledBeforeSecond = FALSE, firstEnabledDuringSecond = TRUE, secondEnabled = FALSE, firstEnabledAfter = FALSE;
    BOOL appWindowEnabled = FALSE;
    // Kept outside the steps because step 0 creates the dialog and step 1, running inside its
    // loop, needs its window.
    std::unique_ptr<win32::Win32EnvDialog> second;
    steps = {
        [&] {
            firstEnabledBeforeSecond = IsWindowEnabled(Hwnd(first));
            second = std::make_unique<win32::Win32EnvDialog>(app);
            // Step 1 must be queued before ShowModal blocks. It then runs in the second dialog's
            // loop, nested in step 0, and its WM_CLOSE lets step 0 go on.
            Post(1);
            EXPECT_EQ(second->ShowModal(), platform::ModalResult::Cancel);
            firstEnabledAfter = IsWindowEnabled(Hwnd(first));
            PostMessageW(Hwnd(first), WM_CLOSE, 0, 0);
        },
        [&] {
            firstEnabledDuringSecond = IsWindowEnabled(Hwnd(first));
            secondEnabled = IsWindowEnabled(Hwnd(*second));
            appWindowEnabled = IsWindowEnabled(app.Window());
            PostMessageW(Hwnd(*second), WM_CLOSE, 0, 0);
        },
    };
    Post(0);
    EXPECT_EQ(first.ShowModal(), platform::ModalResult::Cancel);
    EXPECT_TRUE(firstEnabledBeforeSecond);
    EXPECT_FALSE(firstEnabledDuringSecond);
    EXPECT_TRUE(secondEnabled);
    EXPECT_TRUE(appWindowEnabled);
    EXPECT_TRUE(firstEnabledAfter);
}

TEST_F(EnvDialogWinTest, TheFirstDialogTakesInputAgainWhenTheSecondEndsByAnError) {
    win32::Win32EnvDialog first(app);
    BOOL firstEnabledAfter = FALSE;
    bool errorPassed = false;
    steps = {
        [&] {
            win32::Win32EnvDialog second(app);
            Post(1);
            // The error is caught inside step 0, so the first dialog's loop never sees it and goes
            // on until the WM_CLOSE below. The first window must be enabled again although
            // ShowModal was left by an exception.
            try {
                second.ShowModal();
            } catch (const Error&) {
                errorPassed = true;
            }
            firstEnabledAfter = IsWindowEnabled(Hwnd(first));
            PostMessageW(Hwnd(first), WM_CLOSE, 0, 0);
        },
        [&] { throw Error("failed inside the second dialog"); },
    };
    Post(0);
    first.ShowModal();
    EXPECT_TRUE(errorPassed);
    EXPECT_TRUE(firstEnabledAfter);
}

// A window procedure whose handling raises, as a handler of the program can.
LRESULT CALLBACK ThrowingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // An exception must not unwind through the system's frames that called this procedure. The
    // boundary keeps it for the thread and returns 42, a value the test can tell from an ordinary
    // result.
    return win32::CallbackBoundary<LRESULT>(42, [&]() -> LRESULT {
        if (msg == WM_APP) throw std::runtime_error("raised in a window procedure");
        if (msg == WM_APP + 1) throw 7;  // not even an exception class
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    });
}

TEST(CallbackBoundary, AnErrorStopsAtTheProcedureAndReachesTheLoopThatTookTheMessage) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &ThrowingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VtrlThrowingWindow";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    win32::Win32MessagePump pump;
    // The system's call returns normally, with the fallback result; the error
    // waits for the pump's next step.
    EXPECT_EQ(SendMessageW(window, WM_APP, 0, 0), 42);
    EXPECT_TRUE(win32::ThreadCallbackErrors().Pending());
    try {
        // No message is needed for this: the error kept from the sent message is raised by the
        // pump's own check.
        pump.ProcessMessages();
        ADD_FAILURE() << "the kept error did not pass on";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "raised in a window procedure");
    }
    // Dispatched by the pump: it passes on once DispatchMessage has returned.
    PostMessageW(window, WM_APP + 1, 0, 0);
    try {
        pump.ProcessMessages();
        ADD_FAILURE() << "the kept error did not pass on";
    } catch (int value) {
        EXPECT_EQ(value, 7);
    }
    EXPECT_FALSE(win32::ThreadCallbackErrors().Pending());
    DestroyWindow(window);
}

}  // namespace
}  // namespace vtrl
