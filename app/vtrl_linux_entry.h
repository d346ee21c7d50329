// The one entry of the resident program's library (vtrl_linux.cpp), which the
// program file loads for a start without a command.
#pragma once

extern "C" {
// Runs the instance as the program file's main() would; returns its exit status.
typedef int (*VtrlResidentMain)(int argc, char** argv);
__attribute__((visibility("default"))) int vtrl_resident_main(int argc, char** argv);
}

namespace vtrl {
inline constexpr char kResidentEntry[] = "vtrl_resident_main";
}  // namespace vtrl
