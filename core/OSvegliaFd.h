#pragma once
// Wakes a thread waiting in poll(): an eventfd whose read end is readable from Suona() until
// Svuota(). Suona() is safe from any thread and from a stop callback.
#include "core/OFd.h"

namespace vel {

class OSvegliaFd {
 public:
  OSvegliaFd();  // throws std::system_error when the kernel gives no eventfd
  void Suona();
  void Svuota();
  int fd() const { return fd_.get(); }

 private:
  OFd fd_;
};

}  // namespace vel
