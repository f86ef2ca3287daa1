#pragma once
// Opening messages: the view the reader shows, the outcome of S/MIME and OpenPGP, the cache of
// opened views, and the two key stores they are opened with.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/VelInvito.h"
#include "core/VelEvento.h"
#include "engine/messaggi/VelMessaggioVista.h"
#include "mailstore/archive/OLruCache.h"
#include "mailstore/mime/OMailMessage.h"
#include "security/VelCertificati.h"
#include "security/VelChiaviPgp.h"

namespace vel {

class VelNucleoPosta;

// What an opened view shows beside the message, from parts that open messages through this one
// (the sender warnings, the invitations) and so are built after it.
class IVelNoteLettura {
 public:
  virtual ~IVelNoteLettura() = default;
  // The warnings above the sender.
  virtual std::vector<std::string> AvvisiMittente(const OMailMessage& m) = 0;
  // What those warnings were judged against (the setting, the known senders): a view kept from
  // another basis opens afresh.
  virtual uint64_t BaseAvvisi() = 0;
  // The invitation a message carries.
  virtual std::optional<VelInvito> InvitoDi(int32_t id, const OMailMessage& m) = 0;
};

class VelLetture {
 public:
  VelLetture(VelNucleoPosta& nucleo, IVelNoteLettura& note);
  VelLetture(const VelLetture&) = delete;
  VelLetture& operator=(const VelLetture&) = delete;

  // Opened views are kept by id, folder, file stamp and the sender warnings' basis: a moved or
  // rewritten message opens afresh, and so does one whose warnings may have changed.
  static constexpr int64_t kCapacitaLetture = 50331648;  // 48 MiB of estimated weight
  // A heavier view is opened afresh each time rather than kept.
  static constexpr int64_t kMassimoInCache = kCapacitaLetture / 6;
  // Files larger than this are not prepared ahead: opening one costs more than it saves.
  static constexpr int64_t kLimitePrecarica = 1 << 20;
  // Whether a view is kept for the key (tests).
  bool InCache(const std::string& chiave) const { return cache_.Contiene(chiave); }
  VelMessaggioVista Leggi(int32_t id);
  // Opens and keeps the small messages not kept yet; one that fails is skipped; the token ends the run.
  void Precarica(const std::vector<int32_t>& ids, std::stop_token token);
  void SvuotaLetture();
  std::optional<std::string> ChiaveLettura(int32_t id);
  VelMessaggioVista LeggiDalDisco(int32_t id);
  // The message as shown, with the outcome of S/MIME or OpenPGP decryption and signature checks
  // (none for a plain message); its Autocrypt key is collected first. Archive errors reach the
  // caller; security problems end up in Problema.
  std::pair<OMailMessage, std::optional<VelSicurezza>> Apri(int32_t id);
  std::pair<OMailMessage, VelSicurezza> ApriPgp(std::string_view byte);
  // Stores the sender's key from an "Autocrypt" header; a key that cannot be stored is logged.
  void LeggiAutocrypt(std::string_view byte);
  // The S/MIME store, made on first use in "certificati" beside the account file.
  VelCertificati& Certificati();
  // The OpenPGP key store, made on first use in "openpgp" beside the account file.
  VelChiaviPgp& ChiaviPgp();

 private:
  VelNucleoPosta& nucleo_;
  IVelNoteLettura& note_;
  OLruCache<std::string, VelMessaggioVista> cache_{kCapacitaLetture,
                                                   [](const VelMessaggioVista& v) { return v.Peso(); }};
  std::mutex bloccoArchivi_;
  std::unique_ptr<VelCertificati> certificati_;
  VelIscrizione certificatiCambiati_;
  std::unique_ptr<VelChiaviPgp> chiaviPgp_;
  VelIscrizione chiaviPgpCambiate_;
};

}  // namespace vel
