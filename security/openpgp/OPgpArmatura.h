#pragma once
// ASCII armor of OpenPGP data and the cleartext signature framework. The checksum of armor read
// from outside is not verified (it protects nothing the packets do not).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vel {

struct OPgpBlocco {
  std::string Tipo;  // "MESSAGE", "SIGNATURE", "PUBLIC KEY BLOCK", "PRIVATE KEY BLOCK", ...
  std::string Dati;
};

struct OPgpInChiaro {
  bool Trovato = false;
  std::string Testo;  // line feeds only, dash-escaping undone, trailing white space kept
  std::string Firma;  // the signature packets
};

struct OPgpArmatura {
  // The first armored block (of the expected type when one is given).
  static OPgpBlocco Decodifica(std::string_view testo, std::optional<std::string_view> tipoAtteso = std::nullopt);
  static std::string Codifica(std::string_view tipo, std::string_view dati);
  static uint32_t Crc24(std::string_view dati);
  // Not found (no exception) for a text without a cleartext-signed block.
  static OPgpInChiaro InChiaro(std::string_view testo);
};

}  // namespace vel
