/*
 * Carries lines of text over local sockets, with a buffered reader, a locked writer, a client
 * bridge and a server that runs one thread per connection. Bytes go from the descriptor into the
 * reader's buffer through Riempi and leave it as repaired UTF-8 lines through LeggiRiga. Blocked
 * reads are ended by a wake-up descriptor polled beside the data or by shutting the socket down,
 * and both ways out are used before threads are joined. The server closes a descriptor only after
 * its handler's thread has been joined, so the number cannot be reused under a running handler.
 */
#include "platform/OCanaleLocale.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>

#include "core/OAnnullamento.h"
#include "core/OLog.h"
#include "core/OUtf8.h"
#include "core/VelLog.h"
#include "platform/OIstanzaUnica.h"

namespace fs = std::filesystem;

namespace vel {

OLettoreRigheFd::OLettoreRigheFd(int fd, size_t massimoRiga) : fd_(fd), massimo_(massimoRiga) {}

void OLettoreRigheFd::Interrompi() { sveglia_.Suona(); }

// Appends at least one byte to buf_ or returns false for good: once fine_ is set, no later call
// reads again. It may move the unread bytes to the front, so positions held by the caller are
// stale after it.
bool OLettoreRigheFd::Riempi() {
  if (fine_) return false;
  // Compacting only when half or more of the buffer has been consumed keeps the cost of moving
  // bytes low when many short lines arrive in one read.
  if (pos_ > 0 && pos_ * 2 >= buf_.size()) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  char tmp[65536];
  for (;;) {
    pollfd pf[2] = {{fd_, POLLIN, 0}, {sveglia_.fd(), POLLIN, 0}};
    if (::poll(pf, 2, -1) < 0) {
      if (errno == EINTR) continue;
      fine_ = true;
      return false;
    }
    // The wake-up is looked at before the data, so an interrupted reader stops even if more input
    // is waiting.
    if (pf[1].revents) {
      fine_ = true;
      return false;
    }
    ssize_t n = ::read(fd_, tmp, sizeof tmp);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      fine_ = true;  // a reset peer or a closed descriptor is the end of this stream
      return false;
    }
    if (n == 0) {
      fine_ = true;
      return false;
    }
    buf_.append(tmp, size_t(n));
    return true;
  }
}

std::optional<std::string> OLettoreRigheFd::LeggiRiga() {
  // In skipping mode the flag describes this call alone; Ponte relies on that to tell a dropped
  // line from the end of the stream.
  if (SaltaTroppoLunghe) troppoLunga_ = false;
  size_t cerca = pos_;
  // Past a line end at `i`: a CR may still be followed by its LF in the next read.
  auto oltre = [this](size_t i) {
    // With "a\r" in the buffer the line is returned at once instead of waiting for more. If the
    // next read starts with LF, that LF is skipped; otherwise it would show up as an extra empty
    // line.
    if (buf_[i] == '\r' && i + 1 == buf_.size()) {
      pos_ = i + 1;
      crPendente_ = true;
    } else {
      pos_ = buf_[i] == '\r' && buf_[i + 1] == '\n' ? i + 2 : i + 1;
    }
  };
  for (;;) {
    if (crPendente_ && pos_ < buf_.size()) {
      if (buf_[pos_] == '\n') ++pos_;
      crPendente_ = false;
      cerca = pos_;
    }
    size_t i = buf_.find_first_of("\r\n", cerca);
    // The rest of a dropped line is thrown away read by read, so its length does not matter to
    // memory. Reading resumes after its end.
    if (scarta_) {
      if (i == std::string::npos) {
        buf_.clear();
        pos_ = 0;
        if (!Riempi()) return std::nullopt;
        cerca = 0;
        continue;
      }
      scarta_ = false;
      oltre(i);
      cerca = pos_;
      continue;
    }
    // The length excludes the line end, so a line of exactly massimo_ bytes passes. An unfinished
    // line is measured too, which stops the buffer from growing while the end is awaited.
    size_t lunghezza = i == std::string::npos ? buf_.size() - pos_ : i - pos_;
    if (lunghezza > massimo_) {
      troppoLunga_ = true;
      if (SaltaTroppoLunghe) {
        VelLog::Errore("canale locale: riga oltre " + std::to_string(massimo_) + " byte, scartata");
        if (i == std::string::npos) {
          buf_.clear();
          pos_ = 0;
          scarta_ = true;
        } else {
          oltre(i);
        }
        return std::nullopt;
      }
      fine_ = true;
      buf_.clear();
      pos_ = 0;
      VelLog::Errore("canale locale: riga oltre " + std::to_string(massimo_) + " byte, lettura terminata");
      return std::nullopt;
    }
    if (i != std::string::npos) {
      std::string riga = utf8::Ripara(std::string_view(buf_).substr(pos_, i - pos_));
      oltre(i);
      return riga;
    }
    // Bytes already searched are not searched again. With pos_ 60 in a buffer of 100, 40 bytes
    // have been seen; Riempi moves them to the front and the search goes on from 40.
    size_t giaVisti = buf_.size() - pos_;
    if (!Riempi()) {
      // Text left without a line end when the stream stops is returned as a last line; the call
      // after that gives none.
      if (pos_ < buf_.size() && !troppoLunga_) {
        std::string riga = utf8::Ripara(std::string_view(buf_).substr(pos_));
        buf_.clear();
        pos_ = 0;
        return riga;
      }
      return std::nullopt;
    }
    cerca = pos_ + giaVisti;  // Riempi may have compacted the buffer
  }
}

