// Taking and putting back registry keys (see registry_snapshot.h).
#include "bench/registry_snapshot.h"

#include <windows.h>

#include <algorithm>

namespace {

void ReadKey(HKEY parent, RegistrySnapshot::Key *key) {
  HKEY h;
  key->exists = RegOpenKeyExW(parent, key->name.c_str(), 0, KEY_READ, &h) == ERROR_SUCCESS;
  if (!key->exists) return;
  DWORD subkeys = 0, maxSubkey = 0, values = 0, maxName = 0, maxData = 0;
  RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subkeys, &maxSubkey, nullptr, &values, &maxName, &maxData,
                   nullptr, nullptr);
  std::vector<wchar_t> name(std::max(maxName, maxSubkey) + 2);
  std::vector<unsigned char> data(maxData + 2);
  for (DWORD i = 0; i < values; i++) {
    DWORD nameLen = (DWORD)name.size(), dataLen = (DWORD)data.size(), type = 0;
    if (RegEnumValueW(h, i, name.data(), &nameLen, nullptr, &type, data.data(), &dataLen) != ERROR_SUCCESS) continue;
    key->values.push_back({std::wstring(name.data(), nameLen), type,
                           std::vector<unsigned char>(data.begin(), data.begin() + dataLen)});
  }
  for (DWORD i = 0; i < subkeys; i++) {
    DWORD nameLen = (DWORD)name.size();
    if (RegEnumKeyExW(h, i, name.data(), &nameLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
    RegistrySnapshot::Key sub;
    sub.name.assign(name.data(), nameLen);
    ReadKey(h, &sub);
    key->subkeys.push_back(std::move(sub));
  }
  RegCloseKey(h);
}

void WriteKey(HKEY parent, const RegistrySnapshot::Key &key) {
  HKEY h;
  if (RegCreateKeyExW(parent, key.name.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) != ERROR_SUCCESS)
    return;
  for (const RegistrySnapshot::Value &v : key.values)
    RegSetValueExW(h, v.name.c_str(), 0, v.type, v.data.data(), (DWORD)v.data.size());
  for (const RegistrySnapshot::Key &sub : key.subkeys) WriteKey(h, sub);
  RegCloseKey(h);
}

}  // namespace

RegistrySnapshot::RegistrySnapshot(const std::vector<std::wstring> &keys) {
  for (const std::wstring &path : keys) {
    Key key;
    key.name = path;
    ReadKey(HKEY_LOCAL_MACHINE, &key);
    keys_.push_back(std::move(key));
  }
}

void RegistrySnapshot::Restore() {
  for (const Key &key : keys_) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.name.c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.name.c_str());
    if (key.exists) WriteKey(HKEY_LOCAL_MACHINE, key);
  }
}
