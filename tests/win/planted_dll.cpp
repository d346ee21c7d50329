// A stand-in DLL built under a system DLL's name and put beside the DLL-search
// test's exe, as someone could plant one beside vtrl.exe: if the program ever
// loads it, the test sees it among the process's modules.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