void OScrittoreRighe::Scrivi(std::string_view testo) {
  // Held for the whole text, so lines written by several threads do not mix. ScriviRiga therefore
  // joins text and LF first and makes a single call.
  std::lock_guard lk(mutex_);
  if (!piattaforma::ScriviTutto(fd_, testo.data(), testo.size())) throw OPiattaformaException("canale chiuso");
}

void OScrittoreRighe::ScriviRiga(std::string_view testo) {
  std::string s;
  s.reserve(testo.size() + 1);
  s.append(testo);
  s.push_back('\n');
  Scrivi(s);
}

// ---- client ----

std::string OCanaleLocale::NomeCanale(std::string_view nome, const fs::path& cartella) {
  return OIstanzaUnica::NomeCanale(nome, cartella) + "-dr";
}

// The reader and writer take the number from fd_, so fd_ must stay declared before them.
OCanaleLocale::OCanaleLocale(OFd fd) : fd_(std::move(fd)), lettore_(fd_.get()), scrittore_(fd_.get()) {}

std::unique_ptr<OCanaleLocale> OCanaleLocale::Connetti(std::string_view nomeCanale, int timeoutMs) {
  try {
    auto fd = piattaforma::Connetti(OIstanzaUnica::PercorsoCanale(nomeCanale), std::chrono::milliseconds(timeoutMs));
    if (!fd) return nullptr;
    return std::unique_ptr<OCanaleLocale>(new OCanaleLocale(std::move(*fd)));
  } catch (const std::exception&) {
    return nullptr;
  }
}

void OCanaleLocale::Ponte(OLettoreRigheFd& ingresso, OScrittoreRighe& uscita, int timeoutMs,
                          const std::function<void()>& troppoLunga) {
  std::mutex m;
  std::condition_variable cv;
  bool richiesteFinite = false, risposteFinite = false;
  // Runs one direction until its source ends or its target fails. The flag is set on either way
  // out, since the wait below depends on it. An overlong line is reported for `ingresso` only, on
  // the thread that copies it.
  auto copia = [&](OLettoreRigheFd& da, OScrittoreRighe& a, bool& finita) {
    try {
      for (;;) {
        if (auto riga = da.LeggiRiga()) {
          a.ScriviRiga(*riga);
        } else if (&da == &ingresso && troppoLunga && da.TroppoLunga()) {
          troppoLunga();
        } else {
          break;
        }
      }
    } catch (const std::exception&) {
      // the other end is gone: this direction is over
    }
    std::lock_guard lk(m);
    finita = true;
    cv.notify_all();
  };
  std::thread richieste([&] { copia(ingresso, scrittore_, richiesteFinite); });
  std::thread risposte([&] { copia(lettore_, uscita, risposteFinite); });
  {
    std::unique_lock lk(m);
    cv.wait(lk, [&] { return richiesteFinite || risposteFinite; });
    // Input that has ended may still have answers on their way; if the answers ended first there
    // is nothing to wait for.
    if (!risposteFinite) cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return risposteFinite; });
  }
  // Whatever is still running is woken: a blocked read ends, a blocked write fails.
  ingresso.Interrompi();
  lettore_.Interrompi();
  ::shutdown(fd_.get(), SHUT_RDWR);
  // Both threads use the locals above by reference, so they must be over before this returns.
  richieste.join();
  risposte.join();
}

void OCanaleLocale::Dispose() {
  // The reader and writer still hold the bare number, so neither may be used from here on.
  std::call_once(chiuso_, [this] { fd_.Chiudi(); });
}

