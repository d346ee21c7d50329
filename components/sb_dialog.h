#pragma once
// TSBDialog: the shell's folder browser behind three properties and one call.
// Set Directory to the folder to preselect, call Execute; when it returns true
// Directory holds the chosen folder.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/folder_browser.h"

namespace vtrl {

// Browsing options; the ordinal is the bit in TSBDlgOptions and the index into BrowseFlagTable.
enum TSBDlgOption : std::uint8_t {
    biBrowseForComputer = 0,
    biBrowseForPrinter = 1,
    biDontGoBelowDomain = 2,
    biReturnFSAncestors = 3,
    biReturnOnlyFSDirs = 4,
    biStatusText = 5,
    biNewStyle = 6,
    biEditBox = 7,
};

// A set of options in one byte: bit n stands for the option of ordinal n.
class TSBDlgOptions {
public:
    constexpr TSBDlgOptions() = default;
    constexpr TSBDlgOptions(std::initializer_list<TSBDlgOption> options) {
        for (TSBDlgOption o : options) Include(o);
    }
    static constexpr TSBDlgOptions FromByte(std::uint8_t bits) {
        TSBDlgOptions s;
        s.bits_ = bits;
        return s;
    }
    constexpr std::uint8_t Byte() const { return bits_; }
    constexpr bool Contains(TSBDlgOption o) const { return (bits_ >> o) & 1u; }
    constexpr TSBDlgOptions& Include(TSBDlgOption o) {
        bits_ = static_cast<std::uint8_t>(bits_ | (1u << o));
        return *this;
    }
    constexpr TSBDlgOptions& Exclude(TSBDlgOption o) {
        bits_ = static_cast<std::uint8_t>(bits_ & ~(1u << o));
        return *this;
    }
    friend constexpr bool operator==(TSBDlgOptions a, TSBDlgOptions b) { return a.bits_ == b.bits_; }
    friend constexpr bool operator!=(TSBDlgOptions a, TSBDlgOptions b) { return a.bits_ != b.bits_; }

private:
    std::uint8_t bits_ = 0;
};
static_assert(sizeof(TSBDlgOptions) == 1);

inline constexpr TSBDlgOptions kDefaultSBDlgOptions{biReturnOnlyFSDirs};
static_assert(kDefaultSBDlgOptions.Byte() == 16);

// What the browser offers and returns, for a set of options.
platform::BrowseOptions BrowseOptionsOf(TSBDlgOptions options);

// The path the browser is asked to preselect for a start folder: one trailing
// "\" removed when the text is longer than three characters, so that a drive
// root such as "C:\" keeps it.
std::string PreselectionPath(const std::string& directory, const platform::PathStyle& style = platform::PathStyle{});

class TSBDialog {
public:
    // ownerWindow gives the window that becomes the browser's parent; it is
    // asked at each Execute, so the owner may create its window only then.
    TSBDialog(platform::FolderBrowser& browser, std::function<platform::WindowId()> ownerWindow);
    virtual ~TSBDialog() = default;
    TSBDialog(const TSBDialog&) = delete;
    TSBDialog& operator=(const TSBDialog&) = delete;

    // Runs the browser modally, opening at Directory (PreselectionPath of it)
    // when that is not empty. True when a folder was chosen: Directory is then
    // the system's path for it, unchanged (empty when the item has none).
    // False when cancelled or closed: Directory stays as it was.
    virtual bool Execute();

    std::string Directory;  // UTF-8; before Execute the folder to preselect
    std::string Caption;    // UTF-8 instruction text above the folder tree
    TSBDlgOptions Options = kDefaultSBDlgOptions;

private:
    platform::FolderBrowser& browser_;
    std::function<platform::WindowId()> ownerWindow_;
};

}  // namespace vtrl
