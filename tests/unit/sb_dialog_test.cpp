/*
 * Checks the folder dialog against a scripted browser that records each request and answers with a
 * preset choice. Execute turns Directory, Caption and the owner window into one request, then
 * either stores the chosen path in Directory and returns true, or leaves Directory alone and
 * returns false. The tests therefore look at both ends: what the browser was asked, and what the
 * dialog holds afterwards.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "components/sb_dialog.h"

namespace vtrl {
namespace {

using platform::FolderRequest;
using platform::WindowId;

// Plays a browser that is asked for a folder and ends as scripted.
class FakeFolderBrowser : public platform::FolderBrowser {
public:
    // Records the request before answering, so a cancelled dialog can be inspected as well.
    std::optional<std::string> PickFolder(const FolderRequest& request) override {
        requests.push_back(request);
        return choice;
    }
    platform::PathStyle Paths() const override { return paths; }

    platform::PathStyle paths{'\\', "", 3};  // drive letters
    std::optional<std::string> choice;  // none: the user cancels
    std::vector<FolderRequest> requests;
};

class SBDialogTest : public ::testing::Test {
protected:
    static constexpr WindowId kOwner = 0x0BEE;
    FakeFolderBrowser browser;
    // Built from browser, so it must stay declared below it. The owner is passed as a function
    // rather than as a value.
    TSBDialog dialog{browser, [] { return kOwner; }};
};

TEST_F(SBDialogTest, StartsWithEmptyTexts) {
    EXPECT_EQ(dialog.Directory, "");
    EXPECT_EQ(dialog.Caption, "");
}

TEST_F(SBDialogTest, PreselectsTheStartFolderWithoutOneTrailingSeparator) {
    struct Case {
        const char* directory;
        const char* selected;
    };
    const Case cases[] = {
        {"C:\\work\\", "C:\\work"},
        {"C:\\work\\\\", "C:\\work\\"},  // only the last of two
        {"C:\\work", "C:\\work"},
        {"C:\\", "C:\\"},  // a drive root keeps its separator
        {"C:", "C:"},
        {"\\", "\\"},
        {"ab\\", "ab\\"},  // three characters: kept
        {"abc\\", "abc"},
        {"\xe7\x94\xbb\\", "\xe7\x94\xbb\\"},                                      // 画\ : two characters, four bytes
        {"D:\\\xe5\x86\x99\xe7\x9c\x9f\\", "D:\\\xe5\x86\x99\xe7\x9c\x9f"},        // D:\写真\ .
        {"\\\\server\\share\\", "\\\\server\\share"},
    };
    for (const Case& c : cases) {
        // A new browser for each case keeps requests at one entry, the one read below.
        FakeFolderBrowser b;
        TSBDialog d{b, [] { return kOwner; }};
        d.Directory = c.directory;
        d.Execute();
        ASSERT_EQ(b.requests.size(), 1u);
        EXPECT_EQ(b.requests[0].preselection, c.selected) << c.directory;
    }
}

TEST_F(SBDialogTest, AnEmptyDirectoryOpensWithoutAPreselectionRequest) {
    dialog.Execute();
    ASSERT_EQ(browser.requests.size(), 1u);
    EXPECT_EQ(browser.requests[0].preselection, "");
}

TEST_F(SBDialogTest, ExecuteReturnsTheShellsPathUnchangedOrKeepsDirectoryOnCancel) {
    struct Case {
        const char* start;
        std::optional<std::string> choice;
        bool result;
        const char* directory;
    };
    // A cancel and an empty choice differ: no value returns false and leaves Directory as set,
    // while an empty text returns true and clears it. A caller must therefore not take true to
    // mean that there is a path.
    const Case cases[] = {
        {"C:\\work\\", std::nullopt, false, "C:\\work\\"},  // exactly as set, separator included
        {"", std::nullopt, false, ""},
        {"C:\\work\\", std::string("D:\\Caps"), true, "D:\\Caps"},
        {"", std::string("D:\\\xe5\x86\x99\xe7\x9c\x9f"), true, "D:\\\xe5\x86\x99\xe7\x9c\x9f"},
        {"D:\\Caps", std::string("C:\\"), true, "C:\\"},  // a drive root with its separator
        {"D:\\Caps", std::string(""), true, ""},          // an item without a file-system path
    };
    for (const Case& c : cases) {
        FakeFolderBrowser b;
        b.choice = c.choice;
        TSBDialog d{b, [] { return kOwner; }};
        d.Directory = c.start;
        EXPECT_EQ(d.Execute(), c.result) << c.start;
        EXPECT_EQ(d.Directory, c.directory) << c.start;
    }
}

TEST_F(SBDialogTest, TheRequestCarriesCaptionAndOwner) {
    const std::string title = "\xe4\xbf\x9d\xe5\xad\x98\xe5\x85\x88\xe3\x81\xae\xe9\x81\xb8\xe6\x8a\x9e";  // 保存先の選択
    dialog.Caption = title;
    dialog.Execute();
    // The second request must carry the caption as it is now, not the one from the first.
    dialog.Caption.clear();
    dialog.Execute();
    ASSERT_EQ(browser.requests.size(), 2u);
    EXPECT_EQ(browser.requests[0].title, title);
    EXPECT_EQ(browser.requests[1].title, "");
    for (const FolderRequest& r : browser.requests) EXPECT_EQ(r.owner, kOwner);
}

TEST_F(SBDialogTest, TheOwnerWindowIsAskedForAtEachExecute) {
    WindowId current = 0;
    // Captures current by reference, so an owner fetched when the dialog is built would show up as
    // 0 in the requests.
    TSBDialog d{browser, [&] { return current; }};
    current = 0x10;
    d.Execute();
    current = 0x20;
    d.Execute();
    ASSERT_EQ(browser.requests.size(), 2u);
    EXPECT_EQ(browser.requests[0].owner, 0x10u);
    EXPECT_EQ(browser.requests[1].owner, 0x20u);
}

}  // namespace
}  // namespace vtrl
