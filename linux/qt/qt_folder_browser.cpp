/*
 * Runs a modal directory chooser and returns the picked path, nothing when it is cancelled, or an
 * empty string when it is accepted without a selection.
 */
#include "linux/qt/qt_folder_browser.h"

#include <QFileDialog>

#include "linux/posix/posix_files.h"

namespace vtrl::qt {

std::optional<std::string> QtFolderBrowser::PickFolder(const platform::FolderRequest& request) {
    // A zero owner, or an id that matches no widget of this process, leaves the dialog without a
    // parent.
    QWidget* owner = request.owner ? QWidget::find(static_cast<WId>(request.owner)) : nullptr;
    QFileDialog dialog(owner, QString::fromStdString(request.title));
    dialog.setWindowRole(QString::fromLatin1(kFolderBrowserRole));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.preselection.empty()) dialog.setDirectory(QString::fromStdString(request.preselection));
    int result = QDialog::Rejected;
    {
        // An error of a callback while it runs ends it as cancelled, then passes to the caller.
        const QtApplication::SystemLoop systemLoop(app_, [&dialog] { dialog.reject(); });
        result = dialog.exec();
    }
    // Comes after the block has ended systemLoop and before the result is read, so a kept error is
    // not returned as a plain cancel.
    app_.RethrowPending();
    if (result != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::string();
    return chosen.first().toStdString();
}

platform::PathStyle QtFolderBrowser::Paths() const { return posix::PosixPaths(); }

}  // namespace vtrl::qt
