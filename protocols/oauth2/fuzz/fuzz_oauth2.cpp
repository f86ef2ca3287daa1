#include <cstdint>
#include <string>

#include "protocols/oauth2/OOAuth2.h"

// What a local process can send to the sign-in listener, and an id_token from the token endpoint:
// no crash, and no key or value that was not in the line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string s(reinterpret_cast<const char*>(data), size);
  for (const auto& [k, v] : vel::oauth2::OOAuth2::ParametriQuery(s))
    if (k.size() > s.size() || v.size() > s.size()) __builtin_trap();
  (void)vel::oauth2::OOAuth2::IdentitaDa(s);
  return 0;
}
