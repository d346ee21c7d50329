// One QIcon of every compiled-in size. Leaves out icon themes.
#include <QIcon>
#include <QPixmap>

#include "linux/qt/icon_data.h"
#include "linux/qt/qt_shell.h"

namespace vtrl::qt {

QIcon ProgramIcon() {
    // Never destroyed: pixmaps must not outlive the application object, which goes first.
    static const QIcon* const icon = [] {
        auto* made = new QIcon;
        for (std::size_t i = 0; i < kIconPngCount; ++i) {
            QPixmap picture;
            if (picture.loadFromData(kIconPngs[i].data, static_cast<uint>(kIconPngs[i].length), "PNG")) made->addPixmap(picture);
        }
        return made;
    }();
    return *icon;
}

}  // namespace vtrl::qt
