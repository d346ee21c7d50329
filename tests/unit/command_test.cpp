// The command line, the channel's words, how a second start ends, and the
// instance's turn to a request. Every expected word, text and exit status is
// written out here, as the manual states it; none is read from the program.
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/error.h"
#include "shell/command_requests.h"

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

// The words on the channel: what an instance of another version still reads.
const std::pair<Command, const char*> kRequests[] = {
    {Command::Capture, "vistrel capture\n"},   {Command::Settings, "vistrel settings\n"},
    {Command::PrintMode, "vistrel print-mode\n"}, {Command::Suspend, "vistrel suspend\n"},
    {Command::Quit, "vistrel quit\n"},
};

TEST(Request, EveryCommandHasItsLine) {
    for (const auto& [command, line] : kRequests) {
        EXPECT_EQ(FormatRequest(command), line);
        EXPECT_EQ(ParseRequest(line), command) << line;
    }
}

// A request another program wrote by mistake, or on purpose, does nothing.
TEST(Request, MalformedIsRefused) {
    const std::string oversized = "vistrel capture" + std::string(64, ' ') + "\n";
    const std::string withZero = std::string("vistrel capture\0\n", 17);
    for (const std::string& request : {std::string(), std::string("\n"), std::string("vistrel capture"), std::string("vistrel  capture\n"),
                                       std::string("vistrel capture \n"), std::string("Vistrel capture\n"), std::string("vistrel Capture\n"),
                                       std::string("vistrel capture\r\n"), std::string("vistrel capture\nvistrel quit\n"),
                                       std::string("vistrel\n"), std::string("vistrel \n"), std::string("capture\n"),
                                       std::string("vistrel --capture\n"), oversized, withZero}) {
        EXPECT_FALSE(ParseRequest(request).has_value()) << request;
    }
}

const std::pair<Reply, const char*> kReplies[] = {
    {Reply::Done, "done\n"},         {Reply::Suspended, "suspended\n"}, {Reply::Busy, "busy\n"},
    {Reply::Malformed, "malformed\n"}, {Reply::Waiting, "waiting\n"},    {Reply::Failed, "failed\n"},
    {Reply::NoWindow, "no-window\n"},
};

TEST(Reply, EveryReplyHasItsLine) {
    for (const auto& [reply, line] : kReplies) {
        EXPECT_EQ(FormatReply(reply), line);
        EXPECT_EQ(ParseReply(line), reply) << line;
    }
    for (const char* line : {"", "done", "DONE\n", "done\n\n", "ok\n", "finished-and-more\n"})
        EXPECT_FALSE(ParseReply(line).has_value()) << line;
}

// What the user reads, from the manual.
constexpr char kNoInstance[] = "Vistrel は起動していません。先に vtrl を起動してください";
constexpr char kNoAnswer[] = "起動中の Vistrel から応答がありません";
constexpr char kBusy[] = "Vistrel はいまメニュー、メッセージ、または保存環境設定を表示しているため、命令を実行しませんでした";
constexpr char kSuspended[] = "取り込みは中断中です。vtrl --suspend で再開します";
constexpr char kWaiting[] = "Vistrel はいまデスクトップの画面取り込みサービスの応答を待っているため、命令を実行しませんでした";
constexpr char kFailed[] = "命令を実行しましたが、エラーになりました。Vistrel のエラー表示を見てください";
constexpr char kMismatch[] =
    "起動中の Vistrel はこの vtrl と版が違うため、命令が通じませんでした。Vistrel を終了してから起動し直してください";
constexpr char kNoWindow[] =
    "アクティブなウィンドウがないため (Vistrel 自身のウィンドウは取り込みません)、何も保存しませんでした。取り込むウィンドウを選んでから実行してください";
constexpr char kNotListening[] = "Vistrel は起動していますが、命令を受け付けられません。Vistrel を終了してから起動し直してください";
constexpr char kUntrusted[] =
    "命令の受け口がほかのユーザーのものか、ほかのユーザーも書き込めるフォルダにあるため、命令を送りませんでした";

// How a second start ends, for each thing its command can meet.
TEST(CommandOutcome, Table) {
    struct Case {
        Delivery delivery;
        Reply reply;
        int exitStatus;
        const char* message;  // nullptr: says nothing
    };
    const Case cases[] = {
        {Delivery::Answered, Reply::Done, 0, nullptr},
        {Delivery::Answered, Reply::Suspended, 0, kSuspended},
        {Delivery::Answered, Reply::Busy, 1, kBusy},
        {Delivery::Answered, Reply::Waiting, 1, kWaiting},
        {Delivery::Answered, Reply::Failed, 1, kFailed},
        // A capture that made nothing is no success.
        {Delivery::Answered, Reply::NoWindow, 1, kNoWindow},
        // The instance did not know this version's request.
        {Delivery::Answered, Reply::Malformed, 1, kMismatch},
        // The instance's answer is not one this version knows.
        {Delivery::Mismatch, Reply::Malformed, 1, kMismatch},
        {Delivery::NoInstance, Reply::Malformed, 1, kNoInstance},
        {Delivery::NoAnswer, Reply::Malformed, 1, kNoAnswer},
        {Delivery::NotListening, Reply::Malformed, 1, kNotListening},
        {Delivery::Untrusted, Reply::Malformed, 1, kUntrusted},
    };
    for (const Case& c : cases) {
        const CommandOutcome outcome = OutcomeOf(c.delivery, c.reply);
        const std::string label = std::to_string(static_cast<int>(c.delivery)) + "/" + std::to_string(static_cast<int>(c.reply));
        EXPECT_EQ(outcome.exitStatus, c.exitStatus) << label;
        if (c.message)
            EXPECT_STREQ(outcome.message, c.message) << label;
        else
            EXPECT_EQ(outcome.message, nullptr) << label;
    }
}

