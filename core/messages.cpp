#include "core/messages.h"

namespace vtrl::messages {

std::string CannotCreateFile(const std::string& path) {
    return "ファイル \"" + path + "\" を作成できません";
}

std::string CannotWriteFile(const std::string& path) {
    return "ファイル \"" + path + "\" に書き込めません";
}

std::string JpegError(int messageCode) {
    return "JPEG エラー #" + std::to_string(messageCode);
}

std::string NoDeviceContext() {
    return "描画先のデバイスコンテキストがありません";
}

std::string OutOfMemory() {
    return "メモリが足りません";
}

}  // namespace vtrl::messages
