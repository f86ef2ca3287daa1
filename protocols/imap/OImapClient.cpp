/*
 * Runs one IMAP connection from the greeting to the logout, including sign-in, single commands,
 * queued message downloads and IDLE. A command goes from InviaAsync or ComandoAsync through
 * Cornice, which takes the slot and sets the time limit, to Invia, which writes the parts and
 * collects the answers up to its own tag. ConnettiAsync must come first, then a sign-in; both
 * refresh capacita_, which later decides what syntax may be used. A time-out closes the
 * connection, because a late answer could be mistaken for that of the next command, while a plain
 * NO or BAD to a command leaves it open.
 */
#include "protocols/imap/OImapClient.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <unordered_set>

#include "core/OAnnullamento.h"
#include "core/OTesto.h"
#include "protocols/net/ONetException.h"
#include "protocols/net/OXOAuth2.h"

namespace vel {

// The one-command slot; waiting for it is bounded by the caller's token only.
class OImapClient::Blocco {
 public:
  // The wait fails only if the token is stopped while the slot is taken; a free slot is granted
  // even to a stopped token. When the constructor throws, the destructor doesn't run, so the slot
  // of the other holder is not released. The slot is not reentrant: code that holds it must not
  // start another command on the same client.
  Blocco(OImapClient& c, const std::stop_token& token) : c_(c) {
    std::unique_lock lk(c_.bloccoMutex_);
    if (!c_.bloccoCv_.wait(lk, token, [&] { return !c_.occupato_; })) throw OperazioneAnnullata();
    c_.occupato_ = true;
  }
  ~Blocco() {
    {
      // The inner scope frees the mutex before the notification, so the waiter that wakes up can
      // take it at once.
      std::lock_guard lk(c_.bloccoMutex_);
      c_.occupato_ = false;
    }
    c_.bloccoCv_.notify_one();
  }

 private:
  OImapClient& c_;
};

OImapClient::OImapClient() = default;
OImapClient::~OImapClient() { Chiudi(); }

const OImapClient::OCapacita& OImapClient::ParoleDiSistema() {
  static const OCapacita parole = {"$forwarded",     "$mdnsent",         "$junk",       "$notjunk",       "junk",
                                   "nonjunk",        "notjunk",          "$phishing",   "$submitpending", "$submitted",
                                   "$hasattachment", "$hasnoattachment", "$autojunk",   "$autonotjunk",   "$important",
                                   "$muted",         "$followed",        "$notphishing"};
  return parole;
}

// The reader is part of the test: while STARTTLS swaps it, the socket is open but no command can
// run.
bool OImapClient::Connesso() const { return connessione_ && connessione_->Aperta() && lettore_; }

// The reader is built on the connection, so it goes first. Calling this again on a closed client
// does no harm.
void OImapClient::Chiudi() {
  lettore_.reset();
  if (connessione_) connessione_->Chiudi();
  connessione_.reset();
  selezionata_.reset();
}

net::OLimite OImapClient::Limite(std::stop_token token) const {
  return net::OLimite::Tra(TempoLimite, std::move(token));
}

// Closes the connection and returns the exception for the caller to throw. The limit is shown in
// seconds: 30000 ms gives "30", 1500 ms gives "1,5".
ONetTempoScaduto OImapClient::Scaduto() {
  Chiudi();
  auto ms = TempoLimite.count();
  std::string secondi;
  if (ms % 1000 == 0) {
    secondi = std::to_string(ms / 1000);
  } else {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(ms) / 1000.0);
    secondi = testo::Sostituisci(buf, ".", ",");
  }
  return ONetTempoScaduto("il server IMAP non risponde da " + secondi + " s");
}

// A callback, if set, decides alone, even about a certificate with errors; without one, any error
// refuses the certificate.
bool OImapClient::Convalida(const net::OCertificato& certificato, const std::vector<net::OCertificato>& catena,
                            unsigned errori) const {
  if (ConvalidaCertificato) return ConvalidaCertificato(certificato, catena, errori);
  return errori == net::Nessuno;
}

// Gives A0001, A0002 and so on; four digits are a minimum, so A9999 is followed by A10000. The
// counter has no lock of its own: call this with the slot held.
std::string OImapClient::NuovoTag() {
  ++contatore_;
  char buf[16];
  std::snprintf(buf, sizeof buf, "A%04u", contatore_);
  return buf;
}

