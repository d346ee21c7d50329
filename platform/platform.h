#pragma once
// The services the capture takes from the operating system, in the program's
// own terms. The backends (win32/, linux/) implement them, test fakes live in
// tests/fakes/. Nothing here includes an OS header.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/image.h"

namespace vtrl::platform {

// How the system writes paths: the separator between a folder and a name, the
// folder that an empty Folder setting stands for, and the length in
// characters of a root, which keeps its separator. Each backend states its own.
struct PathStyle {
    PathStyle(char separatorChar, std::string emptyFolderPath, std::size_t rootChars)
        : separator(separatorChar), emptyFolder(std::move(emptyFolderPath)), rootLength(rootChars) {}
    char separator;
    std::string emptyFolder;
    std::size_t rootLength;
};

// A window of the desktop, as the backend names it; 0 for none.
using WindowId = std::uintptr_t;

struct DisplayFormat {
    int bitsPerPixel = 32;       // of the screen
    std::vector<Rgb> halftone;   // the system's halftone palette; empty at 24 bits and more
};

class Screen {
public:
    virtual ~Screen() = default;
    // Of the primary screen, in pixels. A backend may take the copy that
    // Copy then returns already here, into the same buffer.
    virtual int Width() = 0;
    virtual int Height() = 0;
    virtual DisplayFormat Display() = 0;
    // Copies the primary screen's rectangle onto the whole image, scaling where
    // the sizes differ; what lies outside the screen keeps the image's pixels.
    // Raises an Error when the screen cannot be read.
    virtual void CopyToImage(const Rect& area, Image& image) = 0;
    // Copies the whole primary screen into the backend's own buffer, which
    // serves from copy to copy and which each copy overwrites wherever the
    // returned rows lie, and returns those rows (24 or 32 bits) as they lie.
    // They stay valid until the next copy of either kind, and while a capture
    // reads them (ScreenCopyInUse). Raises an Error when the screen cannot be read.
    virtual ImageView Copy() = 0;
};

// Where a window lies: its frame in screen coordinates, and the size of its
// client area (left = top = 0). The visible frame is what the compositor draws
// of it, inside invisible resize borders; empty where it is the window itself.
struct WindowPlacement {
    Rect window;
    Rect client;
    std::optional<Rect> visibleFrame{};
};

class Windows {
public:
    virtual ~Windows() = default;
    // The window that has the foreground (the keyboard focus), or 0.
    virtual WindowId Foreground() = 0;
    // Where the window lies, or nothing when it no longer exists.
    virtual std::optional<WindowPlacement> Placement(WindowId window) = 0;
    // The window's own picture where the compositor draws it alone (its
    // frame, nothing over it), the placement then in its pixels; nothing
    // where the window is cut from the screen's copy. Valid until the next
    // Foreground, and for as long as a capture under way holds the window
    // (WindowInUse): a capture inside its pump does not take it away.
    virtual std::optional<ImageView> Picture(WindowId) { return std::nullopt; }
};

class MessagePump {
public:
    virtual ~MessagePump() = default;
    // Handles every message waiting for the program, then returns. Errors of
    // what they run pass to the caller.
    virtual void ProcessMessages() = 0;
};

// An open file, closed when the object goes.
class File {
public:
    virtual ~File() = default;
    // Returns how many bytes were written.
    virtual std::size_t Write(const void* data, std::size_t size) = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Creates or truncates the file at the UTF-8 path, shared with nobody while
    // open; nullptr when it cannot.
    virtual std::unique_ptr<File> CreateAlways(const std::string& path) = 0;
    // What CreateNew made: the file, or none, and then whether something
    // (a file, a link, a folder) already stands at the path.
    struct NewFile {
        std::unique_ptr<File> file;
        bool exists = false;
    };
    // Creates the file only where nothing stands at the path, shared with
    // nobody while open.
    virtual NewFile CreateNew(const std::string& path) = 0;
    virtual PathStyle Paths() const = 0;
};

}  // namespace vtrl::platform
