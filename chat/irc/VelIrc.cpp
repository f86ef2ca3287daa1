#include "chat/irc/VelIrc.h"

#include <algorithm>

#include "chat/VelFileAccount.h"
#include "chat/VelNomeErrore.h"
#include "chat/irc/OIrcException.h"
#include "core/OAnnullamento.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "protocols/net/ONetException.h"

namespace vel {

namespace {

using namespace std::chrono_literals;

std::string Ridotto(const std::string& s) { return std::string(testo::Trim(s)); }

}  // namespace

VelIrc::VelIrc(std::filesystem::path cartella, std::shared_ptr<IVelSegreti> segreti)
    : cartella_(std::move(cartella)), segreti_(std::move(segreti)), cronologia_(cartella_) {
  Leggi();
}

VelIrc::~VelIrc() { Dispose(); }

std::string VelIrc::NonCollegato() {
  return OTranslate::T("IrcNonCollegato", "Il server IRC non è collegato in questo momento: riprova tra poco.");
}

void VelIrc::Leggi() {
  auto l = VelFileAccount::Leggi<VelServerIrc>(cartella_ / "irc.json");
  std::lock_guard lk(m_);
  server_ = std::move(l);
}

void VelIrc::Scrivi() { VelFileAccount::Scrivi(cartella_ / "irc.json", server_); }

std::vector<VelServerIrc> VelIrc::Server() const {
  std::lock_guard lk(m_);
  return server_;
}

std::optional<VelServerIrc> VelIrc::DaId(const std::string& id) const {
  std::lock_guard lk(m_);
  for (const auto& s : server_)
    if (s.Id.value_or("") == id) return s;
  return std::nullopt;
}

bool VelIrc::Canale(std::string_view n) {
  return n.size() > 1 && (n[0] == '#' || n[0] == '&' || n[0] == '+' || n[0] == '!');
}

std::string VelIrc::Azione(std::string_view t, std::string_view nick) {
  constexpr std::string_view inizio =
      "\x01"
      "ACTION ";
  if (t.size() <= 7 || !t.starts_with(inizio)) return std::string(t);
  std::string_view resto = t.substr(inizio.size());
  while (!resto.empty() && resto.back() == '\x01') resto.remove_suffix(1);
  return "* " + std::string(nick) + " " + std::string(resto);
}

std::string VelIrc::SenzaFormattazione(std::string_view t) {
  bool (*cifra)(char) = [](char c) { return c >= '0' && c <= '9'; };
  bool (*esa)(char) = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    switch (c) {
      case '\x01':
      case '\x02':
      case '\x0F':
      case '\x11':
      case '\x16':
      case '\x1D':
      case '\x1E':
      case '\x1F': break;
      case '\x03':
      case '\x04': {
        // A colour: up to two digits (six hex digits for \x04), optionally "," and a background.
        auto ok = c == '\x03' ? cifra : esa;
        size_t massimo = c == '\x03' ? 2 : 6;
        auto salta = [&] {
          size_t n = 0;
          while (n < massimo && i + 1 < t.size() && ok(t[i + 1])) ++i, ++n;
          return n;
        };
        if (salta() > 0 && i + 2 < t.size() && t[i + 1] == ',' && ok(t[i + 2])) {
          ++i;
          salta();
        }
        break;
      }
      default: out += c;
    }
  }
  return out;
}

bool VelIrc::PiuRecentePrima(const VelConversazioneIrc& a, const VelConversazioneIrc& b) {
  auto da = a.Ultima ? a.Ultima->Utc().Ticks : INT64_MAX;
  auto db = b.Ultima ? b.Ultima->Utc().Ticks : INT64_MAX;
  return da > db;
}

