// Moving the archive: the target checks, the booking file, a move within one file system and one
// across (to /dev/shm), and a move that fails or is cancelled leaving the mail whole where it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <stop_token>

#include "core/OFile.h"
#include "core/tests/TestUtil.h"
#include "maintenance/VelSpostaArchivio.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using Contenuto = std::map<std::string, std::string>;

void Scrivi(const fs::path& f, const std::string& testo) {
  fs::create_directories(f.parent_path());
  std::ofstream(f, std::ios::binary) << testo;
}

// A small archive: mail in nested folders, the control folder, a lock file.
Contenuto Archivio(const fs::path& dir, int quante = 12) {
  Contenuto c;
  for (int i = 1; i <= quante; ++i)
    c["io@prova.test/INBOX/" + std::to_string(i) + ".eml"] = "Subject: " + std::to_string(i) + "\r\n\r\ncorpo\r\n";
  c["io@prova.test/INBOX/Lavoro/40.eml"] = "Subject: lavoro\r\n\r\nx\r\n";
  c[".omail/mail.tab"] = std::string(5000, 'r');
  for (const auto& [k, v] : c) Scrivi(dir / k, v);
  Scrivi(dir / ".velmaris.lock", "");
  return c;
}

Contenuto Leggi(const fs::path& dir) {
  Contenuto c;
  if (!fs::exists(dir)) return c;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && !e.path().filename().string().ends_with(".lock"))
      c[fs::relative(e.path(), dir).string()] = OFile::Leggi(e.path());
  return c;
}

struct Ripristina {
  ~Ripristina() {
    VelSpostaArchivio::SpazioLibero = nullptr;
    VelSpostaArchivio::Rimozione = nullptr;
  }
};

TEST(SpostaArchivio, ControlliDellaDestinazione) {
  test::CartellaTemporanea t;
  const fs::path mail = t.Percorso() / "Mail";
  Archivio(mail);
  Scrivi(t.Percorso() / "Dati" / "x.txt", "x");
  Scrivi(t.Percorso() / "SoloLock" / "x.LOCK", "");
  Scrivi(t.Percorso() / "Altro" / ".omail" / "mail.tab", "");
  Scrivi(t.Percorso() / "Piena" / "nota.txt", "");
  struct Caso {
    fs::path destinazione;
    std::optional<std::string> atteso;
  } casi[] = {
      {mail.string() + "/", "È già la cartella della posta."},
      {mail / "Nuova", "La cartella nuova non può stare dentro quella attuale."},
      {t.Percorso(), "La cartella nuova non può contenere quella attuale."},
      {t.Percorso() / "Mailbox", std::nullopt},
      {t.Percorso() / "SoloLock", std::nullopt},
      {t.Percorso() / "Altro", "Quella cartella contiene già un archivio di Velmaris: scegline una vuota."},
      {t.Percorso() / "Piena", "Scegli una cartella vuota (o creane una nuova)."},
  };
  for (const auto& c : casi)
    EXPECT_EQ(VelSpostaArchivio::Controlla(mail.string(), c.destinazione.string()), c.atteso) << c.destinazione;
  // The nesting checks come before the emptiness check.
  EXPECT_EQ(VelSpostaArchivio::Controlla((t.Percorso() / "Dati" / "Mail").string(), (t.Percorso() / "Dati").string()),
            "La cartella nuova non può contenere quella attuale.");
}

TEST(SpostaArchivio, SpazioSuUnAltroDisco) {
  Ripristina r;
  test::CartellaTemporanea t;
  if (VelSpostaArchivio::StessoDisco(t.Percorso().string(), "/dev/shm"))
    GTEST_SKIP() << "/dev/shm on the same file system";
  const fs::path mail = t.Percorso() / "Mail";
  int64_t somma = 0;
  for (const auto& [k, v] : Archivio(mail)) somma += int64_t(v.size());
  const int64_t serve = VelSpostaArchivio::Dimensione(mail.string());
  EXPECT_EQ(serve, somma) << "every file but the lock";
  test::CartellaTemporanea shm("/dev/shm");
  for (int64_t libero : {serve + VelSpostaArchivio::kMargine, serve + VelSpostaArchivio::kMargine - 1}) {
    VelSpostaArchivio::SpazioLibero = [&](const fs::path&) { return libero; };
    auto p = VelSpostaArchivio::Controlla(mail.string(), (shm.Percorso() / "Nuova").string());
    if (libero == serve + VelSpostaArchivio::kMargine) EXPECT_EQ(p, std::nullopt);
    else {
      ASSERT_TRUE(p);
      EXPECT_TRUE(p->starts_with("Spazio insufficiente: servono ")) << *p;
    }
  }
  // On the same file system no space is needed.
  VelSpostaArchivio::SpazioLibero = [](const fs::path&) { return int64_t(0); };
  EXPECT_EQ(VelSpostaArchivio::Controlla(mail.string(), (t.Percorso() / "Nuova").string()), std::nullopt);
}

