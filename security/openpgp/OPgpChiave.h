#pragma once
// A transferable OpenPGP key: primary key, user ids, subkeys and their signatures. Only valid
// self-signatures count; the newest decides flags and expiry, revocations count in any order, and
// a subkey signs only with a valid back-signature.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "security/openpgp/OPgpChiaveMateriale.h"
#include "security/openpgp/OPgpPacchetto.h"

namespace vel {

class OPgpFirma;

class OPgpChiave {
 public:
  OPgpChiaveMateriale Primaria;
  std::vector<std::string> Identita;
  std::vector<OPgpChiaveMateriale> Sottochiavi;
  // Key flags and subkey expiry (seconds since 1970), by fingerprint.
  std::map<std::string, uint8_t> Usi;
  std::map<std::string, std::optional<int64_t>> ScadenzeSottochiavi;
  std::vector<OPgpPacchetto> Pacchetti;
  bool Revocata = false;
  std::optional<int64_t> Scadenza;

  bool Segreta() const;
  std::vector<std::string> Email() const;

  // Binary packets, or text beginning with "-" holding armored blocks. A key of more than 1 MiB
  // of packets is skipped (flooded keys).
  static std::vector<OPgpChiave> Leggi(std::string_view dati);

  bool Valida(const OPgpChiaveMateriale& m, int64_t quando) const;
  const OPgpChiaveMateriale* PerCifrare(std::optional<int64_t> quando = std::nullopt) const;
  const OPgpChiaveMateriale* PerFirmare(std::optional<int64_t> quando = std::nullopt) const;
  const OPgpChiaveMateriale* ConId(uint64_t id) const;
  bool Sblocca(std::string_view passphrase);
  // Every unlocked part passes the platform's whole check (see OPgpChiaveMateriale).
  bool VerificaCompleta() const;
  std::vector<const OPgpChiaveMateriale*> Segrete() const;

  std::string EsportaPubblica() const;
  std::string EsportaSegreta() const;
  std::string EsportaSegretaCon(std::optional<std::string_view> passphrase) const;

  static OPgpChiave Crea(std::string_view nome, std::string_view email, std::optional<std::string_view> passphrase,
                         std::optional<int64_t> creata = std::nullopt, std::optional<int64_t> validita = std::nullopt);
  static std::string EmailDi(std::string_view identita);

  static constexpr size_t kMassimo = 1 << 20;

 private:
  struct Componente;
  static void LeggiBinario(std::string_view dati, std::vector<OPgpChiave>& out);
};

}  // namespace vel
