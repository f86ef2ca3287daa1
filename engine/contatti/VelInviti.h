#pragma once
// Invitations received by mail: the record the reader shows, the answer mailed to the organizer
// and recorded in the calendar, and the cancellation applied to it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "calendar/VelInvito.h"
#include "core/records/VelAccount.h"
#include "engine/elenchi/VelViste.h"
#include "engine/messaggi/VelInvio.h"
#include "mailstore/mime/OMailMessage.h"

namespace vel {

struct OCalEvento;
class VelCalendario;
class VelLetture;
class VelNucleoPosta;
class VelScrittura;
class VelUscita;
struct OMailRecord;

class VelInviti {
 public:
  // `letture`: the message as shown, with its security outcome.
  VelInviti(VelNucleoPosta& nucleo, VelScrittura& scrittura, VelUscita& uscita, VelLetture& letture);
  VelInviti(const VelInviti&) = delete;
  VelInviti& operator=(const VelInviti&) = delete;

  // The calendar service, set by the main window; none: the calendar steps are skipped.
  void ImpostaCalendario(VelCalendario* calendario) { calendario_.store(calendario); }
  // Lets go of `calendario` when it is still the one in use.
  void TogliCalendario(VelCalendario* calendario) { calendario_.compare_exchange_strong(calendario, nullptr); }
  VelCalendario* Calendario() const { return calendario_.load(); }

  std::optional<VelInvito> InvitoDi(int32_t id, const OMailMessage& m);
  // `stato`: "ACCEPTED", "TENTATIVE" or "DECLINED" (anything else counts as a refusal).
  VelRisultatoInvio RispondiInvitoAsync(int32_t id, const std::string& stato, std::stop_token token);
  // Applies a cancellation sent by the event's organizer.
  void TogliInvitoAnnullato(int32_t id);

 private:
  // The account of the message's folder, else one the invitation was addressed to.
  std::optional<VelAccount> AccountInvito(const OMailRecord& r, const OCalEvento& evento) const;

  VelNucleoPosta& nucleo_;
  VelScrittura& scrittura_;
  VelUscita& uscita_;
  VelLetture& letture_;
  std::atomic<VelCalendario*> calendario_{nullptr};
};

}  // namespace vel
