// The print layout on the Windows build: the x87 arithmetic the program ships with.
#include <gtest/gtest.h>

#include "core/print_output.h"
#include "tests/unit/print_layout_cases.h"

namespace vtrl {
namespace {

TEST(WinPrintLayout, MatchesTheHandWorkedCases) {
    for (const PrintLayoutCase& c : kPrintLayoutCases) {
        const PrintLayout l = ComputePrintLayout(c.w, c.h, c.dpi, c.page);
        EXPECT_EQ(l.m, c.expected.m) << c.w << "x" << c.h;
        EXPECT_EQ(l.u, c.expected.u) << c.w << "x" << c.h;
        EXPECT_EQ(l.k, c.expected.k) << c.w << "x" << c.h;
        EXPECT_EQ(l.pw, c.expected.pw) << c.w << "x" << c.h;
        EXPECT_EQ(l.ph, c.expected.ph) << c.w << "x" << c.h;
    }
}

}  // namespace
}  // namespace vtrl
