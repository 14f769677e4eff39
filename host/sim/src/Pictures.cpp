/*
 * Makes test image bytes with libgd and reads picture dimensions out of a GIF header.
 */
#include "hostsim/Pictures.hpp"

#include <gd.h>

#include <stdexcept>

namespace hostsim {

std::string MakeJpeg(int width, int height, unsigned rgb)
{
    gdImagePtr image = gdImageCreateTrueColor(width, height);
    if (image == nullptr) throw std::runtime_error("MakeJpeg: no image");
    // rgb is 0xRRGGBB; 0x336699 gives red 0x33, green 0x66, blue 0x99.
    const int colour = gdImageColorAllocate(image, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    gdImageFilledRectangle(image, 0, 0, width - 1, height - 1, colour);
    int size = 0;
    void* bytes = gdImageJpegPtr(image, &size, 90);
    // The image is freed before the result is checked, so it is released on both paths.
    gdImageDestroy(image);
    if (bytes == nullptr) throw std::runtime_error("MakeJpeg: no JPEG");
    std::string out(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
    gdFree(bytes);
    return out;
}

std::optional<std::pair<int, int>> GifSize(const std::string& b)
{
    // A GIF starts with a six-byte signature followed by little-endian width and height; bytes
    // 6..7 of 0x40 0x01 give a width of 320.
    if (b.size() < 10 || (b.compare(0, 6, "GIF87a") != 0 && b.compare(0, 6, "GIF89a") != 0)) return std::nullopt;
    auto u16 = [&](std::size_t at) { return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8); };
    return std::make_pair(u16(6), u16(8));
}

}  // namespace hostsim
