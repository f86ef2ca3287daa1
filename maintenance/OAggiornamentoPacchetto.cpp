// Package download, digest and unpacking.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <openssl/evp.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "core/OAnnullamento.h"
#include "core/OFd.h"
#include "core/OFile.h"
#include "core/OHex.h"
#include "core/OUrl.h"
#include "maintenance/OAggiornamento.h"
#include "maintenance/OAggiornamentoException.h"
#include "protocols/net/ONetException.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void ErroreSistema(const std::string& cosa) {
  throw std::system_error(errno, std::generic_category(), cosa);
}

std::string Diverso(int64_t totale, int64_t atteso, bool oltre = false) {
  return "pacchetto diverso da quello annunciato (" + std::string(oltre ? "oltre " : "") + std::to_string(totale) +
         " byte invece di " + std::to_string(atteso) + ", o SHA256 diverso)";
}

struct Impronta {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  Impronta() {
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
      throw std::runtime_error("SHA-256 non disponibile");
  }
  void Aggiungi(const char* p, size_t n) { EVP_DigestUpdate(ctx.get(), p, n); }
  std::string Esa() {
    unsigned char d[32];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx.get(), d, &n);
    return OHex::Testo(std::string_view(reinterpret_cast<char*>(d), n), false);
  }
};

// A local package copied to the partial file under the same limit and digest.
void CopiaLocale(const std::string& sorgente, const std::string& parziale, int64_t massimo, int64_t& totale,
                 std::string& esa, const std::function<void(int64_t)>& byte, std::stop_token token) {
  OFd in(::open(sorgente.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.Valido()) ErroreSistema("lettura di " + sorgente);
  ::unlink(parziale.c_str());
  OFd out(::open(parziale.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.Valido()) ErroreSistema("creazione di " + parziale);
  Impronta h;
  std::vector<char> buf(65536);
  for (;;) {
    if (token.stop_requested()) throw OperazioneAnnullata();
    ssize_t n = ::read(in.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ErroreSistema("lettura di " + sorgente);
    if (n == 0) break;
    totale += n;
    if (totale > massimo) break;
    h.Aggiungi(buf.data(), size_t(n));
    for (ssize_t s = 0; s < n;) {
      ssize_t w = ::write(out.get(), buf.data() + s, size_t(n - s));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) ErroreSistema("scrittura di " + parziale);
      s += w;
    }
    if (byte) byte(totale);
  }
  esa = h.Esa();
}

std::vector<std::string> Segmenti(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == '/' || c == '\\') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

int Sotto(int radice, const std::string& relativo, uint64_t flag, mode_t modo, uint64_t risoluzione) {
  open_how how{};
  how.flags = flag | O_CLOEXEC;
  how.mode = (flag & O_CREAT) ? modo : 0;
  how.resolve = risoluzione;
  return static_cast<int>(::syscall(SYS_openat2, radice, relativo.c_str(), &how, sizeof how));
}

// The folder `relativo` (made if missing, each level beneath the root) as a descriptor.
OFd Cartella(int radice, const std::string& relativo) {
  if (relativo.empty()) return OFd(::fcntl(radice, F_DUPFD_CLOEXEC, 0));
  std::string fatto;
  for (const auto& s : Segmenti(relativo)) {
    if (s.empty()) continue;
    OFd padre = fatto.empty() ? OFd(::fcntl(radice, F_DUPFD_CLOEXEC, 0))
                              : OFd(Sotto(radice, fatto, O_PATH | O_DIRECTORY, 0, RESOLVE_BENEATH));
    if (!padre.Valido()) ErroreSistema("cartella " + fatto);
    if (::mkdirat(padre.get(), s.c_str(), 0755) != 0 && errno != EEXIST) ErroreSistema("creazione di " + s);
    fatto += (fatto.empty() ? "" : "/") + s;
  }
  OFd d(Sotto(radice, fatto, O_PATH | O_DIRECTORY, 0, RESOLVE_BENEATH));
  if (!d.Valido()) ErroreSistema("cartella " + fatto);
  return d;
}

std::pair<std::string, std::string> Dividi(const std::string& relativo) {
  size_t p = relativo.rfind('/');
  if (p == std::string::npos) return {"", relativo};
  return {relativo.substr(0, p), relativo.substr(p + 1)};
}

// Rising whole percentages, each only once.
struct Percento {
  const std::function<void(int)>& f;
  int ultimo = -1;
  void operator()(int64_t fatto, int64_t totale) {
    if (!f) return;
    int v = static_cast<int>(std::clamp<int64_t>(totale > 0 ? fatto * 100 / totale : 0, 0, 100));
    if (v > ultimo && v < 100) f(ultimo = v);
  }
  void Fine() {
    if (f) f(100);
  }
};

void Estrai(const std::string& archivio, const std::string& radice, bool zip,
            const std::function<void(int)>& percento) {
  std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
  if (zip) {
    archive_read_support_format_zip(a.get());
  } else {
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
  }
  if (archive_read_open_filename(a.get(), archivio.c_str(), 65536) != ARCHIVE_OK)
    throw OAggiornamentoException(std::string("pacchetto illeggibile: ") + (archive_error_string(a.get()) ?: "?"));
  const int64_t lunghezza = std::max<int64_t>(fs::file_size(archivio), 1);
  OFd root(::open(radice.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.Valido()) ErroreSistema("cartella " + radice);
  // What may be unpacked at most: a multiple of the package, and what the disk has.
  struct statvfs sv {};
  int64_t limite = lunghezza * OAggiornamento::kEspansione;
  if (::fstatvfs(root.get(), &sv) == 0) limite = std::min(limite, int64_t(sv.f_bavail) * int64_t(sv.f_frsize));
  int64_t scritti = 0;
  Percento p{percento};
  std::vector<char> buf(65536);
  archive_entry* e = nullptr;
  for (;;) {
    int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN)
      throw OAggiornamentoException(std::string("pacchetto illeggibile: ") + (archive_error_string(a.get()) ?: "?"));
    const char* n = archive_entry_pathname_utf8(e);
    if (!n) n = archive_entry_pathname(e);
    std::string nome = n ? n : "";
    std::string rel = OAggiornamento::Dentro(radice, nome);
    auto tipo = archive_entry_filetype(e);
    if (rel.empty() || tipo == AE_IFDIR || nome.ends_with('/') || nome.ends_with('\\')) {
      if (!rel.empty()) Cartella(root.get(), rel);
    } else if (tipo == AE_IFLNK) {
      std::string bersaglio = archive_entry_symlink(e) ? archive_entry_symlink(e) : "";
      auto [dir, base] = Dividi(rel);
      if (bersaglio.starts_with('/') || bersaglio.empty())
        throw OAggiornamentoException("voce del pacchetto fuori dalla cartella: " + nome);
      try {
        OAggiornamento::Dentro(radice, (dir.empty() ? "" : dir + "/") + bersaglio);
      } catch (const OAggiornamentoException&) {
        throw OAggiornamentoException("voce del pacchetto fuori dalla cartella: " + nome);
      }
      OFd d = Cartella(root.get(), dir);
      ::unlinkat(d.get(), base.c_str(), 0);
      if (::symlinkat(bersaglio.c_str(), d.get(), base.c_str()) != 0) ErroreSistema("collegamento " + nome);
    } else if (tipo == AE_IFREG && !archive_entry_hardlink(e)) {
      auto [dir, base] = Dividi(rel);
      OFd d = Cartella(root.get(), dir);
      ::unlinkat(d.get(), base.c_str(), 0);
      // Never beyond the root, not even through a link an earlier entry made.
      OFd f(Sotto(root.get(), rel, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, RESOLVE_BENEATH));
      if (!f.Valido()) ErroreSistema("creazione di " + nome);
      for (;;) {
        la_ssize_t k = archive_read_data(a.get(), buf.data(), buf.size());
        if (k < 0)
          throw OAggiornamentoException(std::string("pacchetto illeggibile: ") +
                                        (archive_error_string(a.get()) ?: "?"));
        if (k == 0) break;
        scritti += k;
        if (scritti > limite) throw OAggiornamentoException("pacchetto troppo grande una volta estratto");
        for (la_ssize_t s = 0; s < k;) {
          ssize_t w = ::write(f.get(), buf.data() + s, size_t(k - s));
          if (w < 0 && errno == EINTR) continue;
          if (w < 0) ErroreSistema("scrittura di " + nome);
          s += w;
        }
        p(archive_filter_bytes(a.get(), -1), lunghezza);
      }
      // The archive's permission bits, never more than rwxr-xr-x (no setuid, nothing for others to write).
      mode_t modo = archive_entry_perm(e) & 0755;
      if (modo == 0) modo = 0644;
      ::fchmod(f.get(), modo | 0600);
      timespec t[2] = {{archive_entry_mtime(e), 0}, {archive_entry_mtime(e), 0}};
      ::futimens(f.get(), t);
    }
    // Hard links, devices and FIFOs are skipped.
    p(archive_filter_bytes(a.get(), -1), lunghezza);
  }
  p.Fine();
}

}  // namespace

std::string OAggiornamento::Sha256(const std::string& file) {
  OFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.Valido()) ErroreSistema("lettura di " + file);
  Impronta h;
  std::vector<char> buf(65536);
  for (;;) {
    ssize_t n = ::read(in.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ErroreSistema("lettura di " + file);
    if (n == 0) break;
    h.Aggiungi(buf.data(), size_t(n));
  }
  return h.Esa();
}

void OAggiornamento::ScaricaAsync(const net::OClienteHttp& http, const OPacchettoAggiornamento& pacchetto,
                                  const std::string& destinazione, const std::function<void(int64_t)>& byte,
                                  std::stop_token token) {
  const std::string parziale = destinazione + ".parziale";
  fs::create_directories(fs::path(destinazione).parent_path());
  auto url = OUrl::Leggi(pacchetto.Url);
  if (!url) throw OAggiornamentoException("indirizzo del pacchetto non valido");
  int64_t totale = 0;
  std::string esa;
  if (url->Schema == "file") {
    CopiaLocale(url::Decodifica(url->Percorso), parziale, pacchetto.Byte, totale, esa, byte, token);
  } else {
    net::OClienteHttp c = http;
    // A few bytes beyond the announced size are let through, so that a longer body is told apart.
    c.CorpoMassimo = size_t(pacchetto.Byte) + 65536;
    net::ORichiestaHttp r;
    r.Url = pacchetto.Url;
    r.FileRisposta = parziale;
    r.TempoLimite = std::chrono::hours(2);
    if (byte) r.Progresso = [&](const net::OProgressoHttp& p) { byte(int64_t(p.Ricevuti)); };
    net::ORispostaHttp risposta;
    try {
      risposta = c.Esegui(std::move(r), token);
    } catch (const ONetException& e) {
      if (e.Genere() != OGenereErrore::Protocollo) throw;
      ::unlink(parziale.c_str());
      throw OAggiornamentoException(Diverso(int64_t(c.CorpoMassimo), pacchetto.Byte, true));
    }
    if (risposta.Stato < 200 || risposta.Stato > 299)
      throw ONetException(OGenereErrore::Http, "HTTP " + std::to_string(risposta.Stato) + " da " + pacchetto.Url);
    std::error_code ec;
    totale = int64_t(fs::file_size(parziale, ec));
    if (ec) ErroreSistema("lettura di " + parziale);
    if (totale == pacchetto.Byte) esa = Sha256(parziale);
  }
  if (totale != pacchetto.Byte || esa != pacchetto.Sha256) {
    ::unlink(parziale.c_str());
    throw OAggiornamentoException(Diverso(totale, pacchetto.Byte));
  }
  if (::rename(parziale.c_str(), destinazione.c_str()) != 0) ErroreSistema("spostamento di " + parziale);
}

std::string OAggiornamento::Dentro(const std::string&, std::string_view voce) {
  // Placement is relative to the root's own descriptor: only the name is checked here.
  auto rel = OFile::Sotto(voce);
  if (!rel) throw OAggiornamentoException("voce del pacchetto fuori dalla cartella: " + std::string(voce));
  return *rel;
}

void OAggiornamento::Estrai(const std::string& archivio, const std::string& cartella,
                            const std::function<void(int)>& percento) {
  std::error_code ec;
  fs::remove_all(cartella, ec);
  fs::create_directories(cartella);
  std::string nome = fs::path(archivio).filename().string();
  bool zip = nome.size() >= 4 && strcasecmp(nome.c_str() + nome.size() - 4, ".zip") == 0;
  if (zip) EstraiZip(archivio, cartella, percento);
  else EstraiTarGz(archivio, cartella, percento);
}

void OAggiornamento::EstraiZip(const std::string& archivio, const std::string& radice,
                               const std::function<void(int)>& p) {
  vel::Estrai(archivio, radice, true, p);
}

void OAggiornamento::EstraiTarGz(const std::string& archivio, const std::string& radice,
                                 const std::function<void(int)>& p) {
  vel::Estrai(archivio, radice, false, p);
}

}  // namespace vel
