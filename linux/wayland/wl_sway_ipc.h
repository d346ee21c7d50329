// sway's IPC (i3-ipc over $SWAYSOCK): the focused window and its output.
// Leaves out other wlroots compositors, which have no such interface.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/source_screen.h"

namespace vtrl::wl {

class SwayIpc : public FocusSource {
public:
    // Message types of the i3-ipc protocol that sway answers.
    static constexpr std::uint32_t kGetOutputs = 3;
    static constexpr std::uint32_t kGetTree = 4;
    // A longer reply is refused rather than read.
    static constexpr std::uint32_t kMaxReply = 16u << 20;

    // Over $SWAYSOCK; nullptr when it is not set.
    static std::unique_ptr<SwayIpc> FromEnvironment();
    explicit SwayIpc(std::string socketPath) : socketPath_(std::move(socketPath)) {}

    // The focused view (a window, not a workspace or output): its frame
    // relative to its output, its content's size, and sway's con id.
    std::optional<FocusedWindow> Focused() override;
    // The output sway marks focused, by name ("HEADLESS-1").
    std::optional<std::string> FocusedOutputName();

    // One request and its reply's payload; nothing when sway cannot be
    // reached, answers another type, or too long a reply.
    std::optional<std::string> Request(std::uint32_t type, const std::string& payload = {});

    // The same from replies already read: GET_TREE and GET_OUTPUTS.
    static std::optional<FocusedWindow> FocusedInTree(const std::string& json);
    static std::optional<std::string> FocusedOutputIn(const std::string& json);

private:
    std::string socketPath_;
};

}  // namespace vtrl::wl
