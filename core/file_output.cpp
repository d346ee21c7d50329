#include "core/file_output.h"

#include <algorithm>
#include <cstring>

#include "core/bmp_format.h"
#include "core/error.h"
#include "core/jpeg_encoder.h"
#include "core/messages.h"

namespace vtrl {
namespace {

std::unique_ptr<platform::File> Create(platform::FileSystem& files, const std::string& path) {
    std::unique_ptr<platform::File> file = files.CreateAlways(path);
    if (!file) throw Error(messages::CannotCreateFile(path));
    return file;
}

void WriteAll(platform::File& file, const void* data, std::size_t size, const std::string& path) {
    if (size == 0) return;
    if (file.Write(data, size) != size) throw Error(messages::CannotWriteFile(path));
}

// Rows are converted into a buffer of about this size and written from it:
// small enough to stay in the cache, large enough for few writes.
constexpr std::size_t kBandBytes = 256 * 1024;

// The rows bottom-up at the file's depth: in one write where they lie so
// already (an Image, a bottom-up DIB), else a band at a time.
void WriteBmpRows(platform::File& file, const ImageView& picture, int fileBits, const std::string& path) {
    const std::size_t stride = Image::StrideFor(picture.width, fileBits);
    const std::size_t height = static_cast<std::size_t>(picture.height);
    if (picture.bitsPerPixel == fileBits && picture.step == -static_cast<std::ptrdiff_t>(stride)) {
        WriteAll(file, picture.Row(picture.height - 1), stride * height, path);
        return;
    }
    const std::size_t bandRows = std::min(height, std::max<std::size_t>(1, kBandBytes / stride));
    std::vector<std::uint8_t> band(NarrowSize(static_cast<std::uint64_t>(stride) * bandRows));  // padding stays 0
    const bool plain = picture.bitsPerPixel == 32 && fileBits == 24;
    const PixelCodec in(picture.bitsPerPixel, picture.palette);
    const PixelCodec out(fileBits, picture.palette);
    int y = picture.height - 1;
    while (y >= 0) {
        std::size_t rows = 0;
        for (; rows < bandRows && y >= 0; ++rows, --y) {
            const std::uint8_t* from = picture.Row(y);
            std::uint8_t* to = band.data() + rows * stride;
            if (plain) {
                for (int x = 0; x < picture.width; ++x, from += 4, to += 3) std::memcpy(to, from, 3);
            } else {
                for (int x = 0; x < picture.width; ++x) out.Put(to, x, in.Get(from, x));
            }
        }
        WriteAll(file, band.data(), rows * stride, path);
    }
}

}  // namespace

std::string ComposePath(const platform::PathStyle& style, const std::string& folder, const std::string& name, std::int16_t num,
                        const char* extension) {
    // Used as typed: no separator is trimmed or added to the folder.
    return (folder.empty() ? style.emptyFolder : folder) + style.separator + name + std::to_string(num) + extension;
}

void SaveImageFile(const Image& image, CaptureSettings& settings, platform::FileSystem& files, FileNumbers* numbers) {
    SaveImageFile(image.View(), image.BitsPerPixel(), settings, files, numbers);
}

namespace {

// The file that takes the capture, and the number that comes after it.
struct Numbered {
    std::string path;
    std::unique_ptr<platform::File> file;
    std::int16_t nextNum = 0;
    std::string nextName;
};

Numbered CreateNumbered(const CaptureSettings& settings, platform::FileSystem& files, FileNumbers* numbers, const char* extension) {
    Numbered out;
    std::int16_t num = settings.Num;
    std::string name = settings.Name;
    const auto next = [&] {
        out.nextNum = num;
        out.nextName = name;
        AdvanceFileNumber(out.nextNum, out.nextName);
    };
    // Kept before the file exists, unless kept already: a kill after this
    // costs a number, never the file.
    const auto reserve = [&] {
        if (numbers && !numbers->Covers(num, name)) numbers->Reserve(out.nextNum, out.nextName, out.nextName != settings.Name);
    };
    if (!numbers || numbers->Known()) {
        out.path = ComposePath(files.Paths(), settings.Folder, name, num, extension);
        next();
        reserve();
        out.file = Create(files, out.path);
        return out;
    }
    // The kept number is unknown, so files of later numbers may exist: each
    // one found is passed by, none is replaced. The number is kept once the
    // file is had; a kill before that leaves an empty file at most.
    for (int tried = 0;; ++tried) {
        out.path = ComposePath(files.Paths(), settings.Folder, name, num, extension);
        platform::FileSystem::NewFile made = files.CreateNew(out.path);
        if (!made.file && (!made.exists || tried + 1 >= kMaxNumbersTried)) throw Error(messages::CannotCreateFile(out.path));
        if (made.file) {
            out.file = std::move(made.file);
            break;
        }
        AdvanceFileNumber(num, name);
    }
    next();
    reserve();
    return out;
}

}  // namespace

void SaveImageFile(const ImageView& image, int fileBits, CaptureSettings& settings, platform::FileSystem& files, FileNumbers* numbers) {
    Numbered numbered;
    if (settings.Jpeg) {
        const std::uint8_t quality = QualityByteFromRate(settings.Rate);
        numbered = CreateNumbered(settings, files, numbers, ".jpg");
        // Encoded completely before anything is written, so a failed encode leaves an empty file.
        const EncodedJpeg encoded = EncodeJpegPieces(image, quality);
        for (const EncodedJpeg::Piece& piece : encoded.pieces) WriteAll(*numbered.file, piece.bytes.get(), piece.used, numbered.path);
    } else {
        numbered = CreateNumbered(settings, files, numbers, ".bmp");
        if (!image.Empty()) {
            static const std::vector<Rgb> kNoPalette;
            const std::vector<std::uint8_t> headers =
                BmpHeaders(image.width, image.height, fileBits, image.palette ? *image.palette : kNoPalette);
            WriteAll(*numbered.file, headers.data(), headers.size(), numbered.path);
            WriteBmpRows(*numbered.file, image, fileBits, numbered.path);
        }
    }
    numbered.file.reset();  // closed before the number settles
    settings.Num = numbered.nextNum;
    settings.Name = numbered.nextName;
    if (numbers) numbers->Settle(settings.Num, settings.Name);
}

}  // namespace vtrl