// Pass traccia as false when the text holds a credential; the caller then writes a masked line to
// the trace itself.
void OImapClient::ScriviRigaAsync(const std::string& testo, const net::OLimite& limite, bool traccia) {
  if (!connessione_) throw std::logic_error("non connesso");
  if (traccia && Registro) Registro(net::traccia::Inviata(testo));
  std::string riga = testo + "\r\n";
  connessione_->Scrivi(riga.data(), riga.size(), limite);
}

OImapRisposta OImapClient::LeggiRispostaAsync(const net::OLimite& limite) {
  if (!lettore_) throw std::logic_error("non connesso");
  OImapRisposta r(lettore_->LeggiConLiteralAsync(limite));
  if (Registro) Registro(net::traccia::Ricevuta(r.Riga, 300));
  return r;
}

// Reads the capabilities a server may put in a status code: "CAPABILITY IMAP4rev1 IDLE" gives two
// entries, cut after the 11 characters of the prefix. The old set is replaced, not extended, and
// is kept if the code is missing or a different one.
void OImapClient::LeggiCapacita(const OImapRisposta& risposta) {
  auto codice = risposta.Codice();
  if (!codice || codice->size() <= 10 || !testo::IniziaIgnoraCase(*codice, "CAPABILITY ")) return;
  capacita_.clear();
  for (auto p : testo::Dividi(std::string_view(*codice).substr(11), ' '))
    if (!p.empty()) capacita_.emplace(p);
}

// The command frame: one slot, one limit restarted by received data, errors sorted out.
void OImapClient::Cornice(std::stop_token token, const std::function<void(net::OLimite&)>& corpo) {
  if (!Connesso()) throw std::logic_error("non connesso");
  Blocco blocco(*this, token);
  // The wait for the slot may have been long, and its previous holder may have closed the
  // connection.
  if (!Connesso()) throw std::logic_error("non connesso");
  net::OLimite limite = Limite(token);
  // The reader keeps a pointer to limite, a local, so it must be cleared on every way out. Being
  // declared last, this object is destroyed first, before the limit and the slot. The null test
  // covers a body that has called Chiudi.
  struct Pulizia {
    OImapClient& c;
    ~Pulizia() {
      if (c.lettore_) c.lettore_->Inattivita = nullptr;
    }
  } pulizia{*this};
  lettore_->Inattivita = &limite;
  lettore_->TempoInattivita = TempoLimite;
  try {
    corpo(limite);
  } catch (const ONetTempoScaduto&) {
    throw Scaduto();
  } catch (const ONetException&) {
    Chiudi();
    throw;
  }
}