std::unique_ptr<OIrcClient> VelIrc::ApriAsync(const VelServerIrc& s, const std::optional<std::string>& password,
                                              std::stop_token token) {
  auto c = std::make_unique<OIrcClient>();
  c->ConvalidaCertificato = ConvalidaCertificato;
  c->Timeout = 30s;
  try {
    c->ConnettiAsync(Ridotto(s.Host.value_or("")), s.Porta, s.Tls ? 0 : 2, token);
    const std::string utente = s.UtenteSasl.value_or("");
    const bool sasl = !utente.empty() && password && !password->empty();
    const bool conPass = password && !password->empty();
    c->AccediAsync(Ridotto(s.Nick.value_or("")), s.NomeReale.value_or(""),
                   sasl ? std::nullopt : (conPass ? password : std::nullopt), sasl ? utente : std::string(),
                   sasl ? password : std::nullopt, token);
  } catch (...) {
    c->Dispose();
    throw;
  }
  return c;
}

void VelIrc::Avvisa() const {
  cambiato_.SollevaTutti([](std::exception_ptr x) { VelLog::Errore("IRC: evento", x); });
}

void VelIrc::Avvia(const VelServerIrc& s) {
  const std::string host = Ridotto(s.Host.value_or(""));
  VelCollegamenti<OIrcClient>::Giro g;
  g.Apri = [this, s](std::stop_token t) {
    return std::shared_ptr<OIrcClient>(ApriAsync(s, segreti_->Leggi(s.ChiaveSegreto()), t));
  };
  g.Identita = [](OIrcClient& c) { return c.Nick(); };
  g.Pronto = [this, s, host](OIrcClient& c, std::stop_token t) {
    VelLog::Info("IRC " + host + ": collegato come " + c.Nick());
    for (const auto& canale : s.Canali.value_or(std::vector<std::string>{})) {
      if (!OIrcClient::ParametroMedio(canale)) {
        VelLog::Info("IRC " + host + ": canale dal nome non valido saltato");
        continue;
      }
      c.EntraAsync(canale, std::nullopt, t);
    }
    Avvisa();
  };
  g.Leggi = [this, s](OIrcClient& c, std::stop_token t) {
    for (;;) Arrivato(s, c, c.LeggiAsync(t));
  };
  g.Fallito = [this, host](const std::exception& e, std::chrono::seconds attesa) {
    VelLog::Info("IRC " + host + ": scollegato (" + NomeErrore(e) + "), nuovo tentativo tra " +
                 std::to_string(attesa.count()) + " s");
    Avvisa();
  };
  g.Saluta = [](OIrcClient& c) { c.EsciDalServerAsync("", {}, VelCollegamenti<OIrcClient>::kCongedo); };
  collegamenti_.Avvia(s.Id.value_or(""), std::move(g), Orologio);
}

void VelIrc::AvviaTutti() {
  for (const auto& s : Server())
    if (s.Attivo) Avvia(s);
}

void VelIrc::Arrivato(const VelServerIrc& s, const OIrcClient& client, const OIrcMessaggio& m) {
  const std::string& c = m.Comando;
  if ((c == "PRIVMSG" || c == "NOTICE") && m.Parametri.size() >= 2) {
    if (m.Origine.find('!') == std::string::npos) return;  // the server's own lines
    const std::string nick = m.Nick();
    const std::string conversazione = Canale(m.Parametri[0]) ? m.Parametri[0] : nick;
    const std::string testo = SenzaFormattazione(Azione(m.Ultimo(), nick));
    auto ora = m.Ora();
    const ODataOra quando = ora ? ora->Utc() : ODataOra::AdessoUtc();
    try {
      cronologia_.Aggiungi(s.Id.value_or(""), conversazione, quando, nick, false, testo, true);
    } catch (const std::exception& e) {
      VelLog::Errore("IRC: messaggio non salvato nella cronologia", e);  // the connection stays
      return;
    }
    Avvisa();
  } else if ((c == "JOIN" || c == "PART" || c == "KICK") && m.Nick() == client.Nick()) {
    Avvisa();
  }
}

