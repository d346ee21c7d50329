// Win32 settings dialog: the form of standard controls, its events and its modal loop.
#include "win32/env_dialog_win32.h"

#include <commctrl.h>

#include <exception>
#include <vector>

#include "win32/callback.h"
#include "win32/handles.h"
#include "win32/text.h"
#include "win32/updn_button_win32.h"

namespace vtrl::win32 {
namespace {

using platform::EnvControl;

enum ControlId : int {
    kOkBtn = IDOK,
    kCancelBtn = IDCANCEL,
    kFolderEd = 101,
    kNameEd,
    kNumUd,
    kModeBox,
    kModeDesktop,
    kModeWindow,
    kNumEd,
    kClientBox,
    kJpegFlg,
    kRateEd,
    kRateud,
    kUpDnButton1,
    kHotKeyBox,
    kLabel1,
    kLabel2,
    kLabel3,
    kLabel4,
    kLabel5,
};

// The form is laid out for 96 dots per inch.
constexpr int kClientWidth = 370, kClientHeight = 171;

int IdOf(EnvControl control) {
    switch (control) {
    case EnvControl::FolderEd: return kFolderEd;
    case EnvControl::NameEd: return kNameEd;
    case EnvControl::NumEd: return kNumEd;
    case EnvControl::RateEd: return kRateEd;
    case EnvControl::ModeBox: return kModeBox;
    case EnvControl::ClientBox: return kClientBox;
    case EnvControl::JpegFlg: return kJpegFlg;
    case EnvControl::HotKeyBox: return kHotKeyBox;
    case EnvControl::NumUd: return kNumUd;
    case EnvControl::Rateud: return kRateud;
    }
    return 0;
}

void RegisterDialogClass(HINSTANCE instance, WNDPROC proc) {
    WNDCLASSW wc{};
    if (GetClassInfoW(instance, kEnvDialogClass, &wc)) return;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kEnvDialogClass;
    RegisterClassW(&wc);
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
    RegisterDialogClass(app_.Instance(), &Win32EnvDialog::WindowProc);
    {
        WindowDc screen(nullptr);
        if (screen.Get()) dpi_ = GetDeviceCaps(screen.Get(), LOGPIXELSY);
    }

    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_CLIPSIBLINGS;
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    RECT frame{0, 0, Scale(kClientWidth), Scale(kClientHeight)};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    hwnd_ = CreateWindowExW(exStyle, kEnvDialogClass, app_.Title().c_str(), style, 0, 0, frame.right - frame.left,
                            frame.bottom - frame.top, app_.Window(), nullptr, app_.Instance(), this);
    font_ = CreateFontW(-Scale(12), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                        DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS UI Gothic");

    // Created in tab order: the window manager's order of siblings is the Tab key's.
    const DWORD tab = WS_TABSTOP;
    Child(L"BUTTON", "OK", BS_DEFPUSHBUTTON | tab, 106, 142, 74, 24, kOkBtn);
    Child(L"BUTTON", "キャンセル", BS_PUSHBUTTON | tab, 185, 142, 73, 24, kCancelBtn);
    Child(L"EDIT", "", ES_AUTOHSCROLL | tab, 80, 8, 271, 20, kFolderEd);
    Child(L"EDIT", "", ES_AUTOHSCROLL | tab, 80, 36, 137, 20, kNameEd);
    HWND numUd = Child(UPDOWN_CLASSW, "", UDS_ARROWKEYS | UDS_NOTHOUSANDS, 353, 36, 13, 20, kNumUd);
    Child(L"BUTTON", "保存モード", BS_GROUPBOX, 8, 92, 217, 41, kModeBox);
    Child(L"BUTTON", "Desktop全体", BS_AUTORADIOBUTTON | WS_GROUP | tab, 16, 108, 100, 17, kModeDesktop);
    Child(L"BUTTON", "Active Window", BS_AUTORADIOBUTTON, 120, 108, 100, 17, kModeWindow);
    HWND numEd = Child(L"EDIT", "0", ES_AUTOHSCROLL | WS_GROUP | tab, 300, 36, 53, 20, kNumEd);
    Child(L"BUTTON", "クライアント領域のみ保存", BS_AUTOCHECKBOX | tab, 200, 66, 181, 17, kClientBox);
    Child(L"BUTTON", "Jpeg で保存", BS_AUTOCHECKBOX | tab, 4, 66, 97, 17, kJpegFlg);
    HWND rateEd = Child(L"EDIT", "75", ES_AUTOHSCROLL | tab, 144, 64, 33, 20, kRateEd);
    HWND rateUd = Child(UPDOWN_CLASSW, "", UDS_ARROWKEYS | UDS_NOTHOUSANDS, 177, 64, 13, 20, kRateud);
    // The drop-arrow button attaches itself to the folder field's right end.
    UpDnButton1 = std::make_unique<Win32UpDnButton>(hwnd_, kUpDnButton1, Bounds{Scale(350), Scale(8), Scale(15), Scale(20)},
                                                    GetDlgItem(hwnd_, kFolderEd));
    HWND hotKeys = Child(L"COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | tab, 236, 108, 121, 120, kHotKeyBox);
    Child(L"STATIC", "保存名", SS_RIGHT, 36, 40, 36, 12, kLabel2);
    Child(L"STATIC", "保存カウント", SS_RIGHT, 237, 40, 59, 12, kLabel3);
    Child(L"STATIC", "保存フォルダ", SS_RIGHT, 16, 12, 59, 12, kLabel1);
    Child(L"STATIC", "圧縮率", SS_RIGHT, 104, 68, 36, 12, kLabel4);
    Child(L"STATIC", "ホットキー", SS_LEFT, 236, 92, 45, 12, kLabel5);

    for (HWND field : {numEd, rateEd}) {
        SendMessageW(field, EM_LIMITTEXT, 5, 0);
        SetWindowLongPtrW(field, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        numberFieldBase_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(field, GWLP_WNDPROC, WindowProcLong(&NumberFieldProc)));
    }
    SendMessageW(numUd, UDM_SETBUDDY, reinterpret_cast<WPARAM>(numEd), 0);
    SendMessageW(numUd, UDM_SETRANGE32, 0, 32767);
    SendMessageW(rateUd, UDM_SETBUDDY, reinterpret_cast<WPARAM>(rateEd), 0);
    SendMessageW(rateUd, UDM_SETRANGE32, 1, 100);
    for (const wchar_t* key : {L"Print Screen", L"F12", L"HOME"})
        SendMessageW(hotKeys, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(key));
    SendMessageW(hotKeys, CB_SETCURSEL, 0, 0);
    SetItemIndex(EnvControl::ModeBox, 1);
}

Win32EnvDialog::~Win32EnvDialog() {
    events_ = nullptr;  // nothing reaches the logic while the window goes
    if (hwnd_) DestroyWindow(hwnd_);
    UpDnButton1.reset();
    if (font_) DeleteObject(font_);
}

int Win32EnvDialog::Scale(int pixels) const { return MulDiv(pixels, dpi_, 96); }

HWND Win32EnvDialog::Child(const wchar_t* cls, const std::string& text, DWORD style, int x, int y, int w, int h, int id) {
    const std::wstring caption = Widen(text);
    const bool edit = std::wstring(cls) == L"EDIT";
    const bool label = std::wstring(cls) == L"STATIC";
    int left = Scale(x), width = Scale(w);
    if (label) {
        // Labels size themselves to their text; right-aligned ones keep their right edge.
        WindowDc screen(nullptr);
        Selection select(screen.Get(), font_);
        SIZE extent{};
        GetTextExtentPoint32W(screen.Get(), caption.c_str(), static_cast<int>(caption.size()), &extent);
        if (style & SS_RIGHT) left = left + width - extent.cx;
        width = extent.cx;
    }
    HWND child = CreateWindowExW(edit ? WS_EX_CLIENTEDGE : 0, cls, caption.c_str(), WS_CHILD | WS_VISIBLE | style, left, Scale(y), width,
                                 Scale(h), hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), app_.Instance(), nullptr);
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return child;
}

HWND Win32EnvDialog::Control(EnvControl control) const { return GetDlgItem(hwnd_, IdOf(control)); }

std::string Win32EnvDialog::Text(EnvControl control) {
    HWND h = Control(control);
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
    if (control == EnvControl::ModeBox) {
        if (SendMessageW(GetDlgItem(hwnd_, kModeDesktop), BM_GETCHECK, 0, 0) == BST_CHECKED) return 0;
        if (SendMessageW(GetDlgItem(hwnd_, kModeWindow), BM_GETCHECK, 0, 0) == BST_CHECKED) return 1;
        return -1;
    }
    return static_cast<int>(SendMessageW(Control(control), CB_GETCURSEL, 0, 0));
}

void Win32EnvDialog::SetItemIndex(EnvControl control, int index) {
    if (control == EnvControl::ModeBox) {
        SendMessageW(GetDlgItem(hwnd_, kModeDesktop), BM_SETCHECK, index == 0 ? BST_CHECKED : BST_UNCHECKED, 0);
        SendMessageW(GetDlgItem(hwnd_, kModeWindow), BM_SETCHECK, index == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
        return;
    }
    SendMessageW(Control(control), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int Win32EnvDialog::ShowModal() {
    modalResult_ = 0;
    if (events_) events_->FormShow();
    RECT r;
    GetWindowRect(hwnd_, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    SetWindowPos(hwnd_, HWND_TOP, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0, 0, SWP_NOSIZE);
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    app_.FormVisibilityChanged(hwnd_, true);
    SetFocus(GetDlgItem(hwnd_, kOkBtn));

    // Hidden again on every way out, an error's included.
    struct Hide {
        Win32EnvDialog& dialog;
        ~Hide() {
            ShowWindow(dialog.hwnd_, SW_HIDE);
            dialog.app_.FormVisibilityChanged(dialog.hwnd_, false);
        }
    } hide{*this};
    // Declared after the hide, so the other windows take input again before this one goes.
    const OtherWindowsDisabled others(hwnd_, app_.Window());
    while (modalResult_ == 0) {
        // Exit from the tray menu ends the program; the dialog then ends as cancelled.
        if (app_.Terminated()) {
            modalResult_ = platform::kModalCancel;
            break;
        }
        app_.HandleOrWait(hwnd_);
    }
    return modalResult_;
}

LRESULT Win32EnvDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == kOkBtn && code == BN_CLICKED) modalResult_ = platform::kModalOk;
        if (id == kCancelBtn && code == BN_CLICKED) modalResult_ = platform::kModalCancel;
        if (!events_) return 0;
        if (id == kUpDnButton1 && code == BN_CLICKED) events_->OnBrowseClick();
        if (id == kNumEd && code == EN_CHANGE) events_->OnChange(EnvControl::NumEd);
        if (id == kRateEd && code == EN_CHANGE) events_->OnChange(EnvControl::RateEd);
        return 0;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->code == UDN_DELTAPOS && events_) {
            const auto* change = reinterpret_cast<const NMUPDOWN*>(lParam);
            const int delta = change->iDelta > 0 ? 1 : -1;
            if (header->idFrom == kNumUd) events_->OnSpin(EnvControl::NumUd, delta);
            if (header->idFrom == kRateud) events_->OnSpin(EnvControl::Rateud, delta);
            return 1;  // the field's text is the logic's to write
        }
        return 0;
    }
    case WM_CLOSE:
        modalResult_ = platform::kModalCancel;
        return 0;
    default:
        return DefWindowProcW(hwnd_, msg, wParam, lParam);
    }
}

LRESULT CALLBACK Win32EnvDialog::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        reinterpret_cast<Win32EnvDialog*>(create->lpCreateParams)->hwnd_ = hwnd;
    }
    auto* self = reinterpret_cast<Win32EnvDialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return CallbackBoundary<LRESULT>(0, [&] { return self->OnMessage(msg, wParam, lParam); });
}

LRESULT CALLBACK Win32EnvDialog::NumberFieldProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return CallbackBoundary<LRESULT>(0, [&]() -> LRESULT {
        auto* self = reinterpret_cast<Win32EnvDialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg == WM_CHAR && self && self->events_ && wParam < 0x10000) {
            // The key filter sees single-byte characters; anything wider is no digit.
            char key = wParam < 0x80 ? static_cast<char>(wParam) : 'x';
            const EnvControl field = GetDlgCtrlID(hwnd) == kNumEd ? EnvControl::NumEd : EnvControl::RateEd;
            self->events_->OnKeyPress(field, key);
            if (key == 0) return 0;
        }
        return CallWindowProcW(self ? self->numberFieldBase_ : DefWindowProcW, hwnd, msg, wParam, lParam);
    });
}

}  // namespace vtrl::win32
