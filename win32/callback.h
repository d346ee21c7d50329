// Win32 backend, the rules of every procedure handed to the system: the system's own type and no exception through its frames; leaves out structured exceptions (access violations stay fatal).
// The shipped 32-bit build cannot unwind a C++ exception through the system's
// frames: one that reached them would end the process.
#pragma once
#include <windows.h>

#include <exception>
#include <type_traits>

namespace vtrl::win32 {

// A window procedure as SetWindowLongPtr takes it. The cast there would
// silently accept a procedure without CALLBACK; this check does not.
template <class Proc>
LONG_PTR WindowProcLong(Proc proc) {
    static_assert(std::is_same_v<Proc, WNDPROC>, "a window procedure needs the system's type, CALLBACK included");
    return reinterpret_cast<LONG_PTR>(proc);
}

// The error box that errors caught at a callback's boundary are shown in;
// the application object sets it for its lifetime.
class CallbackErrorBox {
public:
    virtual ~CallbackErrorBox() = default;
    virtual void ShowError(const char* utf8Message) = 0;
};
void SetCallbackErrorBox(CallbackErrorBox* box) noexcept;
// Shows the message (or, for nullptr, the text for an error of unknown kind);
// never throws.
void ShowCallbackError(const char* utf8Message) noexcept;

// Runs a callback's body; an error it raises is shown in the error box and
// the system gets the fallback result.
template <class Result, class Body>
Result CallbackBoundary(Result fallback, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        ShowCallbackError(e.what());
    } catch (...) {
        ShowCallbackError(nullptr);
    }
    return fallback;
}

// Runs a callback's body for a caller that waits for the system's call to
// return: an error it raises is kept in carried (the first one only; later
// bodies are skipped) and the system gets the fallback result. The caller
// rethrows it once the system has returned.
template <class Result, class Body>
Result CallbackCarry(Result fallback, std::exception_ptr& carried, Body&& body) noexcept {
    if (carried) return fallback;
    try {
        return body();
    } catch (...) {
        carried = std::current_exception();
    }
    return fallback;
}

}  // namespace vtrl::win32
