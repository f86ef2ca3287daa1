// Leaving a mailing list: the one-click request (https only, nothing of the user sent with it,
// never to this machine or its networks), else the unsubscribe mail, else the sender's page.
#include <algorithm>

#include "core/OAnnullamento.h"
#include "core/OLog.h"
#include "core/OTranslate.h"
#include "core/OUrl.h"
#include "core/Testi.h"
#include "core/VelInfo.h"
#include "core/VelLog.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "engine/messaggi/VelCautele.h"
#include "engine/messaggi/VelLetture.h"
#include "mailstore/mime/OMailDisiscrizione.h"
#include "protocols/net/ONetException.h"

namespace vel {

namespace {

// A mailto subject or body never adds a header: line breaks of the subject become blanks.
std::string UnaRiga(std::string_view s) {
  // Each run of line breaks becomes one blank, and none is added after a blank: "a\r\nb" gives "a
  // b", because the \n finds the blank left by the \r. A subject made of line breaks alone is
  // trimmed to empty, which the caller replaces with a default.
  std::string out;
  for (char c : s) {
    const bool a_capo = c == '\r' || c == '\n';
    if (!a_capo) out += c;
    else if (out.empty() || out.back() != ' ') out += ' ';
  }
  return std::string(testo::Trim(out));
}

}  // namespace

net::OClienteHttp VelCautele::ClienteDisiscrizione() {
  net::OClienteHttp c;
  // These limits match the ones PostUnClic sets on its own request: five redirects, https targets
  // only, and a body of at most 64 << 10 = 65536 bytes.
  c.MaxRedirect = 5;
  c.CorpoMassimo = size_t(64) << 10;
  c.RedirectSoloHttps = c.MaiDaHttpsAHttp = true;
  return c;
}

// Returns just the HTTP status. Network failures and cancellation leave as exceptions, which
// DisiscriviAsync sorts out.
int VelCautele::PostUnClic(const ORichiestaUnClic& richiesta, std::stop_token token) {
  net::ORichiestaHttp r;
  r.Metodo = "POST";
  r.Url = richiesta.Url;
  r.Corpo = richiesta.Corpo;
  r.Intestazioni = {{"Content-Type", richiesta.TipoContenuto}, {"User-Agent", "Velmaris/" + VelInfo::Versione()}};
  r.MaxRedirect = 5;
  r.RedirectSoloHttps = true;
  r.Decomprimi = false;
  r.CorpoMassimo = 64 * 1024;
  // The filter from the options replaces the public-address rule completely; when it is empty,
  // IndirizzoPubblico applies.
  r.Indirizzi = opzioni_.IndirizziProva ? opzioni_.IndirizziProva : net::OFiltroIndirizzi(&net::IndirizzoPubblico);
  r.TempoLimite = opzioni_.TempoDisiscrizione;
  r.TempoConnessione = opzioni_.TempoDisiscrizione;
  return int(opzioni_.HttpDisiscrizione.Esegui(std::move(r), std::move(token)).Stato);
}

std::optional<std::string> VelCautele::MailDisiscrizioneSmtp(const VelBozza& bozza, std::stop_token token) {
  // A draft without an account becomes the empty id, and an account whose Id is unset does not
  // match it, so such a draft ends in the error below.
  const std::string id = bozza.AccountId.value_or("");
  const auto elenco = nucleo_.Account();
  const auto account = std::find_if(elenco.begin(), elenco.end(), [&](const VelAccount& a) { return a.Id == id; });
  if (account == elenco.end() || !account->ServerSmtp || account->ServerSmtp->empty())
    return OTranslate::T("DisiscrizioneSenzaAccount", "Nessun account da cui mandare la richiesta di disiscrizione.");
  // The road of every sent mail: checked, journalled in the outbox, retried when the server is
  // away, with its copy in Sent.
  const VelRisultatoInvio r = spedizione_.InviaAsync(bozza, token);
  // Only Errore counts as a failure. Any other outcome gives nullopt, which the caller reports as
  // a request sent.
  if (r.Esito == VelEsitoInvio::Errore) {
    VelLog::Info("disiscrizione per mail non riuscita");
    return r.Messaggio;
  }
  return std::nullopt;
}

VelEsitoDisiscrizione VelCautele::DisiscriviAsync(int32_t id, std::stop_token token) {
  // The record is looked up before the message is opened, so an unknown id throws here; it is also
  // kept for its folder, which decides the sending account below.
  auto record = nucleo_.Archivio().Tabella().Trova(id);
  if (!record) throw std::out_of_range("mail " + std::to_string(id));
  const OMailMessage m = letture_.Apri(id).first;
  std::optional<OMailDisiscrizione> d;
  if (m.Radice) d = OMailDisiscrizione::Da(m.Radice->Intestazioni);
  if (!d)
    return {false, OTranslate::T("DisiscrizioneNonPrevista", "Questa mail non dice come togliersi dalla lista."), {}};

  // Shared by the direct mail path and the fallback after a failed one-click. It dereferences
  // d->Indirizzo, so both callers test it first.
  auto mail = [&]() -> VelEsitoDisiscrizione {
    VelBozza b;
    auto account = albero_.AccountDi(record->Cartella);
    // The request leaves from the account that owns the message's folder.
    b.AccountId = account ? account->Id.value_or("") : std::string();
    b.A = *d->Indirizzo;
    // An empty subject or text is replaced by "unsubscribe", so neither part of the mail is blank.
    b.Oggetto = UnaRiga(d->Oggetto).empty() ? std::string("unsubscribe") : UnaRiga(d->Oggetto);
    b.Testo = testo::Trim(d->Testo).empty() ? std::string("unsubscribe") : d->Testo;
    auto errore = opzioni_.InviaDisiscrizione ? opzioni_.InviaDisiscrizione(b, token) : MailDisiscrizioneSmtp(b, token);
    if (errore) return {false, *errore, {}};
    return {true,
            Testi::F(OTranslate::T("DisiscrizioneMandata", "Richiesta di disiscrizione mandata a {0}."), *d->Indirizzo),
            {}};
  };

  if (d->UnClic && d->Https) {
    // Parsed only for the host shown in the log and in the final message; an unreadable address
    // leaves it empty and does not stop the request.
    const auto url = OUrl::Leggi(*d->Https);
    const std::string host = url ? url->Host : std::string();
    bool accettata = false;
    try {
      accettata =
          d->UnClicAsync([this](const ORichiestaUnClic& r, std::stop_token t) { return PostUnClic(r, t); }, token);
      VelLog::Info("disiscrizione One-Click da " + host + ": " + (accettata ? "accettata" : "rifiutata"));
    } catch (const OperazioneAnnullata& e) {
      // A cancellation asked for by the caller must go up. One raised without a stop request is a
      // failed attempt like the network errors below, and leads to the fallback.
      if (token.stop_requested()) throw;
      VelLog::Info(std::string("disiscrizione One-Click non riuscita: ") + NomeTipo(e));
    } catch (const ONetException& e) {
      VelLog::Info(std::string("disiscrizione One-Click non riuscita: ") + NomeTipo(e));
    } catch (const ONetTempoScaduto& e) {
      VelLog::Info(std::string("disiscrizione One-Click non riuscita: ") + NomeTipo(e));
    }
    if (accettata)
      return {
          true,
          Testi::F(OTranslate::T("DisiscrizioneFatta", "Fatto: {0} ha ricevuto la richiesta di disiscrizione."), host),
          {}};
    // Refused or failed one-click: the mail is tried next, and the page is handed back with a
    // negative result only when there is no mail address.
    if (d->Indirizzo) return mail();
    return {false,
            OTranslate::T("DisiscrizioneNonRiuscita",
                          "Il mittente non ha accettato la richiesta automatica: puoi farlo dalla sua pagina."),
            *d->Https};
  }
  if (d->Indirizzo) return mail();
  // With no mail address left, the result depends on Https being set; success here means that
  // there is a page to open, not that a request was sent.
  return {true, OTranslate::T("DisiscrizionePagina", "Il mittente chiede di togliersi dalla sua pagina."), *d->Https};
}

}  // namespace vel
