// Win32 backend, the bitmap description of an image: depth, size and colour table; leaves out bitfield masks (16 bits are 5-5-5, BI_RGB's default).
#include "win32/dib.h"

#include <cstring>

namespace vtrl::win32 {

DibInfo DescribeDib(const Image& image) {
    DibInfo info;
    std::memset(&info, 0, sizeof info);
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = image.Width();
    info.header.biHeight = image.Height();  // bottom-up, as the image stores its rows
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(image.BitsPerPixel());
    info.header.biCompression = BI_RGB;
    if (image.BitsPerPixel() <= 8) {
        const std::size_t entries = std::size_t{1} << image.BitsPerPixel();
        const std::vector<Rgb>& palette = image.Palette();
        for (std::size_t i = 0; i < entries && i < palette.size(); ++i)
            info.colours[i] = RGBQUAD{palette[i].b, palette[i].g, palette[i].r, 0};
        info.header.biClrUsed = static_cast<DWORD>(entries);
    }
    return info;
}

}  // namespace vtrl::win32
