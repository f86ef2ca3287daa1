#pragma once
// OpenPGP packet framing (both header formats) and the number fields of packet bodies. Sizes read
// from the input are never trusted: every length is checked against what is there.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "security/openpgp/OPgpPacchetto.h"

namespace vel {

struct OPgpFlusso {
  // The packets in input order. The bodies view the input (copied once into a shared buffer).
  static std::vector<OPgpPacchetto> Leggi(std::string_view dati);
  // The same over a buffer already shared: the bodies view it without a copy.
  static std::vector<OPgpPacchetto> Leggi(std::shared_ptr<const std::string> dati);
  // The packets of a body that lies inside `proprietario` (a packet's Corpo and Buffer).
  static std::vector<OPgpPacchetto> Leggi(std::string_view dati, std::shared_ptr<const std::string> proprietario);

  // One packet in the new format: header and body.
  static std::string Scrivi(uint8_t tag, std::string_view corpo);
  // The new-format header alone, for a body written in place after it.
  static std::string Intestazione(uint8_t tag, size_t lunghezza);

  // The magnitude octets of the MPI at pos, as stored; pos moves past it.
  static std::string_view Mpi(std::string_view dati, size_t& pos);
  // The MPI of a big-endian magnitude, leading zero octets dropped.
  static void ScriviMpi(std::string& out, std::string_view magnitudine);

  // The value fitted to exactly n octets: zeros in front when shorter; when longer only leading
  // zero octets may go (a value that does not fit is refused, not cut).
  static std::string Lungo(std::string_view valore, size_t n);

  static uint32_t U32(std::string_view dati, size_t pos);
  // n octets big-endian, and back (up to eight octets).
  static std::string Be(uint64_t v, int n);
  static uint64_t LeggiBe(std::string_view ottetti);
  static void ScriviU32(std::string& out, uint32_t v);
};

}  // namespace vel
