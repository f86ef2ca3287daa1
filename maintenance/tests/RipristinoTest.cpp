#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/records/VelSettings.h"
#include "core/tests/TestUtil.h"
#include "maintenance/VelBackup.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

void Scrivi(const fs::path& p, const std::string& dati) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << dati;
}

// A profile: the default data folder, its config, and an archive where the settings say.
struct Profilo {
  test::CartellaTemporanea dir;
  VelPercorsiBackup p;
  explicit Profilo(const std::string& archivio = "") {
    p.CartellaDati = dir.Percorso().string() + "/dati";
    p.Archivio = archivio.empty() ? p.CartellaDati + "/posta" : archivio;
    p.Calendari = p.CartellaDati + "/calendario";
    p.FileImpostazioni = dir.Percorso().string() + "/config/settings.json";
    p.FileAccount = dir.Percorso().string() + "/config/accounts.json";
    fs::create_directories(p.CartellaDati);
  }
  std::string Python(const std::string& voci) const {
    std::string zip = dir.Percorso().string() + "/fatto.zip";
    std::ofstream(dir.Percorso().string() + "/crea.py")
        << "import zipfile\nz=zipfile.ZipFile('" << zip << "','w')\n"
        << "def l(n,b):\n    i=zipfile.ZipInfo(n); i.external_attr=(0o120777)<<16; z.writestr(i,b)\n"
        << voci << "\nz.close()\n";
    EXPECT_EQ(std::system(("python3 '" + dir.Percorso().string() + "/crea.py'").c_str()), 0);
    return zip;
  }
};

