// The account list: every change under the account lock, saved before the lock goes, events after.
#include "engine/account/VelGestioneAccount.h"

#include <algorithm>

#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "core/records/VelEnumerazioni.h"
#include "engine/account/IVelAccountServer.h"
#include "engine/account/VelAccounts.h"
#include "engine/account/VelConnessioni.h"
#include "engine/account/VelSincronizzazione.h"
#include "engine/comune/VelNucleoPosta.h"
#include "mailstore/archive/OFolderName.h"
#include "protocols/oauth2/OOAuth2Exception.h"
#include "protocols/oauth2/VelOAuthClienti.h"

namespace vel {

namespace {
std::string I(const VelAccount& a) { return a.Indirizzo.value_or(""); }
std::string S(const StringaN& s) { return s.value_or(""); }
// Gives the member's name for the log, or its number when the value isn't in the table.
template <class E>
std::string Nome(E v) {
  const auto& m = VelEnumInfo<E>::kMembri;
  std::string_view n = json::NomeMembro(int32_t(v), m.data(), m.size());
  return n.empty() ? std::to_string(int32_t(v)) : std::string(n);
}
}  // namespace

VelGestioneAccount::VelGestioneAccount(VelNucleoPosta& nucleo, VelConnessioni& connessioni,
                                       IVelScegliServer& protocolli, VelSincronizzazione& sincronizzazione)
    : nucleo_(nucleo), connessioni_(connessioni), protocolli_(protocolli), sincronizzazione_(sincronizzazione) {}

// Adds the account, or replaces the one with the same Id in its place in the list. The Id must
// already be set, since it is what tells the two cases apart. No secret means the stored one is
// left as it is.
void VelGestioneAccount::Salva(VelAccount account, const std::optional<std::string>& segreto) {
  // The secret goes in before the list changes: if storing it throws, the list is untouched, and
  // an account that appears in the list already has its secret.
  if (segreto) nucleo_.Segreti->Salva(account.ChiaveSegreto(), *segreto);
  nucleo_.CambiaElenco([&](ListVelAccount& elenco) {
    auto it = std::find_if(elenco.begin(), elenco.end(), [&](const VelAccount& a) { return a.Id == account.Id; });
    if (it != elenco.end()) *it = account;
    else elenco.push_back(account);
    // The result tells CambiaElenco whether the list changed; the other callers below return false
    // to leave it alone.
    return true;
  });
  VelLog::Info("account salvato: " + I(account) + " (" + S(account.ServerImap) + ":" +
               std::to_string(account.PortaImap) + ", " + Nome(account.Autenticazione) + ")");
  nucleo_.AccountCambiati.Solleva();
}

// Adds the accounts whose address isn't in the list yet and returns how many were added. No secret
// is stored here.
int32_t VelGestioneAccount::ImportaAccount(const ListVelAccount& account) {
  int32_t n = 0;
  nucleo_.CambiaElenco([&](ListVelAccount& elenco) {
    for (VelAccount a : account) {
      bool presente = std::any_of(elenco.begin(), elenco.end(),
                                  [&](const VelAccount& b) { return testo::UgualeIgnoraCase(I(a), I(b)); });
      if (presente) continue;
      // The imported id is replaced by a fresh one, so that it can't coincide with the id of an
      // account already in the list.
      a.Id = json::IdNuovo(32);
      elenco.push_back(std::move(a));
      ++n;
    }
    return n > 0;
  });
  if (n > 0) nucleo_.AccountCambiati.Solleva();
  return n;
}

// Returns the zero-based position and the number of accounts: the second of three gives {1, 3}, an
// unknown id among three gives {-1, 3}.
std::pair<int32_t, int32_t> VelGestioneAccount::PosizioneAccount(const std::string& id) const {
  // Position and count come from one copy of the list, so they agree even if the list changes
  // meanwhile.
  const ListVelAccount elenco = nucleo_.Account();
  for (size_t i = 0; i < elenco.size(); ++i)
    if (elenco[i].Id == id) return {int32_t(i), int32_t(elenco.size())};
  return {-1, int32_t(elenco.size())};
}

void VelGestioneAccount::Elimina(const std::string& id) { Elimina(id, false); }

// Removes the account with its two secrets, then its queued actions, and on request its local
// mail. An unknown id does nothing.
void VelGestioneAccount::Elimina(const std::string& id, bool ancheArchivio) {
  std::optional<VelAccount> tolto;
  nucleo_.CambiaElenco([&](ListVelAccount& elenco) {
    auto it = std::find_if(elenco.begin(), elenco.end(), [&](const VelAccount& a) { return a.Id == id; });
    if (it == elenco.end()) return false;
    // Copied before the erase, which invalidates the iterator; the steps after the lock still need
    // the address.
    tolto = *it;
    nucleo_.Segreti->Elimina(tolto->ChiaveSegreto());
    nucleo_.Segreti->Elimina(tolto->ChiaveSegretoSmtp());
    elenco.erase(it);
    return true;
  });
  if (!tolto) return;
  VelLog::Info("account rimosso: " + I(*tolto));
  nucleo_.AccountCambiati.Solleva();
  // Its queued server actions can never be pushed now; a later account with the same address
  // would push them with uids of another mailbox.
  std::string radice = OFolderName::ToFs(I(*tolto));
  std::vector<OMailAzione> sue;
  // The slash keeps neighbours apart: root "posta" takes "posta" and "posta/Inbox" but not
  // "posta2/Inbox". The matches are collected first, so the queue isn't changed while it is being
  // walked.
  for (const auto& a : nucleo_.Archivio().Azioni().Tutte())
    if (a.Cartella == radice || a.Cartella.starts_with(radice + "/")) sue.push_back(a);
  if (!sue.empty()) nucleo_.Archivio().Azioni().Completate(sue);
  // The queue is cleaned even when the local mail stays, so this return must come after it.
  if (!ancheArchivio) return;
  int32_t n = sincronizzazione_.EliminaCartella(nucleo_.Archivio().Cartella(I(*tolto), {}));
  VelLog::Info("archivio locale di " + I(*tolto) + " cancellato: " + std::to_string(n) + " mail");
  nucleo_.PostaCambiata.Solleva();
}

// Gives a copy to edit, with the two Gmail label flags turned off. ModificaAsync puts the stored
// values back, so saving the edited copy doesn't lose them.
std::optional<VelAccount> VelGestioneAccount::CopiaAccount(const std::string& id) const {
  std::optional<VelAccount> c = nucleo_.AccountConId(id);
  if (c) c->EtichetteSuGmail = c->EtichetteRiservateGmail = false;
  return c;
}

// Returns nothing when the change was saved, otherwise the message to show; in that case the
// stored account and its secret stay as they were.
std::optional<std::string> VelGestioneAccount::ModificaAsync(VelAccount modificato,
                                                             const std::optional<std::string>& password,
                                                             std::stop_token token) {
  const std::optional<VelAccount> salvato = nucleo_.AccountConId(modificato.Id.value_or(""));
  if (!salvato) return OTranslate::T("AccountNonEsiste", "L'account non esiste più.");
  // These four fields are taken from the stored account, whatever the caller put in them; the
  // sign-in type can still change below.
  modificato.Indirizzo = salvato->Indirizzo;
  modificato.Autenticazione = salvato->Autenticazione;
  modificato.EtichetteSuGmail = salvato->EtichetteSuGmail;
  modificato.EtichetteRiservateGmail = salvato->EtichetteRiservateGmail;
  // An empty password field means keep the present secret, not clear it.
  bool nuova = password && !password->empty();
  std::optional<std::string> segreto;
  if (nuova) {
    // Typing a password moves the account to password sign-in, even if it used OAuth before.
    modificato.Autenticazione = VelAutenticazione::Password;
    segreto = password;
  } else {
    segreto = nucleo_.Segreti->Leggi(modificato.ChiaveSegreto());
  }
  if (!segreto) return OTranslate::T("InserisciPassword", "Inserisci la password.");
  // Just the fields that affect reaching or entering the incoming server call for a check. Moving
  // PortaImap from 993 to 143 does; a change to the SMTP fields alone is saved without one.
  bool cambiato = nuova || modificato.ServerImap != salvato->ServerImap || modificato.PortaImap != salvato->PortaImap ||
                  modificato.Sicurezza != salvato->Sicurezza || modificato.Protocollo != salvato->Protocollo ||
                  modificato.Utente != salvato->Utente || modificato.Autenticazione != salvato->Autenticazione;
  // A disabled account is saved unchecked, so it can be edited while its server can't be reached.
  if (modificato.Attivo && cambiato) {
    auto problema = VerificaAsync(modificato, *segreto, token);
    if (problema) return problema;
  }
  Salva(std::move(modificato), segreto);
  return std::nullopt;
}

std::optional<std::string> VelGestioneAccount::AggiungiConPasswordAsync(VelAccount nuovo, const std::string& password,
                                                                        std::stop_token token) {
  nuovo.Autenticazione = VelAutenticazione::Password;
  // The check comes before the save, so a failed attempt leaves neither an account nor a secret
  // behind.
  auto problema = VerificaAsync(nuovo, password, token);
  if (!problema) Salva(std::move(nuovo), password);
  return problema;
}

std::optional<std::string> VelGestioneAccount::AggiungiConOAuthAsync(VelAccount nuovo, VelAutenticazione tipo,
                                                                     std::stop_token token) {
  nuovo.Autenticazione = tipo;
  // Taken now because nuovo is moved away at the end, while the cleanup still needs the id.
  const std::string id = nuovo.Id.value_or("");
  // Whatever way the add ends, no rotated refresh token of it stays parked.
  struct Sgombero {
    VelConnessioni& c;
    std::string id;
    // Runs on each return and also when an exception leaves the method. After a success the token
    // has already been withdrawn for saving.
    ~Sgombero() { c.RitiraRinnovo(id); }
  } sgombero{connessioni_, id};
  oauth2::OOAuth2Token accesso;
  try {
    const IVelAccountServer* server = protocolli_.Di(nuovo);
    // A protocol without a server gives a null pointer, so it is tested before being asked about
    // Graph access; VerificaAsync reports the missing protocol afterwards.
    accesso = connessioni_.AccediAsync(tipo, nuovo.Indirizzo, token, server && server->AccessoGraph());
  } catch (const oauth2::OOAuth2Exception& e) {
    return oauth2::SpiegaOAuth(e.what());
  } catch (const OErrore& e) {
    // Network errors become a message for the user; other kinds go on to the caller.
    if (!DiRete(e.Genere())) throw;
    return oauth2::SpiegaOAuth(e.what());
  }
  // The refresh token is what gets stored as the account's secret, so a sign-in that yields none
  // ends here, before anything is remembered.
  if (!accesso.TokenRinnovo || accesso.TokenRinnovo->empty())
    return Testi::F(OTranslate::T("NonPermanente", "{0} non ha concesso l'accesso permanente: riprova."),
                    VelConnessioni::NomeFornitore(tipo));
  // Remembered before the check and forgotten again if the check fails, so a rejected sign-in
  // isn't kept.
  connessioni_.RicordaAccesso(id, accesso);
  auto problema = VerificaAsync(nuovo, *accesso.TokenRinnovo, token);
  if (problema) {
    connessioni_.DimenticaAccesso(nuovo);
    std::string identita = accesso.Identita.value_or("");
    // A failed check often means that the browser was signed in as someone else. When the identity
    // is known and differs from the address, ignoring case, the message names both and appends the
    // server's own problem.
    if (!identita.empty() && !testo::UgualeIgnoraCase(identita, I(nuovo)))
      return Testi::F(OTranslate::T("AccountDiversoNelBrowser",
                                    "Nel browser sei entrato con l'account {0}, non con {1}: ripeti l'accesso "
                                    "scegliendo {1} (se serve, esci prima da Microsoft nel browser)."),
                      identita, I(nuovo)) +
             " (" + *problema + ")";
    // Recognised by the text of the server's answer, so this hint depends on that wording.
    if (tipo == VelAutenticazione::Microsoft && testo::TrovaIgnoraCase(*problema, "not connected") != std::string::npos)
      return *problema + " " +
             OTranslate::T("ImapDisattivatoOutlook",
                           "Può darsi che l'accesso IMAP sia spento nella posta di Microsoft: in Outlook sul web apri "
                           "Impostazioni → Posta → Inoltro e IMAP, attiva «Consenti a dispositivi e app di usare "
                           "IMAP», salva e riprova.");
    return problema;
  }
  // A check that refreshed may have rotated the refresh token: the newer one is kept.
  std::string segreto = connessioni_.RitiraRinnovo(id).value_or(*accesso.TokenRinnovo);
  Salva(std::move(nuovo), segreto);
  return std::nullopt;
}

// Hands the check to the server chosen for the account's protocol. Nothing means success; a string
// is the problem to show.
std::optional<std::string> VelGestioneAccount::VerificaAsync(const VelAccount& account, const std::string& segreto,
                                                             std::stop_token token) {
  IVelAccountServer* server = protocolli_.Di(account);
  if (!server) {
    VelLog::Info("verifica di " + I(account) + ": protocollo " + Nome(account.Protocollo) + " non ancora disponibile");
    return OTranslate::T("ProtocolloNonDisponibile", "Questo tipo di account non è ancora disponibile.");
  }
  return server->VerificaAsync(account, segreto, token);
}

// A missing or empty password deletes the stored one.
void VelGestioneAccount::ImpostaPasswordSmtp(const std::string& id, const std::optional<std::string>& password) {
  // HaPasswordSmtp builds the same key by hand, so the two must change together.
  std::string chiave = "account-" + id + "-smtp";
  if (password && !password->empty()) nucleo_.Segreti->Salva(chiave, *password);
  else nucleo_.Segreti->Elimina(chiave);
}

bool VelGestioneAccount::HaPasswordSmtp(const std::string& id) {
  return nucleo_.Segreti->Leggi("account-" + id + "-smtp").has_value();
}

void VelGestioneAccount::ImpostaAttivo(const std::string& id, bool attivo) {
  std::string indirizzo;
  const bool cambiato = nucleo_.CambiaElenco([&](ListVelAccount& elenco) {
    auto it = std::find_if(elenco.begin(), elenco.end(), [&](const VelAccount& a) { return a.Id == id; });
    // An unknown id or an unchanged state returns false, which also skips the log line and the
    // event.
    if (it == elenco.end() || it->Attivo == attivo) return false;
    it->Attivo = attivo;
    // Copied while the entry can still be reached; the log line is written after the change is
    // done.
    indirizzo = I(*it);
    return true;
  });
  if (!cambiato) return;
  VelLog::Info(std::string("account ") + (attivo ? "riattivato: " : "disattivato: ") + indirizzo);
  nucleo_.AccountCambiati.Solleva();
}

// Moves the account by one place. Just the sign of direzione counts, so -5 also moves it up by
// one, and zero does nothing.
void VelGestioneAccount::SpostaAccount(const std::string& id, int direzione) {
  const bool spostato = nucleo_.CambiaElenco([&](ListVelAccount& elenco) {
    auto it = std::find_if(elenco.begin(), elenco.end(), [&](const VelAccount& a) { return a.Id == id; });
    if (it == elenco.end() || direzione == 0) return false;
    // The iterator difference is signed, so going up from the first place gives j = -1, which the
    // range test catches. Going down from the last of three gives j = 3 and is refused as well.
    auto i = it - elenco.begin();
    auto j = direzione < 0 ? i - 1 : i + 1;
    if (j < 0 || j >= decltype(j)(elenco.size())) return false;
    std::swap(elenco[size_t(i)], elenco[size_t(j)]);
    return true;
  });
  if (spostato) nucleo_.AccountCambiati.Solleva();
}

// Counts the mails in the account's root folder and the folders below it by walking the table; an
// unknown id gives 0.
int32_t VelGestioneAccount::MailInArchivio(const std::string& id) {
  const std::optional<VelAccount> a = nucleo_.AccountConId(id);
  if (!a) return 0;
  std::string radice = OFolderName::ToFs(I(*a));
  // Built once outside the walk, because the test runs for each record.
  const std::string sotto = radice + "/";
  int32_t n = 0;
  nucleo_.Archivio().Tabella().PerOgniFissi([&](const OMailFissi& r) {
    if (r.Cartella == radice || r.Cartella.starts_with(sotto)) ++n;
  });
  return n;
}

}  // namespace vel
