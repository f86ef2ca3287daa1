#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stop_token>

#include "core/OAnnullamento.h"
#include "core/tests/TestUtil.h"
#include "maintenance/VelBackup.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

struct Profilo {
  test::CartellaTemporanea dir;
  VelPercorsiBackup p;
  Profilo() {
    p.Archivio = dir.Percorso().string() + "/posta";
    p.Calendari = dir.Percorso().string() + "/calendario";
    p.FileImpostazioni = dir.Percorso().string() + "/config/settings.json";
    p.FileAccount = dir.Percorso().string() + "/config/accounts.json";
    p.CartellaDati = dir.Percorso();
  }
  void File(const std::string& percorso, const std::string& dati) const {
    fs::create_directories(fs::path(percorso).parent_path());
    std::ofstream(percorso, std::ios::binary) << dati;
  }
  std::string Zip() const { return dir.Percorso().string() + "/backup.zip"; }
  // What an independent reader says of the file.
  std::string Comando(const std::string& cmd) const {
    std::string out = dir.Percorso().string() + "/uscita.txt";
    [[maybe_unused]] int r = std::system((cmd + " > '" + out + "' 2>&1").c_str());
    return test::LeggiFile(out);
  }
};

TEST(Backup, VociInOrdineELette) {
  Profilo f;
  f.File(f.p.Archivio + "/INBOX/sub/1.eml", "Subject: uno\r\n\r\ncorpo\r\n");
  f.File(f.p.Archivio + "/INBOX/2.eml", std::string(100000, 'x'));
  f.File(f.p.Archivio + "/.velmaris.lock", "");
  f.File(f.p.Archivio + "/INBOX/a.TMP", "via");
  f.File(f.p.Archivio + "/INBOX/b.tmp", "via");
  f.File(f.p.Archivio + "/INBOX/c.tmp-0a1b2c3d", "resta");
  f.File(f.p.Calendari + "/casa/evento.ics", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  f.File(f.p.FileImpostazioni, "{}");
  f.File(f.p.FileAccount, "[]");
  f.File(f.dir.Percorso().string() + "/fuori/segreto", "chiave privata");
  fs::create_symlink(f.dir.Percorso().string() + "/fuori/segreto", f.p.Archivio + "/INBOX/collegamento.eml");
  fs::create_directory_symlink(f.dir.Percorso().string() + "/fuori", f.p.Archivio + "/cartella-collegata");
  ASSERT_EQ(::mkfifo((f.p.Archivio + "/INBOX/coda").c_str(), 0600), 0);
  ::utimensat(AT_FDCWD, (f.p.Archivio + "/INBOX/2.eml").c_str(), nullptr, 0);
  std::vector<std::pair<int64_t, int64_t>> passi;
  auto info = VelBackup::Esporta(f.Zip(), f.p, 2, 1, [&](int64_t a, int64_t b) { passi.emplace_back(a, b); });
  EXPECT_EQ(info.Programma, "Velmaris");
  EXPECT_EQ(info.Mail, 2);
  EXPECT_EQ(info.Account, 1);
  const int64_t byte = 23 + 100000 + 5 + 32 + 2 + 2;
  EXPECT_EQ(info.Byte, byte);
  ASSERT_FALSE(passi.empty());
  EXPECT_EQ(passi.back(), std::make_pair(byte, byte));
  EXPECT_FALSE(fs::exists(f.Zip() + ".tmp"));
  EXPECT_EQ(fs::status(f.Zip()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  std::string elenco = f.Comando("unzip -Z1 '" + f.Zip() + "'");
  std::istringstream righe(elenco);
  std::vector<std::string> nomi;
  for (std::string r; std::getline(righe, r);) nomi.push_back(r);
  ASSERT_EQ(nomi.size(), 7u) << elenco;
  EXPECT_EQ(nomi[0], "velmaris-backup.json");
  std::vector<std::string> posta(nomi.begin() + 1, nomi.begin() + 4);
  std::sort(posta.begin(), posta.end());
  EXPECT_EQ(posta,
            (std::vector<std::string>{"posta/INBOX/2.eml", "posta/INBOX/c.tmp-0a1b2c3d", "posta/INBOX/sub/1.eml"}));
  EXPECT_EQ(nomi[4], "calendario/casa/evento.ics");
  EXPECT_EQ(nomi[5], "config/settings.json");
  EXPECT_EQ(nomi[6], "config/accounts.json");
  EXPECT_NE(f.Comando("unzip -t '" + f.Zip() + "'").find("No errors detected"), std::string::npos);
  // Python's reader: the description first and readable, deflate everywhere, local file times kept.
  std::string py = f.Comando(
      "python3 -c \"import zipfile,json,os,time,sys\n"
      "z=zipfile.ZipFile(sys.argv[1])\n"
      "i=z.infolist()\n"
      "d=json.loads(z.read(i[0]))\n"
      "print(d['Programma'], d['Mail'], d['Account'], d['Byte'], "
      "list(d)==['Programma','Versione','Creato','Computer','Mail','Account','Byte'])\n"
      "print(all(x.compress_type==8 for x in i))\n"
      "e=z.getinfo('posta/INBOX/2.eml')\n"
      "t=time.localtime(os.path.getmtime(sys.argv[2]))\n"
      "print(e.date_time[:5]==tuple(t[:5]))\n"
      "print(z.read('posta/INBOX/sub/1.eml')==open(sys.argv[3],'rb').read())\" '" +
      f.Zip() + "' '" + f.p.Archivio + "/INBOX/2.eml' '" + f.p.Archivio + "/INBOX/sub/1.eml'");
  EXPECT_EQ(py, "Velmaris 2 1 " + std::to_string(byte) + " True\nTrue\nTrue\nTrue\n");
}

TEST(Backup, CartelleMancantiEAnnullamento) {
  Profilo f;
  // Nothing to back up but the description.
  VelBackup::Esporta(f.Zip(), f.p, 0, 0);
  EXPECT_EQ(f.Comando("unzip -Z1 '" + f.Zip() + "'"), "velmaris-backup.json\n");
  const std::string vecchio = test::LeggiFile(f.Zip());

  for (int i = 0; i < 5; ++i) f.File(f.p.Archivio + "/INBOX/" + std::to_string(i) + ".eml", "posta");
  std::stop_source stop;
  EXPECT_THROW(VelBackup::Esporta(
                   f.Zip(), f.p, 5, 0, [&](int64_t, int64_t) { stop.request_stop(); }, stop.get_token()),
               OperazioneAnnullata);
  EXPECT_EQ(test::LeggiFile(f.Zip()), vecchio);  // the older backup survives
  EXPECT_FALSE(fs::exists(f.Zip() + ".tmp"));

  // A file vanishing before its copy fails the backup the same way.
  f.File(f.p.FileAccount, "[]");
  EXPECT_THROW(VelBackup::Esporta(f.Zip(), f.p, 5, 0, [&](int64_t, int64_t) { fs::remove(f.p.FileAccount); }),
               std::exception);
  EXPECT_EQ(test::LeggiFile(f.Zip()), vecchio);
  EXPECT_FALSE(fs::exists(f.Zip() + ".tmp"));
  // A target that cannot be written is an error, not a silent success.
  EXPECT_THROW(VelBackup::Esporta(f.dir.Percorso().string() + "/manca/backup.zip", f.p, 0, 0), std::exception);
}

// Beyond 4 GiB the ZIP needs its 64-bit records (a sparse file costs no disk).
TEST(Backup, Zip64) {
  Profilo f;
  f.File(f.p.Archivio + "/grande.eml", "");
  fs::resize_file(f.p.Archivio + "/grande.eml", (int64_t(4) << 30) + 4096);
  f.File(f.p.Archivio + "/piccolo.eml", "fine");
  VelBackup::Esporta(f.Zip(), f.p, 2, 0);
  // The small entry lies beyond 4 GiB: reading it needs the 64-bit offsets.
  std::string py = f.Comando(
      "python3 -c \"import zipfile,sys\n"
      "z=zipfile.ZipFile(sys.argv[1])\n"
      "print(z.getinfo('posta/grande.eml').file_size, z.read('posta/piccolo.eml'))\" '" +
      f.Zip() + "'");
  EXPECT_EQ(py, std::to_string((int64_t(4) << 30) + 4096) + " b'fine'\n");
}

}  // namespace
}  // namespace vel
