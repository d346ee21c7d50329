#include "core/file_output.h"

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

}  // namespace

std::string ComposePath(const platform::PathStyle& style, const std::string& folder, const std::string& name, std::int16_t num,
                        const char* extension) {
    // Used as typed: no separator is trimmed or added to the folder.
    return (folder.empty() ? style.emptyFolder : folder) + style.separator + name + std::to_string(num) + extension;
}

void AdvanceFileNumber(std::int16_t& num, std::string& name) {
    num = static_cast<std::int16_t>(static_cast<std::uint16_t>(num) + 1u);
    if (num < 0) {
        num = 0;
        name += '$';
    }
}

void SaveImageFile(const Image& image, CaptureSettings& settings, platform::FileSystem& files) {
    if (settings.Jpeg) {
        const std::uint8_t quality = QualityByteFromRate(settings.Rate);
        const std::string path = ComposePath(files.Paths(), settings.Folder, settings.Name, settings.Num, ".jpg");
        const std::unique_ptr<platform::File> file = Create(files, path);
        // Encoded completely before anything is written, so a failed encode leaves an empty file.
        const EncodedJpeg encoded = EncodeJpegPieces(image, quality);
        for (const EncodedJpeg::Piece& piece : encoded.pieces) WriteAll(*file, piece.bytes.get(), piece.used, path);
    } else {
        const std::string path = ComposePath(files.Paths(), settings.Folder, settings.Name, settings.Num, ".bmp");
        const std::unique_ptr<platform::File> file = Create(files, path);
        if (!image.Empty()) {
            const std::vector<std::uint8_t> headers = BmpHeaders(image);
            WriteAll(*file, headers.data(), headers.size(), path);
            WriteAll(*file, image.Bits(), image.BitsSize(), path);
        }
    }
    AdvanceFileNumber(settings.Num, settings.Name);
}

}  // namespace vtrl
