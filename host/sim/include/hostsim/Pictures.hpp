// Picture data for tests: real JPEG bytes made by the stand-in's picture library, and the size
// that a GIF's header states.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace hostsim {

// A JPEG of the given size filled with one colour (0xRRGGBB).
std::string MakeJpeg(int width, int height, unsigned rgb);

// Width and height from a GIF's logical screen descriptor; absent when `bytes` is no GIF.
std::optional<std::pair<int, int>> GifSize(const std::string& bytes);

}  // namespace hostsim
