// Windows-side tests of the settings dialog's window: modality among the
// program's own windows, and errors raised inside its loop.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <stdexcept>

#include "core/error.h"
#include "win32/callback.h"
#include "win32/env_dialog_win32.h"
#include "win32/shell_win32.h"

namespace vtrl {
namespace {

constexpr UINT kStep = WM_APP + 7;

// Runs a test's steps as thread messages taken by the dialogs' own loops.
class EnvDialogWinTest : public ::testing::Test {
protected:
    EnvDialogWinTest() : app(GetModuleHandleW(nullptr)) {
        app.SetTitle("Vistrel");
        app.SetMessageHook([this](const platform::Message& m, bool& handled) {
            if (m.message != kStep) return;
            handled = true;
            steps.at(m.wParam)();
        });
    }
    void Post(std::size_t step) { PostThreadMessageW(GetCurrentThreadId(), kStep, step, 0); }
    static HWND Hwnd(platform::EnvDialogWindow& dialog) { return reinterpret_cast<HWND>(dialog.Handle()); }

    win32::Win32Application app;
    std::vector<std::function<void()>> steps;
};

TEST_F(EnvDialogWinTest, ASecondDialogDisablesTheFirstUntilItEnds) {
    win32::Win32EnvDialog first(app);
    BOOL firstEnabledBeforeSecond = FALSE, firstEnabledDuringSecond = TRUE, secondEnabled = FALSE, firstEnabledAfter = FALSE;
    BOOL appWindowEnabled = FALSE;
    std::unique_ptr<win32::Win32EnvDialog> second;
    steps = {
        [&] {
            firstEnabledBeforeSecond = IsWindowEnabled(Hwnd(first));
            second = std::make_unique<win32::Win32EnvDialog>(app);
            Post(1);
            EXPECT_EQ(second->ShowModal(), platform::kModalCancel);
            firstEnabledAfter = IsWindowEnabled(Hwnd(first));
            PostMessageW(Hwnd(first), WM_CLOSE, 0, 0);
        },
        [&] {
            firstEnabledDuringSecond = IsWindowEnabled(Hwnd(first));
            secondEnabled = IsWindowEnabled(Hwnd(*second));
            appWindowEnabled = IsWindowEnabled(app.Window());
            PostMessageW(Hwnd(*second), WM_CLOSE, 0, 0);
        },
    };
    Post(0);
    EXPECT_EQ(first.ShowModal(), platform::kModalCancel);
    EXPECT_TRUE(firstEnabledBeforeSecond);
    EXPECT_FALSE(firstEnabledDuringSecond);
    EXPECT_TRUE(secondEnabled);
    EXPECT_TRUE(appWindowEnabled);
    EXPECT_TRUE(firstEnabledAfter);
}

TEST_F(EnvDialogWinTest, TheFirstDialogTakesInputAgainWhenTheSecondEndsByAnError) {
    win32::Win32EnvDialog first(app);
    BOOL firstEnabledAfter = FALSE;
    bool errorPassed = false;
    steps = {
        [&] {
            win32::Win32EnvDialog second(app);
            Post(1);
            try {
                second.ShowModal();
            } catch (const Error&) {
                errorPassed = true;
            }
            firstEnabledAfter = IsWindowEnabled(Hwnd(first));
            PostMessageW(Hwnd(first), WM_CLOSE, 0, 0);
        },
        [&] { throw Error("failed inside the second dialog"); },
    };
    Post(0);
    first.ShowModal();
    EXPECT_TRUE(errorPassed);
    EXPECT_TRUE(firstEnabledAfter);
}

// A window procedure whose handling raises, as a handler of the program can.
LRESULT CALLBACK ThrowingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return win32::CallbackBoundary<LRESULT>(42, [&]() -> LRESULT {
        if (msg == WM_APP) throw std::runtime_error("raised in a window procedure");
        if (msg == WM_APP + 1) throw 7;  // not even an exception class
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    });
}

class RecordingBox : public win32::CallbackErrorBox {
public:
    void ShowError(const char* message) override { shown.emplace_back(message); }
    std::vector<std::string> shown;
};

TEST(CallbackBoundary, AnErrorStopsAtTheProcedureShownInTheErrorBox) {
    RecordingBox box;
    win32::SetCallbackErrorBox(&box);
    WNDCLASSW wc{};
    wc.lpfnWndProc = &ThrowingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VtrlThrowingWindow";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    // The system's dispatch returns normally, with the fallback result.
    EXPECT_EQ(SendMessageW(window, WM_APP, 0, 0), 42);
    EXPECT_EQ(SendMessageW(window, WM_APP + 1, 0, 0), 42);
    DestroyWindow(window);
    win32::SetCallbackErrorBox(nullptr);
    ASSERT_EQ(box.shown.size(), 2u);
    EXPECT_EQ(box.shown[0], "raised in a window procedure");
    EXPECT_FALSE(box.shown[1].empty());
}

}  // namespace
}  // namespace vtrl
