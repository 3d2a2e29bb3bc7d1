// The registry keys a benchmark's program may write, taken as they stand
// and put back exactly (values, types and subkeys; a key that was missing
// is deleted again), so that a benchmark leaves the prefix as it found it.
// Windows tree only.
#pragma once

#include <string>
#include <vector>

class RegistrySnapshot {
 public:
  // Keys under HKEY_LOCAL_MACHINE, with their subkeys.
  explicit RegistrySnapshot(const std::vector<std::wstring> &keys);
  ~RegistrySnapshot() { Restore(); }
  RegistrySnapshot(const RegistrySnapshot &) = delete;
  RegistrySnapshot &operator=(const RegistrySnapshot &) = delete;
  // Puts every key back as it was taken; may be called any number of times.
  void Restore();

  struct Value {
    std::wstring name;
    unsigned long type;
    std::vector<unsigned char> data;
  };
  struct Key {
    std::wstring name;  // path below HKEY_LOCAL_MACHINE for the top keys, else its own name
    bool exists = false;
    std::vector<Value> values;
    std::vector<Key> subkeys;
  };

 private:
  std::vector<Key> keys_;
};
