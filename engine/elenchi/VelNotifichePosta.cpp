// New-mail notification: unread INBOX mail of the last day that arrived after the last call.
#include "engine/elenchi/VelNotifichePosta.h"

#include <algorithm>

#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "engine/comune/VelNucleoPosta.h"

namespace vel {

VelNotifichePosta::VelNotifichePosta(VelNucleoPosta& nucleo) : nucleo_(nucleo) {}

// The account part ends at the first slash, so only the folder directly below it matches:
// "conto/inbox" passes without regard to case, while "conto/INBOX/Lavoro" leaves "INBOX/Lavoro"
// and fails. A key with no slash, or with nothing before it, is refused.
bool VelNotifichePosta::InArrivo(std::string_view cartella) {
  const size_t barra = cartella.find('/');
  if (barra == std::string_view::npos || barra == 0) return false;
  return testo::UgualeIgnoraCase(cartella.substr(barra + 1), "INBOX");
}

// Takes the display name before the first '<'. With `"Anna B" <x>` the cut falls at index 9,
// trimming removes the space and the loops remove the quotes, giving `Anna B`. Text without '<' is
// treated as a name as a whole.
std::string VelNotifichePosta::Mittente(std::string_view da) {
  std::string_view s = da;
  const size_t lt = s.find('<');
  if (lt != std::string_view::npos && lt != 0) s = s.substr(0, lt);
  s = testo::Trim(s);
  if (s.starts_with('"') || s.ends_with('"')) {
    while (s.starts_with('"')) s.remove_prefix(1);
    while (s.ends_with('"')) s.remove_suffix(1);
  }
  // A '<' at index 0 means there is no name in front, so `<x>` goes on to the loops below and
  // gives `x`.
  if (!s.empty() && lt != 0) return std::string(s);
  std::string_view r = da;
  while (!r.empty() && (r.front() == '<' || r.front() == '>' || r.front() == ' ')) r.remove_prefix(1);
  while (!r.empty() && (r.back() == '<' || r.back() == '>' || r.back() == ' ')) r.remove_suffix(1);
  return std::string(r);
}

// The first completed call only sets the mark to the highest id present and returns nothing, so
// mail already in the archive raises no notification. Later calls return what lies above the mark
// and then raise it, so a message is returned once at most.
std::vector<OMailRecord> VelNotifichePosta::NuoveDaNotificare() {
  std::vector<OMailRecord> scelte;
  for (;;) {
    // The walk reads the texts of the likely ones only: the mark only grows, so what it leaves
    // out the choice under the lock below leaves out too.
    int32_t soglia;
    {
      std::lock_guard g(blocco_);
      soglia = ultimaNotificata_;
    }
    const auto adesso =
        std::chrono::duration_cast<std::chrono::milliseconds>(nucleo_.Tempo.Adesso().time_since_epoch());
    const int64_t limite = adesso.count() - int64_t(24) * 3600 * 1000;
    int32_t massimo = 0;
    std::vector<OMailRecord> nuove;
    // A walk a quit cut short moves no mark.
    if (nucleo_.Archivio().Tabella().PerOgni(
            [&](const OMailFissi& r) {
              // Every record counts here, before the filter, including read mail and other
              // folders. With the mark at 40, a read 41 and an unread INBOX 42, only 42 is taken
              // and the mark becomes 42.
              massimo = std::max(massimo, r.Id);
              return soglia >= 0 && r.Id > soglia && !Ha(r.Flag, OMailFlags::Letto) && r.Data &&
                     r.Data->UnixMs() >= limite && InArrivo(r.Cartella);
            },
            [&](const OMailRecord& r) { nuove.push_back(r); }, nucleo_.Archivio().Interruzione()) == UINT64_MAX)
      return {};
    std::lock_guard g(blocco_);
    if (ultimaNotificata_ < 0) {
      ultimaNotificata_ = massimo;
      return {};
    }
    if (soglia < 0) continue;  // marked meanwhile by another pass: look again from the mark
    // Another call may have raised the mark during the walk; comparing again with its present
    // value keeps two calls from both returning the same message.
    for (auto& r : nuove)
      if (r.Id > ultimaNotificata_) scelte.push_back(std::move(r));
    ultimaNotificata_ = std::max(ultimaNotificata_, massimo);
    break;
  }
  // Newest first, equal dates by the higher id. The dates can be dereferenced because the walk's
  // filter took only records that have one.
  std::sort(scelte.begin(), scelte.end(), [](const OMailRecord& a, const OMailRecord& b) {
    if (a.Data->UtcTicks() != b.Data->UtcTicks()) return a.Data->UtcTicks() > b.Data->UtcTicks();
    return a.Id > b.Id;
  });
  return scelte;
}

// Asking uses up the news: the mark has moved by the time the text is built, so a caller that
// drops the result will not get it again.
std::optional<VelNotificaPosta> VelNotifichePosta::NotificaPostaNuova() {
  const auto nuove = NuoveDaNotificare();
  if (nuove.empty()) return std::nullopt;
  VelNotificaPosta n;
  n.Cartella = nuove[0].Cartella;
  if (nuove.size() == 1) {
    n.Titolo = Testi::F(OTranslate::T("NotificaUnaMail", "Nuova mail da {0}"), Mittente(nuove[0].Da));
    n.Testo = nuove[0].Oggetto;
    return n;
  }
  std::vector<std::string> nomi;
  // The messages come newest first, so these are up to three distinct senders in order of their
  // latest mail.
  for (const auto& r : nuove) {
    if (nomi.size() == 3) break;
    std::string m = Mittente(r.Da);
    if (std::find(nomi.begin(), nomi.end(), m) == nomi.end()) nomi.push_back(std::move(m));
  }
  n.Titolo = OTranslate::P("NotificaPiuMail", int64_t(nuove.size()), "{0} messaggio nuovo", "{0} messaggi nuovi");
  n.Testo = testo::Unisci(nomi, ", ") + (nomi.size() < nuove.size() ? "…" : "");
  return n;
}

}  // namespace vel
