// Win32 backend, text at the edge of the wide API: UTF-8 in the program, UTF-16 in the system; leaves out the ANSI code pages (the backend calls no -A function).
#pragma once
#include <string>

namespace vtrl::win32 {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

}  // namespace vtrl::win32
