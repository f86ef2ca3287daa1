#include "chat/xmpp/VelXmpp.h"

#include <algorithm>

#include "chat/VelFileAccount.h"
#include "chat/VelNomeErrore.h"
#include "chat/xmpp/OXmppException.h"
#include "core/OLog.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"

namespace vel {

namespace {

using namespace std::chrono_literals;
constexpr int kStoriaStanze = 20;
constexpr const char* kRisorsa = "Velmaris";
// The sign-in check of a save: a resource of its own, so it never takes over (and so drops) the
// account's running session, nor is dropped by that session coming back.
constexpr const char* kRisorsaProva = "Velmaris-prova";

std::string Locale(std::string_view indirizzo) { return std::string(indirizzo.substr(0, indirizzo.find('@'))); }

std::string NonCollegato() {
  return OTranslate::T("XmppNonCollegato", "L'account XMPP non è collegato in questo momento: riprova tra poco.");
}

}  // namespace

VelXmpp::VelXmpp(std::filesystem::path cartella, std::shared_ptr<IVelSegreti> segreti)
    : cartella_(std::move(cartella)), segreti_(std::move(segreti)), cronologia_(cartella_) {
  account_ = VelFileAccount::Leggi<VelAccountXmpp>(cartella_ / "xmpp.json");
}

VelXmpp::~VelXmpp() { Dispose(); }

void VelXmpp::Avvisa() const {
  cambiato_.SollevaTutti([](std::exception_ptr x) { VelLog::Errore("XMPP: evento", x); });
}

void VelXmpp::Scrivi() { VelFileAccount::Scrivi(cartella_ / "xmpp.json", account_); }

std::vector<VelAccountXmpp> VelXmpp::Account() const {
  std::lock_guard lk(m_);
  return account_;
}

std::optional<VelAccountXmpp> VelXmpp::DaId(const std::string& id) const {
  std::lock_guard lk(m_);
  for (const auto& a : account_)
    if (a.Id.value_or("") == id) return a;
  return std::nullopt;
}

bool VelXmpp::Stanza(const std::string& id, std::string_view indirizzo) const {
  std::lock_guard lk(m_);
  for (const auto& a : account_)
    if (a.Id.value_or("") == id)
      for (const auto& s : a.Stanze.value_or(std::vector<std::string>{}))
        if (testo::UgualeIgnoraCase(s, indirizzo)) return true;
  return false;
}

std::unique_ptr<OXmppClient> VelXmpp::ApriAsync(const VelAccountXmpp& a, const std::string& password,
                                                const char* risorsa, std::stop_token token) {
  auto c = std::make_unique<OXmppClient>();
  c->ConvalidaCertificato = ConvalidaCertificato;
  c->Timeout = 30s;
  try {
    c->ConnettiAsync(a.Jid.value_or(""), password, std::string(testo::Trim(a.Server.value_or(""))), a.Porta,
                     a.TlsDiretto, risorsa, token);
  } catch (...) {
    c->Dispose();
    throw;
  }
  return c;
}

void VelXmpp::Avvia(const VelAccountXmpp& a) {
  const std::string jid = a.Jid.value_or("");
  VelCollegamenti<OXmppClient>::Giro g;
  g.Apri = [this, a](std::stop_token t) {
    return std::shared_ptr<OXmppClient>(ApriAsync(a, segreti_->Leggi(a.ChiaveSegreto()).value_or(""), kRisorsa, t));
  };
  g.Identita = [](OXmppClient& c) { return c.Jid(); };
  g.Pronto = [this, a, jid](OXmppClient& c, std::stop_token t) {
    OLog::Log("XMPP " + jid + ": collegato (" + c.Meccanismo() + ")");
    std::vector<std::string> stanze;
    if (auto attuale = DaId(a.Id.value_or(""))) stanze = attuale->Stanze.value_or(std::vector<std::string>{});
    for (const auto& s : stanze) c.EntraAsync(s, a.NickStanze().value_or(""), kStoriaStanze, t);
    Avvisa();
  };
  g.Leggi = [this, a](OXmppClient& c, std::stop_token t) {
    for (;;) {
      auto m = c.LeggiAsync(t);
      try {
        if (Arrivato(a, c, m)) Avvisa();
      } catch (const std::system_error& e) {  // files too: the connection stays
        VelLog::Errore("XMPP: messaggio non salvato nella cronologia", e);
      }
    }
  };
  g.Fallito = [this, jid](const std::exception& e, std::chrono::seconds attesa) {
    VelLog::Info("XMPP " + jid + ": scollegato (" + NomeErrore(e) + "), nuovo tentativo tra " +
                 std::to_string(attesa.count()) + " s");
    Avvisa();
  };
  g.Saluta = [](OXmppClient& c) { c.EsciDalServerAsync({}, VelCollegamenti<OXmppClient>::kCongedo); };
  collegamenti_.Avvia(a.Id.value_or(""), std::move(g), Orologio);
}

void VelXmpp::AvviaTutti() {
  for (const auto& a : Account())
    if (a.Attivo) Avvia(a);
}

bool VelXmpp::Arrivato(const VelAccountXmpp& a, const OXmppClient& client, const OXmppMessaggio& m) {
  const std::string id = a.Id.value_or("");
  const ODataOra ora = m.Ora ? m.Ora->Utc() : ODataOra::AdessoUtc();
  const std::string nickStanze = a.NickStanze().value_or("");
  if (m.Tipo == "groupchat") {
    const std::string stanza = OXmppClient::Nudo(m.Da);
    // Only the rooms the account is in may speak as a room.
    if (!Stanza(id, stanza)) return false;
    const std::string nick = OXmppClient::Risorsa(m.Da);
    if (nick.empty()) return false;
    const bool mio = testo::UgualeIgnoraCase(nick, nickStanze);
    if (m.Ora && cronologia_.Contiene(id, stanza, ora, nick, m.Testo)) return false;
    cronologia_.Aggiungi(id, stanza, ora, nick, mio, m.Testo, !mio && !m.Ora);
    return true;
  }
  const std::string altro = OXmppClient::Nudo(m.MandatoDaMe ? m.A : m.Da);
  if (altro.empty() || altro == OXmppClient::Nudo(client.Jid())) return false;
  std::string mittente;
  if (m.MandatoDaMe) {
    mittente = nickStanze;
  } else {
    auto it = client.Contatti().find(altro);
    mittente = it != client.Contatti().end() && !it->second.empty() ? it->second : Locale(altro);
  }
  if (m.Ora && cronologia_.Contiene(id, altro, ora, mittente, m.Testo)) return false;
  cronologia_.Aggiungi(id, altro, ora, mittente, m.MandatoDaMe, m.Testo, !m.MandatoDaMe);
  return true;
}

std::optional<std::string> VelXmpp::SalvaAccountAsync(VelAccountXmpp a, const std::optional<std::string>& password,
                                                      std::stop_token token) {
  std::string jid = testo::Minuscolo(testo::Trim(a.Jid.value_or("")));
  a.Jid = jid;
  size_t at = jid.find('@');
  if (at == std::string::npos || at == 0 || jid.back() == '@')
    return OTranslate::T("JidNonValido", "Scrivi l'indirizzo completo, per esempio nome@esempio.org.");
  std::optional<std::string> usata = password ? password : segreti_->Leggi(a.ChiaveSegreto());
  if (!usata || usata->empty()) return OTranslate::T("PasswordMancante", "Scrivi la password.");
  try {
    auto prova = ApriAsync(a, *usata, kRisorsaProva, token);
    prova->EsciDalServerAsync(token);
  } catch (const std::exception& e) {
    if (!dynamic_cast<const OperazioneAnnullata*>(&e)) {
      auto* o = dynamic_cast<const OErrore*>(&e);
      if (!o || !(DiRete(o->Genere()) || dynamic_cast<const OXmppException*>(&e))) throw;
    }
    return Testi::F(Testi::XmppNonRaggiungibile(), jid, e.what());
  }
  if (password) segreti_->Salva(a.ChiaveSegreto(), *password);
  {
    std::lock_guard lk(m_);
    auto it = std::find_if(account_.begin(), account_.end(), [&](auto& x) { return x.Id == a.Id; });
    if (it != account_.end()) *it = a;
    else account_.push_back(a);
    Scrivi();
  }
  collegamenti_.Ferma(a.Id.value_or(""));
  if (a.Attivo) Avvia(a);
  Avvisa();
  return std::nullopt;
}

void VelXmpp::TogliAccount(const std::string& id) {
  collegamenti_.Ferma(id);
  {
    std::lock_guard lk(m_);
    std::erase_if(account_, [&](auto& a) { return a.Id.value_or("") == id; });
    segreti_->Elimina("xmpp-" + id);
    Scrivi();
  }
  Avvisa();
}

void VelXmpp::EntraAsync(const std::string& id, const std::string& grezzo, bool stanza, std::stop_token token) {
  const std::string indirizzo = testo::Minuscolo(testo::Trim(grezzo));
  size_t at = indirizzo.find('@');
  auto a = DaId(id);
  if (at == std::string::npos || at == 0 || !a) return;
  if (stanza) {
    {
      std::lock_guard lk(m_);
      for (auto& x : account_) {
        if (x.Id.value_or("") != id) continue;
        if (!x.Stanze) x.Stanze = std::vector<std::string>{};
        if (std::none_of(x.Stanze->begin(), x.Stanze->end(),
                         [&](auto& s) { return testo::UgualeIgnoraCase(s, indirizzo); })) {
          x.Stanze->push_back(indirizzo);
          Scrivi();
        }
      }
    }
    if (auto c = Client(id)) c->EntraAsync(indirizzo, a->NickStanze().value_or(""), kStoriaStanze, token);
  }
  {
    std::lock_guard lk(m_);
    aperte_.insert(id + "|" + indirizzo);
  }
  Avvisa();
}

void VelXmpp::EsciAsync(const std::string& id, const std::string& indirizzo, std::stop_token token) {
  bool tolta = false;
  std::string nick;
  {
    std::lock_guard lk(m_);
    for (auto& x : account_) {
      if (x.Id.value_or("") != id || !x.Stanze) continue;
      size_t prima = x.Stanze->size();
      std::erase_if(*x.Stanze, [&](auto& s) { return testo::UgualeIgnoraCase(s, indirizzo); });
      tolta = x.Stanze->size() != prima;
      nick = x.NickStanze().value_or("");
      if (tolta) Scrivi();
    }
  }
  if (tolta)
    if (auto c = Client(id)) c->EsciAsync(indirizzo, nick, token);
  {
    std::lock_guard lk(m_);
    aperte_.erase(id + "|" + indirizzo);
  }
  cronologia_.Chiudi(id, indirizzo);
  Avvisa();
}

std::optional<std::string> VelXmpp::ScriviAsync(const std::string& id, const std::string& indirizzo,
                                                const std::string& testo, std::stop_token token) {
  auto a = DaId(id);
  auto c = a ? Client(id) : nullptr;
  if (!c) return NonCollegato();
  const bool stanza = Stanza(id, indirizzo);
  c->ScriviAsync(indirizzo, testo, stanza, token);
  if (!stanza) {
    cronologia_.Aggiungi(id, indirizzo, ODataOra::AdessoUtc(), a->NickStanze().value_or(""), true, testo, false);
    Avvisa();
  }
  return std::nullopt;
}

VelChat VelXmpp::Chat(const VelAccountXmpp& a, const std::string& indirizzo, std::optional<ODataOra> ultima,
                      std::string anteprima, int32_t daLeggere) const {
  const std::string id = a.Id.value_or("");
  VelChat v;
  v.Chiave = VelChiaveChat::Componi(prefisso_, id, indirizzo);
  const bool stanza = Stanza(id, indirizzo);
  v.Nome = indirizzo;
  if (!stanza)
    if (auto c = Client(id)) {
      auto it = c->Contatti().find(indirizzo);
      if (it != c->Contatti().end() && !it->second.empty()) v.Nome = it->second;
    }
  if (stanza) v.Gruppo = indirizzo;
  v.Partecipanti = {a.Jid.value_or("")};
  v.Ultima = ultima;
  v.Anteprima = std::move(anteprima);
  v.DaLeggere = daLeggere;
  return v;
}

std::vector<VelChat> VelXmpp::ComeChat() const {
  std::vector<VelChat> out;
  std::set<std::string, testo::MinoreIgnoraCase> visti;
  const auto lista = Account();
  for (const auto& a : lista) {
    const std::string id = a.Id.value_or("");
    for (auto& c : cronologia_.Conversazioni(id)) {
      if (!visti.insert(id + "|" + c.Destinatario).second) continue;
      out.push_back(Chat(a, c.Destinatario, c.Ultimo ? c.Ultimo->Data : std::nullopt,
                         VelCronologiaChat::Anteprima(c.Ultimo), c.DaLeggere));
    }
    for (const auto& s : a.Stanze.value_or(std::vector<std::string>{}))
      if (visti.insert(id + "|" + s).second) out.push_back(Chat(a, s, std::nullopt, "", 0));
  }
  std::vector<std::string> aperte;
  {
    std::lock_guard lk(m_);
    aperte.assign(aperte_.begin(), aperte_.end());
  }
  for (const auto& k : aperte) {
    size_t bar = k.find('|');
    if (bar == std::string::npos || bar == 0 || !visti.insert(k).second) continue;
    if (auto a = DaId(k.substr(0, bar))) out.push_back(Chat(*a, k.substr(bar + 1), std::nullopt, "", 0));
  }
  return out;
}

std::vector<VelMessaggioChat> VelXmpp::Messaggi(std::string_view chiave) const {
  auto k = DaChiave(chiave);
  return k ? cronologia_.Messaggi(k->Account, k->Conversazione, 500) : std::vector<VelMessaggioChat>{};
}

void VelXmpp::SegnaLetta(std::string_view chiave) {
  auto k = DaChiave(chiave);
  if (k && cronologia_.SegnaLetta(k->Account, k->Conversazione)) Avvisa();
}

std::optional<std::string> VelXmpp::ScriviAsync(std::string_view chiave, std::string_view testo,
                                                std::stop_token token) {
  auto k = DaChiave(chiave);
  if (!k) return NonCollegato();
  return ScriviAsync(k->Account, k->Conversazione, std::string(testo), token);
}

}  // namespace vel
