// One way for the desktop to reach the handheld's database: through the
// remote-access library (vrrapidev.dll) or the service provider
// (vrspdev.dll), each step of a synchronisation as one call. Windows only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The bytes of a structure as a string, and printf-style text (up to 1023
// characters), for the desktop side's messages and records.
std::string Bytes(const void *p, size_t n);
std::string Format(const char *fmt, ...);

class Transport {
 public:
  virtual ~Transport() = default;
  virtual bool Open(std::string *err) = 0;
  // The 12 bytes: database id, the partner's desktop database id, records.
  virtual bool Info(uint32_t deskDbID, uint32_t info[3], std::string *err) = 0;
  virtual bool List(std::string *list, std::string *err) = 0;
  virtual bool Send(const std::string &entries, std::string *stream, std::string *err) = 0;
  virtual bool Receive(const std::string &countedStream, std::string *err) = 0;
  virtual bool Delete(const std::string &entries, std::string *err) = 0;
  virtual bool Finish(uint32_t deskDbID, std::string *err) = 0;
  virtual void Close() {}
};


// "rapi" or "sp"; nullptr for anything else.
std::unique_ptr<Transport> MakeTransport(const std::string &library);
