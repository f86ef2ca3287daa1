// What the previous run booked for the next start, run by the built program before the archive
// opens: a restore from a backup, and the move of the archive to another folder.
#include "app/tests/ProgrammaProva.h"
#include "core/records/VelSettings.h"
#include "maintenance/VelBackup.h"
#include "maintenance/VelSpostaArchivio.h"

using namespace prova_app;
using namespace vel;

namespace {

void Scrivi(const fs::path& p, const std::string& dati) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << dati;
}

// An archive of two messages and its control folder.
void Archivio(const fs::path& cartella, const std::string& segno) {
  Scrivi(cartella / ".omail" / "records.bin", "record " + segno);
  Scrivi(cartella / "Conto" / "INBOX" / "1.eml", "Subject: uno " + segno + "\r\n\r\ncorpo\r\n");
  Scrivi(cartella / "Conto" / "Inviata" / "2.eml", "Subject: due " + segno + "\r\n\r\ncorpo\r\n");
}

std::string Dati(const Profilo& p) { return (p.dir / "dati").string(); }

TEST(PrenotazioniAvvio, SpostamentoAccettatoFattoPrimaDellaFinestraPrincipale) {
  Profilo p;
  Archivio(p.dir / "dati" / "posta", "a");
  const fs::path nuova = p.dir / "altrove" / "posta nuova";
  VelSpostaArchivio::Prenota(Dati(p), (p.dir / "dati" / "posta").string(), nuova.string());
  InEsecuzione v(p, {"--accesso"});
  ASSERT_TRUE(p.AttendiLog("finestra principale aperta")) << p.Leggi("err.txt") << p.Log();
  const std::string log = p.Log();
  EXPECT_LT(log.find("finestra dello spostamento della posta aperta"), log.find("archivio spostato: "));
  EXPECT_LT(log.find("archivio spostato: "), log.find("finestra principale aperta"));
  EXPECT_EQ(p.Leggi("altrove/posta nuova/Conto/INBOX/1.eml"), "Subject: uno a\r\n\r\ncorpo\r\n");
  EXPECT_EQ(p.Leggi("altrove/posta nuova/.omail/records.bin"), "record a");
  EXPECT_FALSE(fs::exists(p.dir / "dati" / "posta" / "Conto"));
  EXPECT_FALSE(fs::exists(p.dir / "dati" / VelSpostaArchivio::kFileBooking));
  EXPECT_EQ(VelSettings::Carica(p.dir / "config" / "settings.json").CartellaArchivio(), nuova.string());
  // The lock of this run is on the new folder.
  EXPECT_TRUE(fs::exists(nuova / ".velmaris.lock"));
  EXPECT_EQ(v.Termina(), 0);

  // The next start opens the new folder directly.
  InEsecuzione dopo(p);
  ASSERT_TRUE(p.AttendiLog("finestra principale aperta", 2));
  EXPECT_EQ(p.Log().find("finestra dello spostamento della posta aperta", log.size()), std::string::npos);
  EXPECT_EQ(dopo.Termina(), 0);
}

TEST(PrenotazioniAvvio, SpostamentoRifiutatoLasciaLaPostaDovEra) {
  struct Caso {
    const char* nome;
    std::string destinazione;  // relative to the profile
    std::function<void(const fs::path&)> prepara;
    const char* problema;
  };
  for (const Caso& c : std::vector<Caso>{
           {"cartella piena", "piena", [](const fs::path& d) { Scrivi(d / "piena" / "altro.txt", "x"); },
            "Scegli una cartella vuota (o creane una nuova)."},
           {"dentro la vecchia", "dati/posta/sotto", nullptr, "La cartella nuova non può stare dentro quella attuale."},
           {"un archivio", "altro", [](const fs::path& d) { fs::create_directories(d / "altro" / ".omail"); },
            "Quella cartella contiene già un archivio di Velmaris: scegline una vuota."},
       }) {
    Profilo p;
    Scrivi(p.dir / "config" / "settings.json", R"({"Lingua": "it"})");  // the texts as written here
    Archivio(p.dir / "dati" / "posta", "b");
    if (c.prepara) c.prepara(p.dir);
    VelSpostaArchivio::Prenota(Dati(p), (p.dir / "dati" / "posta").string(), (p.dir / c.destinazione).string());
    InEsecuzione v(p);
    ASSERT_TRUE(p.AttendiLog("finestra principale aperta")) << c.nome << p.Log();
    EXPECT_NE(p.Log().find(std::string("spostamento della posta annullato: ") + c.problema), std::string::npos)
        << c.nome << p.Log();
    EXPECT_EQ(p.Log().find("finestra dello spostamento"), std::string::npos) << c.nome;
    EXPECT_FALSE(fs::exists(p.dir / "dati" / VelSpostaArchivio::kFileBooking)) << c.nome;
    EXPECT_EQ(p.Leggi("dati/posta/Conto/INBOX/1.eml"), "Subject: uno b\r\n\r\ncorpo\r\n") << c.nome;
    EXPECT_TRUE(fs::exists(p.dir / "dati" / "posta" / ".velmaris.lock")) << c.nome;
    EXPECT_EQ(v.Termina(), 0);
  }
}

