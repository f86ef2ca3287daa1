#include "protocols/net/OIndirizzi.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>

namespace vel::net {

namespace {

bool Ipv4Pubblico(const uint8_t a[4]) {
  uint32_t v = (uint32_t(a[0]) << 24) | (uint32_t(a[1]) << 16) | (uint32_t(a[2]) << 8) | a[3];
  struct Rete {
    uint32_t base;
    int bit;
  };
  static constexpr Rete kEscluse[] = {
      {0x00000000, 8},   // "this network", 0.0.0.0
      {0x0A000000, 8},   // private
      {0x64400000, 10},  // shared address space (carrier NAT)
      {0x7F000000, 8},   // loopback
      {0xA9FE0000, 16},  // link-local
      {0xAC100000, 12},  // private
      {0xC0000000, 24},  // protocol assignments
      {0xC0000200, 24},  // documentation
      {0xC0A80000, 16},  // private
      {0xC6120000, 15},  // benchmarking
      {0xC6336400, 24},  // documentation
      {0xCB007100, 24},  // documentation
      {0xE0000000, 4},   // multicast
      {0xF0000000, 4},   // reserved, broadcast
  };
  for (const auto& r : kEscluse)
    if ((v >> (32 - r.bit)) == (r.base >> (32 - r.bit))) return false;
  return true;
}

bool Ipv6Pubblico(const uint8_t a[16]) {
  static constexpr uint8_t kZero[12] = {};
  static constexpr uint8_t kMappato[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  static constexpr uint8_t kNat64[12] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
  // ::, ::1 and the IPv4-compatible form all start with 96 zero bits.
  if (std::memcmp(a, kZero, 12) == 0) return a[12] | a[13] ? Ipv4Pubblico(a + 12) : false;
  if (std::memcmp(a, kMappato, 12) == 0 || std::memcmp(a, kNat64, 12) == 0) return Ipv4Pubblico(a + 12);
  if (a[0] == 0x20 && a[1] == 0x02) return Ipv4Pubblico(a + 2);                    // 6to4
  if (a[0] == 0xFF) return false;                                                  // multicast
  if ((a[0] & 0xFE) == 0xFC) return false;                                         // unique local
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return false;                         // link-local
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0xC0) return false;                         // site-local (deprecated)
  if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0D && a[3] == 0xB8) return false;  // documentation
  return true;
}

}  // namespace

bool IndirizzoPubblico(const std::string& ip) {
  uint8_t b[16];
  if (inet_pton(AF_INET, ip.c_str(), b) == 1) return Ipv4Pubblico(b);
  if (inet_pton(AF_INET6, ip.c_str(), b) == 1) return Ipv6Pubblico(b);
  return false;
}

}  // namespace vel::net
