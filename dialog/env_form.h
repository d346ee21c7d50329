#pragma once
// The settings dialog's form: every control with its number, kind, caption,
// place and size (in pixels at 96 dots per inch), in tab order. The backends
// build their windows from this table; the end-to-end tests find the controls
// by these numbers.
#include <cstdint>

#include "core/settings_table.h"
#include "core/texts.h"
#include "platform/dialog.h"

namespace vtrl {

enum class EnvControlKind {
    DefaultButton,  // closes with OK; Enter anywhere presses it
    CancelButton,   // closes with Cancel; Esc presses it
    Edit,
    SpinButton,     // up-down arrows bound to a number field (kSpinBindings)
    GroupBox,
    RadioButton,
    CheckBox,
    DropDownList,
    Label,
    DropArrow,      // the folder browser's button at the folder field's right end
};

struct EnvFormControl {
    int id;                 // the control's number in the dialog
    EnvControlKind kind;
    const char* caption;    // UTF-8; the start text of an edit field
    int x, y, width, height;
    bool tabStop;
    bool groupStart;        // begins a group of the arrow keys' navigation
    bool alignRight;        // labels: right-aligned, keeping their right edge
};

namespace env_id {
inline constexpr int OKBtn = 1, CancelBtn = 2;
inline constexpr int FolderEd = 101, NameEd = 102, NumUd = 103, ModeBox = 104, ModeDesktop = 105, ModeWindow = 106,
                     NumEd = 107, ClientBox = 108, JpegFlg = 109, RateEd = 110, Rateud = 111, UpDnButton1 = 112,
                     HotKeyBox = 113, Label1 = 114, Label2 = 115, Label3 = 116, Label4 = 117, Label5 = 118;
}  // namespace env_id

inline constexpr int kEnvFormWidth = 370, kEnvFormHeight = 171;  // client area
inline constexpr int kEnvFormFontPixels = 12;
inline constexpr char kEnvFormFont[] = "MS UI Gothic";
// The number fields take at most this many characters.
inline constexpr int kNumberFieldLimit = 5;

// Created in this order, which is the Tab key's order.
inline constexpr EnvFormControl kEnvForm[] = {
    {env_id::OKBtn, EnvControlKind::DefaultButton, text::kOk, 106, 142, 74, 24, true, false, false},
    {env_id::CancelBtn, EnvControlKind::CancelButton, text::kCancel, 185, 142, 73, 24, true, false, false},
    {env_id::FolderEd, EnvControlKind::Edit, "", 80, 8, 271, 20, true, false, false},
    {env_id::NameEd, EnvControlKind::Edit, "", 80, 36, 137, 20, true, false, false},
    {env_id::NumUd, EnvControlKind::SpinButton, "", 353, 36, 13, 20, false, false, false},
    {env_id::ModeBox, EnvControlKind::GroupBox, text::kModeGroup, 8, 92, 217, 41, false, false, false},
    {env_id::ModeDesktop, EnvControlKind::RadioButton, text::kModeDesktop, 16, 108, 100, 17, true, true, false},
    {env_id::ModeWindow, EnvControlKind::RadioButton, text::kModeWindow, 120, 108, 100, 17, false, false, false},
    {env_id::NumEd, EnvControlKind::Edit, "0", 300, 36, 53, 20, true, true, false},
    {env_id::ClientBox, EnvControlKind::CheckBox, text::kClientOnly, 200, 66, 181, 17, true, false, false},
    {env_id::JpegFlg, EnvControlKind::CheckBox, text::kSaveAsJpeg, 4, 66, 97, 17, true, false, false},
    {env_id::RateEd, EnvControlKind::Edit, "75", 144, 64, 33, 20, true, false, false},
    {env_id::Rateud, EnvControlKind::SpinButton, "", 177, 64, 13, 20, false, false, false},
    {env_id::UpDnButton1, EnvControlKind::DropArrow, "", 350, 8, 15, 20, true, false, false},
    {env_id::HotKeyBox, EnvControlKind::DropDownList, "", 236, 108, 121, 120, true, false, false},
    {env_id::Label2, EnvControlKind::Label, text::kLabelName, 36, 40, 36, 12, false, false, true},
    {env_id::Label3, EnvControlKind::Label, text::kLabelCount, 237, 40, 59, 12, false, false, true},
    {env_id::Label1, EnvControlKind::Label, text::kLabelFolder, 16, 12, 59, 12, false, false, true},
    {env_id::Label4, EnvControlKind::Label, text::kLabelQuality, 104, 68, 36, 12, false, false, true},
    {env_id::Label5, EnvControlKind::Label, text::kLabelHotKey, 236, 92, 45, 12, false, false, false},
};

// The number of the control that the dialog's logic names.
constexpr int EnvControlId(platform::EnvControl control) {
    switch (control) {
    case platform::EnvControl::FolderEd: return env_id::FolderEd;
    case platform::EnvControl::NameEd: return env_id::NameEd;
    case platform::EnvControl::NumEd: return env_id::NumEd;
    case platform::EnvControl::RateEd: return env_id::RateEd;
    case platform::EnvControl::ModeBox: return env_id::ModeBox;
    case platform::EnvControl::ClientBox: return env_id::ClientBox;
    case platform::EnvControl::JpegFlg: return env_id::JpegFlg;
    case platform::EnvControl::HotKeyBox: return env_id::HotKeyBox;
    case platform::EnvControl::NumUd: return env_id::NumUd;
    case platform::EnvControl::Rateud: return env_id::Rateud;
    }
    return 0;
}

// The ranges of the two spin controls.
struct SpinRange {
    std::int32_t min, max;
};
inline constexpr SpinRange kNumRange{setting::Num.min, setting::Num.max};
inline constexpr SpinRange kRateRange{setting::Rate.min, setting::Rate.max};

// Each spin control, the number field it moves and its range.
struct SpinBinding {
    platform::EnvControl spin;
    platform::EnvControl field;
    SpinRange range;
};
inline constexpr SpinBinding kSpinBindings[] = {
    {platform::EnvControl::NumUd, platform::EnvControl::NumEd, kNumRange},
    {platform::EnvControl::Rateud, platform::EnvControl::RateEd, kRateRange},
};

// The field the drop-arrow button sits in, and the entries the lists start on.
inline constexpr platform::EnvControl kBrowsedField = platform::EnvControl::FolderEd;
inline constexpr int kModeStartIndex = 1;  // Active Window
inline constexpr int kHotKeyStartIndex = 0;

// The form's entry of a control number, or nullptr.
constexpr const EnvFormControl* FormControlOf(int id) {
    for (const EnvFormControl& form : kEnvForm)
        if (form.id == id) return &form;
    return nullptr;
}

// Whether one control lies wholly within another: the radio buttons of a group box.
constexpr bool Inside(const EnvFormControl& inner, const EnvFormControl& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

}  // namespace vtrl
