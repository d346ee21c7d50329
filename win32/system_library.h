// Win32 backend, DLLs of the system loaded at run time: always from the system folder by its full path; leaves out freeing them (each is kept for the life of the process).
#pragma once
#include <windows.h>

namespace vtrl::win32 {

// The system folder's DLL of this name (e.g. L"dwmapi.dll"), loaded by its
// full path: a bare name would be searched for in the exe's folder, the
// current folder and PATH too, where anyone could plant a DLL of that name
// (before the system's, or instead of one the system lacks). Null where the
// system has none.
HMODULE LoadSystemLibrary(const wchar_t* name);

}  // namespace vtrl::win32
