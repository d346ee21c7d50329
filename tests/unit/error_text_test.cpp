/*
 * Pins down which final characters of a message earn a closing period.
 */
#include <gtest/gtest.h>

#include "core/error.h"

namespace vtrl {
namespace {

TEST(ErrorBoxText, AddsAPeriodAfterCharactersThatSortAfterIt) {
    // The last byte decides: '/' (0x2F) and the bytes of multibyte UTF-8 characters lie above '.'
    // (0x2E), while ')' and ',' lie below.
    const std::pair<const char*, const char*> cases[] = {
        {"Cannot create file", "Cannot create file."},
        {"Done.", "Done."},
        {"(see above)", "(see above)"},
        {"number 5", "number 5."},
        {"path C:/", "path C:/."},
        {"Stop!", "Stop!"},
        {"a,", "a,"},
        {"trailing ", "trailing "},
        {"say \"x\"", "say \"x\""},
        {"作成できません", "作成できません."},
        {"全角。", "全角。."},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ErrorBoxText(in), out) << in;
}

}  // namespace
}  // namespace vtrl
