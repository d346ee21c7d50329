#include "linux/qt/qt_support.h"

#include <pwd.h>
#include <unistd.h>

#include <QString>
#include <QStringList>
#include <cstdlib>

namespace vtrl::x11 {

QFont JapaneseFont(const char* windowsFace, int pixelHeight, bool bold) {
    QFont font;
    font.setFamilies({QString::fromUtf8(windowsFace), QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir && *user->pw_dir) return user->pw_dir;
    return "/";
}

}  // namespace vtrl::x11
