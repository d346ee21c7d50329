// The program's icon as PNG pictures compiled into it (made at build time from app/res/vtrl.ico by make_icons.py).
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
