#pragma once
// Baseline JFIF encoding through libjpeg, entirely in memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/image.h"

namespace vtrl {

// The quality byte handed to the encoder: the low 8 bits of Rate, unsigned.
std::uint8_t QualityByteFromRate(std::int16_t rate);
// What libjpeg makes of that byte: limited to 1..100.
int EffectiveQuality(std::uint8_t qualityByte);

// Encoded bytes as the encoder wrote them, in pieces.
struct EncodedJpeg {
    struct Piece {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };
    std::vector<Piece> pieces;
    std::size_t Size() const;
    std::vector<std::uint8_t> Joined() const;
};

// Encodes the image top row first in its true colours (floating-point DCT,
// baseline, 4:2:0, standard tables). An image without pixels gives no bytes.
// Raises an Error carrying libjpeg's message number on an encoder failure.
// The encoder reads 24- and 32-bit rows where they lie.
EncodedJpeg EncodeJpegPieces(const ImageView& image, std::uint8_t qualityByte);
EncodedJpeg EncodeJpegPieces(const Image& image, std::uint8_t qualityByte);
// The same, in one block.
std::vector<std::uint8_t> EncodeJpeg(const Image& image, std::uint8_t qualityByte);

}  // namespace vtrl
