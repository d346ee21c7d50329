// The program's icon as PNG pictures compiled in (made by make_icons.py from app/res/vtrl.ico).
#pragma once
#include <cstddef>

namespace vtrl::qt {

struct IconPng {
    int size;
    const unsigned char* data;
    std::size_t length;
};
extern const IconPng kIconPngs[];
extern const std::size_t kIconPngCount;

}  // namespace vtrl::qt
