// What every procedure handed to the system obeys: its type is the system's
// own, calling convention included, and no exception unwinds through the
// system's frames (the shipped 32-bit build cannot unwind through them and
// would end the process).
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

}  // namespace vtrl::win32
