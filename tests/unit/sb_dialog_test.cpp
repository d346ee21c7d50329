#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "components/sb_dialog.h"

namespace vtrl {
namespace {

using platform::BrowseRequest;
using platform::kBffmInitialized;
using platform::kBffmSelChanged;
using platform::WindowHandle;

class FakeBrowserWindow : public platform::BrowserWindow {
public:
    static constexpr WindowHandle kHandle = 0x5150;
    WindowHandle Handle() const override { return kHandle; }
    void SetSelection(const std::string& path) override { selections.push_back(path); }
    std::vector<std::string> selections;
};

// Plays a browser that opens, reports its notifications as the shell does,
// then ends as scripted.
class FakeFolderBrowser : public platform::FolderBrowser {
public:
    bool Browse(WindowHandle owner, const BrowseRequest& request, std::string& path) override {
        owners.push_back(owner);
        requests.push_back(request);
        for (std::uint32_t message : {kBffmInitialized, kBffmSelChanged})
            callbackResults.push_back(request.callback(window, message, 0, request.data));
        if (!choice) return false;
        path = *choice;
        return true;
    }

    std::optional<std::string> choice;  // none: the user cancels
    FakeBrowserWindow window;
    std::vector<WindowHandle> owners;
    std::vector<BrowseRequest> requests;
    std::vector<std::int32_t> callbackResults;
};

class SBDialogTest : public ::testing::Test {
protected:
    static constexpr WindowHandle kOwner = 0x0BEE;
    FakeFolderBrowser browser;
    TSBDialog dialog{browser, [] { return kOwner; }};
};

TEST(SBDlgOptionsTest, FlagsWordIsTheOrOfTheTableEntriesOfTheSet) {
    struct Case {
        TSBDlgOptions options;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {kDefaultSBDlgOptions, 0x0001},
        {TSBDlgOptions{}, 0},
        {TSBDlgOptions::FromByte(0xFF), 0x305F},
        {{biBrowseForComputer}, 0x1000},
        {{biBrowseForPrinter}, 0x2000},
        {{biDontGoBelowDomain}, 0x0002},
        {{biReturnFSAncestors}, 0x0008},
        {{biReturnOnlyFSDirs}, 0x0001},
        {{biStatusText}, 0x0004},
        {{biNewStyle}, 0x0040},
        {{biEditBox}, 0x0010},
        {{biNewStyle, biEditBox, biReturnOnlyFSDirs}, 0x0051},
    };
    for (const Case& c : cases) EXPECT_EQ(BrowseFlags(c.options), c.flags) << "set " << int(c.options.Byte());
}

TEST(SBDlgOptionsTest, TheSetIsOneByteWithBitNForOrdinalN) {
    EXPECT_EQ(kDefaultSBDlgOptions.Byte(), 16);
    TSBDlgOptions all{biBrowseForComputer, biBrowseForPrinter, biDontGoBelowDomain, biReturnFSAncestors,
                      biReturnOnlyFSDirs,  biStatusText,       biNewStyle,          biEditBox};
    EXPECT_EQ(all, TSBDlgOptions::FromByte(0xFF));
    all.Exclude(biBrowseForComputer).Exclude(biEditBox);
    EXPECT_EQ(all.Byte(), 0x7E);
    EXPECT_FALSE(all.Contains(biEditBox));
    EXPECT_TRUE(all.Contains(biNewStyle));
}

TEST_F(SBDialogTest, StartsWithEmptyTextsAndTheDefaultOptions) {
    EXPECT_EQ(dialog.Directory, "");
    EXPECT_EQ(dialog.Caption, "");
    EXPECT_EQ(dialog.Options, kDefaultSBDlgOptions);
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
        FakeFolderBrowser b;
        TSBDialog d{b, [] { return kOwner; }};
        d.Directory = c.directory;
        d.Execute();
        EXPECT_EQ(b.window.selections, std::vector<std::string>{c.selected}) << c.directory;
        EXPECT_EQ(b.callbackResults, (std::vector<std::int32_t>{0, 0})) << c.directory;
    }
}

TEST_F(SBDialogTest, AnEmptyDirectoryOpensWithoutAPreselectionRequest) {
    dialog.Execute();
    ASSERT_EQ(browser.requests.size(), 1u);
    EXPECT_TRUE(browser.window.selections.empty());
    EXPECT_EQ(browser.callbackResults, (std::vector<std::int32_t>{0, 0}));
}

TEST_F(SBDialogTest, ExecuteReturnsTheShellsPathUnchangedOrKeepsDirectoryOnCancel) {
    struct Case {
        const char* start;
        std::optional<std::string> choice;
        bool result;
        const char* directory;
    };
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

TEST_F(SBDialogTest, TheRequestCarriesCaptionFlagsOwnerAndTheComponent) {
    const std::string title = "\xe4\xbf\x9d\xe5\xad\x98\xe5\x85\x88\xe3\x81\xae\xe9\x81\xb8\xe6\x8a\x9e";  // 保存先の選択
    dialog.Caption = title;
    dialog.Options = {biNewStyle, biEditBox};
    dialog.Execute();
    dialog.Caption.clear();
    dialog.Options = {};
    dialog.Execute();
    ASSERT_EQ(browser.requests.size(), 2u);
    EXPECT_EQ(browser.requests[0].title, title);
    EXPECT_EQ(browser.requests[0].flags, 0x0050u);
    EXPECT_EQ(browser.requests[1].title, "");
    EXPECT_EQ(browser.requests[1].flags, 0u);
    for (const BrowseRequest& r : browser.requests) {
        EXPECT_EQ(r.callback, &BrowseCallback);
        EXPECT_EQ(r.data, &dialog);
    }
    EXPECT_EQ(browser.owners, (std::vector<WindowHandle>{kOwner, kOwner}));
}

TEST_F(SBDialogTest, TheOwnerWindowIsAskedForAtEachExecute) {
    WindowHandle current = 0;
    TSBDialog d{browser, [&] { return current; }};
    current = 0x10;
    d.Execute();
    current = 0x20;
    d.Execute();
    EXPECT_EQ(browser.owners, (std::vector<WindowHandle>{0x10, 0x20}));
}

TEST_F(SBDialogTest, BrowseCallbackIgnoresOtherMessagesAndOtherData) {
    class Other : public platform::BrowseClient {};
    Other other;
    dialog.Directory = "C:\\work";
    FakeBrowserWindow window;
    struct Case {
        std::uint32_t message;
        platform::BrowseClient* data;
    };
    const Case ignored[] = {
        {0, &dialog}, {kBffmSelChanged, &dialog}, {3, &dialog}, {4, &dialog}, {0x466, &dialog},
        {kBffmInitialized, nullptr}, {kBffmInitialized, &other},
    };
    for (const Case& c : ignored) EXPECT_EQ(BrowseCallback(window, c.message, 0, c.data), 0) << c.message;
    EXPECT_TRUE(window.selections.empty());
    EXPECT_EQ(BrowseCallback(window, kBffmInitialized, 0, &dialog), 0);
    EXPECT_EQ(window.selections, std::vector<std::string>{"C:\\work"});
}

}  // namespace
}  // namespace vtrl