std::optional<std::string> VelIrc::ScriviAsync(const std::string& id, const std::string& destinatario,
                                               const std::string& testo, std::stop_token token) {
  auto cl = Client(id);
  if (!cl) return NonCollegato();
  const bool azione =
      testo.size() >= 4 && testo[0] == '/' && (testo[1] | 0x20) == 'm' && (testo[2] | 0x20) == 'e' && testo[3] == ' ';
  const std::string resto = azione ? testo.substr(4) : testo;
  cl->ScriviAsync(destinatario,
                  azione ? "\x01"
                           "ACTION " +
                               resto + "\x01"
                         : testo,
                  token);
  const std::string nick = cl->Nick();
  cronologia_.Aggiungi(id, destinatario, ODataOra::AdessoUtc(), nick, true,
                       SenzaFormattazione(azione ? "* " + nick + " " + resto : testo), false);
  Avvisa();
  return std::nullopt;
}

std::optional<std::string> VelIrc::EntraAsync(const std::string& id, const std::string& nomeGrezzo,
                                              std::stop_token token) {
  const std::string nome = Ridotto(nomeGrezzo);
  if (nome.empty()) return std::nullopt;
  if (!OIrcClient::ParametroMedio(nome))
    return OTranslate::T("NomeIrcNonValido",
                         "Il nome di un canale o di un nick non può contenere spazi, a capo o «:» iniziale.");
  if (Canale(nome)) {
    {
      std::lock_guard lk(m_);
      auto it = std::find_if(server_.begin(), server_.end(), [&](auto& s) { return s.Id.value_or("") == id; });
      if (it == server_.end()) return std::nullopt;
      if (!it->Canali) it->Canali = std::vector<std::string>{};
      auto& canali = *it->Canali;
      if (std::none_of(canali.begin(), canali.end(), [&](auto& k) { return testo::UgualeIgnoraCase(k, nome); })) {
        canali.push_back(nome);
        Scrivi();
      }
    }
    if (auto cl = Client(id)) cl->EntraAsync(nome, std::nullopt, token);
  }
  {
    std::lock_guard lk(m_);
    aperte_.insert(id + "|" + nome);
  }
  Avvisa();
  return std::nullopt;
}

void VelIrc::EsciAsync(const std::string& id, const std::string& nome, std::stop_token token) {
  {
    std::lock_guard lk(m_);
    auto it = std::find_if(server_.begin(), server_.end(), [&](auto& s) { return s.Id.value_or("") == id; });
    if (it != server_.end() && it->Canali) {
      size_t prima = it->Canali->size();
      std::erase_if(*it->Canali, [&](auto& k) { return testo::UgualeIgnoraCase(k, nome); });
      if (it->Canali->size() != prima) Scrivi();
    }
  }
  if (Canale(nome) && OIrcClient::ParametroMedio(nome))
    if (auto cl = Client(id)) cl->InviaAsync("PART " + nome, token);
  {
    std::lock_guard lk(m_);
    aperte_.erase(id + "|" + nome);
  }
  cronologia_.Chiudi(id, nome);
  Avvisa();
}

std::vector<VelConversazioneIrc> VelIrc::Conversazioni() const {
  std::vector<VelConversazioneIrc> out;
  std::set<std::string, testo::MinoreIgnoraCase> visti;
  auto snapshot = Server();
  for (const auto& s : snapshot) {
    const std::string id = s.Id.value_or("");
    const std::string mostra = s.Mostra().value_or("");
    for (auto& c : cronologia_.Conversazioni(id)) {
      if (!visti.insert(id + "|" + c.Destinatario).second) continue;
      out.push_back({id, c.Destinatario, mostra, c.Ultimo ? c.Ultimo->Data : std::nullopt,
                     VelCronologiaChat::Anteprima(c.Ultimo), c.DaLeggere});
    }
    for (const auto& k : s.Canali.value_or(std::vector<std::string>{}))
      if (visti.insert(id + "|" + k).second) out.push_back({id, k, mostra, std::nullopt, "", 0});
  }
  std::vector<std::string> aperte;
  {
    std::lock_guard lk(m_);
    aperte.assign(aperte_.begin(), aperte_.end());
  }
  for (const auto& a : aperte) {
    size_t bar = a.find('|');
    if (bar == std::string::npos || bar == 0 || visti.contains(a)) continue;
    auto s = DaId(a.substr(0, bar));
    if (!s) continue;
    visti.insert(a);
    out.push_back({a.substr(0, bar), a.substr(bar + 1), s->Mostra().value_or(""), std::nullopt, "", 0});
  }
  std::stable_sort(out.begin(), out.end(), PiuRecentePrima);
  return out;
}

