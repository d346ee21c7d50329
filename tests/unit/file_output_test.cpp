/*
 * Checks the way from a picture to a numbered file: composing the path, limiting the quality,
 * writing the bytes and moving the number on. SaveImageFile runs against a fake file system that
 * keeps written files in a map by path and notes events in a log. Each successful save changes the
 * settings it was given, so consecutive saves in one test build on each other. Failed saves must
 * leave the number as it was.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/error.h"
#include "components/sb_dialog.h"
#include "core/file_output.h"
#include "core/jpeg_encoder.h"
#include "tests/fakes/fake_platform.h"

namespace vtrl {
namespace {

struct PathCase {
    const char* folder;
    const char* name;
    std::int16_t num;
    const char* ext;
    const char* expected;
};

// The separator goes in unconditionally, so a folder that ends in one yields two, and an empty
// folder with no default yields a path that begins with it.
TEST(ComposePath, JoinsThePiecesUnchanged) {
    const PathCase cases[] = {
        {"C:\\shots", "cap", 7, ".bmp", "C:\\shots\\cap7.bmp"},
        {"C:\\shots\\", "cap", 7, ".bmp", "C:\\shots\\\\cap7.bmp"},  // both separators kept
        {"", "cap", 7, ".bmp", "\\cap7.bmp"},
        {"", "", 0, ".bmp", "\\0.bmp"},
        {"C:\\shots", "cap", -5, ".jpg", "C:\\shots\\cap-5.jpg"},
        {"C:\\shots", "cap", 32767, ".bmp", "C:\\shots\\cap32767.bmp"},
        {"C:\\shots", "cap", -32768, ".bmp", "C:\\shots\\cap-32768.bmp"},
        {"D:\\写真", "画面", 17, ".jpg", "D:\\写真\\画面17.jpg"},
    };
    for (const PathCase& c : cases) EXPECT_EQ(ComposePath(platform::PathStyle{'\\', "", 3}, c.folder, c.name, c.num, c.ext), c.expected) << c.expected;
}

TEST(ComposePath, OnASystemOfSlashesAnEmptyFolderIsThePicturesFolder) {
    const platform::PathStyle slashes{'/', "/home/u/Pictures", 1};
    EXPECT_EQ(ComposePath(slashes, "", "cap", 7, ".bmp"), "/home/u/Pictures/cap7.bmp");
    EXPECT_EQ(ComposePath(slashes, "/tmp/", "", 0, ".jpg"), "/tmp//0.jpg");  // used as typed
    // The trailing separator is dropped unless it is the whole path. A backslash is no separator
    // in this style, so "C:\" stays as it is.
    EXPECT_EQ(PreselectionPath("/tmp/shots/", slashes), "/tmp/shots");
    EXPECT_EQ(PreselectionPath("/", slashes), "/");
    EXPECT_EQ(PreselectionPath("C:\\", slashes), "C:\\");
}

// The number is raised in 16 bits; a result below zero becomes 0 and adds a '$' to the name. So
// 32767 wraps to -32768 and gives 0 with "cap$", while -1 becomes 0, which is not negative, and
// keeps "cap".
TEST(AdvanceFileNumber, CountsUpAndRollsOverWithAGrowingPrefix) {
    struct Case {
        std::int16_t num;
        const char* name;
        std::int16_t nextNum;
        const char* nextName;
    };
    const Case cases[] = {
        {7, "cap", 8, "cap"},          {0, "", 1, ""},
        {32766, "cap", 32767, "cap"},  {32767, "cap", 0, "cap$"},
        {32767, "cap$", 0, "cap$$"},   {-5, "cap", 0, "cap$"},  // -4 is negative too
        {-1, "cap", 0, "cap"},         {-32768, "x", 0, "x$"},
    };
    for (const Case& c : cases) {
        // Both arguments are changed in place, so the call works on copies of the table's values.
        std::int16_t num = c.num;
        std::string name = c.name;
        AdvanceFileNumber(num, name);
        EXPECT_EQ(num, c.nextNum) << c.num;
        EXPECT_EQ(name, c.nextName) << c.num;
    }
}

TEST(JpegQuality, TakesTheLowByteOfRateLimitedByTheEncoder) {
    struct Case {
        std::int16_t rate;
        int byte;
        int effective;
    };
    // 300 is 256 + 44, so its low byte is 44; -1 has the low byte 255, which the encoder limits to
    // 100. At the other end, 0 is raised to 1.
    const Case cases[] = {{75, 75, 75}, {0, 0, 1}, {300, 44, 44}, {-1, 255, 100}, {356, 100, 100}, {100, 100, 100}, {1, 1, 1}, {101, 101, 100}};
    for (const Case& c : cases) {
        EXPECT_EQ(QualityByteFromRate(c.rate), c.byte) << c.rate;
        EXPECT_EQ(EffectiveQuality(QualityByteFromRate(c.rate)), c.effective) << c.rate;
    }
}

class SaveImageFileTest : public ::testing::Test {
protected:
    SaveImageFileTest() {
        image.SetWidth(5);
        image.SetHeight(3);
        settings.Folder = "C:\\shots";
        settings.Name = "cap";
        settings.Num = 7;
        settings.Rate = 75;
    }
    // The log is declared before the file system because members are initialised in this order and
    // the file system is constructed from the log.
    fake::EventLog log;
    fake::FakeFileSystem files{log};
    CaptureSettings settings;
    Image image{24};
};

TEST_F(SaveImageFileTest, WritesTheNumberedFileThenAdvances) {
    SaveImageFile(image, settings, files);
    // The count is asserted first because operator[] on the map would add an empty entry for a
    // missing path.
    ASSERT_EQ(files.files.count("C:\\shots\\cap7.bmp"), 1u);
    // Five pixels of 3 bytes take 15 bytes, padded to 16; three such rows after 54 bytes of
    // headers make 102.
    EXPECT_EQ(files.files["C:\\shots\\cap7.bmp"].bytes.size(), 54u + 3 * 16);
    EXPECT_EQ(settings.Num, 8);
    EXPECT_EQ(files.openFiles, 0);

    settings.Jpeg = true;
    SaveImageFile(image, settings, files);
    const auto& jpeg = files.files["C:\\shots\\cap8.jpg"].bytes;
    // The file holds exactly what the encoder wrote, piece after piece.
    EXPECT_EQ(jpeg, EncodeJpeg(image, QualityByteFromRate(settings.Rate)));
    // Guards the two indexed reads below, which check for the JPEG start-of-image marker.
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(settings.Num, 9);
}

// A screen copy's own rows, laid out as a backend may hand them over: the
// files made from them are those of a 24-bit image of the same pixels.
struct LaidOut {
    const char* name;
    int bitsPerPixel;
    bool bottomUp;
    std::size_t gap;  // bytes after each row
};

TEST(SaveImageFileInPlace, RowsWhereTheyLieGiveTheFilesOfAnImage) {
    // Odd width, and tall enough for the BMP rows to go out in several bands.
    const int width = 301, height = 1000;
    Image reference(24);
    reference.SetWidth(width);
    reference.SetHeight(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            reference.SetPixel(x, y, Rgb{static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 3), static_cast<std::uint8_t>(x ^ y)});
    const LaidOut layouts[] = {
        {"32 bits top-down with a gap", 32, false, 12},
        {"32 bits bottom-up", 32, true, 0},
        {"24 bits top-down", 24, false, 0},
        {"24 bits bottom-up with a gap", 24, true, 5},
    };
    for (const bool jpeg : {false, true}) {
        fake::EventLog log;
        fake::FakeFileSystem files{log};
        CaptureSettings settings;
        settings.Jpeg = jpeg;
        settings.Rate = 75;
        SaveImageFile(reference, settings, files);
        // This must be a copy: the map is cleared before each layout is saved, which would destroy
        // the original bytes.
        const std::vector<std::uint8_t> expected = files.files.begin()->second.bytes;
        ASSERT_FALSE(expected.empty());
        for (const LaidOut& l : layouts) {
            SCOPED_TRACE(std::string(l.name) + (jpeg ? ", JPEG" : ", BMP"));
            const std::size_t pixel = static_cast<std::size_t>(l.bitsPerPixel / 8);
            // At 301 pixels the strides are 1216, 1204, 903 and 908 bytes. The third is no
            // multiple of 4, so the BMP writer has to add its own padding to reach 904.
            const std::size_t stride = pixel * width + l.gap;
            // If a spare byte or a gap leaked into the output, 0xA5 would make the comparison
            // fail, where a zero could pass for padding.
            std::vector<std::uint8_t> rows(stride * height, 0xA5);  // the spare bytes and gaps hold no zeros
            for (int y = 0; y < height; ++y) {
                // In a bottom-up layout the picture's row 0 goes to the end of the buffer, at
                // index height - 1.
                std::uint8_t* row = rows.data() + stride * static_cast<std::size_t>(l.bottomUp ? height - 1 - y : y);
                for (int x = 0; x < width; ++x) std::memcpy(row + pixel * x, reference.Row(y) + 3 * x, 3);
            }
            ImageView view;
            view.top = l.bottomUp ? rows.data() + stride * (height - 1) : rows.data();
            // The cast comes before the minus sign because negating an unsigned size would wrap
            // around. Starting from the top row, a negative step then walks back towards the start
            // of the buffer.
            view.step = l.bottomUp ? -static_cast<std::ptrdiff_t>(stride) : static_cast<std::ptrdiff_t>(stride);
            view.width = width;
            view.height = height;
            view.bitsPerPixel = l.bitsPerPixel;
            // The number advances with every save, so the file name differs each time. Clearing
            // the map leaves one entry, which begin() finds without the path.
            files.files.clear();
            // The 24 is passed for the 32-bit layouts as well, since their files must equal those
            // of the 24-bit reference.
            SaveImageFile(view, 24, settings, files);
            ASSERT_EQ(files.files.size(), 1u);
            EXPECT_TRUE(files.files.begin()->second.bytes == expected);
        }
    }
}

TEST_F(SaveImageFileTest, ReplacesAnExistingFile) {
    // The old content is longer than the new file, so any of it left behind would show in the
    // size.
    files.files["C:\\shots\\cap7.bmp"].bytes.assign(100000, 0xAA);
    SaveImageFile(image, settings, files);
    EXPECT_EQ(files.files["C:\\shots\\cap7.bmp"].bytes.size(), 54u + 3 * 16);
}

// The first save uses 32767 and wraps the number to 0 with a longer name; the second writes
// "cap$0" and leaves 1.
TEST_F(SaveImageFileTest, RollsOverAfter32767) {
    settings.Num = 32767;
    SaveImageFile(image, settings, files);
    SaveImageFile(image, settings, files);
    EXPECT_EQ(files.files.count("C:\\shots\\cap32767.bmp"), 1u);
    EXPECT_EQ(files.files.count("C:\\shots\\cap$0.bmp"), 1u);
    EXPECT_EQ(settings.Name, "cap$");
    EXPECT_EQ(settings.Num, 1);
}

TEST_F(SaveImageFileTest, AnImageWithoutPixelsGivesAnEmptyFileAndAdvances) {
    for (bool jpeg : {false, true}) {
        Image empty(24);
        // The BMP round has no width and the JPEG round no height, so each format meets one kind
        // of empty picture.
        empty.SetWidth(jpeg ? 10 : 0);
        empty.SetHeight(jpeg ? 0 : 10);
        settings.Jpeg = jpeg;
        // Kept because the save raises the number, and the path has to be composed from the old
        // one.
        const std::int16_t before = settings.Num;
        SaveImageFile(empty, settings, files);
        const std::string path = ComposePath(files.Paths(), settings.Folder, settings.Name, before, jpeg ? ".jpg" : ".bmp");
        ASSERT_EQ(files.files.count(path), 1u) << path;
        EXPECT_TRUE(files.files[path].bytes.empty());
        EXPECT_EQ(settings.Num, before + 1);
    }
}

TEST_F(SaveImageFileTest, AFileThatCannotBeCreatedNamesThePathAndKeepsTheNumber) {
    for (bool jpeg : {false, true}) {
        settings.Jpeg = jpeg;
        const std::string path = jpeg ? "C:\\shots\\cap7.jpg" : "C:\\shots\\cap7.bmp";
        files.unwritable = {path};
        try {
            SaveImageFile(image, settings, files);
            // Reached only if the save did not throw; otherwise control goes straight to the
            // handler.
            FAIL() << "no error for " << path;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        EXPECT_EQ(settings.Num, 7);
        EXPECT_EQ(settings.Name, "cap");
        EXPECT_EQ(files.openFiles, 0);
    }
}

TEST_F(SaveImageFileTest, AShortWriteIsAnErrorThatKeepsTheNumberAndClosesTheFile) {
    for (bool jpeg : {false, true}) {
        settings.Jpeg = jpeg;
        // 60 bytes are fewer than the 102 the BMP needs, so the file opens but cannot be
        // completed.
        files.writeLimit = 60;
        EXPECT_THROW(SaveImageFile(image, settings, files), Error);
        EXPECT_EQ(settings.Num, 7);
        EXPECT_EQ(files.openFiles, 0);
        // Closing must be the last event even when the save ends in an exception.
        EXPECT_EQ(log.back(), "close");
    }
}

}  // namespace
}  // namespace vtrl
