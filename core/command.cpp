/*
 * Turns the command line into a command, carries that command to the running instance as a line of
 * text, and turns the line back into a command there; replies travel the other way in the same
 * manner. Formatting and parsing share one table for each direction, so the two ends cannot spell
 * a word differently. Text that matches no table entry parses to nothing. OutcomeOf finally folds
 * delivery and reply into an exit status and a message.
 */
#include "core/command.h"

#include "core/texts.h"

namespace vtrl {
namespace {

constexpr std::string_view kRequestPrefix = "vistrel ";

struct ReplyWord {
    Reply reply;
    const char* word;
};
// A longer word must still fit kMaxReplyBytes with its newline, or ParseReply refuses it.
constexpr ReplyWord kReplies[] = {
    {Reply::Done, "done"},
    {Reply::Suspended, "suspended"},
    {Reply::Busy, "busy"},
    {Reply::Malformed, "malformed"},
    {Reply::Waiting, "waiting"},
    {Reply::Failed, "failed"},
    {Reply::NoWindow, "no-window"},
};

const CommandName& NameOf(Command command) {
    for (const CommandName& name : kCommands)
        if (name.command == command) return name;
    // Reached only by a value outside kCommands, so a new Command needs its row there or it is
    // sent as a capture.
    return kCommands[0];
}

}  // namespace

Invocation ParseCommandLine(const std::vector<std::string>& args) {
    Invocation invocation;
    if (args.empty()) return invocation;
    const std::string& arg = args[0];
    bool known = true;
    if (arg == "--help" || arg == "-h") {
        invocation.action = Invocation::Action::Help;
    } else if (arg == "--version") {
        invocation.action = Invocation::Action::Version;
    } else {
        known = false;
        for (const CommandName& name : kCommands) {
            if (arg == name.option) {
                invocation.action = Invocation::Action::Send;
                invocation.command = name.command;
                known = true;
            }
        }
    }
    // One command at a time: the first argument not understood is named.
    if (!known || args.size() > 1) {
        invocation.action = Invocation::Action::Bad;
        // "--quit x" names "x", while "foo --quit" names "foo". The command may be set already by
        // then, so callers go by the action.
        invocation.bad = known ? args[1] : arg;
    }
    return invocation;
}

std::string FormatRequest(Command command) { return std::string(kRequestPrefix) + NameOf(command).word + "\n"; }

std::optional<Command> ParseRequest(std::string_view request) {
    // The lower bound also keeps the length below from wrapping. For "vistrel quit\n", 13 bytes,
    // the word starts at 8 and has 13 - 8 - 1 = 4 bytes.
    if (request.size() > kMaxRequestBytes || request.size() < kRequestPrefix.size() + 1) return std::nullopt;
    if (request.substr(0, kRequestPrefix.size()) != kRequestPrefix || request.back() != '\n') return std::nullopt;
    const std::string_view word = request.substr(kRequestPrefix.size(), request.size() - kRequestPrefix.size() - 1);
    for (const CommandName& name : kCommands)
        if (word == name.word) return name.command;
    return std::nullopt;
}

std::string FormatReply(Reply reply) {
    for (const ReplyWord& r : kReplies)
        if (r.reply == reply) return std::string(r.word) + "\n";
    return "malformed\n";
}

std::optional<Reply> ParseReply(std::string_view reply) {
    // The empty test must come before back(), which has no meaning on an empty view.
    if (reply.size() > kMaxReplyBytes || reply.empty() || reply.back() != '\n') return std::nullopt;
    const std::string_view word = reply.substr(0, reply.size() - 1);
    for (const ReplyWord& r : kReplies)
        if (word == r.word) return r.reply;
    return std::nullopt;
}

AnswerTime AnswerTimeOf(Command command) { return command == Command::Settings ? AnswerTime::OnceOpen : AnswerTime::AfterRun; }

CommandOutcome OutcomeOf(Delivery delivery, Reply reply) {
    // The reply counts only when one was delivered; for the other deliveries its value is ignored.
    switch (delivery) {
    case Delivery::Answered: break;
    case Delivery::NoInstance: return {1, text::kNoInstance};
    case Delivery::NoAnswer: return {1, text::kNoAnswer};
    case Delivery::NotListening: return {1, text::kInstanceNotListening};
    case Delivery::Mismatch: return {1, text::kVersionMismatch};
    case Delivery::Untrusted: return {1, text::kUntrustedChannel};
    }
    switch (reply) {
    case Reply::Done: return {0, nullptr};
    // Asked and answered as a key press would be: nothing was wrong with the request.
    case Reply::Suspended: return {0, text::kCaptureSuspended};
    case Reply::Busy: return {1, text::kInstanceBusy};
    case Reply::Waiting: return {1, text::kInstanceWaiting};
    case Reply::Failed: return {1, text::kCommandFailed};
    case Reply::NoWindow: return {1, text::kNoWindowToCapture};
    // This version's request is not one the instance knows: it is another version.
    case Reply::Malformed: break;
    }
    return {1, text::kVersionMismatch};
}

}  // namespace vtrl
