// Compiled twice by the 32-bit build: once as it should be, which must
// compile, and once with the calling convention forgotten, which must not.
// On 32-bit Windows a window procedure without CALLBACK corrupts the stack
// the first time the system calls it; the guard turns that into a build error.
#include "win32/callback.h"

#ifdef VTRL_GUARD_CORRECT
LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM) { return 0; }
#else
LRESULT Proc(HWND, UINT, WPARAM, LPARAM) { return 0; }
#endif

LONG_PTR Installed() { return vtrl::win32::WindowProcLong(&Proc); }
