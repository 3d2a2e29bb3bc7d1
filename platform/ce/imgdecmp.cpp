// imgdecmp.dll: the image decoder of our layer (see ce_storage.h). The
// picture arrives through the caller's data callback; the Windows Imaging
// Component decodes its first frame, which is scaled by iScale percent,
// shrunk to fit the maximum size (keeping its shape) and converted to 24
// bits per pixel into a bottom-up DIB section.
#include <windows.h>
#include <wincodec.h>

#include <cstring>
#include <vector>

#include "platform/ce/ce_storage.h"

namespace {

constexpr size_t kLargestPicture = 64u << 20;  // bytes of a picture file taken in

template <class T>
void Release(T *&p) {
  if (p) p->Release();
  p = nullptr;
}

// The whole picture file from the caller's callback.
bool ReadAll(DecompressImageInfo *info, std::vector<BYTE> *out) {
  for (;;) {
    DWORD got = info->pfnGetData((LPSTR)info->pbBuffer, info->dwBufferMax, info->lParam);
    if (got == 0) return !out->empty();
    if (got > info->dwBufferMax || out->size() + got > kLargestPicture) return false;
    out->insert(out->end(), info->pbBuffer, info->pbBuffer + got);
  }
}

// The size the picture is decoded to.
void TargetSize(const DecompressImageInfo *info, UINT w, UINT h, UINT *tw, UINT *th) {
  double scale = info->iScale > 0 ? info->iScale / 100.0 : 1.0;
  double cw = w * scale, ch = h * scale;
  if (info->iMaxWidth > 0 && cw > info->iMaxWidth) {
    ch = ch * info->iMaxWidth / cw;
    cw = info->iMaxWidth;
  }
  if (info->iMaxHeight > 0 && ch > info->iMaxHeight) {
    cw = cw * info->iMaxHeight / ch;
    ch = info->iMaxHeight;
  }
  *tw = cw < 1 ? 1 : (UINT)(cw + 0.5);
  *th = ch < 1 ? 1 : (UINT)(ch + 0.5);
}

HRESULT Decode(const std::vector<BYTE> &file, DecompressImageInfo *info, HBITMAP *out) {
  IWICImagingFactory *factory = nullptr;
  IWICStream *stream = nullptr;
  IWICBitmapDecoder *decoder = nullptr;
  IWICBitmapFrameDecode *frame = nullptr;
  IWICBitmapScaler *scaler = nullptr;
  IWICFormatConverter *converter = nullptr;
  UINT w = 0, h = 0, tw = 0, th = 0;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                (void **)&factory);
  if (SUCCEEDED(hr)) hr = factory->CreateStream(&stream);
  if (SUCCEEDED(hr)) hr = stream->InitializeFromMemory((BYTE *)file.data(), (DWORD)file.size());
  if (SUCCEEDED(hr)) hr = factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, &frame);
  if (SUCCEEDED(hr)) hr = frame->GetSize(&w, &h);
  if (SUCCEEDED(hr) && (w == 0 || h == 0)) hr = E_FAIL;
  IWICBitmapSource *source = frame;
  if (SUCCEEDED(hr)) {
    TargetSize(info, w, h, &tw, &th);
    if (tw != w || th != h) {
      hr = factory->CreateBitmapScaler(&scaler);
      if (SUCCEEDED(hr)) hr = scaler->Initialize(frame, tw, th, WICBitmapInterpolationModeFant);
      source = scaler;
    }
  }
  // Every decoder's output converts to 32 bits per pixel (Wine's converter
  // has no path from indexed pictures to 24 bits); the bitmap takes three
  // of each four bytes.
  if (SUCCEEDED(hr)) hr = factory->CreateFormatConverter(&converter);
  if (SUCCEEDED(hr))
    hr = converter->Initialize(source, GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone, nullptr, 0.0,
                               WICBitmapPaletteTypeCustom);
  if (SUCCEEDED(hr)) {
    std::vector<BYTE> quads((size_t)tw * 4 * th);
    hr = converter->CopyPixels(nullptr, tw * 4, (UINT)quads.size(), quads.data());
    UINT stride = (tw * 3 + 3) & ~3u;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = (LONG)tw;
    bi.bmiHeader.biHeight = (LONG)th;  // bottom-up
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bmp = SUCCEEDED(hr) ? CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (bmp) {
      for (UINT y = 0; y < th; y++) {
        BYTE *row = (BYTE *)bits + (size_t)(th - 1 - y) * stride;
        const BYTE *from = &quads[(size_t)y * tw * 4];
        for (UINT x = 0; x < tw; x++) memcpy(row + x * 3, from + x * 4, 3);
      }
      GdiFlush();
      *out = bmp;
    } else if (SUCCEEDED(hr)) {
      hr = E_OUTOFMEMORY;
    }
  }
  Release(converter);
  Release(scaler);
  Release(frame);
  Release(decoder);
  Release(stream);
  Release(factory);
  return hr;
}

}  // namespace

extern "C" HRESULT WINAPI DecompressImageIndirect(DecompressImageInfo *info) {
  if (!info || info->dwSize < sizeof(DecompressImageInfo) || !info->phBM || !info->pfnGetData || !info->pbBuffer ||
      info->dwBufferMax == 0)
    return E_INVALIDARG;
  *info->phBM = nullptr;
  if (info->ppImageRender) *info->ppImageRender = nullptr;
  if (info->iBitDepth != 24) return E_INVALIDARG;
  std::vector<BYTE> file;
  if (!ReadAll(info, &file)) return E_FAIL;
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HRESULT hr = Decode(file, info, info->phBM);
  if (SUCCEEDED(init)) CoUninitialize();
  if (info->pfnImageProgress) info->pfnImageProgress(nullptr, TRUE, info->lParam);
  return hr;
}