OCanaleLocale::~OCanaleLocale() { Dispose(); }

// ---- server ----

OCanaleLocaleServer::OCanaleLocaleServer(std::string nomeCanale, Gestore gestore, size_t massimoRiga)
    : nome_(std::move(nomeCanale)), gestore_(std::move(gestore)), massimoRiga_(massimoRiga) {
  // The thread starts last, because Accetta uses server_ at once. If binding throws, no thread has
  // been started.
  server_ = std::make_unique<piattaforma::SocketInAscolto>(OIstanzaUnica::PercorsoCanale(nome_), 64);
  accettatore_ = std::thread([this] { Accetta(); });
}

OCanaleLocaleServer::~OCanaleLocaleServer() {
  Dispose();
  if (!propria_ || !propria_->filo.joinable()) return;
  if (propria_->filo.get_id() != std::this_thread::get_id()) {
    propria_->filo.join();
    return;
  }
  // Destroyed from inside that handler: its thread cannot wait for itself. It touches only the
  // connection and the name it holds from here on.
  propria_->filo.detach();
}

void OCanaleLocaleServer::Accetta() {
  bool segnalato = false;
  while (!chiuso_) {
    try {
      auto c = server_->Accetta(sveglia_);
      if (!c) return;
      segnalato = false;
      // Finished connections are joined and closed when the next client arrives; until then they
      // stay in the list.
      Pulisci(false);
      auto conn = std::make_shared<Connessione>();
      conn->fd = std::move(*c);
      {
        std::lock_guard lk(mutex_);
        aperte_.push_back(conn);
        // List entry and thread are set under one lock, so whoever takes it next finds no
        // connection without its thread.
        conn->filo = std::jthread([this, conn, nome = nome_] { Servi(*conn, nome); });
      }
    } catch (const std::exception& e) {
      // A run of failures is logged once; the next accepted client arms the message again.
      if (!segnalato) VelLog::Errore("canale locale " + nome_ + ": attesa dei client fallita", e);
      segnalato = true;
      pollfd pf{sveglia_.fd(), POLLIN, 0};
      ::poll(&pf, 1, 200);
    }
  }
}

void OCanaleLocaleServer::Servi(Connessione& c, const std::string& nome) {
  try {
    OLettoreRigheFd lettore(c.fd.get(), massimoRiga_);
    OScrittoreRighe scrittore(c.fd.get());
    gestore_(lettore, scrittore);
  } catch (const OPiattaformaException&) {
  } catch (const OperazioneAnnullata&) {
  } catch (const std::exception& e) {
    // The type only: the message may quote what the client sent.
    VelLog::Errore("canale locale " + nome + ": gestore terminato con " + NomeTipo(e));
  } catch (...) {
  }
  // The client sees the end of the stream after everything written so far.
  ::shutdown(c.fd.get(), SHUT_RDWR);
  // Set last, so Pulisci joins a thread that has nothing left to do but return.
  c.finita = true;
}

void OCanaleLocaleServer::Pulisci(bool tutte) {
  std::list<std::shared_ptr<Connessione>> via;
  {
    std::lock_guard lk(mutex_);
    for (auto it = aperte_.begin(); it != aperte_.end();) {
      if (tutte || (*it)->finita) {
        // All sockets are shut down before the first join, so the handlers wind down together and
        // not one after another.
        if (tutte) ::shutdown((*it)->fd.get(), SHUT_RDWR);
        via.push_back(std::move(*it));
        it = aperte_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joining happens outside the lock; a handler that calls ConnessioniAperte meanwhile would
  // otherwise block the join forever.
  for (auto& c : via) {
    if (c->filo.joinable() && c->filo.get_id() == std::this_thread::get_id()) {
      // Disposed from its own handler: that thread still uses the connection; the destructor
      // joins it once the handler has returned.
      propria_ = c;
      continue;
    }
    if (c->filo.joinable()) c->filo.join();
    c->fd.Chiudi();
  }
}

size_t OCanaleLocaleServer::ConnessioniAperte() {
  std::lock_guard lk(mutex_);
  size_t n = 0;
  for (auto& c : aperte_) n += c->finita ? 0 : 1;
  return n;
}

void OCanaleLocaleServer::Dispose() {
  std::call_once(dispose_, [this] {
    // The accepting thread must be gone before the last Pulisci, or it could add a connection that
    // nobody closes.
    chiuso_ = true;
    sveglia_.Suona();
    if (accettatore_.joinable()) accettatore_.join();
    server_.reset();
    Pulisci(true);
  });
}

}  // namespace vel
