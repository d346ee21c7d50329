// The print layout on the Windows build: the x87 arithmetic the program ships with.
#include <gtest/gtest.h>

#include "core/print_output.h"
#include "tests/unit/print_layout_cases.h"

namespace vtrl {
namespace {

TEST(WinPrintLayout, MatchesTheHandWorkedCases) {
    ExpectPrintLayoutCases();
}

}  // namespace
}  // namespace vtrl
