// Win32 backend, the program's images as device-independent bitmaps: header and colour table for the rows as Image stores them (bottom-up); leaves out compressed and top-down bitmaps.
#pragma once
#include <windows.h>

#include "core/image.h"

namespace vtrl::win32 {

// Header and colour table, usable wherever a BITMAPINFO is asked for.
struct DibInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
    BITMAPINFO* Get() { return reinterpret_cast<BITMAPINFO*>(this); }
};

// The image as a DIB of its own depth; below 16 bits with its palette as the colour table.
DibInfo DescribeDib(const Image& image);

}  // namespace vtrl::win32