std::vector<VelChat> VelIrc::ComeChat() const {
  std::vector<VelChat> out;
  for (auto& c : Conversazioni()) {
    VelChat v;
    v.Chiave = VelChiaveChat::Componi(prefisso_, c.ServerId, c.Destinatario);
    v.Nome = c.Destinatario;
    if (Canale(c.Destinatario)) v.Gruppo = c.Destinatario;
    v.Partecipanti = {c.NomeServer};
    v.Ultima = c.Ultima;
    v.Anteprima = c.Anteprima;
    v.DaLeggere = c.DaLeggere;
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<VelMessaggioChat> VelIrc::Messaggi(std::string_view chiave) const {
  auto k = DaChiave(chiave);
  if (!k) return {};
  return cronologia_.Messaggi(k->Account, k->Conversazione, 500);
}

void VelIrc::SegnaLetta(std::string_view chiave) {
  auto k = DaChiave(chiave);
  if (k && cronologia_.SegnaLetta(k->Account, k->Conversazione)) Avvisa();
}

std::optional<std::string> VelIrc::ScriviAsync(std::string_view chiave, std::string_view testo, std::stop_token token) {
  auto k = DaChiave(chiave);
  if (!k) return NonCollegato();
  return ScriviAsync(k->Account, k->Conversazione, std::string(testo), token);
}

std::optional<std::string> VelIrc::SalvaServerAsync(VelServerIrc s, const std::optional<std::string>& password,
                                                    std::stop_token token) {
  if (Ridotto(s.Host.value_or("")).empty() || s.Porta < 1 || s.Porta > 65535)
    return OTranslate::T("ServerIrcIncompleto", "Scrivi l'indirizzo del server e una porta valida.");
  if (Ridotto(s.Nick.value_or("")).empty())
    return OTranslate::T("NickIrcMancante", "Scrivi il nick con cui farti vedere nei canali.");
  std::optional<std::string> usata = password ? password : segreti_->Leggi(s.ChiaveSegreto());
  s.ConPassword = usata && !usata->empty();
  try {
    auto prova = ApriAsync(s, usata, token);
    // The session started next takes the same nick: the server must have let this one go.
    prova->EsciDalServerAsync("", token, 5s, true);
  } catch (const OIrcException& e) {
    return Testi::F(Testi::IrcNonRaggiungibile(), s.Host.value_or(""), e.what());
  } catch (const OperazioneAnnullata& e) {
    return Testi::F(Testi::IrcNonRaggiungibile(), s.Host.value_or(""), e.what());
  } catch (const OErrore& e) {
    if (!DiRete(e.Genere())) throw;
    return Testi::F(Testi::IrcNonRaggiungibile(), s.Host.value_or(""), e.what());
  }
  if (password) {
    if (!password->empty()) segreti_->Salva(s.ChiaveSegreto(), *password);
    else segreti_->Elimina(s.ChiaveSegreto());
  }
  {
    std::lock_guard lk(m_);
    auto it = std::find_if(server_.begin(), server_.end(), [&](auto& x) { return x.Id == s.Id; });
    if (it != server_.end()) *it = s;
    else server_.push_back(s);
    Scrivi();
  }
  collegamenti_.Ferma(s.Id.value_or(""));
  if (s.Attivo) Avvia(s);
  Avvisa();
  return std::nullopt;
}

void VelIrc::TogliServer(const std::string& id) {
  collegamenti_.Ferma(id);
  {
    std::lock_guard lk(m_);
    std::erase_if(server_, [&](auto& s) { return s.Id.value_or("") == id; });
    segreti_->Elimina("irc-" + id);
    Scrivi();
  }
  Avvisa();
}

}  // namespace vel
