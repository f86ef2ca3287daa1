#pragma once
// What protects the user around a message: the sender warnings above an opened message (with the
// known senders they are judged against), the forgotten-attachment question before sending, the
// unsubscribe offer and request, and the download of remote images.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/VelAccount.h"
#include "core/records/VelInUscita.h"
#include "engine/messaggi/OImmaginiRemote.h"
#include "engine/messaggi/VelDisiscrizione.h"
#include "engine/messaggi/VelInvio.h"
#include "mailstore/mime/OMailControlli.h"
#include "mailstore/mime/OMailDisiscrizione.h"
#include "mailstore/mime/OMailMessage.h"
#include "protocols/net/OClienteHttp.h"
#include "protocols/net/OIndirizzi.h"

namespace vel {

class VelAlberoCartelle;
class VelLetture;
class VelMessaggioVista;
class VelNucleoPosta;

// The road of every sent mail, for the unsubscribe mail; the outbox, built after these checks
// (it reads messages that the checks read too), owns it.
class IVelSpedizione {
 public:
  virtual ~IVelSpedizione() = default;
  virtual VelRisultatoInvio InviaAsync(const VelBozza& bozza, std::stop_token token) = 0;
};

class VelCautele {
 public:
  static net::OClienteHttp ClienteDisiscrizione();
  struct Opzioni {
    // The send path of the unsubscribe mail: none when it went (or was queued), else the sentence
    // to show. Unset, the mail takes the sending engine's road (IVelSpedizione).
    std::function<std::optional<std::string>(const VelBozza&, std::stop_token)> InviaDisiscrizione;
    std::chrono::milliseconds TempoDisiscrizione{30000};
    net::OClienteHttp HttpDisiscrizione = ClienteDisiscrizione();
    // The addresses outside URLs may reach (none: public ones), and the image downloader's limits.
    // No setting, file or window reaches them.
    net::OFiltroIndirizzi IndirizziProva;
    std::function<void(OImmaginiRemote&)> ImpostaImmaginiProva;
  };

  VelCautele(VelNucleoPosta& nucleo, VelAlberoCartelle& albero, VelLetture& letture, IVelSpedizione& spedizione,
             Opzioni opzioni);
  ~VelCautele();
  VelCautele(const VelCautele&) = delete;
  VelCautele& operator=(const VelCautele&) = delete;

  // The word of the draft's text that mentions an attachment it does not have, or none.
  std::optional<std::string> AllegatoDimenticato(const VelBozza& bozza);
  std::vector<std::string> AvvisiMittente(const OMailMessage& m);
  // Whether the warnings mark this sender as imitating someone known (a look-alike domain, a
  // contact's name or another address in the name), whatever the setting: completion leaves it out.
  bool Ingannevole(const OMailAddress& mittente);
  // Changes whenever the warnings' answer may change: the setting turned, the known senders rebuilt.
  uint64_t BaseAvvisi();
  // The people the user wrote to more than once (from the Sent folders), rebuilt when the
  // recipients of the Sent folders change.
  std::shared_ptr<const OMailNoti> Noti();
  bool DaUnMioAccount(std::string_view indirizzo) const;
  static std::optional<VelDisiscrizione> Disiscrizione(const OMailMessage& m);
  // std::out_of_range for an id the archive does not hold; a one-click failure becomes the fallback.
  VelEsitoDisiscrizione DisiscriviAsync(int32_t id, std::stop_token token);
  int PostUnClic(const ORichiestaUnClic& richiesta, std::stop_token token);
  std::optional<std::string> MailDisiscrizioneSmtp(const VelBozza& bozza, std::stop_token token);
  std::shared_ptr<const OImmaginiRemote> ImmaginiRemote();
  // Downloads the addresses the view does not hold yet; the number obtained.
  int32_t ScaricaImmaginiAsync(VelMessaggioVista& vista, const std::vector<std::string>& indirizzi,
                               std::stop_token token);

 private:
  // The known senders with what they were built from (see VelAvvisi.cpp): changes that cannot
  // touch them, such as read marks or mail outside the Sent folders, keep them.
  struct CacheNoti;
  std::shared_ptr<const CacheNoti> CacheAttuale();

  VelNucleoPosta& nucleo_;
  VelAlberoCartelle& albero_;
  VelLetture& letture_;
  IVelSpedizione& spedizione_;
  const Opzioni opzioni_;
  std::atomic<std::shared_ptr<const CacheNoti>> cacheNoti_;
  std::atomic<uint64_t> generazioniNoti_{0};
  std::mutex bloccoImmagini_;
  std::shared_ptr<const OImmaginiRemote> immagini_;
};

}  // namespace vel
