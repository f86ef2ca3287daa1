// Invitations received by mail: the record the reader shows, the answer mailed to the organizer
// and recorded in the calendar, and the cancellation applied to it.
#include "engine/contatti/VelInviti.h"

#include <algorithm>

#include "calendar/VelCalendario.h"
#include "calendar/ical/OCalInvito.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/messaggi/VelLetture.h"
#include "engine/messaggi/VelScrittura.h"
#include "engine/messaggi/VelUscita.h"
#include "mailstore/archive/OArchivioErrore.h"
#include "mailstore/archive/OFolderName.h"
#include "mailstore/mime/OMailComposer.h"

namespace vel {

namespace {

// The name is tried as well as the type, so "invite.ics" sent as application/octet-stream is
// found. The first match wins, and its index is what VelInvito.Allegato carries.
std::optional<size_t> ParteCalendario(const OMailMessage& m) {
  for (size_t i = 0; i < m.Allegati.size(); ++i) {
    const auto& a = m.Allegati[i];
    if (testo::UgualeIgnoraCase(a.Tipo, "text/calendar") || testo::FinisceIgnoraCase(a.Nome, ".ics")) return i;
  }
  return std::nullopt;
}

// Only the three answers a REPLY may carry; anything else is a refusal, as its subject says.
std::string Risposta(std::string_view stato) {
  // " accepted " becomes "ACCEPTED"; an empty or unknown text becomes "DECLINED".
  const std::string s = testo::Maiuscolo(testo::Trim(stato));
  return s == "ACCEPTED" || s == "TENTATIVE" ? s : "DECLINED";
}

bool StessoIndirizzo(std::string_view a, std::string_view b) { return OFolderName::UgualeSenzaCase(a, b); }

}  // namespace

VelInviti::VelInviti(VelNucleoPosta& nucleo, VelScrittura& scrittura, VelUscita& uscita, VelLetture& letture)
    : nucleo_(nucleo), scrittura_(scrittura), uscita_(uscita), letture_(letture) {}

// Tries the active account whose address, in folder form, is the first segment of the message's
// folder, then an active account among the participants, and last whatever the writing side picks
// for that folder. The folder goes first because it tells which account holds the message even
// when several were invited.
std::optional<VelAccount> VelInviti::AccountInvito(const OMailRecord& r, const OCalEvento& evento) const {
  const std::string radice = VelNucleoPosta::RadiceAccount(r.Cartella);
  for (const auto& a : nucleo_.Account())
    if (a.Attivo && !a.Indirizzo.value_or("").empty() && OFolderName::ToFs(*a.Indirizzo) == radice) return a;
  // A message outside every account's folders: the account the invitation was addressed to.
  for (const auto& a : nucleo_.Account())
    if (a.Attivo)
      for (const auto& p : evento.Partecipanti)
        if (StessoIndirizzo(p.Email, a.Indirizzo.value_or(""))) return a;
  return scrittura_.AccountPer(r.Cartella);
}

// Empty when there is no calendar part, when it cannot be parsed, or when its method is PUBLISH,
// which announces an event and asks for no answer.
std::optional<VelInvito> VelInviti::InvitoDi(int32_t id, const OMailMessage& m) {
  const auto parte = ParteCalendario(m);
  if (!parte) return std::nullopt;
  auto invito = OCalInvito::Analizza(m.Allegati[*parte].Dati);
  if (!invito || testo::UgualeIgnoraCase(invito->Metodo, "PUBLISH")) return std::nullopt;
  const OCalEvento& e = invito->Evento();
  VelInvito v;
  v.Allegato = int32_t(*parte);
  v.Metodo = invito->Metodo;
  v.Uid = e.Uid;
  v.Titolo = e.Titolo;
  v.Luogo = e.Luogo;
  v.TuttoIlGiorno = e.Inizio.SoloData;
  v.Ricorrente = e.Regola.has_value();
  if (e.Organizzatore)
    v.Organizzatore = e.Organizzatore->Nome.empty() ? e.Organizzatore->Email
                                                    : e.Organizzatore->Nome + " <" + e.Organizzatore->Email + ">";
  // Zero ticks stand for a missing start; Inizio and Fine then both stay empty.
  if (e.Inizio.Muro.Ticks != 0) {
    // A date-only start is kept as written: converting it between time zones could move it to the
    // day before or after. A timed one is resolved with the invitation's own zones and then shown
    // in local time.
    v.Inizio = e.Inizio.SoloData ? e.Inizio.Muro : e.Inizio.Assoluto(&invito->Fusi).Locale();
    v.Fine = v.Inizio->Aggiungi(e.DurataOccorrenza(&invito->Fusi));
  }
  // A message not in the table, or without an account, leaves MioIndirizzo empty, and then no own
  // answer is looked up.
  if (auto r = nucleo_.Archivio().Tabella().Trova(id))
    if (auto a = AccountInvito(*r, e)) v.MioIndirizzo = a->Indirizzo;
  // The calendar pointer may be null. It is loaded once into a local, so the test and the use see
  // the same value.
  if (VelCalendario* calendario = calendario_.load(); v.MioIndirizzo && calendario) {
    auto stato = calendario->MioStato(v.Uid, *v.MioIndirizzo);
    // NEEDS-ACTION means no answer was given yet, so MioStato stays empty as if the event were
    // unknown.
    if (stato && *stato != "NEEDS-ACTION") v.MioStato = stato;
  }
  if (testo::UgualeIgnoraCase(v.Metodo, "REPLY"))
    for (const auto& p : e.Partecipanti)
      v.Risposte.push_back((p.Nome.empty() ? p.Email : p.Nome) + ": " + p.Partecipazione.value_or("?"));
  return v;
}

// Records the answer in the calendar, then mails it to the organizer. An unknown id throws; a
// message without an invitation or without an account to answer from comes back as an error
// result.
VelRisultatoInvio VelInviti::RispondiInvitoAsync(int32_t id, const std::string& stato, std::stop_token token) {
  auto r = nucleo_.Archivio().Tabella().Trova(id);
  if (!r) throw OMailNonInArchivio(id);
  auto [m, sicurezza] = letture_.Apri(id);
  auto v = InvitoDi(id, m);
  if (!v) return {VelEsitoInvio::Errore, OTranslate::T("NessunInvito", "Nessun invito in questo messaggio.")};
  // Parsed a second time because InvitoDi returns just the record for display, while the calendar
  // and the reply need the whole event. `e` refers into `invito`, which must live to the end.
  auto invito = OCalInvito::Analizza(m.Allegati[size_t(v->Allegato)].Dati);
  if (!invito) return {VelEsitoInvio::Errore, OTranslate::T("NessunInvito", "Nessun invito in questo messaggio.")};
  const OCalEvento& e = invito->Evento();
  auto account = AccountInvito(*r, e);
  if (!account)
    return {VelEsitoInvio::Errore, OTranslate::T("NessunAccountRisposta", "Nessun account con cui rispondere.")};
  const std::string risposta = Risposta(stato);
  const std::string indirizzo = account->Indirizzo.value_or("");
  // Done before the organizer is looked at, so an event without one still gets its answer in the
  // calendar; the call then ends as Inviato with no mail written.
  if (VelCalendario* calendario = calendario_.load()) calendario->ApplicaInvito(*invito, indirizzo, risposta);
  if (!e.Organizzatore || e.Organizzatore->Email.empty())
    return {VelEsitoInvio::Inviato, OTranslate::T("EventoAggiornato", "Evento aggiornato nel calendario.")};

  std::string oggetto, frase;
  if (risposta == "ACCEPTED") {
    oggetto = OTranslate::T("InvitoAccettatoOggetto", "Accettato");
    frase = OTranslate::T("InvitoAccettatoTesto", "{0} ha accettato l'invito «{1}».");
  } else if (risposta == "TENTATIVE") {
    oggetto = OTranslate::T("InvitoForseOggetto", "Forse");
    frase = OTranslate::T("InvitoForseTesto", "{0} ha risposto forse all'invito «{1}».");
  } else {
    oggetto = OTranslate::T("InvitoRifiutatoOggetto", "Rifiutato");
    frase = OTranslate::T("InvitoRifiutatoTesto", "{0} ha rifiutato l'invito «{1}».");
  }
  const std::string nome = account->Nome.value_or("").empty() ? indirizzo : *account->Nome;
  VelBozza d;
  d.AccountId = account->Id;
  d.A = OMailComposer::IndirizzoLeggibile(OMailAddress(e.Organizzatore->Nome, e.Organizzatore->Email));
  d.Oggetto = oggetto + ": " + e.Titolo;
  d.Testo = Testi::F(frase, nome, e.Titolo);
  // The calendar part carries the answer for programs, the text above carries it for people. Both
  // come from the same `risposta`, so they agree.
  d.CalendarioIcs = invito->Risposta(indirizzo, account->Nome, risposta);
  d.CalendarioMetodo = std::string("REPLY");
  // Ties the answer to the invitation's message, so mail programs can show them in one
  // conversation.
  d.InRispostaA = m.MessageId;
  return uscita_.InviaAsync(d, token);
}

// Applies a cancellation to the calendar. A message that is not one, or does not pass the
// organizer test, is ignored without an error.
void VelInviti::TogliInvitoAnnullato(int32_t id) {
  auto [m, sicurezza] = letture_.Apri(id);
  auto v = InvitoDi(id, m);
  if (!v || !testo::UgualeIgnoraCase(v->Metodo, "CANCEL")) return;
  auto invito = OCalInvito::Analizza(m.Allegati[size_t(v->Allegato)].Dati);
  if (!invito) return;
  // Only the event's organizer may call it off.
  const auto& org = invito->Evento().Organizzatore;
  // The organizer named in the calendar part must have the address the message comes from; if
  // either is missing, the event stays.
  if (!org || !m.Da || !StessoIndirizzo(org->Email, m.Da->Indirizzo)) return;
  if (VelCalendario* calendario = calendario_.load())
    calendario->ApplicaInvito(*invito, v->MioIndirizzo.value_or(""), std::nullopt);
}

}  // namespace vel
