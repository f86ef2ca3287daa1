/*
 * Keeps one instance per folder with a file lock and lets later starts send it a message over a
 * socket. Prendi tries the lock: the winner gets an object whose thread listens until Dispose,
 * while a loser sends its message through Avvisa and gets none. The lock alone decides who runs;
 * the socket only carries messages, so failing to create it is logged and retried in the
 * background. Messages are handled one at a time on the listener's thread, which also runs the
 * subscribers of Richiesta and, through it, of Mostra.
 */
#include "platform/OIstanzaUnica.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "core/OCartelle.h"
#include "core/OHex.h"
#include "core/OTesto.h"
#include "core/OUtf8.h"
#include "core/VelLog.h"

namespace fs = std::filesystem;

namespace vel {

namespace {

constexpr auto kAttesaAvviso = std::chrono::milliseconds(1500);
constexpr auto kPausaTentativi = std::chrono::milliseconds(300);
constexpr auto kPausaAscolto = std::chrono::milliseconds(200);

// Simple (one to one) lower-case mapping of every code point, as an invariant culture does it.
std::string MinuscoloInvariante(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size())
    utf8::Codifica(static_cast<char32_t>(u_tolower(static_cast<UChar32>(utf8::Decodifica(s, i)))), out);
  return out;
}

}  // namespace

// Every start has to arrive at the same name for the same folder, so the path is normalised before
// hashing: "/home/u/Dati/" is hashed as "/home/u/dati". The first 8 bytes of the digest give the
// 16 hex digits.
std::string OIstanzaUnica::NomeCanaleDaPercorso(std::string_view nome, std::string_view percorso) {
  while (!percorso.empty() && (percorso.back() == '/' || percorso.back() == '\\')) percorso.remove_suffix(1);
  std::string chiave = MinuscoloInvariante(percorso);
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(chiave.data()), chiave.size(), d);
  return std::string(nome) + "-" + OHex::Testo(d, 8, true);
}

std::string OIstanzaUnica::NomeCanale(std::string_view nome, const fs::path& cartella) {
  std::error_code ec;
  // This works on the text of the path: "/a/b/../c" becomes "/a/c", but symbolic links are not
  // resolved. If no absolute path can be had, the given one is used.
  fs::path completo = fs::absolute(cartella, ec);
  if (ec) completo = cartella;
  return NomeCanaleDaPercorso(nome, completo.lexically_normal().string());
}

fs::path OIstanzaUnica::PercorsoCanale(std::string_view nomeCanale) {
  return piattaforma::CartellaSocket() / std::string(nomeCanale);
}

bool OIstanzaUnica::Avvisa(std::string_view nomeCanale, std::string_view messaggio) {
  try {
    auto s = piattaforma::Connetti(PercorsoCanale(nomeCanale), kAttesaAvviso);
    if (!s) return false;
    // A holder that accepts but never reads does not hold the second start for longer.
    timeval tv{1, 500'000};
    ::setsockopt(s->get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // The message carries no terminator; Servi takes the end of the stream as its end. True means
    // the socket took the bytes, not that a handler has run.
    return piattaforma::ScriviTutto(s->get(), messaggio.data(), messaggio.size());
  } catch (const std::exception&) {
    return false;
  }
}

std::unique_ptr<OIstanzaUnica> OIstanzaUnica::Prendi(std::string_view nome, const fs::path& cartella,
                                                     std::string_view messaggio, Gestore richiesta) {
  OCartelle::CreaPrivate(cartella);
  std::string canale = NomeCanale(nome, cartella);
  fs::path file = cartella / ("." + testo::Minuscolo(nome) + ".lock");
  // A holder may be shutting down or not listening yet. Each round opens the file and tries the
  // lock again, so a lock released in the meantime is taken.
  for (int tentativo = 0; tentativo < 3; ++tentativo) {
    // A flock lasts as long as any copy of the descriptor is open, so without O_CLOEXEC a program
    // started from here could keep the lock after this process ends.
    OFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.Valido()) throw std::system_error(errno, std::generic_category(), "impossibile aprire " + file.string());
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      std::string pid = std::to_string(::getpid());
      // The process id is information only: the lock is what counts, so a failed write is logged
      // and the start goes on.
      if (::ftruncate(fd.get(), 0) != 0 || ::pwrite(fd.get(), pid.data(), pid.size(), 0) != ssize_t(pid.size()))
        VelLog::Errore("istanza: id del processo non scritto in " + file.string());
      return std::unique_ptr<OIstanzaUnica>(new OIstanzaUnica(std::move(fd), file, canale, std::move(richiesta)));
    }
    // errno is read before the descriptor is closed, as closing could change it.
    if (errno != EWOULDBLOCK && errno != EINTR)
      throw std::system_error(errno, std::generic_category(), "impossibile bloccare " + file.string());
    fd.Chiudi();
    if (Avvisa(canale, messaggio)) return nullptr;
    std::this_thread::sleep_for(kPausaTentativi);
  }
  VelLog::Info("istanza: " + file.string() + " è bloccato da un'altra istanza che non risponde");
  return nullptr;
}

