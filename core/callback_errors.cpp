#include "core/callback_errors.h"

#include <utility>

#include "core/error.h"
#include "core/messages.h"

namespace vtrl {

void CallbackErrors::RethrowPending() {
    if (pending_.empty()) return;
    std::exception_ptr error = std::move(pending_.front());
    pending_.pop_front();
    std::rethrow_exception(error);
}

void CallbackErrors::Keep(std::exception_ptr error) noexcept {
    try {
        pending_.push_back(std::move(error));
        if (!systemLoops_.empty() && systemLoops_.back()) systemLoops_.back()();
    } catch (...) {
        // No memory left to keep it, or the loop's end failed: the error is
        // dropped rather than taken through the system's frames.
    }
}

CallbackErrors::SystemLoop::SystemLoop(CallbackErrors& errors, std::function<void()> end) : errors_(errors) {
    errors_.systemLoops_.push_back(std::move(end));
}

CallbackErrors::SystemLoop::~SystemLoop() { errors_.systemLoops_.pop_back(); }

std::string ErrorBoxTextOf(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return ErrorBoxText(e.what());
    } catch (...) {
    }
    return ErrorBoxText(messages::UnexpectedError());
}

}  // namespace vtrl
