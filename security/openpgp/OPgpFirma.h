#pragma once
// Version 4 OpenPGP signature packets: reading, the digest a signature covers, checking against a
// key material, and new SHA-256 signatures.
#include <openssl/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "security/openpgp/OPgpChiaveMateriale.h"

namespace vel {

class OPgpFirma {
 public:
  // What a signature covers: document octets, or a key with a user id or a subkey. The views and
  // pointers are the caller's and must outlive the object.
  struct DatiDaHashare {
    std::optional<std::string_view> Dati;
    const OPgpChiaveMateriale* Chiave = nullptr;
    std::optional<std::string_view> Identita;
    const OPgpChiaveMateriale* Sottochiave = nullptr;

    void Aggiungi(EVP_MD_CTX* md) const;
    static void AggiungiChiave(EVP_MD_CTX* md, const OPgpChiaveMateriale& chiave);
  };

  uint8_t Tipo = 0, Algoritmo = 0, Hash = 0;
  std::string AreaFirmata, AreaLibera;
  std::string Sinistra16;
  std::vector<std::string> Valori;

  std::optional<uint32_t> Creata;
  std::optional<uint32_t> ScadenzaFirma;   // seconds after Creata (subpacket 3)
  std::optional<uint32_t> ScadenzaChiave;  // seconds after the key's creation (subpacket 9)
  bool IdUtentePrimario = false;
  std::optional<uint8_t> Usi;
  std::optional<uint64_t> IdEmittente;
  std::string ImprontaEmittente;
  // Embedded signature bodies (subpacket 32), from either area.
  std::vector<std::string> Incorporate;
  // A critical subpacket of a type not understood here, in the hashed area: the signature is void.
  bool CriticoIgnoto = false;

  static OPgpFirma Leggi(std::string_view corpo);
  void Sottopacchetti(std::string_view area, bool firmata);

  std::string Impronta(const DatiDaHashare& dati) const;
  // False for a bad signature, an unsupported digest, an unknown critical subpacket, or SHA-1 made
  // after it stopped being trusted for its kind of signature.
  bool Verifica(const OPgpChiaveMateriale& chiave, const DatiDaHashare& dati) const;
  // SHA-1 on a document signature after 2013-02-01 or a key signature after 2023-02-01.
  bool Sha1Rifiutato() const;
  // Whether the signature is still within its own expiration at `quando` (seconds).
  bool ValidaAl(uint32_t quando) const;

  static std::string Crea(uint8_t tipo, const OPgpChiaveMateriale& chiave, const DatiDaHashare& dati, uint32_t creata,
                          const std::vector<std::pair<uint8_t, std::string>>& extra = {});

  static DatiDaHashare DatiGrezzi(std::string_view documento);
  static DatiDaHashare DatiChiave(const OPgpChiaveMateriale& chiave);
  static DatiDaHashare DatiIdentita(const OPgpChiaveMateriale& chiave, std::string_view identita);
  static DatiDaHashare DatiSottochiave(const OPgpChiaveMateriale& primaria, const OPgpChiaveMateriale& sottochiave);

  static constexpr const char* kSha1NonAccettata = "firma con SHA-1: non accettata";
};

}  // namespace vel
