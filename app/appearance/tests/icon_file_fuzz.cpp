// Fuzz target: arbitrary bytes as an icon file through the parser, at the
// program's size and at another, and the mask painted over a picture of the
// image's size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/appearance/icon_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (int side : {16, 32}) {
    IconImage img;
    if (!ParseIconFile(data, size, side, side, &img)) continue;
    std::vector<uint8_t> pixels((size_t)img.iHeight * img.iWidth * 3);
    ApplyIconMask(img, pixels.data(), img.iWidth * 3);
  }
  return 0;
}
