// One connection per request, so a restarted sway is simply reached again.
#include "linux/wayland/wl_sway_ipc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <cstring>

#include "linux/posix/posix_io.h"
#include "linux/posix/unique_fd.h"

namespace vtrl::wl {
namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kHeader = sizeof kMagic + 8;

bool ReadAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<QJsonDocument> Parse(const std::string& json) {
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), static_cast<qsizetype>(json.size())), &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    return document;
}

// A rect object of sway's: x, y, width, height, all integers.
std::optional<Rect> RectOf(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    for (const char* key : {"x", "y", "width", "height"})
        if (!o.value(QLatin1String(key)).isDouble()) return std::nullopt;
    const auto x = o.value(QLatin1String("x")).toInt(), y = o.value(QLatin1String("y")).toInt();
    const auto w = o.value(QLatin1String("width")).toInt(), h = o.value(QLatin1String("height")).toInt();
    if (w < 0 || h < 0) return std::nullopt;
    return Rect{x, y, x + w, y + h};
}

// A window of a client, as opposed to the root, an output, a workspace or a
// container of windows.
bool IsView(const QJsonObject& node) {
    const QString type = node.value(QLatin1String("type")).toString();
    if (type != QLatin1String("con") && type != QLatin1String("floating_con")) return false;
    return node.value(QLatin1String("pid")).toInt() > 0;
}

// Depth-first search for the focused node, with the output above it.
struct Found {
    QJsonObject node;
    QJsonObject output;
};

std::optional<Found> FindFocused(const QJsonObject& node, const QJsonObject& output, int depth) {
    if (depth > 256) return std::nullopt;
    if (node.value(QLatin1String("focused")).toBool()) return Found{node, output};
    const bool isOutput = node.value(QLatin1String("type")).toString() == QLatin1String("output");
    for (const char* key : {"nodes", "floating_nodes"}) {
        const QJsonArray children = node.value(QLatin1String(key)).toArray();
        for (const QJsonValue& child : children) {
            if (!child.isObject()) continue;
            if (auto found = FindFocused(child.toObject(), isOutput ? node : output, depth + 1)) return found;
        }
    }
    return std::nullopt;
}

}  // namespace

std::unique_ptr<SwayIpc> SwayIpc::FromEnvironment() {
    std::string path = posix::EnvOr("SWAYSOCK");
    if (path.empty()) return nullptr;
    return std::make_unique<SwayIpc>(std::move(path));
}

std::optional<std::string> SwayIpc::Request(std::uint32_t type, const std::string& payload) {
    sockaddr_un address{};
    if (!posix::UnixAddress(socketPath_, address)) return std::nullopt;
    const posix::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return std::nullopt;
    // A sway that hangs is not waited on for ever.
    timeval timeout{5, 0};
    setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return std::nullopt;

    std::string message(kMagic, sizeof kMagic);
    const auto length = static_cast<std::uint32_t>(payload.size());
    message.append(reinterpret_cast<const char*>(&length), 4);
    message.append(reinterpret_cast<const char*>(&type), 4);
    message += payload;
    if (posix::WriteAll(socket.get(), message.data(), message.size()) != message.size()) return std::nullopt;

    char header[kHeader];
    if (!ReadAll(socket.get(), header, sizeof header)) return std::nullopt;
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return std::nullopt;
    std::uint32_t replyLength = 0, replyType = 0;
    std::memcpy(&replyLength, header + sizeof kMagic, 4);
    std::memcpy(&replyType, header + sizeof kMagic + 4, 4);
    if (replyType != type || replyLength > kMaxReply) return std::nullopt;
    std::string reply(replyLength, '\0');
    if (!ReadAll(socket.get(), reply.data(), reply.size())) return std::nullopt;
    return reply;
}

std::optional<FocusedWindow> SwayIpc::FocusedInTree(const std::string& json) {
    const auto document = Parse(json);
    if (!document || !document->isObject()) return std::nullopt;
    const auto found = FindFocused(document->object(), QJsonObject{}, 0);
    if (!found || found->output.isEmpty() || !IsView(found->node)) return std::nullopt;
    const auto frame = RectOf(found->node.value(QLatin1String("rect")));
    const auto content = RectOf(found->node.value(QLatin1String("window_rect")));
    const auto screen = RectOf(found->output.value(QLatin1String("rect")));
    const double id = found->node.value(QLatin1String("id")).toDouble(-1);
    if (!frame || !content || !screen || id <= 0) return std::nullopt;
    if (frame->right <= frame->left || frame->bottom <= frame->top) return std::nullopt;
    FocusedWindow window;
    window.id = static_cast<platform::WindowId>(id);
    window.window = Rect{frame->left - screen->left, frame->top - screen->top, frame->right - screen->left,
                         frame->bottom - screen->top};
    window.client = Rect{0, 0, content->right - content->left, content->bottom - content->top};
    return window;
}

std::optional<std::string> SwayIpc::FocusedOutputIn(const std::string& json) {
    const auto document = Parse(json);
    if (!document || !document->isArray()) return std::nullopt;
    for (const QJsonValue& value : document->array()) {
        const QJsonObject output = value.toObject();
        if (output.value(QLatin1String("focused")).toBool() && output.value(QLatin1String("name")).isString())
            return output.value(QLatin1String("name")).toString().toStdString();
    }
    return std::nullopt;
}

std::optional<FocusedWindow> SwayIpc::Focused() {
    const auto reply = Request(kGetTree);
    if (!reply) return std::nullopt;
    return FocusedInTree(*reply);
}

std::optional<std::string> SwayIpc::FocusedOutputName() {
    const auto reply = Request(kGetOutputs);
    if (!reply) return std::nullopt;
    return FocusedOutputIn(*reply);
}

}  // namespace vtrl::wl