TEST(CommandOutcome, TheWholeWaitIsTenSeconds) { EXPECT_EQ(kCommandWaitMilliseconds, 10000); }

// --- the instance's turn to a request ------------------------------------------------------

using Log = std::vector<std::string>;

const char* Word(Reply reply) {
    for (const auto& [r, line] : kReplies)
        if (r == reply) return line;
    return "?";
}

struct FakeClient : CommandClient {
    Log& log;
    bool gone = false;
    explicit FakeClient(Log& l) : log(l) {}
    bool Gone() override { return gone; }
    void Answer(Reply reply) override { log.push_back(std::string("answer ") + Word(reply)); }
    void AnswerOnceOpen() override { log.push_back("answer once open"); }
};

struct FakeHandler : platform::CommandHandler {
    Log& log;
    Reply accept = Reply::Done;
    Reply result = Reply::Done;
    bool fails = false;
    explicit FakeHandler(Log& l) : log(l) {}
    Reply Accept(Command) const override { return accept; }
    Reply Result() const override { return result; }
    void Run(Command command) override {
        log.push_back("run " + std::to_string(static_cast<int>(command)));
        if (fails) throw Error("the save failed");
    }
};

TEST(TakeRequest, Table) {
    struct Case {
        const char* name;
        Command command;
        OpenLoop loop;
        bool gone;
        Reply accept;
        bool fails;
        Log expected;
        bool raises;
        Reply result = Reply::Done;  // what the run came to
    };
    const std::string capture = "run " + std::to_string(static_cast<int>(Command::Capture));
    const std::string settings = "run " + std::to_string(static_cast<int>(Command::Settings));
    const std::string quit = "run " + std::to_string(static_cast<int>(Command::Quit));
    const Case cases[] = {
        // Answered after the run, so that "done" is the truth.
        {"capture", Command::Capture, OpenLoop::None, false, Reply::Done, false, {capture, "answer done\n"}, false},
        {"capture of no window", Command::Capture, OpenLoop::None, false, Reply::Done, false, {capture, "answer no-window\n"},
         false, Reply::NoWindow},
        {"quit answers after its save", Command::Quit, OpenLoop::None, false, Reply::Done, false, {quit, "answer done\n"}, false},
        // The dialog stays as long as the user likes: answered once it shows.
        {"settings", Command::Settings, OpenLoop::None, false, Reply::Done, false,
         {"answer once open", settings, "answer done\n"}, false},
        // The client gave up (the instance was stopped): nothing happens behind its back.
        {"client gone", Command::Capture, OpenLoop::None, true, Reply::Done, false, {}, false},
        {"client gone, quit", Command::Quit, OpenLoop::None, true, Reply::Done, false, {}, false},
        // A menu or box opened after the request came: said, not dropped.
        {"menu open", Command::Capture, OpenLoop::SystemLoop, false, Reply::Done, false, {"answer busy\n"}, false},
        {"portal wait", Command::Capture, OpenLoop::ServiceWait, false, Reply::Done, false, {"answer waiting\n"}, false},
        {"portal wait, settings", Command::Settings, OpenLoop::ServiceWait, false, Reply::Done, false, {"answer waiting\n"}, false},
        // The form's own refusals pass through unchanged.
        {"dialog open", Command::Quit, OpenLoop::None, false, Reply::Busy, false, {"answer busy\n"}, false},
        {"suspended", Command::Capture, OpenLoop::None, false, Reply::Suspended, false, {"answer suspended\n"}, false},
        // A run that raised: the client hears it failed, the error goes on to the error box.
        {"run fails", Command::Quit, OpenLoop::None, false, Reply::Done, true, {quit, "answer failed\n"}, true},
        {"dialog fails", Command::Settings, OpenLoop::None, false, Reply::Done, true,
         {"answer once open", settings, "answer failed\n"}, true},
    };
    for (const Case& c : cases) {
        Log log;
        FakeClient client(log);
        client.gone = c.gone;
        FakeHandler handler(log);
        handler.accept = c.accept;
        handler.fails = c.fails;
        handler.result = c.result;
        const std::exception_ptr raised = TakeRequest(c.command, c.loop, client, handler);
        EXPECT_EQ(log, c.expected) << c.name;
        EXPECT_EQ(raised != nullptr, c.raises) << c.name;
    }
}

}  // namespace
}  // namespace vtrl
