// The storage-card list of our layer (see ce_storage.h), shared by the
// program and Note_prj.dll.
#include "platform/ce/ce_storage.h"

std::vector<std::wstring> StorageCardFolders() {
  std::vector<std::wstring> out;
  DWORD size = 0;
  // The first call asks for the size in bytes alone; a missing value ends here as an empty list.
  if (RegGetValueW(HKEY_LOCAL_MACHINE, CE_LAYER_KEY, CE_CARDS_VALUE, RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size == 0)
    return out;
  // The size is in bytes: 20 bytes give 10 characters, plus two spare zeros that are sure to end
  // the walk below.
  std::vector<wchar_t> buf(size / sizeof(wchar_t) + 2, 0);
  DWORD got = (DWORD)(buf.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_LOCAL_MACHINE, CE_LAYER_KEY, CE_CARDS_VALUE, RRF_RT_REG_MULTI_SZ, nullptr, buf.data(), &got) !=
      ERROR_SUCCESS)
    return out;
  for (const wchar_t *p = buf.data(); *p; p += wcslen(p) + 1) {
    std::wstring folder = p;
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    out.push_back(folder);
  }
  return out;
}

std::wstring StorageCardRoot(const wchar_t *name) {
  for (const std::wstring &folder : StorageCardFolders()) {
    size_t slash = folder.find_last_of(L"\\/");
    std::wstring own = slash == std::wstring::npos ? folder : folder.substr(slash + 1);
    if (!own.empty() && CompareStringOrdinal(own.c_str(), -1, name, -1, TRUE) == CSTR_EQUAL) return folder + L"\\";
  }
  return std::wstring();
}

bool SetStorageCardFolders(const std::vector<std::wstring> &folders) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, CE_LAYER_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  LONG r;
  if (folders.empty()) {
    r = RegDeleteValueW(key, CE_CARDS_VALUE);
    if (r == ERROR_FILE_NOT_FOUND) r = ERROR_SUCCESS;
  } else {
    std::wstring all;
    // StorageCardFolders stops at the first empty string, so an empty folder here would hide those
    // after it.
    for (const std::wstring &f : folders) all += f + L'\0';
    all += L'\0';
    r = RegSetValueExW(key, CE_CARDS_VALUE, 0, REG_MULTI_SZ, (const BYTE *)all.data(),
                       (DWORD)(all.size() * sizeof(wchar_t)));
  }
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}
