// The compositor's own copy tried first at every take, and the fallback
// where it refuses, told once per run.
#include "core/source_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/texts.h"

namespace vtrl {
namespace {

// A source whose takes answer in turn as `plan` says: 'y' a 1x1 picture of
// `shade`, 'r' a refusal, 'e' another error.
class PlannedSource : public ScreenSource {
public:
    PlannedSource(std::string plan, std::uint8_t shade) : plan_(std::move(plan)), shade_(shade) {}
    Image Take() override {
        const char next = plan_.at(takes++);
        if (next == 'r') throw SourceRefused("refused");
        if (next == 'e') throw Error("failed");
        Image image(24);
        image.SetWidth(1);
        image.SetHeight(1);
        image.SetPixel(0, 0, Rgb{shade_, shade_, shade_});
        return image;
    }
    std::optional<output::Size> Logical() const override { return output::Size{shade_, shade_}; }
    std::size_t takes = 0;

private:
    std::string plan_;
    std::uint8_t shade_;
};

TEST(PreferredSource, ARefusedTakeGoesToTheFallbackToldOnceAndTheFirstIsAskedAgain) {
    struct Case {
        const char* first;
        bool fallback;
        // Per take: the shade taken (1 the first, 2 the fallback), 'E' the
        // take's error text being "refused", 'F' "failed".
        const char* outcomes;
        int notices;
    };
    const Case cases[] = {
        {"yyy", true, "111", 0},
        {"ryr", true, "212", 1},
        {"rrr", true, "222", 1},
        {"yer", true, "1F2", 1},
        {"ry", false, "E1", 0},
    };
    for (const Case& c : cases) {
        PlannedSource first(c.first, 1), second("yyyy", 2);
        std::vector<std::string> told;
        PreferredSource source(first, c.fallback ? &second : nullptr, [&told](const std::string& t) { told.push_back(t); });
        const std::string outcomes = c.outcomes;
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            Image image(24);
            std::string got;
            try {
                source.TakeInto(image);
                got = std::to_string(image.Pixel(0, 0).r);
                EXPECT_EQ(source.Logical(), (output::Size{image.Pixel(0, 0).r, image.Pixel(0, 0).r}));
            } catch (const SourceRefused&) {
                got = "refusal passed on";
            } catch (const Error& e) {
                got = std::string(e.what()) == "refused" ? "E" : std::string(e.what()) == "failed" ? "F" : e.what();
            }
            EXPECT_EQ(got, std::string(1, outcomes[i])) << c.first << " take " << i;
        }
        EXPECT_EQ(first.takes, outcomes.size()) << c.first;
        EXPECT_EQ(told.size(), static_cast<std::size_t>(c.notices)) << c.first;
        for (const std::string& t : told) EXPECT_EQ(t, text::kCompositorRefused);
    }
}

}  // namespace
}  // namespace vtrl
