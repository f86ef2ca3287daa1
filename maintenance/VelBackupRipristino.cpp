// Restoring a backup: unpacked while the program runs, swapped into place at the next start.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "core/OAnnullamento.h"
#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/OFd.h"
#include "core/OFile.h"
#include "core/OFormato.h"
#include "core/OLog.h"
#include "core/OTranslate.h"
#include "core/records/VelSettings.h"
#include "maintenance/VelBackup.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

fs::path Staging(const std::string& dati) { return fs::path(dati) / "ripristino"; }

struct Lettore {
  std::unique_ptr<archive, decltype(&archive_read_free)> a{archive_read_new(), archive_read_free};
  explicit Lettore(const std::string& file) {
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_filename(a.get(), file.c_str(), 65536) != ARCHIVE_OK) Errore();
  }
  [[noreturn]] void Errore() const {
    throw std::runtime_error(std::string("backup illeggibile: ") + (archive_error_string(a.get()) ?: "?"));
  }
  archive_entry* Prossima() {
    archive_entry* e = nullptr;
    int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) return nullptr;
    if (r < ARCHIVE_WARN) Errore();
    return e;
  }
  std::string Nome(archive_entry* e) const {
    const char* n = archive_entry_pathname_utf8(e);
    if (!n) n = archive_entry_pathname(e);
    return n ? n : "";
  }
  // Copies the entry's data into `fd`, or reads it whole when fd < 0. The declared size is
  // never trusted: reading stops at the first byte beyond `limite` and returns, `letti` then
  // above it.
  std::string Dati(int fd, int64_t limite, int64_t& letti) {
    std::string tutto;
    char buf[65536];
    letti = 0;
    for (;;) {
      la_ssize_t k = archive_read_data(a.get(), buf, size_t(std::min<int64_t>(sizeof buf, limite - letti + 1)));
      if (k < 0) Errore();
      if (k == 0) return tutto;
      letti += k;
      if (letti > limite) return tutto;
      if (fd < 0) {
        tutto.append(buf, size_t(k));
        continue;
      }
      for (la_ssize_t s = 0; s < k;) {
        ssize_t w = ::write(fd, buf + s, size_t(k - s));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == ENOSPC || errno == EDQUOT))
          throw std::runtime_error(OTranslate::T(
              "RipristinoDiscoPieno", "Il disco si è riempito durante il ripristino: serve più spazio libero."));
        if (w < 0) throw std::system_error(errno, std::generic_category(), "scrittura del ripristino");
        s += w;
      }
    }
  }
};

// The size an entry declares; none known counts as empty, so that any data in it is too much.
int64_t Dichiarata(archive_entry* e) {
  return archive_entry_size_is_set(e) ? std::max<int64_t>(archive_entry_size(e), 0) : 0;
}

// Data beyond the size its entry declares: the file cannot be trusted. (Less data than declared
// is found by the reader itself.)
[[noreturn]] void Eccede(const std::string& nome, int64_t dichiarati) {
  const OCultura& c = OTranslate::Cultura();
  throw std::invalid_argument(formato::Componi(
      c,
      OTranslate::P("RipristinoVoceMaggiore", dichiarati,
                    "Il backup non è affidabile: «{1}» contiene più dati del {0:N0} byte che dichiara.",
                    "Il backup non è affidabile: «{1}» contiene più dati dei {0:N0} byte che dichiara."),
      {dichiarati, nome}));
}

// The description is a few hundred bytes: a larger one is no description of ours.
constexpr int64_t kMassimoDescrizione = 1 << 20;

bool Presa(const std::string& n) {
  return n == "velmaris-backup.json" || n.starts_with("posta/") || n.starts_with("calendario/") ||
         n == "config/settings.json" || n == "config/accounts.json";
}

std::string Ora() {
  ODataOra t = ODataOra::Adesso();
  char s[32];
  std::snprintf(s, sizeof s, "%04d%02d%02d-%02d%02d%02d", t.Anno() % 10000, t.Mese() % 100, t.Giorno() % 100,
                t.Ora() % 100, t.Minuto() % 100, t.Secondo() % 100);
  return s;
}

// Moves without replacing anything.
void Sposta(const fs::path& da, const fs::path& a) {
  if (::renameat2(AT_FDCWD, da.c_str(), AT_FDCWD, a.c_str(), RENAME_NOREPLACE) != 0)
    throw std::system_error(errno, std::generic_category(), "spostamento di " + da.string());
}

