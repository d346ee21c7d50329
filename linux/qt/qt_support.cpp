/*
 * Builds fonts from an ordered list of families and gathers the environment and plugin facts that
 * describe the session.
 */
#include "linux/qt/qt_support.h"

#include <QDir>
#include <QLibraryInfo>
#include <QString>
#include <QStringList>

#include "linux/posix/posix_io.h"

namespace vtrl::qt {

QFont JapaneseFont(const char* windowsFace, int pixelHeight, bool bold) {
    QFont font;
    // Qt tries these in order; a later family serves only where the earlier ones are missing or
    // lack a character.
    font.setFamilies({QString::fromUtf8(windowsFace), QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

namespace {

bool QtWaylandPluginPresent() {
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    // The wildcard takes any suffix, so libqwayland-egl.so or libqwayland-generic.so alone is
    // enough; a missing folder lists nothing and gives false.
    return !platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
}

}  // namespace

SessionFacts ReadSessionFacts() {
    SessionFacts facts;
    facts.waylandDisplay = posix::EnvOr("WAYLAND_DISPLAY");
    facts.sessionType = posix::EnvOr("XDG_SESSION_TYPE");
    facts.display = posix::EnvOr("DISPLAY");
    facts.qtPlatform = posix::EnvOr("QT_QPA_PLATFORM");
    facts.qtWaylandPlugin = QtWaylandPluginPresent();
    return facts;
}

}  // namespace vtrl::qt
