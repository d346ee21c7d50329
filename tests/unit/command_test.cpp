#include <gtest/gtest.h>

#include <string>

#include "core/command.h"

namespace vtrl {
namespace {

using Action = Invocation::Action;

struct CommandLineCase {
    std::vector<std::string> args;
    Action action;
    Command command;
    const char* bad;
};

const CommandLineCase kCommandLines[] = {
    {{}, Action::Run, Command::Capture, ""},
    {{"--capture"}, Action::Send, Command::Capture, ""},
    {{"--settings"}, Action::Send, Command::Settings, ""},
    {{"--print-mode"}, Action::Send, Command::PrintMode, ""},
    {{"--suspend"}, Action::Send, Command::Suspend, ""},
    {{"--quit"}, Action::Send, Command::Quit, ""},
    {{"--help"}, Action::Help, Command::Capture, ""},
    {{"-h"}, Action::Help, Command::Capture, ""},
    {{"--version"}, Action::Version, Command::Capture, ""},
    {{"--capturex"}, Action::Bad, Command::Capture, "--capturex"},
    {{"capture"}, Action::Bad, Command::Capture, "capture"},
    {{"--capture", "--quit"}, Action::Bad, Command::Capture, "--quit"},
    {{"-platform", "wayland"}, Action::Bad, Command::Capture, "-platform"},
    {{""}, Action::Bad, Command::Capture, ""},
};

TEST(CommandLine, Table) {
    for (const CommandLineCase& c : kCommandLines) {
        const Invocation got = ParseCommandLine(c.args);
        const std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(got.action, c.action) << label;
        if (c.action == Action::Send) {
            EXPECT_EQ(got.command, c.command) << label;
        }
        EXPECT_EQ(got.bad, c.bad) << label;
    }
}

TEST(Request, EveryCommandRoundTrips) {
    for (const CommandName& name : kCommands) {
        const std::string request = FormatRequest(name.command);
        EXPECT_LE(request.size(), kMaxRequestBytes);
        EXPECT_EQ(ParseRequest(request), name.command) << name.word;
    }
    EXPECT_EQ(FormatRequest(Command::Capture), "vistrel capture\n");
}

// A request another program wrote by mistake, or on purpose, does nothing.
TEST(Request, MalformedIsRefused) {
    const std::string oversized = "vistrel capture" + std::string(kMaxRequestBytes, ' ') + "\n";
    const std::string withZero = std::string("vistrel capture\0\n", 17);
    for (const std::string& request : {std::string(), std::string("\n"), std::string("vistrel capture"), std::string("vistrel  capture\n"),
                                       std::string("vistrel capture \n"), std::string("Vistrel capture\n"), std::string("vistrel Capture\n"),
                                       std::string("vistrel capture\r\n"), std::string("vistrel capture\nvistrel quit\n"),
                                       std::string("vistrel\n"), std::string("vistrel \n"), std::string("capture\n"),
                                       std::string("vistrel --capture\n"), oversized, withZero}) {
        EXPECT_FALSE(ParseRequest(request).has_value()) << request;
    }
}

TEST(Reply, RoundTripAndMalformed) {
    for (const Reply reply : {Reply::Done, Reply::Suspended, Reply::Busy, Reply::Malformed}) {
        const std::string line = FormatReply(reply);
        EXPECT_LE(line.size(), kMaxReplyBytes);
        EXPECT_EQ(ParseReply(line), reply);
    }
    for (const char* line : {"", "done", "DONE\n", "done\n\n", "ok\n"}) EXPECT_FALSE(ParseReply(line).has_value()) << line;
}

// How a second start ends, for each thing its command can meet.
TEST(CommandOutcome, Table) {
    struct Case {
        Delivery delivery;
        Reply reply;
        int exitStatus;
        bool says;
    };
    const Case cases[] = {
        {Delivery::Answered, Reply::Done, 0, false},     {Delivery::Answered, Reply::Suspended, 0, true},
        {Delivery::Answered, Reply::Busy, 1, true},      {Delivery::Answered, Reply::Malformed, 1, true},
        {Delivery::NoInstance, Reply::Done, 1, true},    {Delivery::NoAnswer, Reply::Done, 1, true},
    };
    for (const Case& c : cases) {
        const CommandOutcome outcome = OutcomeOf(c.delivery, c.reply);
        EXPECT_EQ(outcome.exitStatus, c.exitStatus) << static_cast<int>(c.delivery) << "/" << static_cast<int>(c.reply);
        EXPECT_EQ(outcome.message != nullptr, c.says) << static_cast<int>(c.delivery) << "/" << static_cast<int>(c.reply);
    }
    EXPECT_NE(OutcomeOf(Delivery::NoInstance, Reply::Done).message, OutcomeOf(Delivery::NoAnswer, Reply::Done).message);
}

}  // namespace
}  // namespace vtrl
