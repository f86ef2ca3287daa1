#pragma once
// The user's OpenPGP keys: own key pairs, whose secret part and passphrase live only in the secret
// store, and correspondents' public keys (imported, or collected from Autocrypt headers) as files.
// A collected key never replaces an own or an imported one. Never writes a secret key or a
// passphrase to a file or the log, and never exports a secret key unprotected.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/VelEvento.h"
#include "core/records/VelCertificatiVoce.h"
#include "platform/VelSegreti.h"
#include "security/VelChiaveVista.h"
#include "security/openpgp/OPgpChiave.h"

namespace vel {

class VelChiaviPgp {
 public:
  using Origine = VelChiaviPgpOrigine;

  VelChiaviPgp(std::filesystem::path cartella, IVelSegreti& segreti);

  VelEvento<> Cambiate;

  std::vector<OPgpChiave> Mie();
  std::vector<OPgpChiave> Note();
  std::vector<VelChiaveVista> Elenco();
  static VelChiaveVista Vista(const OPgpChiave& k, bool propria, VelOrigineChiave origine);
  VelChiaveVista Crea(std::string_view nome, std::string_view indirizzo);
  // The error text to show, none on success.
  std::optional<std::string> Importa(const std::filesystem::path& file, std::optional<std::string> passphrase);
  static bool ContieneSegrete(const std::filesystem::path& file);
  void DaAutocrypt(std::string_view valore, std::string_view mittente);
  std::optional<OPgpChiave> MiaPer(std::string_view indirizzo);
  std::optional<OPgpChiave> Di(std::string_view indirizzo);
  bool HaChiaveDi(std::string_view indirizzo) { return Di(indirizzo).has_value(); }
  std::optional<std::string> EsportaPubblica(std::string_view impronta);
  // None also for an empty passphrase: a copy of a secret key never leaves unprotected.
  std::optional<std::string> EsportaSegreta(std::string_view impronta, std::string_view passphrase);
  bool SalvaPubblica(std::string_view impronta, const std::filesystem::path& file);
  bool SalvaCopia(std::string_view impronta, std::string_view passphrase, const std::filesystem::path& file);
  void Elimina(std::string_view impronta);
  Origine OrigineDi(std::string_view impronta);

  // The 40 upper-case hexadecimal digits of a key's fingerprint.
  static std::string Impronta(const OPgpChiave& k);
  static bool ImprontaValida(std::string_view impronta);

 private:
  void SalvaPropria(const OPgpChiave& k, std::string_view passphrase);
  void SalvaPubblica(const OPgpChiave& k, VelOrigineChiave origine);
  std::vector<std::string> LeggiProprie() const;
  void ScriviProprie(const std::vector<std::string>& impronte) const;
  void Cambiato(bool proprie = true);

  std::filesystem::path cartella_;
  IVelSegreti& segreti_;
  std::recursive_mutex blocco_;
  std::optional<std::vector<OPgpChiave>> mie_, note_;
};

}  // namespace vel
