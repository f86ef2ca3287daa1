#include "chat/matrix/OMatrixSync.h"

#include <algorithm>

#include "chat/matrix/OMatrixException.h"
#include "core/OUtf8.h"
#include "protocols/net/OJsonRisposta.h"
#include "protocols/net/OJsonSax.h"

namespace vel {

namespace {

using json = nlohmann::ordered_json;

std::optional<std::string> NonVuoto(const json& e, std::string_view nome) {
  auto t = net::TestoJson(e, nome);
  if (t && t->empty()) t.reset();
  return t;
}

class Lettore {
 public:
  Lettore(OMatrixSync& s, const std::string& idUtente, ODataOra adesso) : s_(s), io_(idUtente), adesso_(adesso) {}

  void Stanza(const std::string& id, const std::vector<json>& stato, const std::vector<json>& linea) {
    s_.Nomi.try_emplace(id);
    for (const auto& e : stato) Stato(id, e);
    for (const auto& e : linea) {
      Stato(id, e);
      Messaggio(id, e);
    }
  }

  std::string Invitante(const std::vector<json>& stato) const {
    for (const auto& e : stato)
      if (net::TestoJson(e, "type") == "m.room.member" && net::TestoJson(e, "state_key") == io_)
        if (auto da = net::TestoJson(e, "sender")) return *da;
    return "";
  }

 private:
  void Stato(const std::string& stanza, const json& e) {
    const auto c = e.find("content");
    if (c == e.end()) return;
    const auto tipo = net::TestoJson(e, "type");
    if (tipo == "m.room.name") {
      if (auto n = NonVuoto(*c, "name")) s_.Nomi[stanza] = std::move(n);
    } else if (tipo == "m.room.canonical_alias") {
      auto& nome = s_.Nomi[stanza];
      if (auto a = NonVuoto(*c, "alias"); a && !nome) nome = std::move(a);
    } else if (tipo == "m.room.member") {
      const auto membro = net::TestoJson(e, "state_key");
      if (!membro) return;
      if (auto n = NonVuoto(*c, "displayname")) {
        std::string pulito = OMatrixSync::NomePulito(*n);
        if (!pulito.empty()) s_.NomiUtenti[*membro] = std::move(pulito);
      }
      if (*membro != io_ && net::TestoJson(*c, "membership") == "join") {
        auto& lista = s_.Membri[stanza];
        if (std::find(lista.begin(), lista.end(), *membro) == lista.end()) lista.push_back(*membro);
      }
    }
  }

  void Messaggio(const std::string& stanza, const json& e) {
    const auto tipo = net::TestoJson(e, "type");
    if (tipo != "m.room.message" && tipo != "m.room.encrypted") return;
    auto id = net::TestoJson(e, "event_id");
    auto mittente = net::TestoJson(e, "sender");
    if (!id || !mittente) return;
    OMatrixMessaggio m{stanza, std::move(*id), std::move(*mittente), "", Ora(e), false, false};
    if (tipo == "m.room.encrypted") {
      m.Cifrato = true;
    } else {
      const auto c = e.find("content");
      if (c == e.end()) return;
      auto corpo = net::TestoJson(*c, "body");
      if (!corpo) return;
      const std::string genere = net::TestoJson(*c, "msgtype").value_or("m.text");
      m.Testo = std::move(*corpo);
      if (genere != "m.text" && genere != "m.notice" && genere != "m.emote")
        if (const auto url = net::TestoJson(*c, "url")) m.Testo += " (" + *url + ")";
      m.Azione = genere == "m.emote";
    }
    s_.Messaggi.push_back(std::move(m));
  }

  // A stamp outside 1970 to a day from now is not believed: the arrival time stands in.
  ODataOraOffset Ora(const json& e) const {
    const auto t = e.find("origin_server_ts");
    if (t != e.end() && (t->is_number_integer())) {
      const int64_t ms = t->is_number_unsigned() && t->get<uint64_t>() > uint64_t(INT64_MAX) ? -1 : t->get<int64_t>();
      const int64_t limite = adesso_.UnixMs() + 86'400'000;
      if (ms >= 0 && ms <= limite) return ODataOraOffset::DaUtc(ODataOra::DaUnixMs(ms), 0);
    }
    return ODataOraOffset::DaUtc(adesso_, 0);
  }

  OMatrixSync& s_;
  const std::string& io_;
  ODataOra adesso_;
};

// Reads the answer in one pass: only the events of one room are held at a time, each as a small
// tree, and applied in the order a whole-document reading would (state before timeline).
class Sax : public net::OJsonSax {
 public:
  Sax(OMatrixSync& s, const std::string& idUtente, ODataOra adesso) : s_(s), lettore_(s, idUtente, adesso) {}

  std::optional<std::string> Prossimo;

 protected:
  // Depths: 1 the answer, 2 "rooms", 3 a group, 4 a room, 5 its state or timeline, 6 "events",
  // 7 an event.
  void Foglia(const net::OFogliaJson& v) override {
    const size_t d = Profondita();
    if (d == 0) throw OMatrixException("risposta di sync non valida");
    if (costruito_) {
      Aggiungi(Valore(v), d - 1);
      return;
    }
    if (d == 1) {
      if (Chiave(0) == "next_batch" && v.Genere == net::OFogliaJson::Tipo::Testo) Prossimo = *v.Testo;
      if (Chiave(0) == "rooms") Rifiuta("rooms");
    } else if (d == 3 && Gruppo() != Nessuno) {
      if (Gruppo() == Lasciato) s_.Lasciate.push_back(Chiave(2));
      else Rifiuta("stanza " + Chiave(2));
    } else if (d == 4 && Sezione()) {
      Rifiuta(Chiave(3));
    } else if (d == 6 && Eventi()) {
      if (Gruppo() == Unito) Rifiuta("un evento non è un oggetto");
    }
  }

