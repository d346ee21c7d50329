// What the Qt windows and the file backends of Linux share: the Japanese face of the program's windows and the user's home folder; leaves out font substitutions of the desktop's own (fontconfig still picks among the faces named).
#pragma once
#include <QFont>
#include <string>

#include "core/session.h"

namespace vtrl::qt {

// The Windows face first, then the stand-ins Debian has (fonts-ipafont-gothic's
// IPA Gothic, Noto CJK), at a height in pixels.
QFont JapaneseFont(const char* windowsFace, int pixelHeight, bool bold = false);

// The session's facts from the environment and Qt's platform plugins.
SessionFacts ReadSessionFacts();

}  // namespace vtrl::qt
