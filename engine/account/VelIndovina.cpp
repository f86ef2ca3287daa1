// The well-known providers' published settings, and the guess for any other domain.
#include "engine/account/VelIndovina.h"

#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"

namespace vel {

namespace {
std::string Dominio(const std::string& indirizzo) {
  auto at = indirizzo.rfind('@');
  if (at == std::string::npos) return "";
  return testo::Minuscolo(testo::Trim(indirizzo.substr(at + 1)));
}

// Whole labels only: "evil-office365.com" is no host of office365.com.
bool NelDominio(std::string_view host, std::string_view dominio) {
  if (testo::UgualeIgnoraCase(host, dominio)) return true;
  // The size test ensures that the index below is valid and that something precedes the dot. For
  // "imap.gmail.com" and "gmail.com" the index is 14 - 9 - 1 = 4, which is the dot.
  return host.size() > dominio.size() + 1 && testo::FinisceIgnoraCase(host, dominio) &&
         host[host.size() - dominio.size() - 1] == '.';
}

const char* NomeSicurezza(OImapSicurezza s) {
  switch (s) {
    case OImapSicurezza::Tls: return "Tls";
    case OImapSicurezza::StartTls: return "StartTls";
    default: return "Nessuna";
  }
}

const char* NomeAutenticazione(VelAutenticazione a) {
  switch (a) {
    case VelAutenticazione::Google: return "Google";
    case VelAutenticazione::Microsoft: return "Microsoft";
    default: return "Password";
  }
}
}  // namespace

std::string VelParametriServer::ToString() const {
  return "VelParametriServer { Fornitore = " + Fornitore + ", ServerImap = " + ServerImap +
         ", Porta = " + std::to_string(Porta) + ", Sicurezza = " + NomeSicurezza(Sicurezza) +
         ", Autenticazione = " + NomeAutenticazione(Autenticazione) + ", Nota = " + Nota +
         ", ServerSmtp = " + ServerSmtp + ", PortaSmtp = " + std::to_string(PortaSmtp) +
         ", SicurezzaSmtp = " + NomeSicurezza(SicurezzaSmtp) +
         ", IndiceSicurezza = " + std::to_string(IndiceSicurezza()) + ", Utente = " + Utente.value_or("") + " }";
}

VelAutoConfig::VelAutoConfig() {
  // Limits the client that CercaAsync falls back on when the caller passes none.
  http_.TempoLimite = std::chrono::seconds(15);
  using S = OImapSicurezza;
  using A = VelAutenticazione;
  // Fills in what the rows share: IMAP on port 993 with TLS, and no user name of their own. A
  // provider that differs in these can't be added through this helper.
  auto riga = [](std::vector<std::string> domini, std::string fornitore, std::string imap, A aut, std::string nota,
                 std::string smtp, int32_t portaSmtp, S sicurezzaSmtp) {
    return Riga{std::move(domini),
                {std::move(fornitore), std::move(imap), 993, S::Tls, aut, std::move(nota), std::move(smtp), portaSmtp,
                 sicurezzaSmtp, std::nullopt}};
  };
  // The domains must be in lower case, because Indovina compares them exactly with the result of
  // Dominio. The notes are translated here, so they keep the language in use when the object was
  // built.
  tabella_ = {
      riga({"gmail.com", "googlemail.com"}, "Gmail", "imap.gmail.com", A::Google,
           OTranslate::T("NotaGmail", "Accesso con il tuo account Google."), "smtp.gmail.com", 465, S::Tls),
      riga({"outlook.com", "hotmail.com", "live.com", "msn.com", "hotmail.it", "outlook.it", "live.it"}, "Outlook.com",
           "outlook.office365.com", A::Microsoft, OTranslate::T("NotaOutlook", "Accesso con il tuo account Microsoft."),
           "smtp-mail.outlook.com", 587, S::StartTls),
      riga({"libero.it", "inwind.it", "iol.it", "blu.it", "giallo.it"}, "Libero", "imapmail.libero.it", A::Password, "",
           "smtp.libero.it", 465, S::Tls),
      riga({"tiscali.it"}, "Tiscali", "imap.tiscali.it", A::Password, "", "smtp.tiscali.it", 465, S::Tls),
      riga({"yahoo.com", "yahoo.it", "ymail.com"}, "Yahoo", "imap.mail.yahoo.com", A::Password,
           OTranslate::T("NotaYahoo", "Yahoo richiede una password per le app."), "smtp.mail.yahoo.com", 465, S::Tls),
      riga({"icloud.com", "me.com", "mac.com"}, "iCloud", "imap.mail.me.com", A::Password,
           OTranslate::T("NotaIcloud", "iCloud richiede una password specifica per le app."), "smtp.mail.me.com", 587,
           S::StartTls),
  };
}

// Works without the network: a table row if the domain is listed, otherwise a guess from the
// domain name.
VelParametriServer VelAutoConfig::Indovina(const std::string& indirizzo) const {
  const std::string d = Dominio(indirizzo);
  // The whole domain must match, so "mail.gmail.com" doesn't find the Gmail row.
  for (const auto& r : tabella_)
    for (const auto& x : r.Domini)
      if (x == d) return r.Parametri;
  // Ports, security and sign-in type keep the defaults of VelParametriServer; just the hosts and
  // the note are set.
  VelParametriServer p;
  p.ServerImap = d.empty() ? "" : "imap." + d;
  p.ServerSmtp = d.empty() ? "" : "smtp." + d;
  p.Nota = OTranslate::T("ParametriIpotizzati",
                         "Parametri ipotizzati: se la verifica non riesce, controllali con il tuo fornitore.");
  return p;
}

bool VelAutoConfig::EMicrosoft(const std::string& host) {
  return NelDominio(host, "office365.com") || NelDominio(host, "outlook.com");
}

// Goes by the server's host, not by the address, so a custom domain whose mail is hosted by Google
// or Microsoft gets that provider's sign-in.
VelAutenticazione VelAutoConfig::AutenticazionePer(const std::string& host) {
  if (NelDominio(host, "gmail.com") || NelDominio(host, "googlemail.com")) return VelAutenticazione::Google;
  if (EMicrosoft(host)) return VelAutenticazione::Microsoft;
  return VelAutenticazione::Password;
}

// Searches the network for the settings and returns nothing when none are found; it doesn't fall
// back on Indovina, which is left to the caller.
std::optional<VelParametriServer> VelAutoConfig::CercaAsync(
    const std::string& indirizzo, const std::optional<net::OClienteHttp>& http,
    autoconfig::OMailAutoconfig::FunzioneMx mx, autoconfig::OMailAutoconfig::FunzioneSrv srv, std::stop_token token,
    autoconfig::OMailAutoconfig::FunzioneCname cname, autoconfig::OMailAutoconfig::FunzioneTxt txt) const {
  auto trovati = autoconfig::OMailAutoconfig::CercaAsync(
      http ? *http : http_, std::string(testo::Trim(indirizzo)), std::move(mx), std::move(srv),
      [](const std::string& t) { VelLog::Info("configurazione automatica: " + t); }, token, std::move(cname),
      std::move(txt));
  if (!trovati) return std::nullopt;
  VelParametriServer p;
  p.Fornitore = trovati->Fornitore.value_or("");
  p.ServerImap = trovati->ServerImap;
  p.Porta = trovati->PortaImap;
  p.Sicurezza = trovati->SicurezzaImap;
  // The search result isn't asked for a sign-in type; it is derived from the IMAP host found, so
  // "outlook.office365.com" gives Microsoft.
  p.Autenticazione = AutenticazionePer(trovati->ServerImap);
  // The note names the source of the settings, so that the user can judge them.
  p.Nota = Testi::F(OTranslate::T("ParametriTrovatiInRete", "Parametri trovati in rete ({0})."), trovati->Fonte);
  p.ServerSmtp = trovati->ServerSmtp;
  p.PortaSmtp = trovati->PortaSmtp;
  p.SicurezzaSmtp = trovati->SicurezzaSmtp;
  p.Utente = trovati->Utente;
  // Carries over whether the settings came through DNS, for callers that treat those differently.
  p.DaDns = trovati->DaDns();
  return p;
}

// Finds where and as whom to send. The account's own SMTP server wins; without one, the settings
// come from its address.
VelEndpointSmtp VelAutoConfig::Smtp(const VelAccount& a) const {
  VelEndpointSmtp e;
  std::string utenteSmtp = a.UtenteSmtp.value_or("");
  // An empty SMTP user means the same user as for incoming mail. This applies to both branches
  // below.
  e.Utente = utenteSmtp.empty() ? a.Utente.value_or("") : utenteSmtp;
  std::string host = a.ServerSmtp.value_or("");
  // Host, port and security go together. When the host is empty, the account's own SMTP port and
  // security are ignored too, so they can't be mixed with a guessed host.
  if (!host.empty()) {
    e.Host = host;
    e.Porta = a.PortaSmtp;
    e.Sicurezza = a.SicurezzaSmtp;
    return e;
  }
  // A gmail.com address with no SMTP server gives smtp.gmail.com, port 465, with TLS.
  VelParametriServer p = Indovina(a.Indirizzo.value_or(""));
  e.Host = p.ServerSmtp;
  e.Porta = p.PortaSmtp;
  e.Sicurezza = p.SicurezzaSmtp;
  return e;
}

}  // namespace vel
