#include "core/jpeg_encoder.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE
#include <algorithm>
#include <limits>
#include <type_traits>
#include <new>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

#include "core/error.h"
#include "core/messages.h"

namespace vtrl {
namespace {

// libjpeg is C: its fatal exit must not throw through its frames, so it jumps
// back to the compressor below, which turns the message number into an Error.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}
void OutputMessage(j_common_ptr) {}
void EmitMessage(j_common_ptr, int) {}

// Collects the encoded bytes in pieces: a full piece is followed by a new one
// and never copied, so the output takes little more memory than its size.
struct PieceDestination {
    jpeg_destination_mgr pub;
    EncodedJpeg* out;
    std::size_t firstPiece;
};

constexpr std::size_t kSmallestPiece = 65536;

// Called inside libjpeg's frames: nothing may be thrown through them.
bool AddPiece(PieceDestination* dest, std::size_t size) {
    try {
        EncodedJpeg::Piece piece;
        piece.bytes.reset(new (std::nothrow) std::uint8_t[size]);
        if (!piece.bytes) return false;
        piece.capacity = size;
        dest->out->pieces.push_back(std::move(piece));
    } catch (...) {
        return false;
    }
    EncodedJpeg::Piece& added = dest->out->pieces.back();
    dest->pub.next_output_byte = added.bytes.get();
    dest->pub.free_in_buffer = added.capacity;
    return true;
}

void InitDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<PieceDestination*>(cinfo->dest);
    if (!AddPiece(dest, dest->firstPiece) && !AddPiece(dest, kSmallestPiece)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<PieceDestination*>(cinfo->dest);
    EncodedJpeg::Piece& full = dest->out->pieces.back();
    full.used = full.capacity;
    // Half of what is there so far: few pieces, and little unused at the end.
    const std::size_t next = std::max(kSmallestPiece, dest->out->Size() / 2);
    if (!AddPiece(dest, next)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<PieceDestination*>(cinfo->dest);
    EncodedJpeg::Piece& last = dest->out->pieces.back();
    last.used = last.capacity - dest->pub.free_in_buffer;
}

// How the image's rows reach the encoder: directly when libjpeg reads that
// byte order itself, otherwise converted one row at a time.
struct RowSource {
    const ImageView* image;
    J_COLOR_SPACE colourSpace;
    int components;
    bool convert;                // rows go through rowBuffer as red, green, blue
    std::uint8_t* rowBuffer;
    const PixelCodec* codec;     // reads the pixels that are converted
};

static_assert(std::is_trivially_destructible_v<RowSource> && std::is_trivially_destructible_v<ErrorManager> &&
                  std::is_trivially_destructible_v<PieceDestination> && std::is_trivially_destructible_v<jpeg_compress_struct>,
              "the error jump skips destructors");

// The error jump skips this frame's destructors: everything in it is trivially
// destructible; what owns memory lives in EncodeJpeg's frame.
int Compress(const RowSource& source, std::uint8_t quality, EncodedJpeg* out) {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    PieceDestination dest;
    const ImageView& image = *source.image;

    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.output_message = OutputMessage;
    err.pub.emit_message = EmitMessage;
    if (setjmp(err.jump)) {
        const int code = err.pub.msg_code;
        jpeg_destroy_compress(&cinfo);
        return code != 0 ? code : -1;
    }

    jpeg_create_compress(&cinfo);
    dest.pub.init_destination = InitDestination;
    dest.pub.empty_output_buffer = EmptyOutputBuffer;
    dest.pub.term_destination = TermDestination;
    dest.out = out;
    // A screen picture at the usual qualities packs into well under a byte per
    // pixel: a quarter of a byte each is the first piece.
    const std::uint64_t pixels = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height);
    dest.firstPiece = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max<std::uint64_t>(kSmallestPiece, pixels / 4), std::numeric_limits<std::size_t>::max() / 4));
    cinfo.dest = &dest.pub;

    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = source.components;
    cinfo.in_color_space = source.colourSpace;
    jpeg_set_defaults(&cinfo);
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);

    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        JSAMPROW row;
        if (source.convert) {
            const std::uint8_t* from = image.Row(y);
            for (int x = 0; x < image.width; ++x) {
                const Rgb c = source.codec->Get(from, x);
                source.rowBuffer[3 * x] = c.r;
                source.rowBuffer[3 * x + 1] = c.g;
                source.rowBuffer[3 * x + 2] = c.b;
            }
            row = source.rowBuffer;
        } else {
            row = const_cast<JSAMPROW>(image.Row(y));
        }
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return 0;
}

}  // namespace

std::uint8_t QualityByteFromRate(std::int16_t rate) {
    return static_cast<std::uint8_t>(static_cast<std::uint16_t>(rate) & 0xFF);
}

int EffectiveQuality(std::uint8_t qualityByte) {
    if (qualityByte < 1) return 1;
    if (qualityByte > 100) return 100;
    return qualityByte;
}

EncodedJpeg EncodeJpegPieces(const Image& image, std::uint8_t qualityByte) { return EncodeJpegPieces(image.View(), qualityByte); }

EncodedJpeg EncodeJpegPieces(const ImageView& image, std::uint8_t qualityByte) {
    EncodedJpeg out;
    if (image.Empty()) return out;

    const PixelCodec codec(image.bitsPerPixel, image.palette);
    RowSource source{&image, JCS_RGB, 3, true, nullptr, &codec};
#ifdef JCS_EXTENSIONS
    // The stored pixels are blue, green, red: let the encoder read them so.
    if (image.bitsPerPixel == 24) source = RowSource{&image, JCS_EXT_BGR, 3, false, nullptr, &codec};
    if (image.bitsPerPixel == 32) source = RowSource{&image, JCS_EXT_BGRX, 4, false, nullptr, &codec};
#endif
    std::vector<std::uint8_t> rowBuffer;
    if (source.convert) {
        try {
            rowBuffer.resize(NarrowSize(static_cast<std::uint64_t>(image.width) * 3));
        } catch (const std::bad_alloc&) {
            throw Error(messages::OutOfMemory());
        }
        source.rowBuffer = rowBuffer.data();
    }
    const int code = Compress(source, qualityByte, &out);
    if (code != 0) throw Error(messages::JpegError(code));
    return out;
}

std::size_t EncodedJpeg::Size() const {
    std::size_t size = 0;
    for (const Piece& p : pieces) size += p.used;
    return size;
}

std::vector<std::uint8_t> EncodedJpeg::Joined() const {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(Size());
    for (const Piece& p : pieces) bytes.insert(bytes.end(), p.bytes.get(), p.bytes.get() + p.used);
    return bytes;
}

std::vector<std::uint8_t> EncodeJpeg(const Image& image, std::uint8_t qualityByte) { return EncodeJpegPieces(image, qualityByte).Joined(); }

}  // namespace vtrl