TEST(PrenotazioniAvvio, ConVelmarisApertoSpostamentoERipristinoRestanoPrenotati) {
  Profilo p;
  Archivio(p.dir / "dati" / "posta", "c");
  InEsecuzione primo(p);
  ASSERT_TRUE(p.AttendiLog("finestra principale aperta")) << p.Leggi("err.txt");
  VelSpostaArchivio::Prenota(Dati(p), (p.dir / "dati" / "posta").string(), (p.dir / "nuova").string());
  // The second start's own log lines are lost (the first run holds the log file): what it left shows.
  EXPECT_EQ(p.Avvia(), 0);
  EXPECT_TRUE(VelSpostaArchivio::InAttesa(Dati(p)));
  EXPECT_TRUE(fs::exists(p.dir / "dati" / "posta" / "Conto" / "INBOX" / "1.eml"));
  EXPECT_FALSE(fs::exists(p.dir / "nuova"));
  VelSpostaArchivio::Annulla(Dati(p));

  // A restore made ready while the program runs waits for it, too.
  Profilo altro;
  Archivio(altro.dir / "dati" / "posta", "d");
  VelPercorsiBackup pb;
  pb.CartellaDati = Dati(altro);
  pb.Archivio = (altro.dir / "dati" / "posta").string();
  pb.Calendari = (altro.dir / "dati" / "calendario").string();
  pb.FileImpostazioni = (altro.dir / "config" / "settings.json").string();
  pb.FileAccount = (altro.dir / "config" / "accounts.json").string();
  Scrivi(pb.FileImpostazioni, "{\"Firma\": \"dal backup\"}");
  const std::string backup = (altro.dir / "b.zip").string();
  VelBackup::Esporta(backup, pb, 2, 0);
  VelBackup::PreparaRipristino(backup, Dati(p));
  EXPECT_EQ(p.Avvia(), 0);
  EXPECT_TRUE(VelBackup::RipristinoInAttesa(Dati(p)));
  EXPECT_EQ(primo.Termina(), 0);

  // Once it is closed, the next start completes the restore before it opens the archive.
  InEsecuzione dopo(p);
  ASSERT_TRUE(p.AttendiLog("finestra principale aperta", 2)) << p.Log();
  EXPECT_FALSE(VelBackup::RipristinoInAttesa(Dati(p)));
  EXPECT_EQ(p.Leggi("dati/posta/Conto/INBOX/1.eml"), "Subject: uno d\r\n\r\ncorpo\r\n");
  EXPECT_EQ(VelSettings::Carica(p.dir / "config" / "settings.json").Firma(), "dal backup");
  int prima = 0;
  for (const auto& e : fs::directory_iterator(p.dir / "dati")) {
    if (!e.path().filename().string().starts_with("prima-del-ripristino-")) continue;
    ++prima;
    EXPECT_EQ(p.Leggi(fs::relative(e.path(), p.dir) / "posta" / "Conto" / "INBOX" / "1.eml"),
              "Subject: uno c\r\n\r\ncorpo\r\n");
  }
  EXPECT_EQ(prima, 1);
  EXPECT_EQ(dopo.Termina(), 0);
}

TEST(PrenotazioniAvvio, SpostamentoUccisoAMetaRipresoAllAvvio) {
  Profilo p;
  for (int i = 1; i <= 30; ++i)
    Scrivi(p.dir / "dati" / "posta" / "Conto" / "INBOX" / (std::to_string(i) + ".eml"), "m" + std::to_string(i));
  const fs::path nuova = p.dir / "nuova";
  VelSpostaArchivio::Prenota(Dati(p), (p.dir / "dati" / "posta").string(), nuova.string());
  // The window's move, killed outright after eleven files.
  pid_t figlio = ::fork();
  if (figlio == 0) {
    int k = 0;
    VelSpostaArchivio::Esegui(
        *VelSpostaArchivio::InAttesa(Dati(p)),
        [&](int64_t, int64_t) {
          if (++k == 11) ::raise(SIGKILL);
        },
        {}, Dati(p));
    ::_exit(0);
  }
  int st = 0;
  ::waitpid(figlio, &st, 0);
  ASSERT_TRUE(WIFSIGNALED(st));
  InEsecuzione v(p);
  ASSERT_TRUE(p.AttendiLog("finestra principale aperta")) << p.Log();
  EXPECT_NE(p.Log().find("spostamento della posta interrotto: lo riprendo"), std::string::npos);
  EXPECT_EQ(p.Log().find("spostamento della posta annullato"), std::string::npos);
  for (int i = 1; i <= 30; ++i)
    EXPECT_EQ(p.Leggi(fs::path("nuova") / "Conto" / "INBOX" / (std::to_string(i) + ".eml")), "m" + std::to_string(i));
  EXPECT_FALSE(fs::exists(p.dir / "dati" / "posta" / "Conto"));
  EXPECT_FALSE(VelSpostaArchivio::InAttesa(Dati(p)));
  EXPECT_FALSE(VelSpostaArchivio::Interrotto(Dati(p)));
  EXPECT_EQ(VelSettings::Carica(p.dir / "config" / "settings.json").CartellaArchivio(), nuova.string());
  EXPECT_EQ(v.Termina(), 0);
}

}  // namespace
