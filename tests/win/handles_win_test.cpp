// Windows-side tests of the handle owners: each handle is released once, by
// whichever owner holds it last, and real handles go back to the system.
#include <gtest/gtest.h>
#include <windows.h>

#include <utility>
#include <vector>

#include "win32/handles.h"

namespace vtrl {
namespace {

// A stand-in handle type whose releases are recorded.
std::vector<int> g_closed;

struct CountingTraits {
    using Handle = int;
    static Handle Empty() { return 0; }
    static bool Valid(Handle h) { return h != 0; }
    static void Close(Handle h) { g_closed.push_back(h); }
};
using Counted = win32::Owned<CountingTraits>;

TEST(HandlesWin, AnOwnerReleasesItsHandleOnceWhateverPathItTakes) {
    g_closed.clear();
    {
        Counted a(1);
        Counted empty;
        EXPECT_FALSE(empty);
        EXPECT_TRUE(a);
        Counted b(std::move(a));  // moved: only b releases
        EXPECT_FALSE(a);
        EXPECT_EQ(b.Get(), 1);
        b.Reset(2);  // the old one goes at once
        EXPECT_EQ(g_closed, (std::vector<int>{1}));
        Counted c(3);
        c = std::move(b);  // c's own goes, b's moves over
        EXPECT_EQ(g_closed, (std::vector<int>{1, 3}));
        Counted d(4);
        EXPECT_EQ(d.Release(), 4);  // let go: never released by d
        EXPECT_FALSE(d);
    }
    EXPECT_EQ(g_closed, (std::vector<int>{1, 3, 2}));

    g_closed.clear();
    try {
        Counted e(5);
        throw 0;
    } catch (int) {
    }
    EXPECT_EQ(g_closed, (std::vector<int>{5}));
}

TEST(HandlesWin, AFailedCreationIsNoHandle) {
    const win32::KernelHandle file(CreateFileW(L"C:\\no-such-folder-vtrl\\x", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(file);  // INVALID_HANDLE_VALUE, which is not closed
    const win32::KernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_TRUE(event);
}

TEST(HandlesWin, GdiObjectsGoBackToTheSystem) {
    HBRUSH raw = nullptr;
    {
        const win32::GdiObject<HBRUSH> brush(CreateSolidBrush(RGB(1, 2, 3)));
        raw = brush.Get();
        LOGBRUSH info{};
        EXPECT_EQ(GetObjectW(raw, sizeof info, &info), static_cast<int>(sizeof info));
    }
    LOGBRUSH info{};
    EXPECT_EQ(GetObjectW(raw, sizeof info, &info), 0) << "the brush still exists";
}

TEST(HandlesWin, ASelectionPutsThePreviousObjectBack) {
    const win32::MemoryDc dc(nullptr);
    ASSERT_TRUE(dc);
    const HGDIOBJ original = GetCurrentObject(dc.Get(), OBJ_BRUSH);
    const win32::GdiObject<HBRUSH> brush(CreateSolidBrush(RGB(1, 2, 3)));
    {
        const win32::Selection select(dc.Get(), brush.Get());
        EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_BRUSH), brush.Get());
    }
    EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_BRUSH), original);
}

TEST(HandlesWin, AMenuIsDestroyedWithItsOwner) {
    HMENU raw = nullptr;
    {
        const win32::Menu menu(CreatePopupMenu());
        raw = menu.Get();
        EXPECT_TRUE(IsMenu(raw));
    }
    EXPECT_FALSE(IsMenu(raw));
}

}  // namespace
}  // namespace vtrl
