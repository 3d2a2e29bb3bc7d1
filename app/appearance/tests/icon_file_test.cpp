// Icon file parsing on real icon files (made by ImageMagick and icotool, and
// one that Debian ships; see make_icons.sh) and on crafted damaged files:
// which image is taken, what is refused, the bitmap file handed to the
// decoder and the mask.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/appearance/icon_file.h"
#include "tests/support/testdir.h"

namespace {

std::vector<uint8_t> ReadIcon(const char *name) {
  std::string bytes;
  WideString path = Utf8ToWide(std::string(VELMORIN_TEST_ICONS) + "/" + name);
  for (WideChar &c : path)
    if (c == '/') c = kPathSep;
  if (!ReadAll(path, &bytes)) ADD_FAILURE() << "cannot read " << name;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

uint32_t U32(const std::vector<uint8_t> &b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

TEST(IconFile, RealFilesLoadOrAreRefused) {
  struct {
    const char *file;
    int bits;  // 0: refused
  } rows[] = {
      {"disc_4bit.ico", 4},           // ImageMagick, 16 colours
      {"disc_8bit.ico", 8},           // ImageMagick, 256-colour palette
      {"disc_24bit.ico", 24},         // icotool
      {"three_sizes.ico", 4},         // 16, 32 and 48 pixels: the 16 x 16 one
      {"debian_bugcatcher.ico", 4},   // as clang-tools-14 ships it
      {"disc_32bit.ico", 0},          // only a 32-bit image
      {"disc_png.ico", 0},            // a PNG-compressed image
      {"only_32x32.ico", 0},          // no 16 x 16 image
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.file);
    std::vector<uint8_t> file = ReadIcon(r.file);
    IconImage img;
    ASSERT_EQ(ParseIconFile(file.data(), file.size(), 16, 16, &img), r.bits != 0);
    if (!r.bits) continue;
    EXPECT_EQ(img.iBitCount, r.bits);
    EXPECT_EQ(img.dwMaskStride, 4u);
    EXPECT_EQ(img.Mask.size(), 64u);
    // The bitmap file: signature, sizes from the picture alone, the
    // header's height halved.
    const std::vector<uint8_t> &b = img.Bitmap;
    ASSERT_GE(b.size(), 54u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    uint32_t palette = r.bits <= 8 ? U32(b, 14 + 32) ? U32(b, 14 + 32) : 1u << r.bits : 0;
    uint32_t stride = (16 * r.bits + 31) / 32 * 4;
    EXPECT_EQ(U32(b, 10), 54 + palette * 4);
    EXPECT_EQ(U32(b, 2), 54 + palette * 4 + 16 * stride);
    EXPECT_EQ(U32(b, 14 + 8), 16u);
    EXPECT_GE(b.size(), U32(b, 2));
  }
}

TEST(IconFile, MaskOfTheDrawnDisc) {
  // The disc's corners are transparent, its middle and the blue square not.
  for (const char *name : {"disc_4bit.ico", "disc_8bit.ico", "disc_24bit.ico"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> file = ReadIcon(name);
    IconImage img;
    ASSERT_TRUE(ParseIconFile(file.data(), file.size(), 16, 16, &img));
    EXPECT_TRUE(IconMaskBit(img, 0, 0));
    EXPECT_TRUE(IconMaskBit(img, 15, 15));
    EXPECT_FALSE(IconMaskBit(img, 8, 8));
    EXPECT_FALSE(IconMaskBit(img, 3, 3));
    // Painting: masked pixels become magenta, the others stay.
    std::vector<uint8_t> pixels(16 * 48, 7);
    ApplyIconMask(img, pixels.data(), 48);
    const uint8_t *corner = &pixels[0], *middle = &pixels[8 * 48 + 8 * 3];
    EXPECT_EQ(corner[0], 255);
    EXPECT_EQ(corner[1], 0);
    EXPECT_EQ(corner[2], 255);
    EXPECT_EQ(middle[0], 7);
  }
}

// A 16 x 16 4-bit image whose first palette entry is `tag`.
std::vector<uint8_t> FourBitImage(uint8_t tag) {
  std::vector<uint8_t> img(40 + 64 + 128 + 64, 0);
  img[0] = 40;
  img[4] = 16;
  img[8] = 32;
  img[12] = 1;
  img[14] = 4;
  img[40] = tag;
  return img;
}

struct Entry {
  uint8_t w, h, colours;
  std::vector<uint8_t> image;
};

std::vector<uint8_t> MakeIcon(const std::vector<Entry> &entries, uint16_t type = 1) {
  std::vector<uint8_t> f = {0, 0, (uint8_t)type, 0, (uint8_t)entries.size(), 0};
  uint32_t offset = 6 + 16 * (uint32_t)entries.size();
  for (const Entry &e : entries) {
    uint32_t size = (uint32_t)e.image.size();
    uint8_t d[16] = {e.w, e.h, e.colours, 0, 1, 0, 4, 0};
    memcpy(d + 8, &size, 4);
    memcpy(d + 12, &offset, 4);
    f.insert(f.end(), d, d + 16);
    offset += size;
  }
  for (const Entry &e : entries) f.insert(f.end(), e.image.begin(), e.image.end());
  return f;
}

// The palette entry that came through: which image was taken.
int Taken(const std::vector<uint8_t> &file) {
  IconImage img;
  if (!ParseIconFile(file.data(), file.size(), 16, 16, &img)) return -1;
  return img.Bitmap[54];
}

TEST(IconFile, EntryChoice) {
  // Colour count 0 is taken at once; otherwise the last one with a count.
  EXPECT_EQ(Taken(MakeIcon({{16, 16, 16, FourBitImage(1)}, {16, 16, 16, FourBitImage(2)}})), 2);
  EXPECT_EQ(Taken(MakeIcon({{16, 16, 16, FourBitImage(1)}, {16, 16, 0, FourBitImage(2)},
                            {16, 16, 16, FourBitImage(3)}})),
            2);
  EXPECT_EQ(Taken(MakeIcon({{32, 32, 0, FourBitImage(1)}, {16, 16, 16, FourBitImage(2)}})), 2);
  EXPECT_EQ(Taken(MakeIcon({{32, 32, 0, FourBitImage(1)}})), -1);
}

TEST(IconFile, DamagedFilesAreRefused) {
  std::vector<uint8_t> good = MakeIcon({{16, 16, 16, FourBitImage(1)}});
  ASSERT_EQ(Taken(good), 1);
  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> f = good;
    f[at] = value;
    return f;
  };
  const size_t img = 22;  // where the image starts
  struct {
    const char *what;
    std::vector<uint8_t> file;
  } rows[] = {
      {"empty", {}},
      {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 5)},
      {"cursor type", MakeIcon({{16, 16, 16, FourBitImage(1)}}, 2)},
      {"directory cut short", std::vector<uint8_t>(good.begin(), good.begin() + 15)},
      {"more entries than the directory holds", with(4, 200)},
      {"image cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"offset beyond the file", with(6 + 15, 0x7F)},
      {"byte count beyond the file", with(6 + 11, 0x40)},
      {"header size too small", with(img, 12)},
      {"header size beyond the image", with(img + 1, 0x10)},
      {"32 bits per pixel", with(img + 14, 32)},
      {"unknown bit depth", with(img + 14, 3)},
      {"compressed", with(img + 16, 2)},
      {"width differs from the entry", with(img + 4, 17)},
      {"height not twice the entry's", with(img + 8, 16)},
      {"palette larger than the depth allows", with(img + 33, 1)},
  };
  for (auto &r : rows) {
    IconImage out;
    EXPECT_FALSE(ParseIconFile(r.file.data(), r.file.size(), 16, 16, &out)) << r.what;
  }
}

}  // namespace
