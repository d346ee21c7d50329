#pragma once
// The services the program takes from the operating system, as narrow
// interfaces. The real Windows side lives in platform/win32/, test fakes in
// tests/fakes/. Nothing here includes an OS header.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/image.h"

namespace vtrl::platform {

using WindowHandle = std::uintptr_t;  // 0: none
using DcHandle = std::uintptr_t;      // 0: none

// A drawing surface over a device context that it does not own.
class Surface {
public:
    virtual ~Surface() = default;
    virtual void Attach(DcHandle dc) = 0;
    virtual DcHandle Handle() const = 0;
    // Copies rectangle src of the attached context onto rectangle dst of the
    // image, scaling where the sizes differ. Raises an Error without a context.
    virtual void CopyToImage(const Rect& src, Image& image, const Rect& dst) = 0;
};

struct DisplayFormat {
    int bitsPerPixel = 32;       // bits per pixel × planes of the screen
    std::vector<Rgb> halftone;   // the system's halftone palette; empty at 24 bits and more
};

class Screen {
public:
    virtual ~Screen() = default;
    virtual int Width() = 0;   // of the primary screen, in pixels
    virtual int Height() = 0;
    virtual WindowHandle DesktopWindow() = 0;
    virtual DcHandle GetDC(WindowHandle window) = 0;  // 0 when none can be had
    virtual void ReleaseDC(WindowHandle window, DcHandle dc) = 0;
    virtual std::unique_ptr<Surface> CreateSurface() = 0;
    virtual DisplayFormat Display() = 0;
};

class Windows {
public:
    virtual ~Windows() = default;
    virtual WindowHandle ForegroundWindow() = 0;
    virtual bool Exists(WindowHandle window) = 0;
    virtual Rect WindowRect(WindowHandle window) = 0;  // screen coordinates
    virtual Rect ClientRect(WindowHandle window) = 0;  // left = top = 0
};

class MessagePump {
public:
    virtual ~MessagePump() = default;
    // Handles every message waiting in the thread's queue, then returns.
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
};

}  // namespace vtrl::platform
