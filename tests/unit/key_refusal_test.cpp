/*
 * Checks the notice shown when a hot key cannot be registered. The holder, the Windows build and
 * the optional setting together select who is named, and the key decides which alternatives are
 * offered. The tests go from that choice, through the full wording, to the length limit.
 */
#include <gtest/gtest.h>

#include "core/key_refusal.h"
#include "core/texts.h"

namespace vtrl {
namespace {

using Holder = KeyRefusal::Holder;

// Which holder the notice names: Windows 11's own Print Screen setting only
// where the build has it, the key is Print Screen and the setting is not 0.
TEST(KeyRefusedNotice, NamesWindowsOwnSettingOnlyWhereItHoldsTheKey) {
    struct Case {
        HotKey key;
        Holder holder;
        std::uint32_t build;
        std::optional<std::uint32_t> setting;
        const char* named;
    };
    // The rows surround each condition: 21999 is one build below the first that counts, a missing
    // setting and the values 1 and 2 count as on, and 0 as off. The F12 and HOME rows show that
    // the setting matters for Print Screen alone.
    const Case cases[] = {
        {HotKey::PrintScreen, Holder::Program, 22000, std::nullopt, text::kKeyHeldBySnipping},
        {HotKey::PrintScreen, Holder::Program, 26100, 1u, text::kKeyHeldBySnipping},
        {HotKey::PrintScreen, Holder::Program, 22631, 2u, text::kKeyHeldBySnipping},
        {HotKey::PrintScreen, Holder::Program, 22000, 0u, text::kKeyHeldByProgram},
        {HotKey::PrintScreen, Holder::Program, 21999, std::nullopt, text::kKeyHeldByProgram},
        {HotKey::PrintScreen, Holder::Program, 19045, 1u, text::kKeyHeldByProgram},
        {HotKey::F12, Holder::Program, 22000, std::nullopt, text::kKeyHeldByProgram},
        {HotKey::Home, Holder::Program, 26100, 1u, text::kKeyHeldByProgram},
        {HotKey::PrintScreen, Holder::Desktop, 0, std::nullopt, text::kKeyHeldByDesktop},
        {HotKey::F12, Holder::Desktop, 0, std::nullopt, text::kKeyHeldByDesktop},
    };
    const char* holders[] = {text::kKeyHeldBySnipping, text::kKeyHeldByProgram, text::kKeyHeldByDesktop};
    for (const Case& c : cases) {
        const std::string notice = KeyRefusedNotice(c.key, KeyRefusal{c.holder, c.build, c.setting});
        const std::string what = std::to_string(static_cast<int>(c.key)) + " build " + std::to_string(c.build) +
                                 " setting " + (c.setting ? std::to_string(*c.setting) : "missing");
        // Each holder text is searched for, and only the named one may appear. The right-hand side
        // compares pointers, so the table has to use the same constants as the list.
        for (const char* holder : holders) EXPECT_EQ(notice.find(holder) != std::string::npos, holder == c.named) << what;
    }
}

TEST(KeyRefusedNotice, NamesTheKeyAndTheOthersToChoose) {
    // The whole text is compared, so a change of wording must be made here too. The two keys
    // offered are those other than the refused one.
    EXPECT_EQ(KeyRefusedNotice(HotKey::PrintScreen, KeyRefusal{Holder::Program, 22000, std::nullopt}),
              "ホットキー Print Screen を登録できませんでした。Windows の設定で、Print Screen "
              "キーが画面の切り取りを開くようになっています。保存環境設定でホットキーを F12 か HOME に変えるか、設定 › "
              "アクセシビリティ › キーボード で、Print Screen キーで画面の切り取りを開く設定をオフにしてください");
    EXPECT_EQ(KeyRefusedNotice(HotKey::F12, KeyRefusal{Holder::Program, 19045, 1u}),
              "ホットキー F12 を登録できませんでした。ほかのプログラム (OneDrive、Dropbox、キーボードのユーティリティなど) "
              "がこのキーを使っています。保存環境設定でホットキーを Print Screen か HOME "
              "に変えるか、そのプログラムの設定でキーを外してください");
    EXPECT_EQ(KeyRefusedNotice(HotKey::Home, KeyRefusal{Holder::Desktop, 0, std::nullopt}),
              "ホットキー HOME を登録できませんでした。デスクトップのキー割り当て (スクリーンショットのキーなど) "
              "か、ほかのプログラムがこのキーを使っています。保存環境設定でホットキーを Print Screen か F12 "
              "に変えるか、デスクトップのキーボード設定でそのキーの割り当てを外してください");
    // With the portal as holder no other key is offered; the notice gives a command to bind in the
    // desktop's settings instead.
    EXPECT_EQ(KeyRefusedNotice(HotKey::Home, KeyRefusal{Holder::Portal, 0, std::nullopt}),
              "ホットキー HOME をデスクトップに登録できませんでした。デスクトップのキーボード設定で、vtrl --capture "
              "をキーに割り当ててください");
}

// A Windows balloon holds 255 characters; every notice fits, the longest
// key name included.
TEST(KeyRefusedNotice, FitsABalloon) {
    for (HotKey key : HotKeyTable)
        for (Holder holder : {Holder::Program, Holder::Desktop, Holder::Portal}) {
            // Build 22000 with no setting selects the Windows-setting text for Print Screen, so
            // that wording is measured as well.
            const std::string notice = KeyRefusedNotice(key, KeyRefusal{holder, 22000, std::nullopt});
            std::size_t characters = 0;
            // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and
            // are passed over, so a kana of three bytes counts once.
            for (unsigned char c : notice) characters += (c & 0xC0) != 0x80;
            EXPECT_LE(characters, 255u) << notice;
        }
}

}  // namespace
}  // namespace vtrl
