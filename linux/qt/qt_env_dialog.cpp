#include "linux/qt/qt_env_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>
#include <cstring>

#include "components/updn_button.h"
#include "core/texts.h"
#include "dialog/env_form.h"
#include "linux/qt/qt_support.h"

namespace vtrl::qt {
namespace {

using platform::EnvControl;

QFont FormFont() { return JapaneseFont(kEnvFormFont, kEnvFormFontPixels); }

// While the dialog runs, the program's other visible windows take no input:
// an earlier dialog beneath it cannot be confirmed before it. The tray
// icon's window keeps its input, as the Windows icon (which reports to the
// hidden main window) does.
class OtherWindowsDisabled {
public:
    explicit OtherWindowsDisabled(QWidget* modal) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w == modal || !w->isVisible() || !w->isEnabled()) continue;
            if (std::strcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0) continue;
            if (w->windowType() == Qt::ToolTip || w->windowType() == Qt::Popup) continue;
            disabled_.emplace_back(w);
        }
        for (const QPointer<QWidget>& w : disabled_) w->setEnabled(false);
    }
    ~OtherWindowsDisabled() {
        for (auto it = disabled_.rbegin(); it != disabled_.rend(); ++it)
            if (*it) (*it)->setEnabled(true);
    }
    OtherWindowsDisabled(const OtherWindowsDisabled&) = delete;
    OtherWindowsDisabled& operator=(const OtherWindowsDisabled&) = delete;

private:
    std::vector<QPointer<QWidget>> disabled_;
};

}  // namespace

// The window: Enter and Esc reach the default and cancel buttons through
// QDialog's own keys; the modal result goes to the loop instead of Qt's.
class EnvDialogWidget : public QDialog {
public:
    explicit EnvDialogWidget(QtEnvDialog& owner)
        : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                               Qt::MSWindowsFixedSizeDialogHint),
          owner_(owner) {}

    void done(int result) override {
        // Stays shown: ShowModal hides it on its way out.
        owner_.SetResult(result == QDialog::Accepted ? platform::ModalResult::Ok : platform::ModalResult::Cancel);
    }

private:
    QtEnvDialog& owner_;
};

namespace {

// A number field: its typed characters pass the logic's key filter; the
// arrow keys move its spin control.
class NumberField : public QLineEdit {
public:
    NumberField(QWidget* parent, QtEnvDialog& dialog, EnvControl field, EnvControl spin)
        : QLineEdit(parent), dialog_(dialog), field_(field), spin_(spin) {
        // Composed input would bypass the filter; the fields take digits only.
        setAttribute(Qt::WA_InputMethodEnabled, false);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
            const int delta = event->key() == Qt::Key_Up ? 1 : -1;
            dialog_.Event([&](platform::EnvDialogEvents& e) { e.OnSpin(spin_, delta); });
            return;
        }
        const QString text = event->text();
        if (text.size() == 1) {
            const char16_t c = text.at(0).unicode();
            // Tab, Enter and Esc belong to the dialog, as the dialog manager takes them on Windows.
            if (c != u'\t' && c != u'\r' && c != u'\n' && c != 0x1b) {
                // The filter sees single-byte characters; anything wider is no digit.
                char key = c < 0x80 ? static_cast<char>(c) : 'x';
                // Backspace arrives as 0x08 or, from some keymaps, as DEL.
                if (event->key() == Qt::Key_Backspace) key = 8;
                dialog_.Event([&](platform::EnvDialogEvents& e) { e.OnKeyPress(field_, key); });
                if (key == 0) return;
            }
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    QtEnvDialog& dialog_;
    EnvControl field_;
    EnvControl spin_;
};

// The spin control: two small arrow buttons, repeating while held.
class SpinButtons : public QWidget {
public:
    SpinButtons(QWidget* parent, QtEnvDialog& dialog, EnvControl spin) : QWidget(parent) {
        for (int i = 0; i < 2; ++i) {
            auto* button = new QToolButton(this);
            button->setArrowType(i == 0 ? Qt::UpArrow : Qt::DownArrow);
            button->setFocusPolicy(Qt::NoFocus);
            button->setAutoRepeat(true);
            button->setObjectName(i == 0 ? QStringLiteral("up") : QStringLiteral("down"));
            const int delta = i == 0 ? 1 : -1;
            QObject::connect(button, &QToolButton::clicked, [&dialog, spin, delta] {
                dialog.Event([&](platform::EnvDialogEvents& e) { e.OnSpin(spin, delta); });
            });
            buttons_[i] = button;
        }
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int half = height() / 2;
        buttons_[0]->setGeometry(0, 0, width(), half);
        buttons_[1]->setGeometry(0, half, width(), height() - half);
    }

private:
    QToolButton* buttons_[2] = {};
};

// The drop-arrow button: a push button with the component's glyph instead of a caption.
class DropArrowButton : public QPushButton {
public:
    DropArrowButton(QWidget* parent, const TUpDnButton& model) : QPushButton(parent), model_(model) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QPushButton::paintEvent(event);
        // The plain triangles: Qt's styles are not Windows' visual styles.
        const ArrowGlyph glyph = ArrowFor(width(), height(), false, model_.UpMode, isEnabled());
        static const std::vector<Rgb> palette = GlyphPalette();
        QPainter painter(this);
        for (int y = 0; y < kGlyphHeight; ++y)
            for (int x = 0; x < kGlyphWidth; ++x) {
                const std::uint8_t index = GlyphPixel(glyph.index, x, y);
                if (index == kGlyphWhite) continue;
                const Rgb c = palette[index];
                painter.fillRect(glyph.x + x, glyph.y + y, 1, 1, QColor(c.r, c.g, c.b));
            }
    }

private:
    TUpDnButton model_;
};

}  // namespace