namespace {

bool TestoSicuro(std::string_view s) {
  for (char c : s)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

// A tagged answer other than OK, NO or BAD breaks the protocol: it ends the command as a BAD.
OImapStato FineComando(OImapStato s) { return s == OImapStato::Ok || s == OImapStato::No ? s : OImapStato::Bad; }

}  // namespace

// The response code outranks the status: NO with INUSE at sign-in is Temporaneo, not Accesso, so a
// busy mailbox isn't reported as wrong credentials. Otherwise BAD means Protocollo, and a NO
// depends on whether the command was a sign-in.
OGenereErrore imap::GenereRifiuto(OImapStato stato, const std::optional<std::string>& codice, bool accesso) {
  if (codice) {
    // Only the first word counts; without a space, find returns npos and substr takes the whole
    // code.
    std::string_view c = std::string_view(*codice).substr(0, codice->find(' '));
    if (testo::UgualeIgnoraCase(c, "UNAVAILABLE") || testo::UgualeIgnoraCase(c, "INUSE"))
      return OGenereErrore::Temporaneo;
  }
  if (stato == OImapStato::Bad) return OGenereErrore::Protocollo;
  return accesso ? OGenereErrore::Accesso : OGenereErrore::Permanente;
}

namespace {

// The failure of a command that had to end in OK.
OImapException Rifiuto(const OImapClient::OImapEsito& e, bool accesso) {
  std::string parola(imap::Parola(e.Stato));
  return OImapException(imap::GenereRifiuto(e.Stato, e.Codice, accesso),
                        "il server ha risposto " + parola + ": " + e.Testo, parola + " " + e.Testo);
}

}  // namespace

// The result when something other than "+" answers a request to continue. A line with the
// command's tag keeps its own status, any other line counts as Bad, and the text is the raw line.
OImapClient::OImapEsito OImapClient::Esito(const OImapRisposta& risposta, const std::string& tag) {
  OImapEsito e;
  e.Stato = risposta.Tag == tag ? FineComando(risposta.Condizione()) : OImapStato::Bad;
  e.Testo = risposta.Riga;
  return e;
}

// Printable ASCII becomes a quoted string with backslash and quote escaped. A single byte outside
// 0x20 to 0x7E turns the whole text into a literal, which is sent by length and needs no escapes.
OImapClient::Parte OImapClient::Quota(std::string_view testo) {
  bool ascii = true;
  for (unsigned char c : testo)
    if (c < 0x20 || c > 0x7E) ascii = false;
  if (!ascii) return std::vector<uint8_t>(testo.begin(), testo.end());
  std::string s = "\"";
  for (char c : testo) {
    if (c == '\\' || c == '"') s += '\\';
    s += c;
  }
  return s + "\"";
}

// Must run inside Cornice, with the slot held. The parts build up in riga, and pendente tells
// whether that line still has to be sent or ended.
OImapClient::OImapEsito OImapClient::Invia(const std::vector<Parte>& parti, net::OLimite& limite,
                                           const std::string& tag) {
  // The mask is looked for before anything is written, since it has to silence the trace from the
  // first line on.
  const std::string* mascherato = nullptr;
  bool logout = false;
  for (const auto& p : parti) {
    if (auto* m = std::get_if<OImapMascherato>(&p); m && !mascherato) mascherato = &m->Testo;
    if (auto* s = std::get_if<std::string>(&p); s && *s == "LOGOUT") logout = true;
  }
  std::string riga = tag;
  bool pendente = true;
  for (const auto& p : parti) {
    // The masked part is meant for the trace alone and never reaches the server.
    if (std::holds_alternative<OImapMascherato>(p)) continue;
    if (auto* b = std::get_if<std::vector<uint8_t>>(&p)) {
      if (!pendente) riga.clear();
      riga += ' ';
      // Within a masked command a literal's size would tell a credential's length.
      if (mascherato && Registro) Registro(net::traccia::Inviata(riga + "***"));
      // A literal splits the line. For LOGIN with a 5-byte user name, "A0002 LOGIN {5}" goes out,
      // the server answers "+", the 5 bytes follow, and the password continues the same command
      // after them.
      riga += "{" + std::to_string(b->size()) + "}";
      ScriviRigaAsync(riga, limite, !mascherato);
      riga.clear();
      pendente = true;
      OImapRisposta r = LeggiRispostaAsync(limite);
      // Without "+" the server hasn't agreed to take the bytes; sending them anyway would have
      // them read as commands.
      if (r.Tag != "+") return Esito(r, tag);
      // A long upload is progress too: the inactivity limit restarts after every chunk sent.
      for (size_t k = 0; k < b->size(); k += 65536) {
        connessione_->Scrivi(b->data() + k, std::min<size_t>(65536, b->size() - k), limite);
        lettore_->RinnovaInattivita();
      }
    } else if (auto* d = std::get_if<OImapDopoContinuazione>(&p)) {
      // The line so far is ended here and the text follows on a line of its own after "+". It
      // stays out of the trace, as it may be a credential, and pendente is false so that no extra
      // empty line is sent at the end.
      ScriviRigaAsync(riga, limite, true);
      riga.clear();
      pendente = false;
      OImapRisposta r = LeggiRispostaAsync(limite);
      if (r.Tag != "+") return Esito(r, tag);
      ScriviRigaAsync(d->Testo, limite, false);
    } else {
      const auto& s = std::get<std::string>(p);
      if (!pendente) {
        riga.clear();
        pendente = true;
      }
      riga += ' ';
      riga += s;
    }
  }
  // After a closing literal riga is empty, and this sends just the CRLF that ends the command.
  if (pendente) ScriviRigaAsync(riga, limite, !mascherato && !riga.empty());
  // One masked line, under the real tag, stands in the trace for the whole command.
  if (mascherato && Registro) Registro(net::traccia::Inviata(tag + " " + *mascherato));

  OImapEsito esito;
  for (;;) {
    OImapRisposta r = LeggiRispostaAsync(limite);
    if (r.Tag == tag) {
      esito.Stato = FineComando(r.Condizione());
      // The word of a status outside the protocol stays in the text.
      esito.Testo = esito.Stato == r.Condizione() ? r.Testo() : r.Riga.substr(std::min(r.Riga.size(), tag.size() + 1));
      esito.Codice = r.Codice();
      return esito;
    }
    // A server that rejects an XOAUTH2 token sends the error as a further "+" and waits; the empty
    // line lets it go on to its tagged NO.
    if (r.Tag == "+") {
      ScriviRigaAsync("", limite, true);
      continue;
    }
    // BYE is the normal reply to LOGOUT; in any other command it means that the tagged answer will
    // not come.
    if (r.Condizione() == OImapStato::Bye && !logout)
      throw OImapException(OGenereErrore::Chiusa, "il server ha chiuso la connessione", r.Riga);
    esito.Risposte.push_back(std::move(r));
  }
}

// Returns NO and BAD as an ordinary result, for callers that want to sort out a refusal
// themselves, as the sign-in methods do.
OImapClient::OImapEsito OImapClient::InviaAsync(const std::vector<Parte>& parti, std::stop_token token) {
  // CR, LF or NUL in a text part would end the command line early and smuggle in another command.
  for (const auto& p : parti) {
    const std::string* t = std::get_if<std::string>(&p);
    if (auto* d = std::get_if<OImapDopoContinuazione>(&p)) t = &d->Testo;
    if (t && !TestoSicuro(*t)) throw std::invalid_argument("comando IMAP con caratteri di controllo");
  }
  OImapEsito esito;
  // The tag is taken inside the frame, once the slot is held, so the tags follow the order in
  // which the commands are sent.
  Cornice(token, [&](net::OLimite& limite) { esito = Invia(parti, limite, NuovoTag()); });
  return esito;
}

// The refusal is thrown after Cornice has returned, so the slot is already free and the connection
// still open.
OImapClient::OImapEsito OImapClient::ComandoAsync(std::stop_token token, const std::vector<Parte>& parti) {
  OImapEsito e = InviaAsync(parti, token);
  if (e.Stato != OImapStato::Ok) throw Rifiuto(e, false);
  return e;
}

// Keeps up to inVolo fetches open at once and delivers their messages in the order of insiemi.
// With three sets and inVolo 2, the first two go out together and the third follows when the first
// has ended. consegna runs on this thread with the slot held, so it must not run a command on this
// client.
void OImapClient::ScaricaInFilaAsync(const std::vector<std::vector<uint32_t>>& insiemi, bool interi, size_t inVolo,
                                     const std::function<void(size_t, std::vector<OImapMessaggio>&)>& consegna,
                                     std::stop_token token) {
  if (insiemi.empty()) return;
  std::string voci = "(UID FLAGS";
  if (Gmail()) voci += " X-GM-LABELS";
  // PEEK fetches the body without marking the message as read.
  voci += interi ? " RFC822.SIZE BODY.PEEK[])" : " RFC822.SIZE)";
  struct Comando {
    std::string Tag;
    std::unordered_set<uint32_t> Chiesti;
    std::map<uint32_t, OImapMessaggio> Tenuti;
    bool Finito = false;
    OImapEsito Esito;
  };
  // The server may answer a later fetch before ending an earlier one: each message goes to the
  // command that asked for its uid.
  std::deque<Comando> attesi;
  size_t inviati = 0, consegnati = 0;
  std::exception_ptr errore;
  Cornice(token, [&](net::OLimite& limite) {
    auto invia = [&] {
      // An error stops new commands only; those already sent are read to their end, so that their
      // answers don't spill into the next command. An inVolo of 0 counts as 1, as otherwise
      // nothing would be sent at all.
      while (!errore && inviati < insiemi.size() && attesi.size() < std::max<size_t>(inVolo, 1)) {
        const auto& uid = insiemi[inviati++];
        Comando& c = attesi.emplace_back();
        c.Tag = NuovoTag();
        c.Chiesti.insert(uid.begin(), uid.end());
        // An empty set keeps its place in the order on a command that asks for nothing.
        ScriviRigaAsync(c.Tag + (uid.empty() ? " NOOP" : " UID FETCH " + InsiemeUid(uid) + " " + voci), limite, true);
      }
    };
    invia();
    while (!attesi.empty()) {
      OImapRisposta r = LeggiRispostaAsync(limite);
      if (r.Tag == "+") {
        ScriviRigaAsync("", limite, true);
        continue;
      }
      auto fine = std::find_if(attesi.begin(), attesi.end(), [&](const Comando& c) { return c.Tag == r.Tag; });
      if (fine == attesi.end()) {
        if (r.Condizione() == OImapStato::Bye)
          throw OImapException(OGenereErrore::Chiusa, "il server ha chiuso la connessione", r.Riga);
        OImapMessaggio m;
        // Untagged data that is not a usable fetch is skipped; a message whose uid no open command
        // asked for is dropped below.
        if (!MessaggioFetch(r, m)) continue;
        for (auto& c : attesi)
          if (!c.Finito && c.Chiesti.count(m.Uid)) {
            c.Tenuti[m.Uid] = std::move(m);
            break;
          }
        continue;
      }
      fine->Finito = true;
      fine->Esito.Stato = FineComando(r.Condizione());
      fine->Esito.Testo =
          fine->Esito.Stato == r.Condizione() ? r.Testo() : r.Riga.substr(std::min(r.Riga.size(), r.Tag.size() + 1));
      fine->Esito.Codice = r.Codice();
      // Commands leave from the front only. If the second ends before the first, it waits here
      // with its messages, and both are delivered when the first ends.
      while (!attesi.empty() && attesi.front().Finito) {
        Comando c = std::move(attesi.front());
        attesi.pop_front();
        // Counted even after an error, which keeps the index equal to the position in insiemi.
        const size_t i = consegnati++;
        if (errore) continue;
        if (c.Esito.Stato != OImapStato::Ok) {
          errore = std::make_exception_ptr(Rifiuto(c.Esito, false));
          continue;
        }
        std::vector<OImapMessaggio> messaggi;
        messaggi.reserve(c.Tenuti.size());
        // The map is ordered by uid, so each delivery is in ascending order whatever order the
        // server used.
        for (auto& [k, m] : c.Tenuti) messaggi.push_back(std::move(m));
        try {
          consegna(i, messaggi);
        } catch (...) {
          // Kept for later, so that a failing receiver doesn't leave answers unread on the
          // connection.
          errore = std::current_exception();
        }
        // The receiver may have waited (for the disk): that was not the server's silence.
        lettore_->RinnovaInattivita();
      }
      invia();
    }
  });
  // Thrown outside the frame: a network or time-out exception from the receiver is thus not taken
  // for a failure of this connection, which would close it.
  if (errore) std::rethrow_exception(errore);
}

void OImapClient::CapabilityAsync(std::stop_token token) {
  OImapEsito e = ComandoAsync(token, {std::string("CAPABILITY")});
  // Cleared only after the command has succeeded; a refusal leaves the earlier set in place.
  capacita_.clear();
  for (const auto& r : e.Risposte) {
    if (r.Stato() != "CAPABILITY") continue;
    // Element 0 is the word CAPABILITY itself.
    for (size_t i = 1; i < r.Elementi.size(); ++i)
      if (!r.Elementi[i].Testo.empty()) capacita_.insert(r.Elementi[i].Testo);
  }
}

void OImapClient::TlsAsync(const std::string& host, const net::OLimite& limite) {
  if (!connessione_) throw std::logic_error("non connesso");
  connessione_->AvviaTls(
      host,
      [this](const net::OCertificato& c, const std::vector<net::OCertificato>& k, unsigned e) {
        return Convalida(c, k, e);
      },
      limite);
}

// Connects, reads the greeting, moves to TLS if asked, and makes sure capacita_ is filled. The
// greeting is read without taking the command slot, so no command may run on this client at the
// same time.
void OImapClient::ConnettiAsync(const std::string& host, uint16_t porta, OImapSicurezza sicurezza,
                                std::stop_token token) {
  // An unknown value means TLS: a damaged setting must never fall back to plain text.
  if (sicurezza != OImapSicurezza::StartTls && sicurezza != OImapSicurezza::Nessuna) sicurezza = OImapSicurezza::Tls;
  Chiudi();
  try {
    net::OLimite limite = Limite(token);
    connessione_ = std::make_unique<net::OConnessione>();
    connessione_->Connetti(host, porta, limite);
    // Direct TLS comes before the reader exists, so even the greeting arrives encrypted.
    if (sicurezza == OImapSicurezza::Tls) TlsAsync(host, limite);
    lettore_ = std::make_unique<OImapLettore>(*connessione_);
    OImapRisposta saluto = LeggiRispostaAsync(limite);
    // A BYE in place of a greeting is a refusal for now, hence Temporaneo.
    if (saluto.Condizione() == OImapStato::Bye)
      throw OImapException(OGenereErrore::Temporaneo, "il server ha rifiutato la connessione", saluto.Riga);
    LeggiCapacita(saluto);
  } catch (const ONetTempoScaduto&) {
    throw Scaduto();
  } catch (const ONetException&) {
    Chiudi();
    throw;
  }
  if (sicurezza == OImapSicurezza::StartTls) {
    if (capacita_.empty()) CapabilityAsync(token);
    if (!capacita_.count("STARTTLS")) throw OImapException(OGenereErrore::Permanente, "il server non offre STARTTLS");
    ComandoAsync(token, {std::string("STARTTLS")});
    // Bytes already waiting here arrived in plain text. Read after the handshake, they would pass
    // for encrypted answers.
    if (lettore_ && lettore_->InAttesa() > 0)
      throw OImapException(OGenereErrore::Protocollo,
                           "dati inattesi prima di STARTTLS: connessione non sicura, interrotta");
    if (!Connesso()) throw std::logic_error("non connesso");
    try {
      net::OLimite limite = Limite(token);
      // The old reader goes before the handshake, and a new one starts on the encrypted stream
      // with nothing carried over.
      lettore_.reset();
      TlsAsync(host, limite);
      lettore_ = std::make_unique<OImapLettore>(*connessione_);
      // What the server announced in plain text isn't relied on after the switch; the empty set
      // makes the last line ask again.
      capacita_.clear();
    } catch (const ONetTempoScaduto&) {
      throw Scaduto();
    } catch (const ONetException&) {
      Chiudi();
      throw;
    }
  }
  if (capacita_.empty()) CapabilityAsync(token);
}

// ---- sign-in and logout

void OImapClient::LoginAsync(const std::string& utente, const std::string& password, std::stop_token token) {
  // Checked before anything is sent, so the password doesn't leave the program when the server
  // would refuse it.
  if (capacita_.count("LOGINDISABLED"))
    throw OImapException(OGenereErrore::Permanente, "il server non accetta LOGIN su questa connessione (serve TLS)");
  // InviaAsync rather than ComandoAsync, so that a NO can be reported as Accesso instead of
  // Permanente.
  OImapEsito e =
      InviaAsync({OImapMascherato{"LOGIN ***"}, std::string("LOGIN"), Quota(utente), Quota(password)}, token);
  if (e.Stato != OImapStato::Ok) throw Rifiuto(e, true);
  DopoAutenticazione(e, token);
}

void OImapClient::AutenticaXOAuth2Async(const std::string& utente, const std::string& tokenAccesso,
                                        std::stop_token token) {
  std::string iniziale = net::XOAuth2(utente, tokenAccesso);
  std::vector<Parte> parti = {OImapMascherato{"AUTHENTICATE XOAUTH2 ***"}, std::string("AUTHENTICATE"),
                              std::string("XOAUTH2")};
  // With SASL-IR the token goes on the command line itself and saves a round trip; otherwise it
  // waits for the server's "+".
  if (capacita_.count("SASL-IR")) parti.emplace_back(iniziale);
  else parti.emplace_back(OImapDopoContinuazione{iniziale});
  OImapEsito e = InviaAsync(parti, token);
  if (e.Stato != OImapStato::Ok) throw Rifiuto(e, true);
  DopoAutenticazione(e, token);
}

// Capabilities often change at sign-in. A server may list them in its OK, and then no extra
// command is needed.
void OImapClient::DopoAutenticazione(const OImapEsito& esito, std::stop_token token) {
  if (esito.Codice && esito.Codice->size() > 10 && testo::IniziaIgnoraCase(*esito.Codice, "CAPABILITY ")) {
    capacita_.clear();
    for (auto p : testo::Dividi(std::string_view(*esito.Codice).substr(11), ' '))
      if (!p.empty()) capacita_.emplace(p);
    return;
  }
  CapabilityAsync(token);
}

void OImapClient::LogoutAsync(std::stop_token token) {
  // Closes the connection on every way out, cancellation and the early return included.
  struct Fine {
    OImapClient& c;
    ~Fine() { c.Chiudi(); }
  } fine{*this};
  if (!Connesso()) return;
  // Refusals, network failures and time-outs are swallowed, since the connection is being closed
  // anyway; cancellation still reaches the caller.
  try {
    ComandoAsync(token, {std::string("LOGOUT")});
  } catch (const OperazioneAnnullata&) {
    throw;
  } catch (const OImapException&) {
  } catch (const ONetException&) {
  } catch (const ONetTempoScaduto&) {
  }
}

// ---- IDLE

std::optional<std::string> OImapClient::EventoIdle(const OImapRisposta& r) {
  // "* 24 EXISTS" has the event in element 1 and gives "EXISTS"; a keep-alive such as "* OK Still
  // here" gives nothing, and the wait goes on.
  if (r.Tag != "*" || r.Elementi.size() < 2) return std::nullopt;
  std::string w = testo::Maiuscolo(r.Elementi[1].Testo);
  if (w == "EXISTS" || w == "EXPUNGE" || w == "FETCH" || w == "RECENT") return w;
  return std::nullopt;
}

// Starts IDLE, waits for news, the end of durata or a cancellation, then ends it with DONE. It
// takes the slot itself instead of using Cornice, whose inactivity limit would cut short a long
// quiet wait. The slot is held throughout, so other commands wait until it returns.
OImapFineIdle OImapClient::IdleAsync(std::chrono::milliseconds durata, std::stop_token token) {
  if (!capacita_.count("IDLE")) throw OImapException(OGenereErrore::Permanente, "il server non offre IDLE");
  if (!Connesso()) throw std::logic_error("non connesso");
  Blocco blocco(*this, token);
  if (!Connesso()) throw std::logic_error("non connesso");
  eventiIdle_.clear();
  std::string tag = NuovoTag();
  try {
    {
      net::OLimite limite = Limite(token);
      ScriviRigaAsync(tag + " IDLE", limite, true);
      OImapRisposta r = LeggiRispostaAsync(limite);
      if (r.Tag != "+")
        throw OImapException(imap::GenereRifiuto(r.Condizione(), r.Codice(), false), "IDLE rifiutato", r.Riga);
    }
    // The wait: only the arrival of a first byte is bounded by the timer; a response once begun is
    // read whole (bounded by TempoLimite), so none is ever cut in half unless the caller cancels.
    net::OLimite attesa;
    attesa.Token = token;
    // Set once for the whole wait: a response that is no event doesn't extend it.
    attesa.Scadenza = net::Orologio::now() + durata;
    OImapFineIdle esito;
    try {
      for (;;) {
        try {
          lettore_->AttendiDati(attesa);
        } catch (const OperazioneAnnullata&) {
          esito = OImapFineIdle::Annullato;
          break;
        } catch (const ONetTempoScaduto&) {
          // Cancellation and the deadline can fall together; the caller's request then wins.
          esito = token.stop_requested() ? OImapFineIdle::Annullato : OImapFineIdle::Scaduto;
          break;
        }
        OImapRisposta r = LeggiRispostaAsync(Limite(token));
        if (r.Condizione() == OImapStato::Bye) {
          Chiudi();
          throw OImapException(OGenereErrore::Chiusa, "il server ha chiuso la connessione", r.Riga);
        }
        if (auto w = EventoIdle(r)) {
          eventiIdle_.insert(*w);
          esito = OImapFineIdle::Novita;
          break;
        }
      }
      // A wait the caller ended gets its clean DONE, bounded by TempoLimite alone; after news or
      // the time, the end phase answers the caller's token too.
      net::OLimite fine = Limite(esito == OImapFineIdle::Annullato ? std::stop_token{} : token);
      // DONE has no tag of its own; the answer that ends the exchange carries the tag of the IDLE
      // command.
      ScriviRigaAsync("DONE", fine, true);
      for (;;) {
        OImapRisposta r = LeggiRispostaAsync(fine);
        if (r.Tag == tag) {
          if (r.Condizione() != OImapStato::Ok)
            throw OImapException(imap::GenereRifiuto(r.Condizione(), r.Codice(), false), "IDLE terminato con errore",
                                 r.Riga);
          return esito;
        }
        // Events that arrive between DONE and the tagged answer are recorded too, though the
        // result already chosen doesn't change.
        if (auto w = EventoIdle(r)) eventiIdle_.insert(*w);
      }
    } catch (const OperazioneAnnullata&) {
      // Cancelled half-way through an exchange: a server that stalls never holds a caller who has
      // given up, and the connection, its exchange broken off, is closed.
      Chiudi();
      return OImapFineIdle::Annullato;
    }
  } catch (const ONetTempoScaduto&) {
    throw Scaduto();
  } catch (const ONetException&) {
    Chiudi();
    throw;
  }
}

}  // namespace vel
