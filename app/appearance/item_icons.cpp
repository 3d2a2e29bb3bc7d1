// Item icons in the program (see item_icons.h).
#include "app/appearance/item_icons.h"

#include <objidl.h>

#include <cstring>

#include "app/appearance/icon_file.h"
#include "app/shell/file_locations.h"
#include "platform/ce/ce_storage.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "res/art/art_layout.h"

// Reads the user icon files into one strip of cells and draws item icons from it or from the
// built-in strip. LoadUserIcons lists the files and has LoadIconFile parse, decode and mask each
// one, then copies the result into the strip. Table and Strip share one order, so an index in the
// table is also a cell number in the strip, and both are filled and emptied together. DrawItemIcon
// relies on that match.
UserIconSet UserIcons;

namespace {

constexpr COLORREF kUnreadCell = RGB(0, 0, 255);
constexpr uint32_t kLargestIconFile = 1u << 20;
constexpr DWORD kReadBuffer = 4096;
constexpr int kDecoderMaxSize = 1500;
constexpr int kFailuresNamed = 3;

// The decoder library and its function, loaded by name on first use and
// kept for the program run.
DecompressImageIndirectFn Decoder() {
  // A failed load leaves the statics null, so the next call tries again.
  static HMODULE library;
  static DecompressImageIndirectFn fn;
  if (!library) library = LoadLibraryW(CE_DECODER_LIBRARY);
  if (library && !fn) fn = (DecompressImageIndirectFn)(void *)GetProcAddress(library, CE_DECODER_FUNCTION);
  return fn;
}

// A failed read gives 0 bytes, the same answer as the end of the stream.
DWORD CALLBACK ReadFromStream(LPSTR buffer, DWORD bufferMax, LPARAM lParam) {
  ULONG got = 0;
  if (FAILED(((IStream *)lParam)->Read(buffer, bufferMax, &got))) return 0;
  return got;
}

void CALLBACK NoProgress(IImageRender *, BOOL, LPARAM) {}

// Decodes a picture file held in memory into a 24-bit bitmap (null when
// the decoder yields none).
HBITMAP DecodePicture(const std::vector<uint8_t> &file) {
  DecompressImageIndirectFn decode = Decoder();
  if (!decode || file.empty()) return nullptr;
  // The block can be larger than asked for and the stream spans all of it, so zeroing keeps stray
  // bytes out of the tail.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, file.size());
  if (!block) return nullptr;
  void *p = GlobalLock(block);
  if (p) memcpy(p, file.data(), file.size());
  GlobalUnlock(block);
  IStream *stream = nullptr;
  // TRUE hands the block to the stream, so it is freed by hand only when no stream was created.
  if (!p || FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    GlobalFree(block);
    return nullptr;
  }
  BYTE buffer[kReadBuffer];
  HBITMAP bmp = nullptr;
  DecompressImageInfo info = {};
  info.dwSize = sizeof info;
  info.pbBuffer = buffer;
  info.dwBufferMax = kReadBuffer;
  info.phBM = &bmp;
  info.iBitDepth = 24;
  info.lParam = (LPARAM)stream;
  info.iScale = 100;
  info.iMaxWidth = kDecoderMaxSize;
  info.iMaxHeight = kDecoderMaxSize;
  info.pfnGetData = ReadFromStream;
  info.pfnImageProgress = NoProgress;
  info.crTransparentOverride = (COLORREF)-1;
  // A bitmap can be set even though the call failed; it is deleted here so that callers see only
  // null or a complete picture.
  if (FAILED(decode(&info)) && bmp) {
    DeleteObject(bmp);
    bmp = nullptr;
  }
  stream->Release();  // frees the block
  return bmp;
}

// Refuses empty files and those above 1 MiB, which also keeps the size within the 32-bit read
// length. After a failed read `out` may already be resized, so its content counts only on true.
bool ReadWholeFile(const WideChar *path, std::vector<uint8_t> *out) {
  FileHandle f = FileOpen(path, FileMode::OpenRead);
  if (!f) return false;
  int64_t size = FileSize(f);
  bool ok = size > 0 && size <= (int64_t)kLargestIconFile;
  if (ok) {
    out->resize((size_t)size);
    ok = FileReadExact(f, 0, out->data(), (uint32_t)size);
  }
  FileClose(f);
  return ok;
}

}  // namespace