QtEnvDialog::QtEnvDialog(QtApplication& app) : app_(app), widget_(std::make_unique<EnvDialogWidget>(*this)) {
    QDialog& dialog = *widget_;
    dialog.setWindowTitle(QString::fromStdString(app_.Title()));
    dialog.setWindowRole(QString::fromLatin1(kSettingsDialogRole));
    dialog.setWindowIcon(ProgramIcon());
    dialog.setFixedSize(kEnvFormWidth, kEnvFormHeight);
    dialog.setFont(FormFont());
    const QFontMetrics metrics(dialog.font());

    // Created in table order: Qt's focus chain is the order of creation, the Tab key's order.
    for (const EnvFormControl& form : kEnvForm) {
        const QString caption = QString::fromUtf8(form.caption);
        QRect place(form.x, form.y, form.width, form.height);
        QWidget* control = nullptr;
        switch (form.kind) {
        case EnvControlKind::DefaultButton:
        case EnvControlKind::CancelButton: {
            auto* button = new QPushButton(caption, &dialog);
            const bool ok = form.kind == EnvControlKind::DefaultButton;
            button->setDefault(ok);
            QObject::connect(button, &QPushButton::clicked, [this, ok] { SetResult(ok ? platform::ModalResult::Ok : platform::ModalResult::Cancel); });
            control = button;
            break;
        }
        case EnvControlKind::Edit: {
            QLineEdit* edit = nullptr;
            for (const SpinBinding& b : kSpinBindings) {
                if (EnvControlId(b.field) != form.id) continue;
                edit = new NumberField(&dialog, *this, b.field, b.spin);
                edit->setMaxLength(kNumberFieldLimit);
                const EnvControl field = b.field;
                QObject::connect(edit, &QLineEdit::textChanged,
                                 [this, field] { Event([field](platform::EnvDialogEvents& e) { e.OnChange(field); }); });
            }
            if (!edit) edit = new QLineEdit(&dialog);
            edit->setText(caption);
            control = edit;
            break;
        }
        case EnvControlKind::SpinButton: {
            for (const SpinBinding& b : kSpinBindings)
                if (EnvControlId(b.spin) == form.id) control = new SpinButtons(&dialog, *this, b.spin);
            break;
        }
        case EnvControlKind::GroupBox:
            control = new QGroupBox(caption, &dialog);
            break;
        case EnvControlKind::RadioButton:
            // Siblings on the dialog: Qt makes radio buttons of one parent exclusive.
            control = new QRadioButton(caption, &dialog);
            radioIds_.push_back(form.id);
            break;
        case EnvControlKind::CheckBox:
            control = new QCheckBox(caption, &dialog);
            break;
        case EnvControlKind::DropDownList: {
            auto* list = new QComboBox(&dialog);
            for (const char* key : text::kHotKeyNames) list->addItem(QString::fromUtf8(key));
            list->setCurrentIndex(kHotKeyStartIndex);
            // The table's height includes the dropped list; the closed box keeps the field's height.
            place.setHeight(20);
            control = list;
            break;
        }
        case EnvControlKind::Label: {
            // Labels size themselves to their text; right-aligned ones keep their right edge.
            auto* label = new QLabel(caption, &dialog);
            const int extent = metrics.horizontalAdvance(caption);
            if (form.alignRight) place.setLeft(form.x + form.width - extent);
            place.setWidth(extent);
            label->setAlignment((form.alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
            control = label;
            break;
        }
        case EnvControlKind::DropArrow: {
            // The component puts the button over the field's last pixel column at its top.
            TUpDnButton model;
            model.BoundsRect = Bounds{form.x, form.y, form.width, form.height};
            const EnvFormControl* fieldForm = FormControlOf(EnvControlId(kBrowsedField));
            Bounds field{fieldForm->x, fieldForm->y, fieldForm->width, fieldForm->height};
            model.SetAssociate(&field);
            model.CreateWnd(false);
            model.SetAssociate(nullptr);
            place = QRect(model.BoundsRect.left, model.BoundsRect.top, model.BoundsRect.width, model.BoundsRect.height);
            auto* button = new DropArrowButton(&dialog, model);
            // Clicking it must not make it the dialog's default button.
            button->setAutoDefault(false);
            QObject::connect(button, &QPushButton::clicked,
                             [this] { Event([](platform::EnvDialogEvents& e) { e.OnBrowseClick(); }); });
            control = button;
            break;
        }
        }
        if (!control) continue;
        control->setGeometry(place);
        control->setObjectName(QStringLiteral("control%1").arg(form.id));
        if (form.kind == EnvControlKind::Label || form.kind == EnvControlKind::GroupBox || form.kind == EnvControlKind::SpinButton)
            control->setFocusPolicy(Qt::NoFocus);
        else if (!form.tabStop)
            control->setFocusPolicy(Qt::ClickFocus);
        controls_[form.id] = control;
    }
    SetItemIndex(EnvControl::ModeBox, kModeStartIndex);
}

QtEnvDialog::~QtEnvDialog() {
    events_ = nullptr;  // nothing reaches the logic while the window goes
    widget_.reset();
}

QWidget* QtEnvDialog::Control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void QtEnvDialog::Event(const std::function<void(platform::EnvDialogEvents&)>& call) {
    if (!events_) return;
    app_.Guard([&] { call(*events_); });
}

platform::WindowId QtEnvDialog::Id() { return static_cast<platform::WindowId>(widget_->winId()); }

std::string QtEnvDialog::Text(EnvControl control) {
    QWidget* w = Control(EnvControlId(control));
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdString();
    if (auto* list = qobject_cast<QComboBox*>(w)) return list->currentText().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text().toStdString();
    return std::string();
}

void QtEnvDialog::SetText(EnvControl control, const std::string& text) {
    auto* edit = qobject_cast<QLineEdit*>(Control(EnvControlId(control)));
    if (!edit) return;
    const QString value = QString::fromStdString(text);
    // The change event follows every write, as an edit control's EN_CHANGE
    // does; Qt reports only a text that differs.
    if (edit->text() == value) {
        for (const SpinBinding& b : kSpinBindings)
            if (b.field == control) Event([control](platform::EnvDialogEvents& e) { e.OnChange(control); });
        return;
    }
    edit->setText(value);
}

bool QtEnvDialog::Checked(EnvControl control) {
    auto* box = qobject_cast<QAbstractButton*>(Control(EnvControlId(control)));
    return box && box->isChecked();
}

void QtEnvDialog::SetChecked(EnvControl control, bool checked) {
    if (auto* box = qobject_cast<QAbstractButton*>(Control(EnvControlId(control)))) box->setChecked(checked);
}

int QtEnvDialog::ItemIndex(EnvControl control) {
    const EnvFormControl* form = FormControlOf(EnvControlId(control));
    if (form && form->kind == EnvControlKind::GroupBox) {
        // A group box's entries are the radio buttons placed inside it.
        int index = 0;
        for (int id : radioIds_) {
            if (!Inside(*FormControlOf(id), *form)) continue;
            if (auto* radio = qobject_cast<QRadioButton*>(Control(id)); radio && radio->isChecked()) return index;
            ++index;
        }
        return -1;
    }
    if (auto* list = qobject_cast<QComboBox*>(Control(EnvControlId(control)))) return list->currentIndex();
    return -1;
}

void QtEnvDialog::SetItemIndex(EnvControl control, int index) {
    const EnvFormControl* form = FormControlOf(EnvControlId(control));
    if (form && form->kind == EnvControlKind::GroupBox) {
        int entry = 0;
        for (int id : radioIds_) {
            if (!Inside(*FormControlOf(id), *form)) continue;
            if (auto* radio = qobject_cast<QRadioButton*>(Control(id))) {
                // Exclusive buttons refuse to be cleared; -1 clears them all.
                radio->setAutoExclusive(false);
                radio->setChecked(index == entry);
                radio->setAutoExclusive(true);
            }
            ++entry;
        }
        return;
    }
    if (auto* list = qobject_cast<QComboBox*>(Control(EnvControlId(control)))) list->setCurrentIndex(index);
}

platform::ModalResult QtEnvDialog::ShowModal() {
    modalResult_.reset();
    if (events_) events_->FormShow();
    QDialog& dialog = *widget_;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        dialog.move(area.x() + (area.width() - dialog.width()) / 2, area.y() + (area.height() - dialog.height()) / 2);
    }
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    if (QWidget* ok = Control(env_id::OKBtn)) ok->setFocus();

    // Hidden again on every way out, an error's included.
    struct Hide {
        QDialog& dialog;
        ~Hide() { dialog.hide(); }
    } hide{dialog};
    // Declared after the hide, so the other windows take input again before this one goes.
    const OtherWindowsDisabled others(&dialog);
    while (!modalResult_) {
        // Exit from the tray menu ends the program; the dialog then ends as cancelled.
        if (app_.Terminated()) {
            modalResult_ = platform::ModalResult::Cancel;
            break;
        }
        app_.HandleOrWait();
    }
    return *modalResult_;
}

}  // namespace vtrl::qt
