#pragma once
// Composing: new drafts, replies, forwards and reopened drafts, the signature, the checks before
// sending, the message bytes of a draft, and the copies kept in the Drafts and Sent folders.
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records/VelAccount.h"
#include "core/records/VelInUscita.h"
#include "engine/comune/VelPreferenzePosta.h"
#include "engine/elenchi/VelMappaSpeciali.h"
#include "engine/elenchi/VelViste.h"
#include "engine/messaggi/VelInvio.h"
#include "mailstore/mime/OMailMessage.h"

namespace vel {

class IVelScegliServer;
class VelAlberoCartelle;
class VelFileMessaggi;
class VelGruppiNews;
class VelLetture;
class VelNucleoPosta;

class VelScrittura {
 public:
  // `letture`: the message as shown and the S/MIME and OpenPGP stores; `fileMessaggi`: the bytes
  // of a stored attachment; `albero`: the special folders of an account root.
  VelScrittura(VelNucleoPosta& nucleo, IVelScegliServer& protocolli, VelGruppiNews& news, VelLetture& letture,
               VelFileMessaggi& fileMessaggi, VelAlberoCartelle& albero);
  VelScrittura(const VelScrittura&) = delete;
  VelScrittura& operator=(const VelScrittura&) = delete;

  // ---- drafts ----
  std::optional<VelAccount> AccountPer(const std::optional<std::string>& cartella) const;
  VelBozza NuovaBozza(const std::optional<std::string>& cartella);
  // Throw OMailNonInArchivio for an id without record.
  VelBozza Rispondi(int32_t id, bool aTutti);
  VelBozza Inoltra(int32_t id);
  VelBozza ApriBozza(int32_t id);
  bool EBozza(int32_t id);
  // None when saved (BozzaId then names the new copy), else the sentence to show.
  std::optional<std::string> SalvaBozzaAsync(VelBozza& bozza, std::stop_token token);
  void TogliBozza(VelBozza& bozza);

  // ---- signatures, subjects, quotes ----
  std::string FirmaTesto(const std::optional<VelAccount>& account) const;
  std::string BloccoFirma(const std::optional<VelAccount>& account) const;
  bool FirmaPredefinita(const std::optional<VelAccount>& account);
  // The same with the preferences a caller already holds.
  static std::string FirmaTesto(const std::optional<VelAccount>& account, const VelPreferenzePosta& preferenze);
  static std::string BloccoFirma(const std::optional<VelAccount>& account, const VelPreferenzePosta& preferenze);
  bool FirmaPredefinita(const std::optional<VelAccount>& account, const VelPreferenzePosta& preferenze);
  std::string CambiaFirma(const std::string& testo, const std::string& vecchioId, const std::string& nuovoId) const;
  static std::string ConPrefisso(std::string_view prefisso, std::string_view oggetto);
  static std::string Citazione(const OMailMessage& m);

  // ---- checks before sending ----
  // None when the draft can be sent, else the first problem.
  std::optional<std::string> Controlla(const VelBozza& bozza);
  static std::vector<std::string> Destinatari(const VelBozza& bozza);
  static bool IndirizzoValido(std::string_view indirizzo);
  struct SceltaProtezione {
    std::optional<std::string> Problema;
    bool Usabile = false;
    VelProtezione Tipo = VelProtezione::OpenPgp;
    bool operator==(const SceltaProtezione&) const = default;
  };
  SceltaProtezione Metodo(const VelBozza& bozza, const VelAccount& account);
  std::vector<std::string> SenzaChiave(const VelBozza& bozza);
  bool PuoCifrare(const VelBozza& bozza);

  // ---- the message bytes ----
  struct Composto {
    std::string Byte;
    std::vector<std::string> Destinatari;
    std::string Mittente;
  };
  // `bozza`: the stored form of a draft (Bcc kept, never protected).
  Composto Componi(const VelBozza& bozza, bool formaBozza);
  static std::string Estensione(std::string_view tipo);

  // ---- the copies in the Drafts and Sent folders ----
  std::optional<std::string> CartellaSpeciale(const VelAccount& account, std::string_view uso);
  // The account's folder for a special use; the server having none, a folder of the archive
  // made for it, announced once.
  std::string CartellaSpecialeQui(const VelAccount& account, std::string_view uso);
  void CopiaInInviataAsync(const VelAccount& account, const std::string& segreto, const std::string& byte,
                           std::stop_token token);
  static bool SalvaInviataDaSolo(const VelAccount& account);

 private:
  VelNucleoPosta& nucleo_;
  IVelScegliServer& protocolli_;
  VelGruppiNews& news_;
  VelLetture& letture_;
  VelFileMessaggi& fileMessaggi_;
  VelAlberoCartelle& albero_;
};

}  // namespace vel