  void Inizio(bool oggetto) override {
    const size_t d = Profondita();
    if (costruito_) {
      Aggiungi(oggetto ? json::object() : json::array(), d - 2);
      pila_.push_back(&Ultimo());
      return;
    }
    if (d == 1 && !oggetto) throw OMatrixException("risposta di sync non valida");
    if (d == 2 && Chiave(0) == "rooms" && !oggetto) Rifiuta("rooms");
    if (d == 4 && Gruppo() != Nessuno) {
      if (Gruppo() == Lasciato) {
        s_.Lasciate.push_back(Chiave(2));
      } else if (!oggetto) {
        Rifiuta("stanza " + Chiave(2));
      } else {
        stato_.clear();
        linea_.clear();
      }
    }
    if (d == 5 && Sezione() && !oggetto) Rifiuta(Chiave(3));
    if (d == 7 && Eventi()) {
      if (!oggetto) {
        if (Gruppo() == Unito) Rifiuta("un evento non è un oggetto");
        return;
      }
      evento_ = json::object();
      pila_.assign(1, &evento_);
      costruito_ = true;
    }
  }

  void Fine(bool) override {
    const size_t d = Profondita();
    if (costruito_) {
      pila_.pop_back();
      if (pila_.empty()) {
        costruito_ = false;
        (Chiave(3) == "timeline" ? linea_ : stato_).push_back(std::move(evento_));
      }
      return;
    }
    if (d == 4 && Gruppo() == Unito) {
      lettore_.Stanza(Chiave(2), stato_, linea_);
    } else if (d == 4 && Gruppo() == Invitato) {
      s_.Inviti[Chiave(2)] = lettore_.Invitante(stato_);
    }
  }

 private:
  enum GruppoStanze { Nessuno, Unito, Invitato, Lasciato };

  // The group of rooms being read: only inside an object "rooms" of the answer.
  GruppoStanze Gruppo() const {
    if (Profondita() < 3 || Chiave(0) != "rooms" || !Pila()[1].Oggetto || !Pila()[2].Oggetto) return Nessuno;
    if (Chiave(1) == "join") return Unito;
    if (Chiave(1) == "invite") return Invitato;
    if (Chiave(1) == "leave") return Lasciato;
    return Nessuno;
  }
  // Inside a room of the group, in a member that holds its events.
  bool Sezione() const {
    const auto g = Gruppo();
    if (Profondita() < 4 || !Pila()[3].Oggetto) return false;
    return (g == Unito && (Chiave(3) == "state" || Chiave(3) == "timeline")) ||
           (g == Invitato && Chiave(3) == "invite_state");
  }
  bool Eventi() const {
    return Profondita() >= 6 && Sezione() && Pila()[4].Oggetto && Chiave(4) == "events" && !Pila()[5].Oggetto;
  }
  [[noreturn]] static void Rifiuta(const std::string& dove) {
    throw OMatrixException("risposta di sync non valida: \"" + dove + "\"");
  }

  static json Valore(const net::OFogliaJson& v) {
    switch (v.Genere) {
      case net::OFogliaJson::Tipo::Nullo: return nullptr;
      case net::OFogliaJson::Tipo::Booleano: return v.Booleano;
      case net::OFogliaJson::Tipo::Testo: return std::move(*v.Testo);
      case net::OFogliaJson::Tipo::Numero:
        if (v.Intero && v.Numero >= -9.2e18 && v.Numero <= 9.2e18) return static_cast<int64_t>(v.Numero);
        return v.Numero;
    }
    return nullptr;
  }
  // Puts a value into the container being built; in an object under the key of `livello`.
  void Aggiungi(json valore, size_t livello) {
    json& c = *pila_.back();
    if (c.is_object()) c[Chiave(livello)] = std::move(valore);
    else c.push_back(std::move(valore));
  }
  json& Ultimo() {
    json& c = *pila_.back();
    return c.is_object() ? c[Chiave(Profondita() - 2)] : c.back();
  }

  OMatrixSync& s_;
  Lettore lettore_;
  std::vector<json> stato_, linea_;
  json evento_;
  std::vector<json*> pila_;
  bool costruito_ = false;
};

}  // namespace

OMatrixSync OMatrixSync::Leggi(std::string_view corpo, const std::optional<std::string>& since,
                               const std::string& idUtente, ODataOra adesso) {
  OMatrixSync s;
  Sax lettore(s, idUtente, adesso);
  std::string errore;
  if (!lettore.Leggi(corpo.empty() ? std::string_view("{}") : corpo, errore))
    throw OMatrixException("risposta di sync non leggibile: " + errore);
  s.Prossimo = lettore.Prossimo.value_or(since.value_or(""));
  return s;
}

std::string OMatrixSync::NomePulito(std::string_view nome) {
  std::string out;
  out.reserve(nome.size());
  for (size_t i = 0; i < nome.size();) {
    const char32_t c = utf8::Decodifica(nome, i);
    const bool controllo = c < 0x20 || (c >= 0x7f && c < 0xa0);
    const bool riga = c == 0x2028 || c == 0x2029 || c == 0x85;
    const bool direzione =
        (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f || c == 0x061c;
    if (!controllo && !riga && !direzione) utf8::Codifica(c, out);
  }
  return out;
}

}  // namespace vel
