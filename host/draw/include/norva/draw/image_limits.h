// Size limits shared by every image the drawing backends make or read.
#pragma once

namespace norva::draw {

// Largest side of any image or render target, and the largest pixel count of one
// (256 MiB of pixels); bigger requests are clamped per side, then refused by area.
constexpr int kMaxImageSide = 16384;
constexpr long long kMaxImagePixels = 1LL << 26;
// The pixels of all the images one panel holds together (512 MiB), whether read from files
// or made by its controls: two images of the largest size, or 2048 x 2048 pixels 32 times.
constexpr long long kImagePixelBudget = 1LL << 27;

}  // namespace norva::draw
