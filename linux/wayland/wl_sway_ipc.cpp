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
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "linux/posix/posix_io.h"
#include "linux/posix/unique_fd.h"

namespace vtrl::wl {
namespace {

// Asks sway for its window tree or its output list over a Unix socket and picks the focused window
// or output from the JSON. Focused and FocusedOutputName send a message through Request and hand
// the reply to FocusedInTree or FocusedOutputIn, which need no socket and can work on saved
// replies. Rectangles are computed in 64 bits and narrowed at the end. Whatever fails on the way,
// from the connection to a missing field, comes back as an empty optional.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// Six bytes of magic, then payload length and message type at four bytes each: 14 in all. The
// magic has no terminating zero, so sizeof counts just its letters.
constexpr std::size_t kHeader = sizeof kMagic + 8;

// A stream may hand over a reply in pieces, so this loops until `size` bytes are in. A closed peer
// (0) or an expired receive timeout ends it with false; a size of 0 succeeds without reading.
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
    // fromRawData wraps the text without copying it, which holds because the caller's string
    // outlives this call.
    QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), static_cast<qsizetype>(json.size())), &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    return document;
}

// A whole JSON number, as sway writes its coordinates; nothing for another
// value. Beyond 2^53 a double counts no pixels, and sums of such stay far
// inside 64 bits.
std::optional<std::int64_t> WholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    // Written as a negated comparison so that NaN is refused too. The range is tested before the
    // cast below, which would be undefined for a double that does not fit. 1920.0 passes, 12.5
    // does not.
    if (!(std::fabs(d) <= 9007199254740992.0) || std::trunc(d) != d) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

// A rectangle's edges before they are known to fit the program's coordinates.
struct WideRect {
    std::int64_t left, top, right, bottom;
};

// A rect object of sway's: x, y, width, height, all whole numbers, the sizes
// not negative.
std::optional<WideRect> RectOf(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto x = WholeNumber(o.value(QLatin1String("x"))), y = WholeNumber(o.value(QLatin1String("y")));
    const auto w = WholeNumber(o.value(QLatin1String("width"))), h = WholeNumber(o.value(QLatin1String("height")));
    // A missing key reads as an undefined value, which WholeNumber turns into nothing, so an
    // incomplete rect is refused here as well.
    if (!x || !y || !w || !h || *w < 0 || *h < 0) return std::nullopt;
    // Right and bottom are exclusive: x 1920 with width 1280 gives the edges 1920 and 3200.
    return WideRect{*x, *y, *x + *w, *y + *h};
}

// The rectangle in the program's coordinates; nothing where an edge lies
// beyond them.
std::optional<Rect> Narrowed(const WideRect& r) {
    for (const std::int64_t edge : {r.left, r.top, r.right, r.bottom})
        if (edge < INT32_MIN || edge > INT32_MAX) return std::nullopt;
    return Rect{static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top), static_cast<std::int32_t>(r.right),
                static_cast<std::int32_t>(r.bottom)};
}

// A window of a client, as opposed to the root, an output, a workspace or a
// container of windows.
bool IsView(const QJsonObject& node) {
    const QString type = node.value(QLatin1String("type")).toString();
    if (type != QLatin1String("con") && type != QLatin1String("floating_con")) return false;
    // A container of windows can have type "con" too; without a pid it reads as 0 and is not taken
    // for a window.
    return node.value(QLatin1String("pid")).toInt() > 0;
}

// Depth-first search for the focused node, with the output above it.
struct Found {
    QJsonObject node;
    QJsonObject output;
};

// `output` is the nearest output above `node`, empty until the search has passed one. The first
// focused node ends the whole search, whatever its type; the caller decides whether it is a
// window.
std::optional<Found> FindFocused(const QJsonObject& node, const QJsonObject& output, int depth) {
    // Bounds the recursion, so a deeply nested reply cannot exhaust the stack.
    if (depth > 256) return std::nullopt;
    if (node.value(QLatin1String("focused")).toBool()) return Found{node, output};
    const bool isOutput = node.value(QLatin1String("type")).toString() == QLatin1String("output");
    // Floating windows hang under a key of their own and would be missed by following "nodes"
    // alone.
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
    // Set before connect, so that a blocking connect is bounded as well. The limit holds for one
    // call, not for the whole exchange.
    setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return std::nullopt;

    std::string message(kMagic, sizeof kMagic);
    // Length and type go out in the machine's own byte order. A tree request without payload is 14
    // bytes: the magic, length 0, type 4.
    const auto length = static_cast<std::uint32_t>(payload.size());
    message.append(reinterpret_cast<const char*>(&length), 4);
    message.append(reinterpret_cast<const char*>(&type), 4);
    message += payload;
    if (posix::WriteAll(socket.get(), message.data(), message.size()) != message.size()) return std::nullopt;

    char header[kHeader];
    if (!ReadAll(socket.get(), header, sizeof header)) return std::nullopt;
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return std::nullopt;
    std::uint32_t replyLength = 0, replyType = 0;
    // Copied out rather than read through a pointer, as offset 6 is not aligned for a 32-bit
    // integer.
    std::memcpy(&replyLength, header + sizeof kMagic, 4);
    std::memcpy(&replyType, header + sizeof kMagic + 4, 4);
    // The length is checked before the string below is allocated, so a wrong header cannot ask for
    // gigabytes.
    if (replyType != type || replyLength > kMaxReply) return std::nullopt;
    std::string reply(replyLength, '\0');
    if (!ReadAll(socket.get(), reply.data(), reply.size())) return std::nullopt;
    return reply;
}

std::optional<FocusedWindow> SwayIpc::FocusedInTree(const std::string& json) {
    const auto document = Parse(json);
    if (!document || !document->isObject()) return std::nullopt;
    const auto found = FindFocused(document->object(), QJsonObject{}, 0);
    // The output is empty when the focused node is itself an output or lies above one; a focused
    // workspace has an output but fails IsView.
    if (!found || found->output.isEmpty() || !IsView(found->node)) return std::nullopt;
    const auto frame = RectOf(found->node.value(QLatin1String("rect")));
    const auto content = RectOf(found->node.value(QLatin1String("window_rect")));
    const auto screen = RectOf(found->output.value(QLatin1String("rect")));
    // A missing id becomes -1 and is refused below together with 0.
    const double id = found->node.value(QLatin1String("id")).toDouble(-1);
    if (!frame || !content || !screen || id <= 0) return std::nullopt;
    // The frame must have an area, while the content may be empty.
    if (frame->right <= frame->left || frame->bottom <= frame->top) return std::nullopt;
    // From layout to output coordinates: on an output starting at x 1920, a frame from 2000 to
    // 2800 becomes 80 to 880.
    const auto placed = Narrowed(WideRect{frame->left - screen->left, frame->top - screen->top,
                                          frame->right - screen->left, frame->bottom - screen->top});
    // Only the size of window_rect is kept; its offset within the frame is dropped, so the client
    // rectangle starts at 0, 0.
    const auto client = Narrowed(WideRect{0, 0, content->right - content->left, content->bottom - content->top});
    if (!placed || !client) return std::nullopt;
    FocusedWindow window;
    window.id = static_cast<platform::WindowId>(id);
    window.window = *placed;
    window.client = *client;
    return window;
}

std::optional<std::string> SwayIpc::FocusedOutputIn(const std::string& json) {
    const auto document = Parse(json);
    if (!document || !document->isArray()) return std::nullopt;
    // An element that is no object turns into an empty one here and is passed over.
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
