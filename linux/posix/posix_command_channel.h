// The command channel's POSIX side: the socket beside the instance lock and a
// second start's client. Leaves out any answer beyond the reply's one word.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/command.h"
#include "platform/shell.h"

namespace vtrl::posix {

// The socket's path in the folder of the instance lock.
std::string CommandSocketPath(const std::string& lockFolder);

// What a second start's command met.
struct SendResult {
    Delivery status = Delivery::NoAnswer;
    Reply reply = Reply::Malformed;
};
// Sends the command to the instance listening at the socket and reads its
// answer, all within waitMilliseconds from the call: a stopped instance or a
// full queue ends in NoAnswer. The lock file tells an instance that runs
// without listening from none. Nothing is sent, Untrusted, where the socket's
// folder is not the user's own alone or another user listens on it.
SendResult SendCommand(const std::string& socketPath, const std::string& lockPath, Command command, int waitMilliseconds);
// What is left of a second start's kCommandWaitMilliseconds, counted from the
// process's start (loading the program can take a second on a busy machine),
// less a moment for its end.
int CommandWaitLeft();

}  // namespace vtrl::posix
