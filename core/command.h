#pragma once
// The program's commands from the command line, and the requests that carry
// them to the running instance over a channel of the user's own.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vtrl {

// What a running instance can be asked to do: the key's capture and the
// tray menu's entries, for desktops without a tray.
enum class Command { Capture, Settings, PrintMode, Suspend, Quit };

// Each command with its option and its word on the channel.
struct CommandName {
    Command command;
    const char* option;  // on the command line
    const char* word;    // in a request
};
inline constexpr CommandName kCommands[] = {
    {Command::Capture, "--capture", "capture"},
    {Command::Settings, "--settings", "settings"},
    {Command::PrintMode, "--print-mode", "print-mode"},
    {Command::Suspend, "--suspend", "suspend"},
    {Command::Quit, "--quit", "quit"},
};

// What the command line asks for.
struct Invocation {
    enum class Action { Run, Send, Help, Version, Bad } action = Action::Run;
    Command command = Command::Capture;  // for Send
    std::string bad;                     // the argument not understood, for Bad
};
// The arguments after the program's name.
Invocation ParseCommandLine(const std::vector<std::string>& args);

// How long a second start waits in all, from its start to the answer: the
// instance's queue, its run of the command and the reply.
inline constexpr int kCommandWaitMilliseconds = 10000;

// How long a capture waits for the desktop's screen copy service, whose
// permission question a person may still have to answer, and the shortcut
// portal's session for the key: well under the
// portal's own 25 s, after which it never answers, and under the command's
// wait, so that `vtrl --capture` hears how the capture ended.
inline constexpr int kScreenCopyAnswerSeconds = 8;
static_assert(kScreenCopyAnswerSeconds * 1000 < kCommandWaitMilliseconds - 1000);

// A request is one line, "vistrel <word>\n"; anything longer than this is
// refused before it is read whole.
inline constexpr std::size_t kMaxRequestBytes = 64;
std::string FormatRequest(Command command);
// The command of a complete request, or nothing when it is malformed.
std::optional<Command> ParseRequest(std::string_view request);

// The instance's answer, one line too. It comes once the command has run
// (the settings dialog: once it shows), or says why it did not run.
enum class Reply {
    Done,       // run; a capture is made as at a key press
    Suspended,  // a capture asked while captures are suspended: none made
    Busy,       // a menu, a box or the settings dialog is open: nothing done
    Malformed,  // the request was not understood: nothing done
    Waiting,    // a capture waits on the desktop's screenshot service: nothing done
    Failed,     // run, and it raised an error, which the instance shows
    NoWindow,   // a capture of the active window found none to take: nothing saved or printed
};

// When the answer goes: after the run, or, for the dialog that stays open as
// long as the user likes, once its loop runs.
enum class AnswerTime { AfterRun, OnceOpen };
AnswerTime AnswerTimeOf(Command command);
inline constexpr std::size_t kMaxReplyBytes = 16;
std::string FormatReply(Reply reply);
std::optional<Reply> ParseReply(std::string_view reply);

// What a second start's command met on the channel.
enum class Delivery {
    Answered,      // the instance replied
    NoInstance,    // nobody listens: no instance runs
    NoAnswer,      // no reply within the wait, or the connection not taken
    NotListening,  // an instance runs (it holds the lock) but takes no commands
    Mismatch,      // a reply came that this version does not understand
    Untrusted,     // the channel's folder or the one listening is another user's: nothing sent
};
// How the second start ends: its exit status, and what it says on stderr
// (nullptr for nothing).
struct CommandOutcome {
    int exitStatus;
    const char* message;
};
CommandOutcome OutcomeOf(Delivery delivery, Reply reply);

}  // namespace vtrl