bool StessoDisco(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

fs::path Esistente(fs::path p) {
  while (!p.empty() && !fs::exists(p)) p = p.parent_path();
  return p;
}

void CopiaTutto(const fs::path& da, const fs::path& a) {
  fs::copy(da, a, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// Every taken entry into the staging folder. What is written is counted against each entry's
// declared size, whose sum was checked against the free space: a backup that lies about its sizes
// is stopped at its first excess byte, before it can fill the disk.
void Scompatta(const std::string& backup, const fs::path& staging, const VelBackup::Progresso& progresso,
               std::stop_token token) {
  int64_t totale = 0;
  {
    Lettore l(backup);
    while (archive_entry* e = l.Prossima()) totale += Dichiarata(e);
  }
  struct statvfs sv {};
  if (::statvfs(staging.c_str(), &sv) == 0 && totale > int64_t(sv.f_bavail) * int64_t(sv.f_frsize)) {
    const OCultura& c = OTranslate::Cultura();
    throw std::runtime_error(formato::Componi(
        c, OTranslate::T("ArchivioSpazio", "Spazio insufficiente: servono {0}, sul disco ne restano {1}."),
        {formato::Dimensione(c, totale), formato::Dimensione(c, int64_t(sv.f_bavail) * int64_t(sv.f_frsize))}));
  }
  Lettore l(backup);
  int64_t fatti = 0;
  while (archive_entry* e = l.Prossima()) {
    if (token.stop_requested()) throw OperazioneAnnullata();
    std::string nome = l.Nome(e);
    const int64_t dimensione = Dichiarata(e);
    if (nome.ends_with('/') || !Presa(nome)) continue;
    auto rel = OFile::Sotto(nome);
    if (!rel || rel->empty() || *rel != nome) throw std::invalid_argument("percorso non valido nel backup: " + nome);
    if (archive_entry_filetype(e) != AE_IFREG) continue;  // only plain files are restored
    fs::path target = staging / *rel;
    OCartelle::CreaPrivate(target.parent_path());
    if (fs::is_symlink(target.parent_path()) || fs::is_symlink(target))
      throw std::invalid_argument("percorso non valido nel backup: " + nome);
    OFd f(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!f.Valido()) throw std::system_error(errno, std::generic_category(), "creazione di " + target.string());
    int64_t scritti = 0;
    l.Dati(f.get(), dimensione, scritti);
    if (scritti > dimensione) Eccede(nome, dimensione);
    fatti += dimensione;
    if (progresso) progresso(fatti, totale);
  }
}

}  // namespace

VelInfoBackup VelBackup::Leggi(const std::string& backup) {
  Lettore l(backup);
  while (archive_entry* e = l.Prossima()) {
    if (l.Nome(e) != "velmaris-backup.json") continue;
    const int64_t dichiarati = Dichiarata(e);
    if (dichiarati > kMassimoDescrizione) throw std::invalid_argument("backup di Velmaris non leggibile");
    int64_t letti = 0;
    std::string testo = l.Dati(-1, dichiarati, letti);
    if (letti > dichiarati) Eccede(l.Nome(e), dichiarati);
    auto info = VelJson::Leggi<VelInfoBackup>(testo);
    if (!info) throw std::invalid_argument("backup di Velmaris non leggibile");
    return *info;
  }
  throw std::invalid_argument("il file non è un backup di Velmaris");
}

VelInfoBackup VelBackup::PreparaRipristino(const std::string& backup, const std::string& dati,
                                           const Progresso& progresso, std::stop_token token) {
  VelInfoBackup info = Leggi(backup);
  const fs::path staging = Staging(dati);
  fs::remove_all(staging);
  OCartelle::CreaPrivate(staging);
  try {
    Scompatta(backup, staging, progresso, token);
  } catch (...) {
    // Whatever stopped it, nothing half unpacked stays behind.
    std::error_code ec;
    fs::remove_all(staging, ec);
    throw;
  }
  OAtomicFile::ScriviTesto(staging / "pronto", info.Creato.Iso(), true);
  OLog::Log("ripristino preparato da " + fs::path(backup).filename().string() + ": si completa al riavvio");
  return info;
}

bool VelBackup::RipristinoInAttesa(const std::string& dati) {
  std::error_code ec;
  return fs::exists(Staging(dati) / "pronto", ec);
}

void VelBackup::AnnullaRipristino(const std::string& dati) {
  std::error_code ec;
  fs::remove_all(Staging(dati), ec);
}

std::optional<std::string> VelBackup::CompletaRipristino(const VelPercorsiBackup& p) {
  const fs::path staging = Staging(p.CartellaDati);
  if (!RipristinoInAttesa(p.CartellaDati)) return std::nullopt;
  // The journal, written before each step, lets a later start finish a run cut short without
  // setting anything aside twice.
  const fs::path giornale = staging / "passi.json";
  nlohmann::json g;
  if (auto t = OFile::LeggiSeEsiste(giornale)) g = nlohmann::json::parse(*t, nullptr, false);
  if (!g.is_object() || !g.contains("prima")) {
    g = nlohmann::json::object();
    const std::string data = Ora();
    g["data"] = data;
    g["prima"] = (fs::path(p.CartellaDati) / ("prima-del-ripristino-" + data)).string();
    g["fatti"] = nlohmann::json::array();
    if (fs::exists(p.FileImpostazioni)) {
      auto s = VelSettings::Carica(p.FileImpostazioni);
      g["K"] = s.CartellaArchivio() ? nlohmann::json(*s.CartellaArchivio()) : nlohmann::json();
      g["ai"] = s.AssistentiAi();
      g["aiInvio"] = s.AssistentiAiInvio();
    }
    OAtomicFile::ScriviTesto(giornale, g.dump(), true);
  }
  const fs::path prima = g["prima"].get<std::string>();
  const std::string data = g["data"].get<std::string>();
  OCartelle::CreaPrivate(prima);
  struct Posto {
    std::string live;
    fs::path staged;
    std::string nome;
  } posti[] = {
      {p.Archivio, staging / "posta", "posta"},
      {p.Calendari, staging / "calendario", "calendario"},
      {p.FileImpostazioni, staging / "config" / "settings.json", "settings.json"},
      {p.FileAccount, staging / "config" / "accounts.json", "accounts.json"},
  };
  for (const auto& posto : posti) {
    auto& fatti = g["fatti"];
    if (std::find(fatti.begin(), fatti.end(), posto.nome) != fatti.end()) continue;
    const fs::path live = posto.live;
    // A place on another disk keeps its earlier data beside it and takes the restored data there
    // first, so nothing crosses disks by a rename.
    fs::path disco = Esistente(live.parent_path());
    bool stesso = StessoDisco(disco, prima);
    fs::path vecchio = stesso ? prima / posto.nome : fs::path(live.string() + ".prima-del-ripristino-" + data);
    fs::path arrivo = posto.staged;
    if (!stesso && fs::exists(posto.staged)) {
      fs::path vicino = live.string() + ".ripristino";
      if (!fs::exists(vicino)) {
        fs::path parziale = live.string() + ".ripristino-parziale";
        fs::remove_all(parziale);
        OCartelle::CreaPrivate(parziale.parent_path());
        CopiaTutto(posto.staged, parziale);
        fs::rename(parziale, vicino);
      }
      arrivo = vicino;
    } else if (!stesso) {
      arrivo = live.string() + ".ripristino";
    }
    std::error_code ec;
    if ((fs::exists(live, ec) || fs::is_symlink(live, ec)) && !fs::exists(vecchio, ec)) Sposta(live, vecchio);
    if (fs::exists(arrivo, ec)) {
      if (fs::exists(live, ec)) throw std::runtime_error("ripristino: " + live.string() + " è già occupato");
      OCartelle::CreaPrivate(live.parent_path());
      Sposta(arrivo, live);
    }
    fatti.push_back(posto.nome);
    OAtomicFile::ScriviTesto(giornale, g.dump(), true);
  }
  // The restored archive was put in the current archive folder: the settings keep naming it, and
  // the assistant permissions stay as the user had them.
  if (fs::exists(p.FileImpostazioni)) {
    auto s = VelSettings::Carica(p.FileImpostazioni);
    StringaN k = g.contains("K") && g["K"].is_string() ? StringaN(g["K"].get<std::string>()) : StringaN();
    bool cambiate = false;
    if (s.CartellaArchivio() != k) {
      s.CartellaArchivio(k);
      cambiate = true;
    }
    if (s.AssistentiAi() != g.value("ai", false) || s.AssistentiAiInvio() != g.value("aiInvio", false)) {
      s.AssistentiAi(g.value("ai", false));
      s.AssistentiAiInvio(g.value("aiInvio", false));
      cambiate = true;
    }
    if (cambiate) s.Salva(p.FileImpostazioni);
  }
  fs::remove_all(staging);
  OLog::Log("ripristino completato; i dati di prima sono in " + prima.string());
  return prima.string();
}

}  // namespace vel