OIstanzaUnica::OIstanzaUnica(OFd blocco, fs::path file, std::string canale, Gestore g)
    : blocco_(std::move(blocco)), fileBlocco_(std::move(file)), canale_(std::move(canale)) {
  // Subscribed before the thread exists, so the first message already finds its handler.
  prima_ = Richiesta.Iscrivi(std::move(g));
  // The first socket is made here, so that a second start right after this one finds it.
  std::unique_ptr<piattaforma::SocketInAscolto> primo;
  try {
    primo = std::make_unique<piattaforma::SocketInAscolto>(PercorsoCanale(canale_), 8);
  } catch (const std::exception& e) {
    VelLog::Errore("istanza: canale di risveglio non disponibile", e);
  }
  // Ownership of the socket passes to the thread as a bare pointer, which is wrapped again at
  // once. It may be null, in which case Ascolta makes the socket itself.
  ascoltatore_ = std::jthread([this, p = primo.release()](std::stop_token st) {
    Ascolta(st, std::unique_ptr<piattaforma::SocketInAscolto>(p));
  });
}

OIstanzaUnica::~OIstanzaUnica() { Dispose(); }

void OIstanzaUnica::Dispose() {
  // The stop is requested before the wake-up, so the woken listener sees it. The lock is released
  // only after the listener has ended, so a successor never meets it still running. Do not call
  // this from a Richiesta handler: it runs on the thread being joined.
  std::call_once(chiuso_, [this] {
    ascoltatore_.request_stop();
    sveglia_.Suona();
    if (ascoltatore_.joinable()) ascoltatore_.join();
    // The lock goes with the descriptor; the file stays.
    blocco_.Chiudi();
  });
}

void OIstanzaUnica::Solleva(const std::string& testo) {
  Richiesta.SollevaTutti([](std::exception_ptr e) { VelLog::Errore("istanza: gestore della richiesta fallito", e); },
                         testo);
}

void OIstanzaUnica::Servi(OFd client) {
  std::string buf;
  char chunk[4096];
  // Reading stops at the end of the stream or at the bound, whichever comes first. The bound is
  // tested before each read of up to 4096 bytes, so the message can pass it by at most 4095.
  while (buf.size() < kMassimoMessaggio) {
    pollfd pf[2] = {{client.get(), POLLIN, 0}, {sveglia_.fd(), POLLIN, 0}};
    if (::poll(pf, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // On shutdown a half-received message is dropped, not raised.
    if (pf[1].revents) return;
    ssize_t n = ::read(client.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a client that went away early: nothing to raise
    }
    if (n == 0) break;
    buf.append(chunk, size_t(n));
  }
  Solleva(utf8::Ripara(buf));
}

void OIstanzaUnica::Ascolta(std::stop_token st, std::unique_ptr<piattaforma::SocketInAscolto> server) {
  // Without a socket the constructor has already logged the failure, so the first retry stays
  // quiet.
  bool segnalato = !server;
  while (!st.stop_requested()) {
    try {
      if (!server) server = std::make_unique<piattaforma::SocketInAscolto>(PercorsoCanale(canale_), 8);
      segnalato = false;
      while (!st.stop_requested()) {
        auto c = server->Accetta(sveglia_);
        if (!c) return;
        Servi(std::move(*c));
      }
      return;
    } catch (const std::exception& e) {
      // The failed socket is dropped so that the next round makes a new one.
      server.reset();
      if (!segnalato) VelLog::Errore("istanza: canale di risveglio non disponibile", e);
      segnalato = true;
    }
    // The pause between attempts waits on the wake-up descriptor, so Dispose does not have to sit
    // it out.
    pollfd pf{sveglia_.fd(), POLLIN, 0};
    ::poll(&pf, 1, int(kPausaAscolto.count()));
  }
}

std::unique_ptr<VelIstanza> VelIstanza::Prendi(const fs::path& cartellaArchivio) {
  std::unique_ptr<VelIstanza> v(new VelIstanza());
  // The handler keeps a plain pointer to the object that owns unica_. It stays valid because the
  // destructor stops the listener before Mostra goes away.
  VelIstanza* p = v.get();
  v->unica_ =
      OIstanzaUnica::Prendi("Velmaris", cartellaArchivio, "mostra", [p](const std::string&) { p->Mostra.Solleva(); });
  if (!v->unica_) return nullptr;
  return v;
}

void VelIstanza::Dispose() {
  // unica_ is null when Prendi did not get the lock and discards the object.
  if (unica_) unica_->Dispose();
}

}  // namespace vel
