// POSIX backend for the command channel: a Unix socket beside the instance
// lock, readable by its owner alone, that takes one request per connection
// from processes of the same user and answers it when the command has run
// (shell/command_requests.h decides what and when); leaves out any answer
// beyond the reply's one word (the command's own outcome shows in the
// running instance).
#pragma once
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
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
    using Status = Delivery;
    Status status = Status::NoAnswer;
    Reply reply = Reply::Malformed;
};
// Sends the command to the instance listening at the socket and reads its
// answer, all within waitMilliseconds from the call: a stopped instance or a
// full queue ends in NoAnswer. The lock file tells an instance that runs
// without listening from none.
SendResult SendCommand(const std::string& socketPath, const std::string& lockPath, Command command, int waitMilliseconds);
// What is left of a second start's kCommandWaitMilliseconds, counted from the
// process's start (loading the program can take a second on a busy machine),
// less a moment for its end.
int CommandWaitLeft();

}  // namespace vtrl::posix
