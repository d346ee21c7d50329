// Win32 backend for the settings dialog: its controls made from the form table, their notifications turned into the logic's events, and its modal loop among the program's windows; leaves out accessibility names beyond the captions and any control kind the table does not use.
#include "win32/env_dialog_win32.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <iterator>

#include "core/texts.h"
#include "dialog/env_form.h"
#include "win32/callback.h"
#include "win32/text.h"
#include "win32/updn_button_win32.h"

namespace vtrl::win32 {
namespace {

using platform::EnvControl;

// Enter and Esc reach the window through IsDialogMessage as WM_COMMAND with
// IDOK and IDCANCEL (a plain window answers no DM_GETDEFID), so the two
// buttons carry those numbers.
static_assert(env_id::OKBtn == IDOK && env_id::CancelBtn == IDCANCEL);

// The system's window class and styles of each kind of control.
struct ControlClass {
    EnvControlKind kind;
    const wchar_t* windowClass;
    DWORD style;
    DWORD exStyle;
};
constexpr ControlClass kControlClasses[] = {
    {EnvControlKind::DefaultButton, L"BUTTON", BS_DEFPUSHBUTTON, 0},
    {EnvControlKind::CancelButton, L"BUTTON", BS_PUSHBUTTON, 0},
    {EnvControlKind::Edit, L"EDIT", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
    {EnvControlKind::SpinButton, UPDOWN_CLASSW, UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0},
    {EnvControlKind::GroupBox, L"BUTTON", BS_GROUPBOX, 0},
    {EnvControlKind::RadioButton, L"BUTTON", BS_AUTORADIOBUTTON, 0},
    {EnvControlKind::CheckBox, L"BUTTON", BS_AUTOCHECKBOX, 0},
    {EnvControlKind::DropDownList, L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL, 0},
    {EnvControlKind::Label, L"STATIC", SS_LEFT, 0},
};

const ControlClass& ClassOf(EnvControlKind kind) {
    for (const ControlClass& c : kControlClasses)
        if (c.kind == kind) return c;
    return kControlClasses[std::size(kControlClasses) - 1];
}

// The first control of the kind.
int IdOfKind(EnvControlKind kind) {
    for (const EnvFormControl& form : kEnvForm)
        if (form.kind == kind) return form.id;
    return 0;
}

// While a modal dialog runs, the program's other visible windows take no
// input: an earlier dialog beneath it can then not be confirmed before it.
// The application window keeps its input (its taskbar entry's close command
// ends the program) and hidden windows are left alone.
class OtherWindowsDisabled {
public:
    OtherWindowsDisabled(HWND modal, HWND application) : modal_(modal), application_(application) {
        EnumThreadWindows(GetCurrentThreadId(), &Collect, reinterpret_cast<LPARAM>(this));
        for (HWND window : disabled_) EnableWindow(window, FALSE);
    }
    ~OtherWindowsDisabled() {
        for (auto it = disabled_.rbegin(); it != disabled_.rend(); ++it)
            if (IsWindow(*it)) EnableWindow(*it, TRUE);
    }
    OtherWindowsDisabled(const OtherWindowsDisabled&) = delete;
    OtherWindowsDisabled& operator=(const OtherWindowsDisabled&) = delete;

private:
    static BOOL CALLBACK Collect(HWND window, LPARAM self) {
        return CallbackBoundary<BOOL>(FALSE, [&] {
            auto& s = *reinterpret_cast<OtherWindowsDisabled*>(self);
            if (window != s.modal_ && window != s.application_ && IsWindowVisible(window) && IsWindowEnabled(window))
                s.disabled_.push_back(window);
            return TRUE;
        });
    }

    HWND modal_;
    HWND application_;
    std::vector<HWND> disabled_;
};

}  // namespace

Win32EnvDialog::Win32EnvDialog(Win32Application& app) : app_(app) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    RegisterWindowClass(WindowClass{kEnvDialogClass, Procedure(), app_.Instance(), nullptr,
                                    reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)});

    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_CLIPSIBLINGS;
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    RECT frame{0, 0, scale_(kEnvFormWidth), scale_(kEnvFormHeight)};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    CreateFor(exStyle, kEnvDialogClass, app_.Title().c_str(), style, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
              app_.Window(), app_.Instance());
    font_.Reset(CreateFontW(-scale_(kEnvFormFontPixels), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                            Widen(kEnvFormFont).c_str()));

