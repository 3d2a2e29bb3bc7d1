// Our layer's storage cards and image decoder, in place of the handheld's
// platform library (the card enumeration, imported by ordinals 7 and 8) and
// its image decompression library (loaded by name).
//
// Storage cards are folders listed in the value "StorageCards" (a list of
// strings) of the layer's registry key; each existing folder is a card whose
// root is that folder and whose name is the folder's own name. The library
// Note_prj.dll enumerates them: FindFirstFlashCard (ordinal 7) and
// FindNextFlashCard (ordinal 8) fill a file-find record whose file name is
// the card's folder name; the search handle is a real find handle, closed
// with FindClose. The program reaches a card's root "\<name>\" through
// StorageCardRoot.
//
// The image decoder imgdecmp.dll exports DecompressImageIndirect, which
// decodes a picture (any format the Windows Imaging Component reads) handed
// in through a data callback into a 24-bit bitmap no larger than the maximum
// size; a picture it cannot decode yields no bitmap.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/ce/ce_shell.h"

#define CE_CARDS_VALUE L"StorageCards"
#define CE_CARDS_LIBRARY L"Note_prj.dll"
#define CE_DECODER_LIBRARY L"imgdecmp.dll"
#define CE_DECODER_FUNCTION "DecompressImageIndirect"

// The folders the registry value lists, in order (without a final '\').
std::vector<std::wstring> StorageCardFolders();
// The root folder (ending with '\') of the listed card whose folder name is
// `name` (letter case ignored); empty when there is none.
std::wstring StorageCardRoot(const wchar_t *name);
// Writes the list (tests and the run command's set-up); an empty list
// removes the value.
bool SetStorageCardFolders(const std::vector<std::wstring> &folders);

// The card enumeration of Note_prj.dll (imported by ordinal).
extern "C" {
HANDLE WINAPI FindFirstFlashCard(WIN32_FIND_DATAW *data);
BOOL WINAPI FindNextFlashCard(HANDLE search, WIN32_FIND_DATAW *data);
}

// ---------------------------------------------------------------------------
// The image decoder's interface.

struct IImageRender;  // progressive rendering: not offered
typedef DWORD(CALLBACK *ImageGetDataFn)(LPSTR buffer, DWORD bufferMax, LPARAM lParam);
typedef void(CALLBACK *ImageProgressFn)(IImageRender *render, BOOL bComplete, LPARAM lParam);

struct DecompressImageInfo {
  DWORD dwSize;                  // sizeof(DecompressImageInfo)
  LPBYTE pbBuffer;               // the caller's read buffer
  DWORD dwBufferMax;             // its size in bytes
  DWORD dwBufferCurrent;         // bytes the decoder holds in it
  HBITMAP *phBM;                 // out: the decoded bitmap (the caller deletes it), or null
  IImageRender **ppImageRender;  // must be null
  int iBitDepth;                 // bits per pixel of the bitmap: 24
  LPARAM lParam;                 // handed to both callbacks
  HDC hdc;                       // unused
  int iScale;                    // percent of the picture's own size
  int iMaxWidth, iMaxHeight;     // the bitmap shrinks (keeping its shape) to fit
  ImageGetDataFn pfnGetData;     // fills the buffer; returns the count, 0 at the end
  ImageProgressFn pfnImageProgress;  // may be null
  COLORREF crTransparentOverride;    // (COLORREF)-1: none
};
typedef HRESULT(WINAPI *DecompressImageIndirectFn)(DecompressImageInfo *info);
