// Icon files (.ico): finding the image of one size in the file and turning
// it into what the image decoder reads, a bitmap file, together with the
// image's transparency mask. Portable: the program hands the bitmap file to
// the platform's decoder and paints the masked pixels of the decoded picture
// magenta (ApplyIconMask), so that the picture joins an icon strip.
//
// Everything here reads outside input: every count, size and offset is
// checked against the file before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct IconImage {
  int iWidth, iHeight;           // the picture's size (the mask's too)
  int iBitCount;                 // bits per pixel of the picture (1, 4, 8, 16 or 24)
  std::vector<uint8_t> Bitmap;   // a bitmap file: file header, bitmap header (height halved), palette, pixels
  std::vector<uint8_t> Mask;     // the AND mask: one row per line, bottom line first
  uint32_t dwMaskStride;         // bytes per mask row (4 for pictures up to 32 pixels wide)
};

// Parses an icon file held in memory and takes its w x h image:
//   - the 6-byte header must be complete with type 1;
//   - among the directory entries of that size, one with colour count 0 is
//     taken at once, otherwise the last one with a colour count;
//   - its bitmap header's height counts picture and mask, so it is halved;
//     bit depths of 32 and more, compressed pictures (a PNG-compressed entry
//     among them) and headers that do not describe a w x h picture are
//     refused;
//   - the mask is the last (height x mask stride) bytes of the image data;
//   - the bitmap file is a 14-byte file header (signature 0x4D42, total size
//     = height x row stride + palette entries x 4 + header end, data offset
//     = palette entries x 4 + header end) in front of the image data without
//     the mask; palette entries are 2, 16 or 256 for 1, 4 or 8 bits per pixel
//     unless the header gives a number of used colours, 0 otherwise.
// Returns false when the file holds no usable image of that size.
bool ParseIconFile(const uint8_t *data, size_t size, int w, int h, IconImage *out);

// True when the mask marks pixel (x, y) transparent (y counted from the top).
bool IconMaskBit(const IconImage &img, int x, int y);

// Paints magenta every pixel of a decoded top-down picture of the image's
// size (blue, green, red triples, `stride` bytes a row) that the mask marks.
void ApplyIconMask(const IconImage &img, uint8_t *pixels, int stride);
