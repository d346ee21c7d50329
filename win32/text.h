// UTF-8 and UTF-16 conversion at the edge of the wide Windows API.
#pragma once
#include <string>

namespace vtrl::win32 {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

}  // namespace vtrl::win32
