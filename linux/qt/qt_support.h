// What the Qt side shares: the program's Japanese face and the session's facts.
// Leaves out the desktop's own font substitutions.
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
