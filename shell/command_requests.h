#pragma once
// The instance's side of a command: when its turn comes in the instance's
// loop, whether it runs, and what its client is answered and when. The
// channel that carries requests and answers is the backend's.
#include <exception>

#include "core/command.h"
#include "platform/shell.h"

namespace vtrl {

// What holds the program when a request's turn comes.
enum class OpenLoop {
    None,         // the main loop or the settings dialog's own
    SystemLoop,   // a menu, a message box, the folder browser
    ServiceWait,  // a capture waiting on the desktop's screenshot service
};

// The client of one request, as the channel sees it.
class CommandClient {
public:
    virtual ~CommandClient() = default;
    // Whether the client has closed its end: it gave up waiting.
    virtual bool Gone() = 0;
    // The answer; only the first one reaches the client.
    virtual void Answer(Reply reply) = 0;
    // Answers Done as soon as a loop inside the run turns (the dialog shows),
    // unless an answer went before.
    virtual void AnswerOnceOpen() = 0;
};

// Takes one request: nothing for a client that has gone, the reason when it
// cannot run now, else runs it and answers. Returns what the run raised, for
// the loop to show once the client has its answer.
std::exception_ptr TakeRequest(Command command, OpenLoop loop, CommandClient& client, platform::CommandHandler& handler);

}  // namespace vtrl
