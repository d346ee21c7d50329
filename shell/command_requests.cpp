#include "shell/command_requests.h"

namespace vtrl {

std::exception_ptr TakeRequest(Command command, OpenLoop loop, CommandClient& client, platform::CommandHandler& handler) {
    // A client that gave up has been told "no answer": the command must not happen behind its back.
    if (client.Gone()) return nullptr;
    if (loop == OpenLoop::ServiceWait) {
        client.Answer(Reply::Waiting);
        return nullptr;
    }
    if (loop == OpenLoop::SystemLoop) {
        client.Answer(Reply::Busy);
        return nullptr;
    }
    const Reply accepted = handler.Accept(command);
    if (accepted != Reply::Done) {
        client.Answer(accepted);
        return nullptr;
    }
    if (AnswerTimeOf(command) == AnswerTime::OnceOpen) client.AnswerOnceOpen();
    try {
        handler.Run(command);
    } catch (...) {
        client.Answer(Reply::Failed);
        return std::current_exception();
    }
    // True to what happened: a capture that made nothing does not say done.
    client.Answer(handler.Result());
    return nullptr;
}

}  // namespace vtrl