TEST(SpostaArchivio, Prenotazione) {
  test::CartellaTemporanea t;
  const std::string dati = (t.Percorso() / "dati").string();
  EXPECT_EQ(VelSpostaArchivio::InAttesa(dati), std::nullopt);
  VelSpostaArchivio::Prenota(dati, t.Percorso().string() + "/Mail/", (t.Percorso() / "Nuova" / "." / "").string());
  auto s = VelSpostaArchivio::InAttesa(dati);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Da, (t.Percorso() / "Mail").string());
  EXPECT_EQ(s->A, (t.Percorso() / "Nuova").string());
  VelSpostaArchivio::Annulla(dati);
  EXPECT_EQ(VelSpostaArchivio::InAttesa(dati), std::nullopt);
  for (const char* rotto :
       {"{non json", "[1,2]", "{\"Da\": \"/a\"}", "{\"Da\": \"/a\", \"A\": 3}", "{\"Da\": \"\", \"A\": \"/b\"}"}) {
    Scrivi(fs::path(dati) / VelSpostaArchivio::kFileBooking, rotto);
    EXPECT_EQ(VelSpostaArchivio::InAttesa(dati), std::nullopt) << rotto;
  }
}

TEST(SpostaArchivio, StessoDiscoRinominaTutto) {
  test::CartellaTemporanea t;
  const fs::path mail = t.Percorso() / "Mail", nuova = t.Percorso() / "Nuova";
  const Contenuto prima = Archivio(mail);
  struct stat s1 {};
  ::stat((mail / ".omail/mail.tab").c_str(), &s1);
  std::vector<std::pair<int64_t, int64_t>> passi;
  auto r = VelSpostaArchivio::Esegui({mail.string(), nuova.string()},
                                     [&](int64_t a, int64_t b) { passi.emplace_back(a, b); });
  EXPECT_EQ(r, std::nullopt);
  EXPECT_EQ(Leggi(nuova), prima);
  EXPECT_FALSE(fs::exists(mail)) << "the emptied folder goes with its lock file";
  EXPECT_FALSE(fs::exists(nuova / ".velmaris.lock")) << "lock files are not moved";
  struct stat s2 {};
  ::stat((nuova / ".omail/mail.tab").c_str(), &s2);
  EXPECT_EQ(s1.st_ino, s2.st_ino) << "renamed, not copied";
  ASSERT_EQ(passi.size(), prima.size());
  EXPECT_EQ(passi.back().first, passi.back().second);
}

TEST(SpostaArchivio, AltroDiscoCopiaVerificaEToglie) {
  test::CartellaTemporanea t;
  if (VelSpostaArchivio::StessoDisco(t.Percorso().string(), "/dev/shm"))
    GTEST_SKIP() << "/dev/shm on the same file system";
  test::CartellaTemporanea shm("/dev/shm");
  const fs::path mail = t.Percorso() / "Mail", nuova = shm.Percorso() / "Nuova";
  const Contenuto prima = Archivio(mail);
  const auto quando = fs::last_write_time(mail / "io@prova.test/INBOX/3.eml");
  EXPECT_EQ(VelSpostaArchivio::Esegui({mail.string(), nuova.string()}), std::nullopt);
  EXPECT_EQ(Leggi(nuova), prima);
  EXPECT_FALSE(fs::exists(mail));
  EXPECT_EQ(fs::last_write_time(nuova / "io@prova.test/INBOX/3.eml"), quando);
}

TEST(SpostaArchivio, UnaRimozioneCheFallisceRimetteTuttoAPosto) {
  Ripristina r;
  test::CartellaTemporanea t;
  if (VelSpostaArchivio::StessoDisco(t.Percorso().string(), "/dev/shm"))
    GTEST_SKIP() << "/dev/shm on the same file system";
  test::CartellaTemporanea shm("/dev/shm");
  const fs::path mail = t.Percorso() / "Mail", nuova = shm.Percorso() / "Nuova";
  const Contenuto prima = Archivio(mail);
  int tolti = 0;
  VelSpostaArchivio::Rimozione = [&](const fs::path& p) {
    if (++tolti == 10) throw fs::filesystem_error("remove", p, std::make_error_code(std::errc::permission_denied));
    fs::remove(p);
  };
  auto esito = VelSpostaArchivio::Esegui({mail.string(), nuova.string()});
  ASSERT_TRUE(esito);
  EXPECT_NE(esito->find("Permission denied"), std::string::npos) << *esito;
  EXPECT_EQ(Leggi(mail), prima) << "the nine removed files came back from their copies";
  EXPECT_TRUE(Leggi(nuova).empty()) << "no file left only in the target";
}

