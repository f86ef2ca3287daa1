#pragma once
// The OpenPGP engine's message layer: opening (decrypting, unpacking, verifying), detached and
// cleartext signatures, signing and encrypting. Opening never throws on a hostile message, and
// nothing unauthenticated leaves it: plaintext only after the MDC or every AEAD tag held.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "security/openpgp/OPgpChiave.h"
#include "security/openpgp/OPgpPacchetto.h"

namespace vel {

struct OPgpVerifica {
  bool Valida = false;
  std::optional<std::string> Problema;
  const OPgpChiave* Chiave = nullptr;  // one of the caller's known keys
  uint64_t IdEmittente = 0;
  std::optional<int64_t> Quando;  // seconds since 1970

  friend bool operator==(const OPgpVerifica&, const OPgpVerifica&) = default;
  std::string Testo() const;
};

struct OPgpEsito {
  std::string Dati;
  bool Cifrato = false;
  bool Decifrato = false;
  std::optional<OPgpVerifica> Firma;
  std::optional<std::string> Errore;

  friend bool operator==(const OPgpEsito&, const OPgpEsito&) = default;
  std::string Testo() const;
};

struct OPgp {
  static OPgpEsito Apri(std::string_view messaggio, const std::vector<OPgpChiave>& mie,
                        const std::vector<OPgpChiave>& note);
  static std::string Decifra(const std::vector<OPgpPacchetto>& pacchetti, const std::vector<OPgpChiave>& mie);
  static std::string Ocb(std::string_view corpo, std::string_view chiave);
  static std::string Decomprimi(std::string_view corpo, size_t& budget);
  static std::optional<OPgpPacchetto> Primo(const std::vector<OPgpPacchetto>& pacchetti, OPgpTag tag);
  static const OPgpChiaveMateriale* ConImpronta(const OPgpChiave& chiave, std::string_view impronta);

  static OPgpVerifica Verifica(std::string_view firmati, std::string_view firma, const std::vector<OPgpChiave>& note);
  static std::string Canonico(std::string_view ottetti);
  static OPgpVerifica VerificaInChiaro(std::string_view testo, std::string_view firma,
                                       const std::vector<OPgpChiave>& note);

  static std::string FirmaStaccata(std::string_view documento, const OPgpChiave& chiave,
                                   std::optional<int64_t> quando = std::nullopt);
  static std::string Cifra(std::string_view documento, const std::vector<OPgpChiave>& destinatari,
                           const OPgpChiave* firmatario = nullptr, std::optional<int64_t> quando = std::nullopt);

  static constexpr size_t kBudget = size_t{512} << 20;  // all levels of decompression together
  static constexpr int kLivelli = 8;
  static constexpr int kAnonimi = 64;
};

}  // namespace vel