    // Created in table order: the window manager's order of siblings is the Tab key's.
    for (const EnvFormControl& form : kEnvForm) {
        const int left = scale_(form.x), top = scale_(form.y), width = scale_(form.width), height = scale_(form.height);
        if (form.kind == EnvControlKind::DropArrow) {
            // The drop-arrow button attaches itself to the field's right end.
            UpDnButton1 = std::make_unique<Win32UpDnButton>(Hwnd(), form.id, Bounds{left, top, width, height},
                                                            Control(kBrowsedField));
            continue;
        }
        const ControlClass& cls = ClassOf(form.kind);
        DWORD controlStyle = WS_CHILD | WS_VISIBLE | cls.style;
        if (form.tabStop) controlStyle |= WS_TABSTOP;
        if (form.groupStart) controlStyle |= WS_GROUP;
        const std::wstring caption = Widen(form.caption);
        int x = left, w = width;
        if (form.kind == EnvControlKind::Label) {
            // Labels size themselves to their text; right-aligned ones keep their right edge.
            if (form.alignRight) controlStyle |= SS_RIGHT;
            const WindowDc screen(nullptr);
            const Selection select(screen.Get(), font_.Get());
            SIZE extent{};
            GetTextExtentPoint32W(screen.Get(), caption.c_str(), static_cast<int>(caption.size()), &extent);
            // A font scaled up can be wider than the form's box scaled: such a
            // label stays on the dialog rather than lose its first glyph.
            if (form.alignRight) x = std::max(0, left + width - static_cast<int>(extent.cx));
            w = extent.cx;
        }
        if (form.kind == EnvControlKind::RadioButton) radioIds_.push_back(form.id);
        const HWND child = CreateWindowExW(cls.exStyle, cls.windowClass, caption.c_str(), controlStyle, x, top, w, height, Hwnd(),
                                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(form.id)), app_.Instance(), nullptr);
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
    }

    for (const SpinBinding& binding : kSpinBindings) {
        const HWND field = Control(binding.field);
        SendMessageW(field, EM_LIMITTEXT, kNumberFieldLimit, 0);
        SetWindowLongPtrW(field, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        numberFieldBase_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(field, GWLP_WNDPROC, WindowProcLong(&NumberFieldProc)));
    }
    for (const SpinBinding& binding : kSpinBindings) {
        const HWND spin = Control(binding.spin);
        SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Control(binding.field)), 0);
        SendMessageW(spin, UDM_SETRANGE32, static_cast<WPARAM>(binding.range.min), static_cast<LPARAM>(binding.range.max));
    }
    const HWND hotKeys = Control(EnvControl::HotKeyBox);
    for (const char* key : text::kHotKeyNames) SendMessageW(hotKeys, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(key).c_str()));
    SendMessageW(hotKeys, CB_SETCURSEL, kHotKeyStartIndex, 0);
    SetItemIndex(EnvControl::ModeBox, kModeStartIndex);
}

Win32EnvDialog::~Win32EnvDialog() {
    events_ = nullptr;  // nothing reaches the logic while the window goes
    DestroyOwnWindow();
}

HWND Win32EnvDialog::Control(EnvControl control) const { return GetDlgItem(Hwnd(), EnvControlId(control)); }

std::string Win32EnvDialog::Text(EnvControl control) {
    const HWND h = Control(control);
    const int n = GetWindowTextLengthW(h);
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    GetWindowTextW(h, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(n));
    return Narrow(text);
}

void Win32EnvDialog::SetText(EnvControl control, const std::string& text) {
    // The edit control reports the change itself (EN_CHANGE), which raises the change event.
    SetWindowTextW(Control(control), Widen(text).c_str());
}