std::string Messaggio(const std::function<void()>& f) {
  try {
    f();
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(Ripristino, LetturaEPreparazione) {
  Profilo f;
  const std::string desc = R"({"Programma":"Velmaris","Versione":"1.0.0","Mail":1,"Account":1,"Byte":5})";
  EXPECT_EQ(Messaggio([&] { VelBackup::Leggi(f.Python("z.writestr('posta/a.eml','x')")); }),
            "il file non è un backup di Velmaris");
  EXPECT_EQ(Messaggio([&] { VelBackup::Leggi(f.Python("z.writestr('velmaris-backup.json','null')")); }),
            "backup di Velmaris non leggibile");
  Scrivi(f.dir.Percorso().string() + "/non.zip", "testo");
  EXPECT_NE(Messaggio([&] { VelBackup::Leggi(f.dir.Percorso().string() + "/non.zip"); }), "");

  // Entries outside the taken names, in other case, links and folders are skipped.
  std::string zip = f.Python("z.writestr('velmaris-backup.json','" + desc +
                             "')\nz.writestr('posta/INBOX/1.eml','uno')\nz.writestr('posta/INBOX/','')\n"
                             "z.writestr('Posta/x.eml','no')\nz.writestr('altro/x','no')\n"
                             "z.writestr('calendario/casa.ics','cal')\nl('posta/collegamento','/etc/passwd')\n"
                             "z.writestr('config/settings.json','{}')");
  std::vector<std::pair<int64_t, int64_t>> passi;
  EXPECT_FALSE(VelBackup::RipristinoInAttesa(f.p.CartellaDati));
  auto info =
      VelBackup::PreparaRipristino(zip, f.p.CartellaDati, [&](int64_t a, int64_t b) { passi.emplace_back(a, b); });
  EXPECT_EQ(info.Mail, 1);
  EXPECT_TRUE(VelBackup::RipristinoInAttesa(f.p.CartellaDati));
  const fs::path st = fs::path(f.p.CartellaDati) / "ripristino";
  EXPECT_EQ(test::LeggiFile(st / "posta/INBOX/1.eml"), "uno");
  EXPECT_TRUE(fs::exists(st / "calendario/casa.ics"));
  EXPECT_FALSE(fs::exists(st / "Posta"));
  EXPECT_FALSE(fs::exists(st / "altro"));
  EXPECT_FALSE(fs::exists(st / "posta/collegamento"));
  ASSERT_FALSE(passi.empty());
  VelBackup::AnnullaRipristino(f.p.CartellaDati);
  EXPECT_FALSE(fs::exists(st));

  // An escaping entry stops everything: nothing outside, no marker.
  std::string cattivo = f.Python("z.writestr('velmaris-backup.json','" + desc +
                                 "')\nz.writestr('posta/ok.eml','x')\nz.writestr('posta/../../fuori.txt','x')");
  EXPECT_EQ(Messaggio([&] { VelBackup::PreparaRipristino(cattivo, f.p.CartellaDati); }),
            "percorso non valido nel backup: posta/../../fuori.txt");
  EXPECT_FALSE(VelBackup::RipristinoInAttesa(f.p.CartellaDati));
  EXPECT_FALSE(fs::exists(fs::path(f.p.CartellaDati) / "fuori.txt"));
  EXPECT_FALSE(fs::exists(fs::path(f.dir.Percorso()) / "fuori.txt"));
}

// An entry whose data does not match the size it declares: refused at the first byte past that
// size (a few kilobytes of zeros here, a bomb of gigabytes elsewhere), and the staging folder
// goes with everything written so far.
TEST(Ripristino, UnaVoceCheMenteSullaDimensioneNonLasciaNulla) {
  Profilo f;
  const std::string desc = R"({"Programma":"Velmaris","Versione":"1.0.0","Mail":2,"Account":1,"Byte":5})";
  struct {
    int dichiarati;
    std::string messaggio;
  } casi[] = {
      {1024, "Il backup non è affidabile: «posta/INBOX/grande.eml» contiene più dati dei 1.024 byte che dichiara."},
      {0, "Il backup non è affidabile: «posta/INBOX/grande.eml» contiene più dati dei 0 byte che dichiara."},
      {400000, "backup illeggibile: ZIP uncompressed data is wrong size"},  // less than declared: the reader says so
  };
  for (const auto& c : casi) {
    // 300,000 zeros, deflated to a few hundred bytes, with the size in both headers rewritten.
    std::string zip = f.Python("z.writestr('velmaris-backup.json','" + desc +
                               "')\nz.writestr('posta/INBOX/piccolo.eml','uno')\n"
                               "z.writestr(zipfile.ZipInfo('posta/INBOX/grande.eml'), b'\\0' * 300000, "
                               "compress_type=zipfile.ZIP_DEFLATED)\n"
                               "import struct\np = z.filename\nz.close()\nd = bytearray(open(p, 'rb').read())\n"
                               "for sig, off in ((b'PK\\x03\\x04', 22), (b'PK\\x01\\x02', 24)):\n"
                               "    i = d.find(sig)\n"
                               "    while i >= 0:\n"
                               "        if struct.unpack_from('<I', d, i + off)[0] == 300000:\n"
                               "            struct.pack_into('<I', d, i + off, " +
                               std::to_string(c.dichiarati) +
                               ")\n"
                               "        i = d.find(sig, i + 4)\n"
                               "open(p, 'wb').write(bytes(d))");
    const std::string m = Messaggio([&] { VelBackup::PreparaRipristino(zip, f.p.CartellaDati); });
    EXPECT_EQ(m.substr(0, c.messaggio.size()), c.messaggio) << m;
    EXPECT_FALSE(fs::exists(fs::path(f.p.CartellaDati) / "ripristino")) << c.dichiarati;
    EXPECT_FALSE(VelBackup::RipristinoInAttesa(f.p.CartellaDati));
  }
}

// A backup made by the program with the archive elsewhere, restored into the current archive folder.
void Giro(Profilo& f, const std::string& archivioScelto) {
  Scrivi(f.p.Archivio + "/INBOX/vecchio.eml", "vecchio");
  Scrivi(f.p.Calendari + "/c.ics", "vecchio");
  VelSettings s;
  s.CartellaArchivio(archivioScelto);
  s.AssistentiAi(true);
  s.Salva(f.p.FileImpostazioni);
  Scrivi(f.p.FileAccount, "[\"vecchi\"]");

  // The backup: its own mail, no calendars, settings naming another place, no account file.
  Profilo altro;
  Scrivi(altro.p.Archivio + "/INBOX/ripristinato.eml", "nuovo");
  VelSettings sa;
  sa.CartellaArchivio(std::string("/altrove/posta"));
  sa.Salva(altro.p.FileImpostazioni);
  std::string zip = f.dir.Percorso().string() + "/backup.zip";
  VelBackup::Esporta(zip, altro.p, 1, 0);

  VelBackup::PreparaRipristino(zip, f.p.CartellaDati);
  auto prima = VelBackup::CompletaRipristino(f.p);
  ASSERT_TRUE(prima);
  EXPECT_EQ(test::LeggiFile(f.p.Archivio + "/INBOX/ripristinato.eml"), "nuovo");
  EXPECT_FALSE(fs::exists(f.p.Archivio + "/INBOX/vecchio.eml"));
  EXPECT_FALSE(fs::exists(f.p.Calendari));    // the backup held none
  EXPECT_FALSE(fs::exists(f.p.FileAccount));  // nor an account file
  auto dopo = VelSettings::Carica(f.p.FileImpostazioni);
  EXPECT_EQ(dopo.CartellaArchivio(), archivioScelto);
  EXPECT_TRUE(dopo.AssistentiAi());
  // The earlier data is all kept.
  fs::path vecchioArchivio =
      fs::exists(fs::path(*prima) / "posta")
          ? fs::path(*prima) / "posta"
          : fs::path(f.p.Archivio + ".prima-del-ripristino-" + fs::path(*prima).filename().string().substr(21));
  EXPECT_EQ(test::LeggiFile(vecchioArchivio / "INBOX/vecchio.eml"), "vecchio");
  EXPECT_EQ(test::LeggiFile(fs::path(*prima) / "calendario/c.ics"), "vecchio");
  EXPECT_EQ(test::LeggiFile(fs::path(*prima) / "accounts.json"), "[\"vecchi\"]");
  EXPECT_FALSE(fs::exists(fs::path(f.p.CartellaDati) / "ripristino"));
  // A second completion finds nothing to do.
  EXPECT_FALSE(VelBackup::CompletaRipristino(f.p));
}

TEST(Ripristino, CompletatoAlRiavvio) {
  Profilo f;
  fs::path scelto = fs::path(f.dir.Percorso()) / "mia-posta";
  f.p.Archivio = scelto.string();
  Giro(f, scelto.string());
}

// An archive on another file system (tmpfs): nothing crosses disks by a rename.
TEST(Ripristino, ArchivioSuUnAltroDisco) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  test::CartellaTemporanea shm("/dev/shm");
  Profilo f(shm.Percorso().string() + "/posta");
  Giro(f, shm.Percorso().string() + "/posta");
}

// A completion cut short (here a calendar place that cannot be made) is resumed by the next
// start from its journal: one old-data folder, everything in its place.
TEST(Ripristino, RipresoDopoUnaInterruzione) {
  Profilo f;
  Scrivi(f.p.Archivio + "/INBOX/vecchio.eml", "vecchio");
  Profilo altro;
  Scrivi(altro.p.Archivio + "/INBOX/nuovo.eml", "nuovo");
  Scrivi(altro.p.Calendari + "/c.ics", "cal");
  std::string zip = f.dir.Percorso().string() + "/backup.zip";
  VelBackup::Esporta(zip, altro.p, 1, 0);
  VelBackup::PreparaRipristino(zip, f.p.CartellaDati);
  f.p.Calendari = f.dir.Percorso().string() + "/bloccato/calendario";
  Scrivi(f.dir.Percorso().string() + "/bloccato", "un file dove serve una cartella");
  EXPECT_THROW(VelBackup::CompletaRipristino(f.p), std::exception);
  EXPECT_TRUE(VelBackup::RipristinoInAttesa(f.p.CartellaDati));
  EXPECT_EQ(test::LeggiFile(f.p.Archivio + "/INBOX/nuovo.eml"), "nuovo");  // the first place was done
  fs::remove(f.dir.Percorso().string() + "/bloccato");
  auto prima = VelBackup::CompletaRipristino(f.p);
  ASSERT_TRUE(prima);
  EXPECT_EQ(test::LeggiFile(f.p.Archivio + "/INBOX/nuovo.eml"), "nuovo");
  EXPECT_EQ(test::LeggiFile(f.p.Calendari + "/c.ics"), "cal");
  EXPECT_EQ(test::LeggiFile(fs::path(*prima) / "posta/INBOX/vecchio.eml"), "vecchio");
  int cartellePrima = 0;
  for (const auto& e : fs::directory_iterator(f.p.CartellaDati))
    if (e.path().filename().string().starts_with("prima-del-ripristino-")) ++cartellePrima;
  EXPECT_EQ(cartellePrima, 1);
}

}  // namespace
}  // namespace vel
