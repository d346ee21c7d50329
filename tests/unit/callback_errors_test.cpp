/*
 * Checks how CallbackErrors carries exceptions past the system's frames. Boundary runs a callback,
 * keeps what it throws and returns a fallback; RethrowPending later throws the kept errors one by
 * one. SystemLoop objects nest on the same carrier, and keeping an error calls the end function of
 * the innermost one. The last test covers ErrorBoxTextOf, which turns an exception into the text
 * of an error box.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "core/callback_errors.h"
#include "core/error.h"
#include "core/messages.h"

namespace vtrl {
namespace {

// The message of the error the carrier rethrows next, or "none".
std::string Rethrown(CallbackErrors& errors) {
    try {
        errors.RethrowPending();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "(not an exception class)";
    }
    return "none";
}

TEST(CallbackErrors, TheBoundaryLetsNothingThroughAndGivesTheSystemItsFallback) {
    CallbackErrors errors;
    const auto throwing = []() -> int { throw Error("raised"); };
    // Checked at compile time; the operand of noexcept is not run, so this line keeps no error.
    static_assert(noexcept(errors.Boundary<int>(0, throwing)), "nothing may cross the system's frames");
    EXPECT_EQ(errors.Boundary<long>(42, []() -> long { throw Error("in a procedure"); }), 42);
    EXPECT_EQ(errors.Boundary<long>(42, []() -> long { throw 7; }), 42);
    EXPECT_EQ(errors.Boundary<long>(42, []() -> long { return 5; }), 5);
    // The successful call just before does not clear the two errors kept earlier.
    EXPECT_TRUE(errors.Pending());
}

TEST(CallbackErrors, KeptErrorsAreRethrownOldestFirstOncePerError) {
    CallbackErrors errors;
    EXPECT_EQ(Rethrown(errors), "none");
    errors.Boundary([] { throw Error("first"); });
    errors.Boundary([] {});
    errors.Boundary([] { throw std::runtime_error("second"); });
    errors.Boundary([] { throw 7; });
    EXPECT_EQ(Rethrown(errors), "first");
    EXPECT_EQ(Rethrown(errors), "second");
    EXPECT_EQ(Rethrown(errors), "(not an exception class)");
    EXPECT_FALSE(errors.Pending());
    EXPECT_EQ(Rethrown(errors), "none");
}

TEST(CallbackErrors, AnErrorKeptEndsTheInnermostSystemLoopOnly) {
    CallbackErrors errors;
    std::vector<std::string> ended;
    EXPECT_FALSE(errors.InSystemLoop());
    {
        const CallbackErrors::SystemLoop menu(errors, [&] { ended.push_back("menu"); });
        {
            const CallbackErrors::SystemLoop box(errors, [&] { ended.push_back("box"); });
            EXPECT_TRUE(errors.InSystemLoop());
            errors.Boundary([] { throw Error("in the box"); });
        }
        // The box's scope has closed, so the menu is the innermost loop again and its end is
        // called.
        errors.Boundary([] { throw Error("in the menu"); });
        // A loop without an end of its own (an error box) ends nothing.
        const CallbackErrors::SystemLoop plain(errors, nullptr);
        // The plain loop is innermost now, so the error does not reach past it to the menu, whose
        // end stays called just once.
        errors.Boundary([] { throw Error("in a plain loop"); });
    }
    EXPECT_FALSE(errors.InSystemLoop());
    errors.Boundary([] { throw Error("after"); });
    EXPECT_EQ(ended, (std::vector<std::string>{"box", "menu"}));
    for (const char* message : {"in the box", "in the menu", "in a plain loop", "after"}) EXPECT_EQ(Rethrown(errors), message);
}

TEST(CallbackErrors, AFailingLoopEndStaysInsideTheBoundary) {
    CallbackErrors errors;
    // This end function throws while Boundary is already dealing with an error. Its exception must
    // not escape, and the original error must still come out first.
    const CallbackErrors::SystemLoop loop(errors, [] { throw Error("cannot end"); });
    errors.Boundary([] { throw Error("kept"); });
    EXPECT_EQ(Rethrown(errors), "kept");
}

TEST(ErrorBoxTextOf, TheMessageAsTheBoxShowsItOrTheTextForAnUnknownError) {
    const auto of = [](auto raise) {
        try {
            raise();
        } catch (...) {
            return ErrorBoxTextOf(std::current_exception());
        }
        return std::string("not raised");
    };
    // A full stop is added only where the message lacks one, as the next check shows.
    EXPECT_EQ(of([] { throw Error("cannot write"); }), "cannot write.");
    EXPECT_EQ(of([] { throw std::runtime_error("done."); }), "done.");
    EXPECT_EQ(of([] { throw 7; }), ErrorBoxText(messages::UnexpectedError()));
    // A null pointer gets the same text as an exception of unknown type.
    EXPECT_EQ(ErrorBoxTextOf(nullptr), ErrorBoxText(messages::UnexpectedError()));
}

}  // namespace
}  // namespace vtrl
