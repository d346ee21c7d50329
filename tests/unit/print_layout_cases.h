#pragma once
// Print layouts worked out by hand, shared by the native tests and the
// Windows-side ones, so that the build that ships the x87 arithmetic runs them too.
#include <gtest/gtest.h>

#include "core/print_output.h"

namespace vtrl {

struct PrintLayoutCase {
    int w, h, dpi, page;
    PrintLayout expected;  // m, u, k, pw, ph
};

inline constexpr PrintLayoutCase kPrintLayoutCases[] = {
    {1024, 768, 600, 4800, {24, 4776, 4, 4096, 3072}},
    {1280, 1024, 300, 2400, {12, 2388, 1, 1280, 1024}},
    {2388, 100, 300, 2400, {12, 2388, 1, 2388, 100}},     // exactly U wide
    {2389, 100, 300, 2400, {12, 2388, 0, 2388, 99}},      // one wider: shrunk
    {3000, 2000, 300, 2400, {12, 2388, 0, 2388, 1591}},   // not 1592: the ratio is a double
    {100, 5000, 300, 2400, {12, 2388, 23, 2300, 115000}},
    {1366, 768, 300, 2479, {12, 2467, 1, 1366, 768}},
    {632, 446, 96, 794, {4, 790, 1, 632, 445}},           // one short even at factor 1
    {10, 0, 300, 2400, {12, 2388, 238, 2380, 0}},
};

// Checks every case against the arithmetic of the build that runs it.
inline void ExpectPrintLayoutCases() {
    for (const PrintLayoutCase& c : kPrintLayoutCases) {
        const PrintLayout l = ComputePrintLayout(c.w, c.h, c.dpi, c.page);
        EXPECT_EQ(l.m, c.expected.m) << c.w << "x" << c.h;
        EXPECT_EQ(l.u, c.expected.u) << c.w << "x" << c.h;
        EXPECT_EQ(l.k, c.expected.k) << c.w << "x" << c.h;
        EXPECT_EQ(l.pw, c.expected.pw) << c.w << "x" << c.h;
        EXPECT_EQ(l.ph, c.expected.ph) << c.w << "x" << c.h;
    }
}

}  // namespace vtrl
