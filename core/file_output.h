#pragma once
// Writing one capture to a numbered BMP or JPEG file.
#include <cstdint>
#include <string>

#include "core/capture_settings.h"
#include "core/image.h"
#include "platform/platform.h"

namespace vtrl {

// Folder, one "\", Name, the decimal Num, then the extension; nothing trimmed or added.
std::string ComposePath(const platform::PathStyle& style, const std::string& folder, const std::string& name, std::int16_t num,
                        const char* extension);

// Whoever keeps the file number from run to run.
class FileNumbers {
public:
    virtual ~FileNumbers() = default;
    // Whether the number in use is the one kept; while it is not (the kept
    // one could not be read), a file is never written over an existing one:
    // the number goes on to the next free one.
    virtual bool Known() const = 0;
    // Whether the number kept is already past the file of this number and
    // name, so that nothing need be kept before that file is created.
    virtual bool Covers(std::int16_t num, const std::string& name) const = 0;
    // Keeps the number (and the name, when the wrap grew it) that comes
    // after the file about to be created: a run that ends at any moment after
    // it never numbers over that file. It survives the program's end at
    // once, a loss of power after the Settle that follows the file. Raises
    // an Error when it cannot; then no file is made.
    virtual void Reserve(std::int16_t nextNum, const std::string& nextName, bool nameGrown) = 0;
    // After the file, with the number the next file takes: keeps the one
    // past that (so that the next capture finds its file covered and keeps
    // nothing on its way from the key to the file) and makes it last on the
    // disk. Raises an Error when it cannot.
    virtual void Settle(std::int16_t nextNum, const std::string& nextName) = 0;
};

// Writes the image to the file that the settings name, then advances the
// number; with `numbers`, a number past the file's is kept before the file
// is created, and settled after it is closed. Any error leaves the number in
// use where it was (a kept one may then be ahead of it: a gap, never a file
// numbered over).
void SaveImageFile(const Image& image, CaptureSettings& settings, platform::FileSystem& files, FileNumbers* numbers = nullptr);
// The same for rows read where they lie; a BMP file has `fileBits` per pixel
// (the view's own depth, or 24 from 32), its palette the view's.
void SaveImageFile(const ImageView& picture, int fileBits, CaptureSettings& settings, platform::FileSystem& files,
                   FileNumbers* numbers = nullptr);

// How far a capture looks for a free number while the kept one is unknown
// before it gives up.
inline constexpr int kMaxNumbersTried = 65536;

}  // namespace vtrl
