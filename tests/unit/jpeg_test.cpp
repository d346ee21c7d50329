/*
 * Checks the JPEG encoder by reading its output back in two ways: a small marker walk over the raw
 * bytes, and libjpeg's decoder for header fields, tables and pixels. A generated picture with flat
 * fields and a gradient serves as input, and the expected quantisation tables are computed here
 * from the standard ones. The last test uses noise to make the output spill over several pieces.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <jpeglib.h>
}

#include "core/jpeg_encoder.h"

namespace vtrl {
namespace {

// A picture with flat colour fields and a gradient, as screens show them.
Image TestPicture(int bpp, int w = 96, int h = 64) {
    Image image(bpp);
    image.SetWidth(w);
    image.SetHeight(h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Rgb c{static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(y * 255 / h), 128};
            // The fields are 32 pixels wide and high, a multiple of the 16-pixel blocks of 4:2:0
            // sampling, so at the default size no block mixes two of them.
            if (x < 32 && y < 32) c = Rgb{255, 0, 0};
            if (x >= 32 && x < 64 && y < 32) c = Rgb{0, 0, 255};
            if (x >= 64 && y < 32) c = Rgb{0, 200, 0};
            image.SetPixel(x, y, c);
        }
    }
    return image;
}

struct Decoded {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    Rgb At(int x, int y) const {
        // Rows are packed without padding, three bytes a pixel. The index is not checked, so x and
        // y must lie inside the picture.
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
        return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// What a decoder reads from the header, and the decoded picture.
struct Inspection {
    Decoded picture;
    // Several defaults, such as progressive = true, a density unit of -1 and a restart interval of
    // 1, are the opposite of what the tests expect, so a field that was never filled in makes them
    // fail.
    bool jfif = false;
    int jfifMajor = 0, jfifMinor = 0, densityUnit = -1, xDensity = 0, yDensity = 0;
    bool progressive = true;
    int components = 0;
    int sampling[3][2] = {};
    int quantTable[3] = {};
    std::uint16_t quant[2][64] = {};
    std::uint8_t dcBits[2][17] = {}, acBits[2][17] = {};
    unsigned restartInterval = 1;
};

// Header fields and tables are copied after the header is read, then the pixels are decoded. The
// input must be a complete JPEG with two quantisation tables and two Huffman tables of each kind:
// libjpeg's standard error handler ends the process on a fatal error, and the table pointers are
// followed unchecked.
Inspection Inspect(const std::vector<std::uint8_t>& bytes) {
    Inspection out;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // The error handler has to be in place before the decoder is created, since creation itself
    // reports through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    // libjpeg reads straight from this buffer, so the bytes must outlive the decoding. The cast
    // serves library versions whose parameter is not const.
    jpeg_mem_src(&cinfo, const_cast<unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    out.jfif = cinfo.saw_JFIF_marker;
    out.jfifMajor = cinfo.JFIF_major_version;
    out.jfifMinor = cinfo.JFIF_minor_version;
    out.densityUnit = cinfo.density_unit;
    out.xDensity = cinfo.X_density;
    out.yDensity = cinfo.Y_density;
    out.progressive = cinfo.progressive_mode;
    out.components = cinfo.num_components;
    out.restartInterval = cinfo.restart_interval;
    for (int c = 0; c < cinfo.num_components && c < 3; ++c) {
        out.sampling[c][0] = cinfo.comp_info[c].h_samp_factor;
        out.sampling[c][1] = cinfo.comp_info[c].v_samp_factor;
        out.quantTable[c] = cinfo.comp_info[c].quant_tbl_no;
    }
    for (int t = 0; t < 2; ++t) {
        // libjpeg keeps quantval in natural order, not in the file's zigzag order, so it compares
        // directly with the tables below.
        for (int i = 0; i < 64; ++i) out.quant[t][i] = cinfo.quant_tbl_ptrs[t]->quantval[i];
        // Entry k counts the codes of k bits; entry 0 is unused, hence 17 entries for lengths up
        // to 16.
        for (int i = 0; i < 17; ++i) {
            out.dcBits[t][i] = cinfo.dc_huff_tbl_ptrs[t]->bits[i];
            out.acBits[t][i] = cinfo.ac_huff_tbl_ptrs[t]->bits[i];
        }
    }
    // Must stand between reading the header, which sets a default output colour space, and
    // starting the decompression, which uses it.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.picture.width = static_cast<int>(cinfo.output_width);
    out.picture.height = static_cast<int>(cinfo.output_height);
    out.picture.rgb.resize(static_cast<std::size_t>(out.picture.width) * static_cast<std::size_t>(out.picture.height) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // output_scanline moves on with each row read, so it both places the row in the buffer and
        // ends the loop.
        JSAMPROW row = out.picture.rgb.data() + static_cast<std::size_t>(cinfo.output_scanline) * static_cast<std::size_t>(out.picture.width) * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

// The example tables of the JPEG standard, Annex K, in natural order.
const int kLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                            14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                            18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                            49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const int kChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
                              99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// libjpeg's quality scaling, in whole numbers. Base 16 at quality 75 has scale 50 and gives (800 +
// 50) / 100 = 8; at quality 20 the scale is 250 and the result 40. Quality 1 gives 800, limited to
// 255, and quality 100 gives 0, raised to 1. Quality must not be 0, because it is a divisor.
int Scaled(int base, int quality) {
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    const int v = (base * scale + 50) / 100;
    return v < 1 ? 1 : (v > 255 ? 255 : v);
}

// Marker codes in file order, up to the scan, then the last marker.
std::vector<int> Markers(const std::vector<std::uint8_t>& b, std::vector<std::size_t>* lengths) {
    std::vector<int> markers;
    // Skips the two bytes of the start-of-image marker, which has no length field.
    std::size_t i = 2;
    markers.push_back(b[1]);
    while (i + 4 <= b.size() && b[i] == 0xFF) {
        const int code = b[i + 1];
        const std::size_t len = static_cast<std::size_t>(b[i + 2] << 8 | b[i + 3]);
        markers.push_back(code);
        lengths->push_back(len);
        // Compressed data follows the scan header without a length, so the walk cannot go on past
        // it.
        if (code == 0xDA) break;
        // The length counts its own two bytes but not the two of the marker: a length of 16 moves
        // the position by 18.
        i += 2 + len;
    }
    markers.push_back(b[b.size() - 1]);
    return markers;
}

TEST(EncodeJpeg, WritesBaselineJfifWithScaledStandardTablesAnd420) {
    for (int quality : {75, 1, 50, 100, 20}) {
        const std::vector<std::uint8_t> bytes = EncodeJpeg(TestPicture(24), static_cast<std::uint8_t>(quality));
        ASSERT_GT(bytes.size(), 100u);

        std::vector<std::size_t> lengths;
        const std::vector<int> markers = Markers(bytes, &lengths);
        // Start of image, APP0, two quantisation tables, the baseline frame header, four Huffman
        // tables, the scan header and end of image. Each table has its own segment.
        const std::vector<int> expected = {0xD8, 0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA, 0xD9};
        EXPECT_EQ(markers, expected) << quality;
        EXPECT_EQ(lengths.at(0), 16u);  // APP0 without thumbnail
        EXPECT_EQ(bytes[bytes.size() - 2], 0xFF);

        const Inspection in = Inspect(bytes);
        EXPECT_TRUE(in.jfif);
        EXPECT_EQ(in.jfifMajor, 1);
        EXPECT_EQ(in.jfifMinor, 1);
        EXPECT_EQ(in.densityUnit, 0);
        EXPECT_EQ(in.xDensity, 1);
        EXPECT_EQ(in.yDensity, 1);
        EXPECT_FALSE(in.progressive);
        EXPECT_EQ(in.restartInterval, 0u);
        ASSERT_EQ(in.components, 3);
        const int sampling[3][2] = {{2, 2}, {1, 1}, {1, 1}};
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(in.sampling[c][0], sampling[c][0]);
            EXPECT_EQ(in.sampling[c][1], sampling[c][1]);
            // Luminance uses table 0 and both chrominance components share table 1.
            EXPECT_EQ(in.quantTable[c], c == 0 ? 0 : 1);
        }
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(in.quant[0][i], Scaled(kLuminance[i], quality)) << quality << " " << i;
            ASSERT_EQ(in.quant[1][i], Scaled(kChrominance[i], quality)) << quality << " " << i;
        }
        // The standard Huffman tables' code counts (Annex K.3), not optimised ones.
        const std::uint8_t dc0[17] = {0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
        const std::uint8_t dc1[17] = {0, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
        const std::uint8_t ac0[17] = {0, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
        const std::uint8_t ac1[17] = {0, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
        EXPECT_EQ(0, std::memcmp(in.dcBits[0], dc0, 17));
        EXPECT_EQ(0, std::memcmp(in.dcBits[1], dc1, 17));
        EXPECT_EQ(0, std::memcmp(in.acBits[0], ac0, 17));
        EXPECT_EQ(0, std::memcmp(in.acBits[1], ac1, 17));
    }
}

TEST(EncodeJpeg, DecodesToThePictureInItsTrueColours) {
    const Image source = TestPicture(24);
    for (int quality : {75, 100}) {
        const Decoded d = Inspect(EncodeJpeg(source, static_cast<std::uint8_t>(quality))).picture;
        ASSERT_EQ(d.width, 96);
        ASSERT_EQ(d.height, 64);
        double total = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 96; ++x) {
                const Rgb a = source.Pixel(x, y), b = d.At(x, y);
                total += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
            }
        }
        // The mean difference per colour sample, over 96 * 64 * 3 = 18432 samples; quality 100 has
        // to meet the tighter limit.
        EXPECT_LT(total / (96 * 64 * 3), quality == 100 ? 3.0 : 4.0);
        // The points lie well inside their fields, away from edges where compression blurs
        // colours. Limits rather than exact values allow for the loss.
        const Rgb red = d.At(10, 10), blue = d.At(48, 10), green = d.At(80, 10);
        EXPECT_GT(red.r, 230);
        EXPECT_LT(red.g, 25);
        EXPECT_LT(red.b, 25);
        EXPECT_GT(blue.b, 230);
        EXPECT_LT(blue.r, 25);
        EXPECT_GT(green.g, 180);
        EXPECT_LT(green.r, 25);
        // The top row is the first one in the file: red top-left, gradient below.
        EXPECT_LT(d.At(10, 60).r, 60);
    }
}

TEST(EncodeJpeg, OtherDepthsEncodeTheSameColours) {
    const std::vector<std::uint8_t> reference = EncodeJpeg(TestPicture(24), 75);
    // The 32-bit picture must give identical bytes. At 16 bits the colours are stored more
    // coarsely, so only limits are checked.
    EXPECT_EQ(EncodeJpeg(TestPicture(32), 75), reference);
    const Decoded d16 = Inspect(EncodeJpeg(TestPicture(16), 75)).picture;
    const Rgb red = d16.At(10, 10);
    EXPECT_GT(red.r, 230);
    EXPECT_LT(red.g, 25);
}

TEST(EncodeJpeg, OddSizesAndNoPixels) {
    EXPECT_TRUE(EncodeJpeg(TestPicture(24, 0, 10), 75).empty());
    EXPECT_TRUE(EncodeJpeg(TestPicture(24, 10, 0), 75).empty());
    const Decoded d = Inspect(EncodeJpeg(TestPicture(24, 1, 1), 75)).picture;
    EXPECT_EQ(d.width, 1);
    EXPECT_EQ(d.height, 1);
    // 1366 leaves 6 columns over after 85 blocks of 16, and 3 rows fill only part of a block. The
    // decoded width must not include the filling. Quality 0 must also give a readable file.
    EXPECT_EQ(Inspect(EncodeJpeg(TestPicture(24, 1366, 3), 0)).picture.width, 1366);
}

}  // namespace
TEST(EncodeJpeg, OutputLargerThanTheFirstPieceGoesOnInNewPiecesInOrder) {
    // Noise at the highest quality packs badly: far more than the first piece holds.
    Image noise(24);
    noise.SetWidth(256);
    noise.SetHeight(256);
    // A fixed seed gives the same noise in every run. The byte is taken from bit 16 upwards
    // because the low bits of such a generator repeat after short periods.
    std::uint32_t state = 1;
    for (std::size_t i = 0; i < noise.BitsSize(); ++i) {
        state = state * 1103515245u + 12345u;
        noise.Bits()[i] = static_cast<std::uint8_t>(state >> 16);
    }
    const EncodedJpeg pieces = EncodeJpegPieces(noise, 100);
    ASSERT_GT(pieces.pieces.size(), 1u);
    // A new piece may begin only when the one before is full, so every piece but the last has used
    // all its capacity.
    for (std::size_t i = 0; i + 1 < pieces.pieces.size(); ++i) EXPECT_EQ(pieces.pieces[i].used, pieces.pieces[i].capacity) << i;
    const std::vector<std::uint8_t> joined = pieces.Joined();
    EXPECT_EQ(joined.size(), pieces.Size());
    EXPECT_EQ(joined, EncodeJpeg(noise, 100));
    EXPECT_EQ(joined[joined.size() - 2], 0xFF);  // the end-of-image marker closes the last piece
    EXPECT_EQ(joined.back(), 0xD9);
}

}  // namespace vtrl
