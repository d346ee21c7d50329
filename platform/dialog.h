#pragma once
// The system side of the settings dialog: a modal window of standard controls.
#include <memory>
#include <string>

#include "platform/platform.h"

namespace vtrl::platform {

enum class EnvControl { FolderEd, NameEd, NumEd, RateEd, ModeBox, ClientBox, JpegFlg, HotKeyBox, NumUd, Rateud };

// How a modal dialog ended: confirmed, or cancelled (Cancel, Esc, its close box, the program's end).
enum class ModalResult { Ok, Cancel };

// What the dialog's controls report to its logic.
class EnvDialogEvents {
public:
    virtual ~EnvDialogEvents() = default;
    virtual void FormShow() = 0;
    // The text of a number field changed, by typing or by the program.
    virtual void OnChange(EnvControl field) = 0;
    // A character typed into a number field; set to 0 to drop it.
    virtual void OnKeyPress(EnvControl field, char& key) = 0;
    // An arrow of a spin control, or an arrow key in its field: +1 up, -1 down.
    virtual void OnSpin(EnvControl spin, int delta) = 0;
    // The drop-arrow button beside the folder field.
    virtual void OnBrowseClick() = 0;
};

class EnvDialogWindow {
public:
    virtual ~EnvDialogWindow() = default;
    virtual void SetEvents(EnvDialogEvents* events) = 0;
    virtual std::string Text(EnvControl control) = 0;
    // Writing a number field raises its change event, as typing does.
    virtual void SetText(EnvControl control, const std::string& text) = 0;
    virtual bool Checked(EnvControl control) = 0;
    virtual void SetChecked(EnvControl control, bool checked) = 0;
    // The radio group's or the drop-down list's selected entry, -1 for none.
    virtual int ItemIndex(EnvControl control) = 0;
    virtual void SetItemIndex(EnvControl control, int index) = 0;
    // Shows the dialog modally (FormShow runs as it shows); the modal result.
    // Errors of the messages handled meanwhile end the dialog and pass on.
    virtual ModalResult ShowModal() = 0;
    // The dialog's window, owner of the folder browser it opens.
    virtual WindowId Id() = 0;
};

class EnvDialogFactory {
public:
    virtual ~EnvDialogFactory() = default;
    // A new dialog in the state of its form definition.
    virtual std::unique_ptr<EnvDialogWindow> Create() = 0;
};

}  // namespace vtrl::platform
