/*
 * Runs the client side of an XMPP stream: it signs in, then exchanges stanzas. ConnettiAsync comes
 * first and takes the connection through TLS, authentication, resource binding, roster, carbons
 * and initial presence. Received bytes gather in buf_, scansione_ finds where a stanza ends, and
 * Stanza hands each parsed node to the sign-in steps, Richiesta or LeggiAsync. After sign-in the
 * caller has to keep LeggiAsync running even when it expects no message, since that loop also
 * answers the server's queries and unlocks rooms just created.
 */
#include "chat/xmpp/OXmppClient.h"

#include <algorithm>

#include "chat/xmpp/OXmppException.h"
#include "chat/xmpp/OXmppSasl.h"
#include "core/OBase64.h"
#include "core/OUtf8.h"
#include "protocols/net/ONetException.h"

namespace vel {

namespace {

constexpr std::string_view kNsTls = "urn:ietf:params:xml:ns:xmpp-tls";
constexpr std::string_view kNsSasl = "urn:ietf:params:xml:ns:xmpp-sasl";
constexpr std::string_view kNsBind = "urn:ietf:params:xml:ns:xmpp-bind";
constexpr std::string_view kNsSessione = "urn:ietf:params:xml:ns:xmpp-session";
constexpr std::string_view kNsRoster = "jabber:iq:roster";
constexpr std::string_view kNsCarbons = "urn:xmpp:carbons:2";
constexpr std::string_view kNsInoltro = "urn:xmpp:forward:0";
constexpr std::string_view kNsRitardo = "urn:xmpp:delay";
constexpr std::string_view kNsMuc = "http://jabber.org/protocol/muc";
constexpr std::string_view kNsMucUtente = "http://jabber.org/protocol/muc#user";
constexpr std::string_view kNsMucProprietario = "http://jabber.org/protocol/muc#owner";
constexpr std::string_view kNsDati = "jabber:x:data";
constexpr std::string_view kNsPing = "urn:xmpp:ping";
constexpr std::string_view kNsErrori = "urn:ietf:params:xml:ns:xmpp-stanzas";

std::string Minuscolo(std::string_view s) {
  // Addresses are compared as the server folds them; ASCII is what the domain and most local parts use.
  return testo::Minuscolo(s);
}

// Reads the time a delayed message was first sent. A stamp with an offset is taken as it is; one
// without a zone counts as UTC, so 10:00:00 becomes 10:00:00 at offset 0. An empty or unreadable
// stamp gives nullopt, and the message simply has no time.
std::optional<ODataOraOffset> Timbro(const OXmppNodo& delay) {
  std::string s = delay.Attributo("stamp");
  if (s.empty()) return std::nullopt;
  if (auto o = ODataOraOffset::DaIso(s)) return o;
  auto d = ODataOra::DaIso(s);
  if (!d || d->Tipo != ODataOraTipo::NonSpecificato) return std::nullopt;
  return ODataOraOffset{d->Ticks, 0};
}

}  // namespace

// Without a slash find returns npos and substr keeps the whole address. "TestUser@localhost/Uno"
// gives "testuser@localhost", a form that can be compared with ==.
std::string OXmppClient::Nudo(std::string_view a) { return Minuscolo(a.substr(0, a.find('/'))); }

// Cuts at the first slash only and keeps the case: "sala@host/A/b" gives "A/b". In a room this
// part is the nick.
std::string OXmppClient::Risorsa(std::string_view a) {
  size_t p = a.find('/');
  return p == std::string_view::npos ? std::string() : std::string(a.substr(p + 1));
}

// Guards the text that ApriFlusso pastes unescaped between single quotes. Letters, digits, hyphens
// and dots cannot close that attribute; an international name has to arrive in its ASCII form.
bool OXmppClient::DominioValido(std::string_view d) {
  if (d.empty() || d.size() > 253) return false;
  // An address literal such as [::1]. The first and last characters differ, so there are at least
  // two of them and size() - 2 cannot wrap around.
  if (d.front() == '[' && d.back() == ']') {
    auto dentro = d.substr(1, d.size() - 2);
    return !dentro.empty() && dentro.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
  }
  for (auto etichetta : testo::Dividi(d, '.')) {
    if (etichetta.empty() || etichetta.size() > 63 || etichetta.front() == '-' || etichetta.back() == '-') return false;
    for (char c : etichetta)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

// The trace is written after the send, so a failed write leaves no line. Callers that send
// credentials pass maschera, and the trace then shows it instead of the text.
void OXmppClient::ScriviRaw(const std::string& testo, const net::OLimite& limite,
                            const std::optional<std::string>& maschera) {
  flusso_.Scrivi(testo, limite);
  Traccia_("C: " + (maschera ? *maschera : testo));
}

// Returns the next stanza, reading from the network only when the buffer holds no complete one.
// One read may bring several stanzas; the rest wait in buf_ for the following calls.
OXmppNodo OXmppClient::Stanza(const net::OLimite& limite) {
  for (;;) {
    std::string_view attesa = std::string_view(buf_).substr(inizio_);
    if (auto u = scansione_.FineStanza(attesa)) {
      if (u->FineFlusso) throw ONetException(OGenereErrore::Chiusa, "il server ha chiuso il flusso XMPP");
      std::string testo = utf8::Ripara(attesa.substr(0, u->Fine));
      // The bytes count as consumed before parsing, so a stanza that cannot be parsed is skipped
      // instead of being met again on each pass.
      inizio_ += u->Fine;
      scansione_.Riparti();
      if (u->Ignorabile) continue;
      if (Traccia) {
        auto corto = utf8::TagliaUtf16(testo, kTagliaTraccia);
        Traccia_("S: " + std::string(corto) + (corto.size() < testo.size() ? "…" : ""));
      }
      if (auto n = OXmppNodo::Analizza(testo)) return std::move(*n);
      continue;
    }
    // Consumed bytes are dropped only when more input is needed. What remains still starts at the
    // same byte, so the scanner's position in an unfinished stanza stays good.
    if (inizio_ > 0) {
      buf_.erase(0, inizio_);
      inizio_ = 0;
    }
    // Bounds the memory a server can make us use by sending a stanza that never ends.
    if (buf_.size() >= kStanzaMassima) throw ONetException(OGenereErrore::Protocollo, "stanza XMPP troppo grande");
    size_t prima = buf_.size();
    buf_.resize(std::min(kStanzaMassima, prima + 16384));
    size_t n = 0;
    try {
      n = flusso_.Leggi(buf_.data() + prima, buf_.size() - prima, limite);
    } catch (...) {
      // A timeout or a cancellation must not leave the zero bytes added by resize, which would be
      // scanned as input. The part already received stays, and a later call goes on from there.
      buf_.resize(prima);
      throw;
    }
    buf_.resize(prima + n);
    if (n == 0) throw ONetException(OGenereErrore::Chiusa, "connessione chiusa dal server");
  }
}

// Opens a stream and waits for its features, discarding whatever else comes before them.
// ConnettiAsync calls it again after STARTTLS and after authentication, because XMPP starts a new
// stream at both points. dominio must have passed DominioValido.
OXmppNodo OXmppClient::ApriFlusso(const std::string& dominio, const net::OLimite& limite) {
  ScriviRaw("<?xml version='1.0'?><stream:stream to='" + dominio + "' xmlns='jabber:client' xmlns:stream='" +
                std::string(OXmppNodo::kFlusso) + "' version='1.0'>",
            limite);
  for (;;) {
    OXmppNodo s = Stanza(limite);
    if (s.E(OXmppNodo::kFlusso, "features")) return s;
    if (s.E(OXmppNodo::kFlusso, "error")) throw OXmppException("il server ha chiuso il flusso: " + Motivo(s));
  }
}

void OXmppClient::Tls(const std::string& host, const net::OLimite& limite) {
  flusso_.AvviaTls(
      host,
      [this](const net::OCertificato& c, const std::vector<net::OCertificato>& catena, unsigned errori) {
        // With a callback its answer is final, even when errori is not zero; that is how a
        // self-signed certificate can be accepted. Without one, a single error refuses the
        // connection.
        return ConvalidaCertificato ? ConvalidaCertificato(c, catena, errori) : errori == 0;
      },
      limite);
  // Whatever came before the handshake is never trusted.
  buf_.clear();
  inizio_ = 0;
  scansione_.Riparti();
}

// Sends an iq under a fresh id and waits for the answer with that id. Queries from the server are
// answered meanwhile, but messages and presences are dropped. ConnettiAsync therefore makes its
// requests before the initial presence, while the server is not yet delivering messages.
OXmppNodo OXmppClient::Richiesta(OXmppNodo iq, const net::OLimite& limite) {
  const std::string id = NuovoId();
  iq.Attributo("id", id);
  Invia(iq, limite);
  for (;;) {
    OXmppNodo s = Stanza(limite);
    if (s.Ns != OXmppNodo::kClient || s.Nome != "iq") continue;
    if (s.Attributo("id") != id) {
      RispondiIq(s, limite);
      continue;
    }
    if (s.Attributo("type") != "error") return s;
    const OXmppNodo* e = s.Figlio(OXmppNodo::kClient, "error");
    const OXmppNodo* c = nullptr;
    if (e)
      for (const auto& f : e->Figli)
        if (f.Ns == kNsErrori) {
          c = &f;
          break;
        }
    throw OXmppException("richiesta rifiutata: " + (c ? c->Nome : std::string("errore")));
  }
}

void OXmppClient::RispondiIq(const OXmppNodo& iq, const net::OLimite& limite) {
  const std::string tipo = iq.Attributo("type");
  // Results and errors get no reply; answering them could make two clients bounce errors back and
  // forth endlessly.
  if (tipo != "get" && tipo != "set") return;
  OXmppNodo r(OXmppNodo::kClient, "iq");
  r.Attributo("id", iq.Attributo("id"));
  if (iq.HaAttributo("from")) r.Attributo("to", iq.Attributo("from"));
  if (iq.Figlio(kNsPing, "ping")) {
    r.Attributo("type", "result");
  } else {
    r.Attributo("type", "error");
    // Aggiungi returns the child it added, so the condition ends up inside the error element and
    // not beside it.
    r.Aggiungi(OXmppNodo(OXmppNodo::kClient, "error"))
        .Attributo("type", "cancel")
        .Aggiungi(OXmppNodo(kNsErrori, "service-unavailable"));
  }
  Invia(r, limite);
}

void OXmppClient::Scram(const std::string& utente, const std::string& password, const std::string& hash,
                        const net::OLimite& limite) {
  const std::string meccanismo = hash == "SHA256" ? "SCRAM-SHA-256" : "SCRAM-SHA-1";
  const std::string nonce = OXmppSasl::Nonce();
  // The signature is computed over this bare form, so it is kept apart from the "n,," prefix,
  // which says that no channel binding is used and is added only to the text sent.
  const std::string primo = OXmppSasl::PrimoNudo(utente, nonce);
  ScriviRaw("<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='" + meccanismo + "'>" +
                OXmppSasl::B64("n,," + primo) + "</auth>",
            limite, "<auth mechanism='" + meccanismo + "'>…</auth>");
  OXmppNodo sfida = Stanza(limite);
  if (!sfida.E(kNsSasl, "challenge")) throw OXmppException("accesso rifiutato: " + Motivo(sfida));
  auto server = base64::Decodifica(testo::Trim(sfida.Testo));
  if (!server) throw OXmppException("risposta SCRAM del server non valida");
  auto finale = OXmppSasl::Calcola(hash, password, primo, *server, nonce);
  ScriviRaw("<response xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + OXmppSasl::B64(finale.Messaggio) + "</response>",
            limite, "<response>…</response>");
  OXmppNodo esito = Stanza(limite);
  if (!esito.E(kNsSasl, "success")) throw OXmppException("accesso rifiutato: " + Motivo(esito));
  auto v = base64::Decodifica(testo::Trim(esito.Testo));
  if (!v) throw OXmppException("risposta SCRAM del server non valida");
  auto campi = OXmppSasl::Campi(*v);
  // A success element alone is not enough. The server must also return the signature computed from
  // the password, otherwise an impostor could accept whatever it is given. The mechanism is
  // recorded only after this check.
  auto it = campi.find('v');
  if (it == campi.end() || it->second != finale.FirmaServer)
    throw OXmppException("il server non ha dimostrato di conoscere la password (firma SCRAM sbagliata)");
  meccanismo_ = meccanismo;
}

void OXmppClient::Plain(const std::string& utente, const std::string& password, const net::OLimite& limite) {
  // The password itself goes out here, so the method checks for encryption on its own and does not
  // rely on the order of steps in ConnettiAsync.
  if (!flusso_.Tls()) throw OXmppException("PLAIN solo su un collegamento cifrato", OGenereErrore::Permanente);
  ScriviRaw("<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>" +
                OXmppSasl::B64(std::string(1, '\0') + utente + '\0' + password) + "</auth>",
            limite, "<auth mechanism='PLAIN'>…</auth>");
  OXmppNodo esito = Stanza(limite);
  if (!esito.E(kNsSasl, "success")) throw OXmppException("accesso rifiutato: " + Motivo(esito));
  meccanismo_ = "PLAIN";
}

// Signs in from start to finish or throws; the steps share one limit made from Timeout, so it is
// not renewed for each of them. A resource written in the address is ignored: with
// "u@localhost/pc" the local part is u, the domain localhost, and risorsa is what gets requested.
void OXmppClient::ConnettiAsync(const std::string& indirizzo, const std::string& password, const std::string& server,
                                int porta, bool tlsDiretto, const std::string& risorsa, std::stop_token token) {
  size_t at = indirizzo.find('@');
  if (at == std::string::npos || at == 0)
    throw OXmppException("JID non valido: " + indirizzo, OGenereErrore::Permanente);
  const std::string locale = indirizzo.substr(0, at);
  const std::string resto = indirizzo.substr(at + 1);
  const std::string dominio = resto.substr(0, resto.find('/'));
  // The domain goes into the stream header and the TLS name as it stands: only a host name fits.
  if (!DominioValido(dominio) || password.find('\0') != std::string::npos || locale.find('\0') != std::string::npos)
    throw OXmppException("JID non valido: " + indirizzo, OGenereErrore::Permanente);
  auto limite = net::OLimite::Tra(Timeout, token);
  // server changes only where the socket goes. The certificate name and the stream header keep the
  // domain, so an account at localhost can be reached through 127.0.0.1.
  const std::string host = std::string(testo::Trim(server)).empty() ? dominio : std::string(testo::Trim(server));
  flusso_.Connetti(host, porta >= 1 ? porta : (tlsDiretto ? 5223 : 5222), limite);
  // The object may have been connected before; bytes or scanner state from the old stream would
  // corrupt the new one.
  buf_.clear();
  inizio_ = 0;
  scansione_.Riparti();
  if (tlsDiretto) Tls(dominio, limite);
  OXmppNodo caratteristiche = ApriFlusso(dominio, limite);
  if (!tlsDiretto) {
    if (!caratteristiche.Figlio(kNsTls, "starttls"))
      throw OXmppException("il server non offre STARTTLS: senza TLS la password non parte");
    ScriviRaw("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>", limite);
    OXmppNodo r = Stanza(limite);
    if (!r.E(kNsTls, "proceed")) throw OXmppException("STARTTLS rifiutato");
    Tls(dominio, limite);
    // The features read before TLS could have been altered on the way, so the list of mechanisms
    // is taken from this second, encrypted stream.
    caratteristiche = ApriFlusso(dominio, limite);
  }
  std::vector<std::string> meccanismi;
  if (const OXmppNodo* m = caratteristiche.Figlio(kNsSasl, "mechanisms"))
    for (const auto& f : m->Figli)
      if (f.E(kNsSasl, "mechanism")) meccanismi.emplace_back(testo::Trim(f.Testo));
  auto offerto = [&](std::string_view n) {
    return std::find(meccanismi.begin(), meccanismi.end(), n) != meccanismi.end();
  };
  // Strongest first. PLAIN is the last resort because it hands the server the password itself.
  if (offerto("SCRAM-SHA-256")) Scram(locale, password, "SHA256", limite);
  else if (offerto("SCRAM-SHA-1")) Scram(locale, password, "SHA1", limite);
  else if (offerto("PLAIN")) Plain(locale, password, limite);
  else throw OXmppException("nessun metodo di accesso comune con il server (" + testo::Unisci(meccanismi, ", ") + ")");
  caratteristiche = ApriFlusso(dominio, limite);

  OXmppNodo bind(OXmppNodo::kClient, "iq");
  bind.Attributo("type", "set");
  bind.Aggiungi(OXmppNodo(kNsBind, "bind")).Aggiungi(OXmppNodo(kNsBind, "resource")).Testo = risorsa;
  OXmppNodo legato = Richiesta(std::move(bind), limite);
  const OXmppNodo* b = legato.Figlio(kNsBind, "bind");
  const OXmppNodo* j = b ? b->Figlio(kNsBind, "jid") : nullptr;
  // The resource was only a request, and the server may assign another. Its answer therefore wins,
  // and the address we asked for is used only when the answer holds none.
  jid_ = j && !j->Testo.empty() ? std::string(testo::Trim(j->Testo)) : locale + "@" + dominio + "/" + risorsa;

  const OXmppNodo* sessione = caratteristiche.Figlio(kNsSessione, "session");
  // Older servers require this step after binding. It is skipped when the feature is absent or
  // marked optional.
  if (sessione && !sessione->Figlio(kNsSessione, "optional")) {
    OXmppNodo iq(OXmppNodo::kClient, "iq");
    iq.Attributo("type", "set");
    iq.Aggiungi(OXmppNodo(kNsSessione, "session"));
    Richiesta(std::move(iq), limite);
  }
  OXmppNodo roster(OXmppNodo::kClient, "iq");
  roster.Attributo("type", "get");
  roster.Aggiungi(OXmppNodo(kNsRoster, "query"));
  OXmppNodo lista = Richiesta(std::move(roster), limite);
  if (const OXmppNodo* q = lista.Figlio(kNsRoster, "query"))
    for (const auto& it : q->Figli)
      if (it.E(kNsRoster, "item")) contatti_[it.Attributo("jid")] = it.Attributo("name");
  OXmppNodo carbons(OXmppNodo::kClient, "iq");
  carbons.Attributo("type", "set");
  carbons.Aggiungi(OXmppNodo(kNsCarbons, "enable"));
  try {
    Richiesta(std::move(carbons), limite);
  } catch (const OXmppException&) {  // the server refuses them: on without
  }
  // Sent last on purpose: from here on the server treats this resource as available and starts
  // delivering, and carbons are already on if the server accepted them.
  Invia(OXmppNodo(OXmppNodo::kClient, "presence"), limite);
}

// Blocks until a message with text arrives; queries and presences are dealt with inside the loop.
// No timeout is set, so only the token or a broken connection ends the wait.
OXmppMessaggio OXmppClient::LeggiAsync(std::stop_token token) {
  net::OLimite limite;
  limite.Token = token;
  const std::string io = Nudo(jid_);
  for (;;) {
    OXmppNodo s = Stanza(limite);
    if (s.Ns != OXmppNodo::kClient) continue;
    if (s.Nome == "iq") {
      RispondiIq(s, limite);
      continue;
    }
    if (s.Nome == "presence") {
      // A room we just made stays locked until its owner accepts the default configuration.
      const OXmppNodo* x = s.Figlio(kNsMucUtente, "x");
      bool creata = false, mia = false;
      if (x)
        for (const auto& st : x->Figli)
          if (st.E(kNsMucUtente, "status")) {
            creata |= st.Attributo("code") == "201";
            mia |= st.Attributo("code") == "110";
          }
      // Code 201 says the room was just created and 110 that the presence is our own; the form is
      // sent only when both are there. An empty submitted form accepts the defaults.
      if (creata && mia) {
        OXmppNodo iq(OXmppNodo::kClient, "iq");
        iq.Attributo("to", Nudo(s.Attributo("from"))).Attributo("type", "set").Attributo("id", NuovoId());
        iq.Aggiungi(OXmppNodo(kNsMucProprietario, "query"))
            .Aggiungi(OXmppNodo(kNsDati, "x"))
            .Attributo("type", "submit");
        Invia(iq, limite);
      }
      continue;
    }
    if (s.Nome != "message") continue;
    const OXmppNodo* m = &s;
    const OXmppNodo* inoltrato = nullptr;
    bool mio = false;
    const OXmppNodo* sent = s.Figlio(kNsCarbons, "sent");
    const OXmppNodo* received = sent ? nullptr : s.Figlio(kNsCarbons, "received");
    if (sent || received) {
      // Carbons come from the account's bare address (or the server, without one), never from a
      // resource or anyone else: those are forgeries.
      if (s.HaAttributo("from") && Minuscolo(s.Attributo("from")) != io) continue;
      mio = sent != nullptr;
      inoltrato = (sent ? sent : received)->Figlio(kNsInoltro, "forwarded");
      // m and inoltrato point into s, which lives until the end of this pass; the result below
      // copies what it needs. From here on the text and addresses come from the inner message, not
      // from the carbon around it.
      const OXmppNodo* interno = inoltrato ? inoltrato->Figlio("message") : nullptr;
      if (interno) m = interno;
    }
    const OXmppNodo* body = m->Figlio("body");
    // Typing notices and receipts are messages without a body, and they end here.
    if (!body || body->Testo.empty()) continue;
    OXmppMessaggio r;
    r.Testo = body->Testo;
    const OXmppNodo* delay = m->Figlio(kNsRitardo, "delay");
    // In a carbon the delay may sit beside the inner message instead of inside it; the inner one
    // takes precedence.
    if (!delay && inoltrato) delay = inoltrato->Figlio(kNsRitardo, "delay");
    if (delay) r.Ora = Timbro(*delay);
    if (r.Ora && *r.Ora > ODataOraOffset::AdessoUtc()) r.Ora = ODataOraOffset::AdessoUtc();  // never in the future
    r.Da = m->Attributo("from");
    r.A = m->Attributo("to");
    // XMPP defines a missing type as normal.
    r.Tipo = m->HaAttributo("type") ? m->Attributo("type") : "normal";
    r.MandatoDaMe = mio;
    return r;
  }
}

// Returns once the stanza is written, without waiting for delivery. For a room a is its bare
// address and gruppo is true; the room then echoes the text back through LeggiAsync.
void OXmppClient::ScriviAsync(const std::string& a, const std::string& testo, bool gruppo, std::stop_token token) {
  OXmppNodo m(OXmppNodo::kClient, "message");
  m.Attributo("to", a).Attributo("type", gruppo ? "groupchat" : "chat").Attributo("id", NuovoId());
  m.Aggiungi(OXmppNodo(OXmppNodo::kClient, "body")).Testo = testo;
  net::OLimite l;
  l.Token = token;
  Invia(m, l);
}

// Joining a room means sending presence to room/nick. The outcome, like the history of at most
// storia messages, arrives later through LeggiAsync.
void OXmppClient::EntraAsync(const std::string& stanza, const std::string& nick, int storia, std::stop_token token) {
  OXmppNodo p(OXmppNodo::kClient, "presence");
  p.Attributo("to", stanza + "/" + nick);
  p.Aggiungi(OXmppNodo(kNsMuc, "x"))
      .Aggiungi(OXmppNodo(kNsMuc, "history"))
      .Attributo("maxstanzas", std::to_string(storia));
  net::OLimite l;
  l.Token = token;
  Invia(p, l);
}

void OXmppClient::EsciAsync(const std::string& stanza, const std::string& nick, std::stop_token token) {
  OXmppNodo p(OXmppNodo::kClient, "presence");
  // The presence is addressed to one room, so only that room is left and the connection stays up.
  p.Attributo("to", stanza + "/" + nick).Attributo("type", "unavailable");
  net::OLimite l;
  l.Token = token;
  Invia(p, l);
}

void OXmppClient::EsciDalServerAsync(std::stop_token token, std::chrono::milliseconds entro) {
  net::OLimite l;
  l.Token = token;
  // max() stands for no deadline; then only the token can interrupt a write that hangs.
  if (entro != std::chrono::milliseconds::max()) l.Rinnova(entro);
  try {
    // Presence and stream end go out in a single write. Failures are swallowed so that Dispose
    // below is reached even on a dead connection.
    ScriviRaw("<presence type='unavailable'/></stream:stream>", l);
  } catch (const std::exception&) {  // a dying connection or a cancellation: it closes anyway
  }
  Dispose();
}

}  // namespace vel