bool LoadIconFile(const WideChar *path, int w, int h, Canvas24 *out) {
  // Cleared first so that every early return leaves an empty canvas.
  memset(out, 0, sizeof *out);
  std::vector<uint8_t> file;
  IconImage image;
  if (!ReadWholeFile(path, &file) || !ParseIconFile(file.data(), file.size(), w, h, &image)) return false;
  HBITMAP bmp = DecodePicture(image.Bitmap);
  if (!bmp) return false;
  BITMAP info;
  // The canvas is created last, once the decoded size matches exactly, so a mismatch leaves
  // nothing to free.
  bool ok = GetObjectW(bmp, sizeof info, &info) && info.bmWidth == w && info.bmHeight == h && CreateCanvas(out, w, h);
  if (ok) {
    // The decoder's rows come bottom-up; the canvas is top-down.
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    GdiFlush();
    ok = GetDIBits(out->hDC, bmp, 0, (UINT)h, out->pPixels, &bi, DIB_RGB_COLORS) == h;
    // The mask goes on after the copy, which would otherwise overwrite the transparent pixels.
    if (ok) ApplyIconMask(image, out->pPixels, out->stride);
    else FreeCanvas(out);
  }
  DeleteObject(bmp);
  return ok;
}

void LoadUserIcons() {
  FreeUserIcons();
  UserIcons.Table = ListUserIcons(FileLocations.szIconFolder);
  if (UserIcons.Table.empty()) return;
  int count = (int)UserIcons.Table.size();
  // Three icons need a strip 48 pixels wide. If it cannot be created the table is emptied too, so
  // no index points at a missing cell.
  if (!CreateCanvas(&UserIcons.Strip, count * kIconCellSize, kIconCellSize)) {
    UserIcons.Table.clear();
    return;
  }
  // Painted before the loop, so a file that fails simply keeps its blue cell.
  FillCanvas(&UserIcons.Strip, kUnreadCell);
  WideString names;
  int failures = 0;
  for (int i = 0; i < count; i++) {
    // Folder and name are joined without a separator, so szIconFolder has to end in one.
    WideString file = WideString(UserIcons.Table[i].szName) + WSTR(".ico");
    Canvas24 icon;
    if (LoadIconFile((FileLocations.szIconFolder + file).c_str(), kIconCellSize, kIconCellSize, &icon)) {
      BitBlt(UserIcons.Strip.hDC, i * kIconCellSize, 0, kIconCellSize, kIconCellSize, icon.hDC, 0, 0, SRCCOPY);
      FreeCanvas(&icon);
    } else {
      // Five failures list three names but still count as 5, which lets the message mention
      // others.
      if (failures < kFailuresNamed) names += file + WSTR("\n");
      failures++;
    }
  }
  // Finishes the batched copies before the masks are made from the strip's pixels.
  GdiFlush();
  AddMasks(&UserIcons.Strip, 1, -1, -1);
  if (failures) ReportError(UserIconFailureText(names, failures));
}

void FreeUserIcons() {
  FreeCanvas(&UserIcons.Strip);
  UserIcons.Table.clear();
}

void DrawItemIcon(HDC dc, int x, int y, uint32_t iconValue, bool bFolder) {
  IconPick pick = PickItemIcon(UserIcons.Table, iconValue, bFolder);
  if (pick.iUser >= 0 && UserIcons.Strip.hDC)
    DrawMaskedCell(dc, x, y, &UserIcons.Strip, pick.iUser * kIconCellSize, kIconCellSize, kIconCellSize,
                   kIconCellSize, 1, 0);
  else
    DrawMaskedCell(dc, x, y, &IconStrip, pick.iBuiltIn * kIconCellSize, kIconCellSize, kIconCellSize, kIconCellSize,
                   1, 0);
}