bool Win32EnvDialog::Checked(EnvControl control) { return SendMessageW(Control(control), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void Win32EnvDialog::SetChecked(EnvControl control, bool checked) {
    SendMessageW(Control(control), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

int Win32EnvDialog::ItemIndex(EnvControl control) {
    const EnvFormControl* form = FormControlOf(EnvControlId(control));
    if (form && form->kind == EnvControlKind::GroupBox) {
        // A group box's entries are the radio buttons placed inside it.
        int index = 0;
        for (int id : radioIds_) {
            const EnvFormControl* radio = FormControlOf(id);
            if (!Inside(*radio, *form)) continue;
            if (SendMessageW(GetDlgItem(Hwnd(), id), BM_GETCHECK, 0, 0) == BST_CHECKED) return index;
            ++index;
        }
        return -1;
    }
    return static_cast<int>(SendMessageW(Control(control), CB_GETCURSEL, 0, 0));
}

void Win32EnvDialog::SetItemIndex(EnvControl control, int index) {
    const EnvFormControl* form = FormControlOf(EnvControlId(control));
    if (form && form->kind == EnvControlKind::GroupBox) {
        int entry = 0;
        for (int id : radioIds_) {
            if (!Inside(*FormControlOf(id), *form)) continue;
            SendMessageW(GetDlgItem(Hwnd(), id), BM_SETCHECK, index == entry ? BST_CHECKED : BST_UNCHECKED, 0);
            ++entry;
        }
        return;
    }
    SendMessageW(Control(control), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

platform::ModalResult Win32EnvDialog::ShowModal() {
    modalResult_.reset();
    if (events_) events_->FormShow();
    RECT r;
    GetWindowRect(Hwnd(), &r);
    const POINT at = CentredOnPrimaryScreen(r.right - r.left, r.bottom - r.top);
    SetWindowPos(Hwnd(), HWND_TOP, at.x, at.y, 0, 0, SWP_NOSIZE);
    ShowWindow(Hwnd(), SW_SHOWNORMAL);
    app_.FormVisibilityChanged(Hwnd(), true);
    SetFocus(GetDlgItem(Hwnd(), IDOK));

    // Hidden again on every way out, an error's included.
    struct Hide {
        Win32EnvDialog& dialog;
        ~Hide() {
            ShowWindow(dialog.Hwnd(), SW_HIDE);
            dialog.app_.FormVisibilityChanged(dialog.Hwnd(), false);
        }
    } hide{*this};
    // Declared after the hide, so the other windows take input again before this one goes.
    const OtherWindowsDisabled others(Hwnd(), app_.Window());
    while (!modalResult_) {
        // Exit from the tray menu ends the program; the dialog then ends as cancelled.
        if (app_.Terminated()) {
            modalResult_ = platform::ModalResult::Cancel;
            break;
        }
        app_.HandleOrWait(Hwnd());
    }
    return *modalResult_;
}

LRESULT Win32EnvDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == IDOK && code == BN_CLICKED) modalResult_ = platform::ModalResult::Ok;
        if (id == IDCANCEL && code == BN_CLICKED) modalResult_ = platform::ModalResult::Cancel;
        if (!events_) return 0;
        if (id == IdOfKind(EnvControlKind::DropArrow) && code == BN_CLICKED) events_->OnBrowseClick();
        for (const SpinBinding& binding : kSpinBindings)
            if (id == EnvControlId(binding.field) && code == EN_CHANGE) events_->OnChange(binding.field);
        return 0;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->code == UDN_DELTAPOS && events_) {
            const auto* change = reinterpret_cast<const NMUPDOWN*>(lParam);
            const int delta = change->iDelta > 0 ? 1 : -1;
            for (const SpinBinding& binding : kSpinBindings)
                if (header->idFrom == static_cast<UINT_PTR>(EnvControlId(binding.spin))) events_->OnSpin(binding.spin, delta);
            return 1;  // the field's text is the logic's to write
        }
        return 0;
    }
    case WM_CLOSE:
        modalResult_ = platform::ModalResult::Cancel;
        return 0;
    default:
        return DefWindowProcW(Hwnd(), msg, wParam, lParam);
    }
}

LRESULT CALLBACK Win32EnvDialog::NumberFieldProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return CallbackBoundary<LRESULT>(0, [&]() -> LRESULT {
        auto* self = reinterpret_cast<Win32EnvDialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg == WM_CHAR && self && self->events_ && wParam < 0x10000) {
            // The key filter sees single-byte characters; anything wider is no digit.
            char key = wParam < 0x80 ? static_cast<char>(wParam) : 'x';
            const int id = GetDlgCtrlID(hwnd);
            for (const SpinBinding& binding : kSpinBindings) {
                if (id != EnvControlId(binding.field)) continue;
                self->events_->OnKeyPress(binding.field, key);
                if (key == 0) return 0;
            }
        }
        return CallWindowProcW(self ? self->numberFieldBase_ : DefWindowProcW, hwnd, msg, wParam, lParam);
    });
}

}  // namespace vtrl::win32
