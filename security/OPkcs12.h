#pragma once
// PKCS#12 files (.p12 / .pfx) read into memory only: the first certificate with its private key
// and the other certificates. Limits are checked before any key derivation, so a hostile file
// cannot make us spin: size, items, and iterations per item and in all. Old RC2-40 files read too.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "security/smime/OX509.h"

namespace vel {

// A file that is not PKCS#12, a wrong password, or a file beyond the limits.
class OPkcs12Errore : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OPkcs12 {
  static constexpr size_t kByteMassimi = size_t{4} << 20;
  static constexpr size_t kVociMassime = 200;
  static constexpr uint64_t kIterazioniPerVoce = 300'000;
  static constexpr uint64_t kIterazioniTotali = 1'000'000;

  struct Contenuto {
    std::optional<OX509> Mio;  // with its private key; none when the file holds no key
    std::vector<OX509> Altri;  // without keys, in file order
  };
  static Contenuto Carica(std::string_view byte, std::optional<std::string_view> password);
};

}  // namespace vel
