// Win32 backend, the error box behind the callbacks' boundary: where an error caught there is shown; leaves out any log (with no box set the error is dropped).
#include "win32/callback.h"

#include "core/messages.h"

namespace vtrl::win32 {
namespace {

CallbackErrorBox* g_box = nullptr;

}  // namespace

void SetCallbackErrorBox(CallbackErrorBox* box) noexcept { g_box = box; }

void ShowCallbackError(const char* utf8Message) noexcept {
    if (!g_box) return;
    try {
        if (utf8Message) {
            g_box->ShowError(utf8Message);
        } else {
            g_box->ShowError(messages::UnexpectedError().c_str());
        }
    } catch (...) {
        // Not even the box could be shown (no memory left): the error is dropped
        // rather than taken through the system's frames.
    }
}

}  // namespace vtrl::win32
