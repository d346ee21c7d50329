#pragma once
// Errors are exceptions: every failure beneath a handler travels up to the
// message loop, which shows the message in the default error box.
#include <stdexcept>
#include <string>

namespace vtrl {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& utf8Message) : std::runtime_error(utf8Message) {}
};

// An error the user has been told of already through a notice: it ends what
// raised it as any error does, and the message loop shows no box for it.
class ToldError : public Error {
public:
    using Error::Error;
};

}  // namespace vtrl

namespace vtrl {

// The text of the default error box: the message with "." appended when it is
// not empty and its last character sorts after "." (a multi-byte character
// always does).
std::string ErrorBoxText(const std::string& utf8Message);

}  // namespace vtrl
