// Win32 backend, the carrier behind the callbacks' boundary: one for the user-interface thread; leaves out other threads, which hand the system no callbacks.
#include "win32/callback.h"

namespace vtrl::win32 {

CallbackErrors& ThreadCallbackErrors() noexcept {
    static CallbackErrors errors;
    return errors;
}

}  // namespace vtrl::win32
