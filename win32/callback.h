// Win32 backend, the rules of every procedure handed to the system: the system's own type and no exception through its frames; leaves out structured exceptions (access violations stay fatal).
// The shipped 32-bit build cannot unwind a C++ exception through the system's
// frames: one that reached them would end the process.
#pragma once
#include <windows.h>

#include <type_traits>
#include <utility>

#include "core/callback_errors.h"

namespace vtrl::win32 {

// A window procedure as SetWindowLongPtr takes it. The cast there would
// silently accept a procedure without CALLBACK; this check does not.
template <class Proc>
LONG_PTR WindowProcLong(Proc proc) {
    static_assert(std::is_same_v<Proc, WNDPROC>, "a window procedure needs the system's type, CALLBACK included");
    return reinterpret_cast<LONG_PTR>(proc);
}

// The errors kept at the boundary of the thread's callbacks (window
// procedures, enumerations, the spooler's abort procedure). The message pump
// rethrows them once the system's call that ran the callback has returned, so
// they reach the loop that took the message.
CallbackErrors& ThreadCallbackErrors() noexcept;

// Runs a callback's body; an error it raises is kept for the pump, and the
// system gets the fallback result.
template <class Result, class Body>
Result CallbackBoundary(Result fallback, Body&& body) noexcept {
    return ThreadCallbackErrors().Boundary<Result>(fallback, std::forward<Body>(body));
}

}  // namespace vtrl::win32
