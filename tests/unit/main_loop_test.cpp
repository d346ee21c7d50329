/*
 * Runs the main loop on a fake application whose scripted steps log, throw or terminate, then
 * checks the shared log and the recorded error boxes: an escaping exception ends only its own
 * step, and termination ends the loop.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/messages.h"
#include "shell/main_loop.h"
#include "tests/fakes/fake_shell.h"

namespace vtrl {
namespace {

TEST(RunMainLoop, ShowsEachEscapingErrorAndGoesOnUntilTerminated) {
    fake::EventLog log;
    fake::FakeApplication app(log);
    app.steps = {
        [&] { log.push_back("message 1"); },
        [] { throw Error("cannot create file"); },
        [&] { log.push_back("message 2"); },
        [] { throw 7; },
        [&] { app.Terminate(); },
        [&] { log.push_back("after the end"); },
    };
    RunMainLoop(app);
    const fake::EventLog expected = {"step", "message 1", "step", "error box", "step",      "message 2",
                                     "step", "error box", "step", "terminate"};
    EXPECT_EQ(log, expected);
    // The thrown int carries no message, so its box falls back to the general text, while the
    // Error's own message gains a full stop.
    EXPECT_EQ(app.errorBoxes, (std::vector<std::string>{"cannot create file.", ErrorBoxText(messages::UnexpectedError())}));
    EXPECT_EQ(app.steps.size(), 1u);  // nothing is handled once it has ended
}

TEST(RunMainLoop, AnErrorAlreadyToldAsANoticeShowsNoBox) {
    fake::EventLog log;
    fake::FakeApplication app(log);
    app.steps = {
        [] { throw ToldError("told"); },
        [] { throw Error("not told"); },
        [&] { app.Terminate(); },
    };
    RunMainLoop(app);
    // The second error's box also shows that the loop went on after the first.
    EXPECT_EQ(app.errorBoxes, (std::vector<std::string>{"not told."}));
}

TEST(RunMainLoop, TakesNoStepWhenAlreadyTerminated) {
    fake::EventLog log;
    fake::FakeApplication app(log);
    // Set directly because Terminate() would log "terminate", and the log must stay empty.
    app.terminated = true;
    RunMainLoop(app);
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace vtrl
