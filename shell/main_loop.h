#pragma once
// The program's main loop, the same on every system: the backend supplies the
// step that takes the messages and the error box.
#include "platform/shell.h"

namespace vtrl {

// Runs the application's steps until it has terminated. An error that escapes
// the handling of a message is shown in the application's error box (the
// text as ErrorBoxTextOf composes it), and the loop goes on.
void RunMainLoop(platform::Application& app);

}  // namespace vtrl
