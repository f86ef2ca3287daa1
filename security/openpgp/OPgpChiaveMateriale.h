#pragma once
// The material of one OpenPGP key or subkey (version 4): public values, the protected secret part
// and, once unlocked, the secret values; every operation that needs the key itself. Secret values
// are checked against the public key when unlocked and wiped when the last copy goes.
#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "security/openpgp/OPgpAlgoritmo.h"
#include "security/openpgp/OSegreto.h"

namespace vel {

struct OPgpSessione {
  int Algoritmo = 0;  // the symmetric algorithm number
  OSegreto Chiave;
};

class OPgpChiaveMateriale {
 public:
  std::string CorpoPubblico;
  std::string Impronta;
  uint64_t Id = 0;
  int Versione = 4;
  uint32_t Creata = 0;
  OPgpAlgoritmo Algoritmo{};
  std::string Modulo, Esponente;
  std::string Curva;
  std::string Punto;
  uint8_t HashKdf = 8, CifrarioKdf = 7;

  uint8_t UsoS2k = 0, CifrarioSegreto = 0, TipoS2k = 0, HashS2k = 0;
  std::string Sale;
  uint32_t ConteggioS2k = 0;
  std::string Iv;
  std::string SegretoCifrato;
  bool HaSegreto = false;
  // The secret values in algorithm order; null while locked. Shared by copies, wiped by the last.
  std::shared_ptr<const std::vector<OSegreto>> Valori;

  bool PuoCifrare() const;
  bool PuoFirmare() const;

  static OPgpChiaveMateriale Leggi(std::string_view corpo, bool segreta);
  void LeggiSegreta(std::string_view corpo, size_t pos);
  // False (and still locked) for a wrong passphrase or a secret that does not match the public key.
  bool Sblocca(std::string_view passphrase);
  // The platform's whole check of the unlocked values (an RSA key's primes too), for a key from
  // outside before it is kept; unlocking checks only that the values make the public ones.
  bool VerificaCompleta() const;
  std::vector<OSegreto> LeggiValori(std::string_view ottetti, bool sha1) const;

  bool VerificaImpronta(int hash, std::string_view impronta, const std::vector<std::string>& valori) const;
  std::vector<std::string> FirmaImpronta(int hash, std::string_view impronta) const;
  std::string CifraSessione(int algoritmo, std::string_view chiave) const;
  OPgpSessione DecifraSessione(std::string_view campi) const;

  static std::string Somma(std::string_view ottetti);
  OSegreto Kek(std::string_view condiviso) const;

  static OPgpChiaveMateriale Nuova(OPgpAlgoritmo algoritmo, uint32_t creata);
  std::string CorpoSegreto(std::optional<std::string_view> passphrase) const;

  // The platform key (public, or with its private values): RSA and the NIST curves.
  EVP_PKEY* Rsa(bool privata) const;
  EVP_PKEY* ParametriEc(bool privata) const;

 private:
  void CalcolaImpronta();
  bool Coerente(const std::vector<OSegreto>& valori) const;
  bool Coppia(const std::vector<OSegreto>& valori, EVP_PKEY* (OPgpChiaveMateriale::*chiave)(bool) const) const;
  const std::vector<OSegreto>& Sbloccati() const;
};

}  // namespace vel
