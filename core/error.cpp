#include "core/error.h"

namespace vtrl {

std::string ErrorBoxText(const std::string& utf8Message) {
    if (utf8Message.empty()) return utf8Message;
    const unsigned char last = static_cast<unsigned char>(utf8Message.back());
    // Any byte of a multi-byte character is at least 0x80, above "." (0x2E).
    if (last > '.') return utf8Message + ".";
    return utf8Message;
}

}  // namespace vtrl
