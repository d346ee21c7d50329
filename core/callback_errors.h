#pragma once
// Errors raised inside a call that the system or the toolkit makes into the
// program (a window procedure, a signal of the toolkit, a shell callback). No
// exception may cross the system's frames: the callback's boundary keeps what
// its body raises, and the program's own frame that made the system call
// rethrows it once that call has returned. Nothing here includes an OS header.
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace vtrl {

class CallbackErrors {
public:
    CallbackErrors() = default;
    CallbackErrors(const CallbackErrors&) = delete;
    CallbackErrors& operator=(const CallbackErrors&) = delete;

    // Runs a callback's body. What it raises is kept, and the system gets the
    // fallback result.
    template <class Result, class Body>
    Result Boundary(Result fallback, Body&& body) noexcept {
        try {
            return body();
        } catch (...) {
            Keep(std::current_exception());
        }
        return fallback;
    }
    template <class Body>
    void Boundary(Body&& body) noexcept {
        try {
            body();
        } catch (...) {
            Keep(std::current_exception());
        }
    }

    bool Pending() const noexcept { return !pending_.empty(); }
    // Rethrows the oldest kept error; nothing when none is kept.
    void RethrowPending();

    // A loop that the system runs itself (a menu, a message box, a file
    // dialog): while one runs, an error kept ends the innermost one through
    // `end`, so that the error reaches the caller when the loop has returned.
    class SystemLoop {
    public:
        SystemLoop(CallbackErrors& errors, std::function<void()> end);
        ~SystemLoop();
        SystemLoop(const SystemLoop&) = delete;
        SystemLoop& operator=(const SystemLoop&) = delete;

    private:
        CallbackErrors& errors_;
    };
    bool InSystemLoop() const noexcept { return !systemLoops_.empty(); }

private:
    void Keep(std::exception_ptr error) noexcept;

    std::deque<std::exception_ptr> pending_;
    std::vector<std::function<void()>> systemLoops_;
};

// The default error box's text for an error: its message as ErrorBoxText
// gives it, or the text for an error of unknown kind.
std::string ErrorBoxTextOf(const std::exception_ptr& error);

}  // namespace vtrl