TEST(SpostaArchivio, AnnullatoAMetaELaCartellaSparita) {
  test::CartellaTemporanea t;
  const fs::path mail = t.Percorso() / "Mail", nuova = t.Percorso() / "Nuova";
  const Contenuto prima = Archivio(mail);
  std::stop_source fermo;
  int passi = 0;
  auto esito = VelSpostaArchivio::Esegui(
      {mail.string(), nuova.string()},
      [&](int64_t, int64_t) {
        if (++passi == 4) fermo.request_stop();
      },
      fermo.get_token());
  EXPECT_EQ(esito, "Spostamento interrotto: la posta è rimasta nella cartella di prima.");
  EXPECT_EQ(Leggi(mail), prima);
  EXPECT_TRUE(Leggi(nuova).empty());
  EXPECT_EQ(VelSpostaArchivio::Esegui({(t.Percorso() / "Assente").string(), nuova.string()}),
            "La cartella della posta attuale non esiste più.");
}

// The move in a child process killed outright at its nth placed file (or nth removed source).
void UccisoAl(const VelSpostamento& s, const std::string& dati, int n, bool allaRimozione) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int k = 0;
    if (allaRimozione) {
      VelSpostaArchivio::Rimozione = [&](const fs::path& p) {
        if (++k == n) ::raise(SIGKILL);
        fs::remove(p);
      };
    }
    VelSpostaArchivio::Esegui(
        s,
        [&](int64_t, int64_t) {
          if (!allaRimozione && ++k == n) ::raise(SIGKILL);
        },
        {}, dati);
    ::_exit(0);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << "killed at " << n;
}

TEST(SpostaArchivio, UccisoAMetaRipresoAlProssimoAvvio) {
  test::CartellaTemporanea t;
  const bool shm = !VelSpostaArchivio::StessoDisco(t.Percorso().string(), "/dev/shm");
  struct Caso {
    bool copia;
    int n;
    bool allaRimozione;
  };
  std::vector<Caso> casi = {{false, 1, false}, {false, 6, false}, {false, 14, false}};
  if (shm)
    casi.insert(
        casi.end(),
        {{true, 1, false}, {true, 9, false}, {true, 14, false}, {true, 1, true}, {true, 8, true}, {true, 14, true}});
  for (const Caso& c : casi) {
    test::CartellaTemporanea base(c.copia ? fs::path("/dev/shm") : t.Percorso());
    const fs::path mail = t.Percorso() / "Mail", nuova = base.Percorso() / "Nuova", dati = t.Percorso() / "dati";
    fs::remove_all(mail);
    const Contenuto prima = Archivio(mail);
    VelSpostaArchivio::Prenota(dati.string(), mail.string(), nuova.string());
    const VelSpostamento s = *VelSpostaArchivio::InAttesa(dati.string());
    UccisoAl(s, dati.string(), c.n, c.allaRimozione);
    const std::string nome = std::string(c.copia ? "copia" : "rinomina") + " " + std::to_string(c.n) +
                             (c.allaRimozione ? " alla rimozione" : "");
    ASSERT_TRUE(VelSpostaArchivio::Interrotto(dati.string())) << nome;
    // Every message is in one place or the other (or, copied, in both), none lost.
    Contenuto unione = Leggi(mail);
    for (const auto& [k, v] : Leggi(nuova)) unione[k] = v;
    EXPECT_EQ(unione, prima) << nome;
    // The target is not empty now: the check a new move passes would refuse it.
    EXPECT_TRUE(VelSpostaArchivio::Controlla(mail.string(), nuova.string()) || c.allaRimozione) << nome;
    // The next start takes it up.
    EXPECT_EQ(VelSpostaArchivio::Esegui(s, nullptr, {}, dati.string()), std::nullopt) << nome;
    EXPECT_EQ(Leggi(nuova), prima) << nome;
    EXPECT_FALSE(fs::exists(mail)) << nome;
    // Once more before the booking went (a kill right after the move): nothing to do, no failure.
    EXPECT_EQ(VelSpostaArchivio::Esegui(s, nullptr, {}, dati.string()), std::nullopt) << nome;
    EXPECT_EQ(Leggi(nuova), prima) << nome;
    VelSpostaArchivio::Annulla(dati.string());
    EXPECT_FALSE(VelSpostaArchivio::Interrotto(dati.string())) << nome;
    EXPECT_FALSE(VelSpostaArchivio::InAttesa(dati.string())) << nome;
  }
}

TEST(SpostaArchivio, UnoSpostamentoAnnullatoNonLasciaNullaDaRiprendere) {
  test::CartellaTemporanea t;
  const fs::path mail = t.Percorso() / "Mail", nuova = t.Percorso() / "Nuova", dati = t.Percorso() / "dati";
  const Contenuto prima = Archivio(mail);
  VelSpostaArchivio::Prenota(dati.string(), mail.string(), nuova.string());
  std::stop_source fermo;
  int passi = 0;
  auto esito = VelSpostaArchivio::Esegui(
      {mail.string(), nuova.string()},
      [&](int64_t, int64_t) {
        if (++passi == 3) fermo.request_stop();
      },
      fermo.get_token(), dati.string());
  EXPECT_EQ(esito, "Spostamento interrotto: la posta è rimasta nella cartella di prima.");
  EXPECT_EQ(Leggi(mail), prima);
  EXPECT_FALSE(VelSpostaArchivio::Interrotto(dati.string()));
}

}  // namespace
}  // namespace vel
