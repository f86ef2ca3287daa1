#pragma once
// OCB decryption (RFC 7253, 128-bit tag) over one AES key: the plaintext only when the tag holds.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "security/openpgp/OCifrarioBlocchi.h"

namespace vel {

class OOcb {
 public:
  using Blocco = std::array<uint8_t, 16>;

  explicit OOcb(std::string_view chiave);  // 16, 24 or 32 octets
  // `cifrato` is the ciphertext followed by its 16-octet tag. None when the tag does not match or
  // the input is shorter than a tag.
  std::optional<std::string> Decifra(std::string_view nonce, std::string_view cifrato, std::string_view datiAssociati);
  void Dispose();

  static Blocco Doppio(const Blocco& b);

 private:
  const Blocco& L(size_t i);
  static void Xor(Blocco& a, const uint8_t* b);
  Blocco Inizio(std::string_view nonce);
  Blocco Hash(std::string_view dati);

  OCifrarioBlocchi aes_;
  Blocco lStar_{}, lDollaro_{};
  std::vector<Blocco> l_;
};

}  // namespace vel
