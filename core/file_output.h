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

// Num + 1 in 16-bit arithmetic; a negative result restarts at 0 and Name grows by "$".
void AdvanceFileNumber(std::int16_t& num, std::string& name);

// Writes the image to the file that the settings name, then advances the
// number. Any error leaves the number where it was.
void SaveImageFile(const Image& image, CaptureSettings& settings, platform::FileSystem& files);
// The same for rows read where they lie; a BMP file has `fileBits` per pixel
// (the view's own depth, or 24 from 32), its palette the view's.
void SaveImageFile(const ImageView& picture, int fileBits, CaptureSettings& settings, platform::FileSystem& files);

}  // namespace vtrl
