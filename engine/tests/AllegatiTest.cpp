// Attachment names, and the files written out of a real archive: saved, opened, copied as ".eml".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/OUtf8.h"
#include "core/tests/TestUtil.h"
#include "engine/messaggi/VelAllegati.h"
#include "engine/messaggi/VelAllegato.h"
#include "engine/tests/Banco.h"
#include "mailstore/archive/OArchivioErrore.h"

using namespace vel;
using vel::prova::BancoPosta;
namespace fs = std::filesystem;

namespace {

// `n` counts repetitions, not bytes: the CJK characters used in these tests take three bytes each
// in UTF-8.
std::string Ripeti(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// lstat looks at the name itself, so a link left in place of a file would show its own mode and
// not its target's. The mask drops the file type and keeps the permission bits with setuid, setgid
// and sticky. If the call fails the test is marked as failed and 0 comes back.
unsigned Modo(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The stream is a temporary, closed when the statement ends, so the bytes can be read as soon as
// this returns. Opening follows links and empties an existing file.
void Scrivi(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// A message with attachments of the given names; each body is the name followed by "!".
std::string Messaggio(const std::vector<std::string>& nomi, const std::string& data = "Tue, 05 Mar 2024 09:07:00 +0000",
                      const std::string& oggetto = "allegati") {
  // The Message-ID is computed from subject and date, so two messages with the same pair share it;
  // the ".eml" test builds such twins. With no names the result is still multipart, with the text
  // part alone.
  std::string m = "From: a@prova.test\r\nTo: b@prova.test\r\nSubject: " + oggetto + "\r\nDate: " + data +
                  "\r\nMessage-ID: <" + std::to_string(std::hash<std::string>()(oggetto + data)) +
                  "@prova.test>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"LIM\"\r\n\r\n"
                  "--LIM\r\nContent-Type: text/plain\r\n\r\ntesto\r\n";
  // Names go into the header as they are, without escaping, so one with a double quote would end
  // the value early. The line break before a boundary belongs to the boundary, which is why a body
  // reads back as exactly the name and "!".
  for (const auto& n : nomi)
    m += "--LIM\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" + n +
         "\"\r\n\r\n" + n + "!\r\n";
  return m + "--LIM--\r\n";
}

// The session and cache folders, set before the bench starts its log's thread: setenv while
// another thread reads the environment (the log's first time stamp does) can crash.
struct CartelleUtente {
  CartelleUtente() {
    // The session folder is made here and closed to other users. The cache folder is just named in
    // the environment, not created.
    fs::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  }
  // Must stay above `dir`, which is initialised from it: members are built in the order they are
  // declared.
  test::CartellaTemporanea temp;
  fs::path dir = temp.Percorso();
};

class Allegati : public ::testing::Test {
 protected:
  // Opens the engine through the bench, so the tests call this before they use `b.posta`. The id
  // returned is the one the attachment calls take, and it also names the message's temporary
  // folder.
  int32_t Archivia(const std::string& m) {
    return b.Apri().Archivio().Salva("io@prova.test", {"INBOX"}, m, 0, OMailFlags::Nessuno, false, {}).Id;
  }
  // Destruction runs the other way round, so the bench goes while these folders still exist.
  CartelleUtente utente;  // before `b`
  BancoPosta b;
};

}  // namespace

TEST(NomiAllegati, NomeSicuro) {
  // This is 200 characters against a limit of 150: the stem is cut to 146 and the four of ".pdf"
  // are kept. In the last case of the table the extension is too long to be kept, so the name is
  // simply cut to its first 150 characters.
  const std::string lungo = Ripeti("a", 196) + ".pdf";
  const std::string cinese = Ripeti("報告書", 40) + ".pdf";  // 120 characters, 360 bytes
  // Both kinds of slash separate folders, and just the last part counts. Reserved device names get
  // an underscore with no extension or with one, while "com1.tar.gz" stays as it is. When nothing
  // usable is left the name becomes "allegato". Some literals are split in two because a hex
  // escape would otherwise swallow the letters after it that are also hex digits, such as the "fd"
  // of "fdp".
  struct Caso {
    std::string nome, atteso;
  } casi[] = {
      {"fattura.pdf", "fattura.pdf"},
      {"../../.config/autostart/evil.bat", "evil.bat"},
      {"..\\..\\Windows\\evil.bat", "evil.bat"},
      {"C:\\temp\\x.txt", "x.txt"},
      {"CON.txt", "_CON.txt"},
      {"nul", "_nul"},
      {"com1.tar.gz", "com1.tar.gz"},
      {". . ..", "allegato"},
      {"", "allegato"},
      {"  spazi.txt .. ", "spazi.txt"},
      {"a<b>:c|d?e*\"f\".txt", "a_b__c_d_e__f_.txt"},
      {"riga\r\nfalsa\t.txt", "riga__falsa_.txt"},
      {"rotto\xff.txt", "rotto_.txt"},
      // A name from a message never makes a hidden file, nor hides what it is.
      {".bashrc", "bashrc"},
      {"..bash_profile", "bash_profile"},
      {" . .profile", "profile"},
      {"../.config/.x.desktop", "x.desktop"},
      {"fattura\xE2\x80\xAE"
       "fdp.exe",
       "fattura_fdp.exe"},
      {"a\xE2\x80\xA8"
       "b\xC2\x85"
       "c.txt",
       "a_b_c.txt"},
      {lungo, Ripeti("a", 146) + ".pdf"},
      {Ripeti("b", 160) + "." + Ripeti("x", 25), Ripeti("b", 150)},
  };
  for (const auto& c : casi) EXPECT_EQ(VelAllegati::NomeSicuro(c.nome), c.atteso) << c.nome;

  // CJK: 255 bytes at most, whole characters, the extension kept.
  const std::string s = VelAllegati::NomeSicuro(cinese);
  // The name has 124 characters, under the limit of 150, so it is the byte limit that acts. 83
  // characters make 249 bytes and 253 with the extension; one more would make 256. The lower bound
  // catches a cut that throws away more than it must.
  EXPECT_LE(s.size(), 255u);
  EXPECT_GT(s.size(), 240u);
  EXPECT_TRUE(utf8::Valido(s));
  EXPECT_TRUE(s.ends_with(".pdf")) << s;
  EXPECT_TRUE(s.starts_with("報告書")) << s;
}

// The extension starts at the last dot and comes back in lower case, after trailing dots and
// spaces are dropped: "doc.pdf. ." gives ".pdf". Paths are accepted as well as bare names.
TEST(NomiAllegati, EstensioneEPericolo) {
  struct Caso {
    std::string nome, estensione;
    bool pericoloso;
  } casi[] = {
      {"evil.BAT", ".bat", true},        {"x/y/run.desktop", ".desktop", true},
      {"foto.JPG", ".jpg", false},       {"senza", "", false},
      {"doc.pdf. .", ".pdf", false},     {"installa.sh", ".sh", true},
      {"macro.XlSm", ".xlsm", true},     {"a.settingcontent-ms", ".settingcontent-ms", true},
      {"archivio.tar.gz", ".gz", false}, {"Strumento-x86_64.AppImage", ".appimage", true},
  };
  for (const auto& c : casi) {
    EXPECT_EQ(VelAllegati::Estensione(c.nome), c.estensione) << c.nome;
    EXPECT_EQ(VelAllegati::Pericoloso(c.nome), c.pericoloso) << c.nome;
  }
}

TEST(NomiAllegati, Dimensione) {
  const std::string mega = VelAllegati::Dimensione(1048576);
  // The length is asserted first, so that reading the second character is sure to be in range.
  // That character is then used to build the expected texts.
  ASSERT_EQ(mega.size(), 6u) << mega;  // "1,0 MB" or "1.0 MB" as the culture writes decimals
  const char virgola = mega[1];
  // Kilobytes are cut, not rounded: 1048575 bytes are 1023.99 KB and show as 1023. Megabytes carry
  // one decimal; 52428 bytes are just under 0.05 MB, so 1.0 stays 1.0. There is no larger unit,
  // hence 5120 MB, and the cast keeps the shift from overflowing a 32-bit int.
  struct Caso {
    int64_t n;
    std::string atteso;
  } casi[] = {{0, "0 B"},
              {1023, "1023 B"},
              {1024, "1 KB"},
              {1048575, "1023 KB"},
              {1048576 + 52428, std::string("1") + virgola + "0 MB"},
              {1572864, std::string("1") + virgola + "5 MB"},
              {int64_t(5) << 30, std::string("5120") + virgola + "0 MB"}};
  for (const auto& c : casi) EXPECT_EQ(VelAllegati::Dimensione(c.n), c.atteso) << c.n;
  EXPECT_EQ((VelAllegato{"f.pdf", "application/pdf", 2048, 0}).ToString(), "f.pdf (2 KB)");
}

TEST(NomiAllegati, PerAnteprimaELibero) {
  test::CartellaTemporanea t;
  Scrivi(t / "f.txt", "12345");
  // The limit is inclusive: five bytes pass with a limit of 5. Beyond it there is no preview at
  // all, not a shortened one.
  EXPECT_EQ(VelAllegati::PerAnteprima(t / "f.txt", 5), "12345");
  EXPECT_EQ(VelAllegati::PerAnteprima(t / "f.txt", 4), std::nullopt);
  EXPECT_EQ(VelAllegati::PerAnteprima(t / "manca.txt", 100), std::nullopt);
  // The limit is generous here so that the refusal comes from the path being a folder and not from
  // its size.
  EXPECT_EQ(VelAllegati::PerAnteprima(t.Percorso(), 1 << 20), std::nullopt);

  // A free name comes back unchanged; a taken one gets a number before the extension, starting
  // from 2.
  EXPECT_EQ(VelFileMessaggi::Libero(t.Percorso().string(), "nuovo.txt"), (t / "nuovo.txt").string());
  EXPECT_EQ(VelFileMessaggi::Libero(t.Percorso().string(), "f.txt"), (t / "f (2).txt").string());
  // A dangling link takes its name as much as a file does.
  fs::create_symlink(t / "altrove", t / "f (2).txt");
  EXPECT_EQ(VelFileMessaggi::Libero(t.Percorso().string(), "f.txt"), (t / "f (3).txt").string());
  // A name already at 255 bytes gives up stem bytes for the number, never a name too long.
  const std::string pieno = Ripeti("報", 83) + ".txt";
  // The stem is 83 × 3 = 249 bytes, 253 with ".txt". Adding " (2)" would make 257, so a whole
  // character has to go; cutting inside one would fail the UTF-8 check below.
  Scrivi(t / pieno, "x");
  const std::string altro = fs::path(VelFileMessaggi::Libero(t.Percorso().string(), pieno)).filename().string();
  EXPECT_LE(altro.size(), 255u);
  EXPECT_TRUE(altro.ends_with(" (2).txt")) << altro;
  EXPECT_TRUE(utf8::Valido(altro));
}

TEST_F(Allegati, SalvaConNomiSicuriSenzaUscireDallaCartella) {
  const std::string cinese = Ripeti("報告書", 40) + ".pdf";
  // The names cover a pair of twins, a path that climbs out of the folder, a name already taken in
  // the destination and one that is too long.
  int32_t id = Archivia(Messaggio({"fattura.pdf", "fattura.pdf", "../../evil.bat", "doc.txt", cinese}));
  VelPosta& p = *b.posta;
  const fs::path dest = b.dir / "salvati";
  fs::create_directories(dest);
  // A link planted under the name of the third attachment to come must not be written through.
  Scrivi(b.dir / "fuori.txt", "intatto");
  fs::create_symlink(b.dir / "fuori.txt", dest / "doc.txt");

  auto scritti = p.FileMessaggi().SalvaAllegati(id, dest.string());
  ASSERT_EQ(scritti.size(), 5u);
  // The paths come back in the order of the attachments. The second "fattura.pdf" gets its number
  // because the first has just been written.
  EXPECT_EQ(scritti[0], (dest / "fattura.pdf").string());
  EXPECT_EQ(scritti[1], (dest / "fattura (2).pdf").string());
  EXPECT_EQ(scritti[2], (dest / "evil.bat").string());
  EXPECT_EQ(scritti[3], (dest / "doc (2).txt").string());
  EXPECT_EQ(fs::path(scritti[4]).parent_path(), dest);
  EXPECT_LE(fs::path(scritti[4]).filename().string().size(), 255u);
  // Each body still holds the raw name, so it tells which attachment ended up in which file even
  // after the name was cleaned.
  EXPECT_EQ(test::LeggiFile(scritti[2]), "../../evil.bat!");
  EXPECT_EQ(test::LeggiFile(scritti[4]), cinese + "!");
  EXPECT_EQ(test::LeggiFile(b.dir / "fuori.txt"), "intatto");
  EXPECT_FALSE(fs::exists(b.dir / "evil.bat"));
  for (const auto& s : scritti) EXPECT_EQ(Modo(s), 0600u) << s;
  EXPECT_TRUE(VelAllegati::Pericoloso(scritti[2]));

  // Saving again never replaces what the first saving wrote.
  auto ancora = p.FileMessaggi().SalvaAllegati(id, dest.string());
  // "fattura.pdf" and "fattura (2).pdf" are both taken by now, so the first attachment moves on to
  // 3.
  EXPECT_EQ(ancora[0], (dest / "fattura (3).pdf").string());
  EXPECT_EQ(test::LeggiFile(scritti[0]), "fattura.pdf!");
}

TEST_F(Allegati, DatiAllegatoEIndiceFuoriDaiLimiti) {
  int32_t id = Archivia(Messaggio({"uno.txt", "due.txt"}));
  VelPosta& p = *b.posta;
  // Indexes start at zero and count attachments, not parts: the text part is left out, so 1 is the
  // second file.
  EXPECT_EQ(p.FileMessaggi().DatiAllegato(id, 1), "due.txt!");
  // These are the values just outside the valid range of 0 to 1. The try block is there because
  // the exception's text is checked as well as its type.
  for (int32_t i : {-1, 2}) {
    try {
      p.FileMessaggi().DatiAllegato(id, i);
      ADD_FAILURE() << i;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "indice");
    }
    EXPECT_THROW(p.FileMessaggi().PreparaAllegato(id, i), std::out_of_range);
  }
  // An unknown message is reported with a type of its own, so callers can tell it from a bad
  // index.
  EXPECT_THROW(p.FileMessaggi().DatiAllegato(id + 100, 0), OMailNonInArchivio);
}

TEST_F(Allegati, PreparaInUnaCartellaPrivataDiOgniMessaggio) {
  int32_t id = Archivia(Messaggio({"foto.jpg", "../x/script.sh"}));
  VelPosta& p = *b.posta;
  const fs::path base = utente.dir / "run" / "Velmaris" / "allegati";
  EXPECT_EQ(p.FileMessaggi().CartellaAllegatiTemporanei, base.string());

  const fs::path f = p.FileMessaggi().PreparaAllegato(id, 0);
  // The message id is a level of the path, so attachments with the same name in different messages
  // don't collide.
  EXPECT_EQ(f, base / std::to_string(id) / "foto.jpg");
  EXPECT_EQ(test::LeggiFile(f), "foto.jpg!");
  EXPECT_EQ(Modo(f), 0600u);
  for (const fs::path& d : {base.parent_path(), base, base / std::to_string(id)}) EXPECT_EQ(Modo(d), 0700u) << d;
  EXPECT_EQ(fs::path(p.FileMessaggi().PreparaAllegato(id, 1)).filename(), "script.sh");
  EXPECT_EQ(Modo(base / std::to_string(id) / "script.sh"), 0600u) << "nothing written can run";

  // Opening again writes afresh, also over a link planted in its place.
  Scrivi(b.dir / "bersaglio", "intatto");
  // The old file has to go first, since a link can't be created on a name in use. Unlike saving,
  // preparing gives the same path each time, with no number added.
  fs::remove(f);
  fs::create_symlink(b.dir / "bersaglio", f);
  EXPECT_EQ(p.FileMessaggi().PreparaAllegato(id, 0), f.string());
  EXPECT_FALSE(fs::is_symlink(f));
  EXPECT_EQ(test::LeggiFile(f), "foto.jpg!");
  EXPECT_EQ(test::LeggiFile(b.dir / "bersaglio"), "intatto");
}

TEST_F(Allegati, CartellaTemporaneaNonNostraRifiutata) {
  int32_t id = Archivia(Messaggio({"foto.jpg"}));
  VelPosta& p = *b.posta;
  const fs::path base = utente.dir / "run" / "Velmaris" / "allegati";
  // The parent folders are made by hand with the right mode, so that the one thing out of order is
  // what each step below changes.
  fs::create_directories(base.parent_path());
  ::chmod(base.parent_path().c_str(), 0700);

  // The message's folder replaced by a link to elsewhere: refused, nothing written there.
  fs::create_directories(base);
  ::chmod(base.c_str(), 0700);
  fs::create_directories(b.dir / "altrove");
  fs::create_symlink(b.dir / "altrove", base / std::to_string(id));
  EXPECT_THROW(p.FileMessaggi().PreparaAllegato(id, 0), fs::filesystem_error);
  EXPECT_TRUE(fs::is_empty(b.dir / "altrove"));

  // A folder others may enter is refused as well.
  fs::remove(base / std::to_string(id));
  ::chmod(base.c_str(), 0755);
  // The mode is now the only obstacle: the link is gone, and the same call succeeds as soon as
  // 0700 is back.
  EXPECT_THROW(p.FileMessaggi().PreparaAllegato(id, 0), fs::filesystem_error);
  ::chmod(base.c_str(), 0700);
  EXPECT_NO_THROW(p.FileMessaggi().PreparaAllegato(id, 0));
}

TEST_F(Allegati, SenzaCartellaDiSessioneUsaLaCache) {
  ::unsetenv("XDG_RUNTIME_DIR");
  // The engine is opened here, after the variable has been removed, so it has no session folder to
  // find and turns to the cache folder.
  int32_t id = Archivia(Messaggio({"foto.jpg"}));
  const fs::path f = b.posta->FileMessaggi().PreparaAllegato(id, 0);
  EXPECT_EQ(f, utente.dir / "cache" / "Velmaris" / "allegati" / std::to_string(id) / "foto.jpg");
}

TEST_F(Allegati, PulisciTogliLeCartelleDeiMessaggiSoltanto) {
  int32_t id = Archivia(Messaggio({"foto.jpg"}));
  VelPosta& p = *b.posta;
  p.FileMessaggi().PulisciAllegati();  // no folder yet: nothing to do
  const fs::path f = p.FileMessaggi().PreparaAllegato(id, 0);
  // Two levels up from the file: the first is the message's own folder, the second holds the
  // folders of all the messages.
  const fs::path base = f.parent_path().parent_path();
  Scrivi(base / "sciolto.txt", "resta");
  fs::create_directories(b.dir / "fuori");
  Scrivi(b.dir / "fuori" / "caro.txt", "resta");
  // A clean-up that followed this link would delete "caro.txt", which lies outside the folder.
  fs::create_directory_symlink(b.dir / "fuori", base / "collegamento");

  p.FileMessaggi().PulisciAllegati();
  EXPECT_FALSE(fs::exists(f.parent_path()));
  EXPECT_TRUE(fs::exists(base / "sciolto.txt"));
  EXPECT_EQ(test::LeggiFile(b.dir / "fuori" / "caro.txt"), "resta");
}

TEST_F(Allegati, CopiaComeEml) {
  // 09:07 on 5 March 2024 on this machine's clock, whatever its zone.
  const auto locale = ODataOra::Da(2024, 3, 5, 9, 7);
  ASSERT_TRUE(locale);
  const int off = dataora::OffsetLocaleDaOrologioMinuti(locale->Ticks);
  char zona[32];
  // The sign is written apart and the parts come from absolute values: -90 minutes gives "-0130".
  std::snprintf(zona, sizeof zona, "%c%02d%02d", off < 0 ? '-' : '+', std::abs(off) / 60, std::abs(off) % 60);
  const std::string data = std::string("Tue, 05 Mar 2024 09:07:00 ") + zona;

  int32_t uno = Archivia(Messaggio({}, data, "a/b\\c"));
  int32_t vuoto = Archivia(Messaggio({}, data, "   "));
  int32_t gemello = Archivia(Messaggio({}, data, "a/b\\c"));
  int32_t sparito = Archivia(Messaggio({}, data, "sparito"));
  VelPosta& p = *b.posta;
  // The file disappears while the archive still lists the mail, so the copy meets an entry it
  // can't read.
  fs::remove(p.Archivio().PercorsoAssoluto("io@prova.test/INBOX") + "/" + std::to_string(sparito) + ".eml");

  const fs::path dest = b.dir / "nuova" / "cartella";
  // Five ids give three files: the unknown 999 and the mail without its file are passed over
  // without stopping the rest. The others keep the order asked for, and the two missing folder
  // levels are created.
  auto scritti = p.FileMessaggi().CopiaComeEml({uno, 999, vuoto, sparito, gemello}, dest.string());
  ASSERT_EQ(scritti.size(), 3u);
  // Slashes in the subject become dashes, a blank subject gets a fixed text, and the twin gets a
  // number.
  EXPECT_EQ(scritti[0], (dest / "2024-03-05 0907 a-b-c.eml").string());
  EXPECT_EQ(scritti[1], (dest / "2024-03-05 0907 (senza oggetto).eml").string());
  EXPECT_EQ(scritti[2], (dest / "2024-03-05 0907 a-b-c (2).eml").string());
  EXPECT_EQ(test::LeggiFile(scritti[0]), p.Archivio().Leggi(uno));
  for (const auto& s : scritti) EXPECT_EQ(Modo(s), 0600u) << s;
}

TEST_F(Allegati, AprireNonEsegueMaiUnFilePericoloso) {
  // The desktop's opener stands in as a script that notes what it was handed.
  const fs::path bin = b.dir / "bin", nota = b.dir / "aperti.txt";
  fs::create_directories(bin);
  // The script appends its first argument as one line, so the number of lines tells how many times
  // it was called.
  Scrivi(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + nota.string() + "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // The value is copied into a string because setenv may invalidate the pointer that getenv
  // returned.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);

  int32_t id = Archivia(Messaggio({"foto.jpg", "installa.sh", "virus.exe"}));
  VelPosta& p = *b.posta;
  EXPECT_TRUE(p.FileMessaggi().ApriAllegato(id, 0));
  EXPECT_TRUE(p.FileMessaggi().ApriAllegato(id, 1));
  EXPECT_TRUE(p.FileMessaggi().ApriAllegato(id, 2));
  std::string visti;
  // The opener runs as a separate process, so its notes are polled for, up to 200 × 25 ms = 5
  // seconds. If fewer than three lines arrive, the checks go on with what was read.
  for (int i = 0; i < 200 && std::count(visti.begin(), visti.end(), '\n') < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    visti = test::LeggiFile(nota);
  }
  ::setenv("PATH", path.c_str(), 1);
  const fs::path cartella = fs::path(p.FileMessaggi().CartellaAllegatiTemporanei) / std::to_string(id);
  // The line break in the search makes the match run to the end of the argument. For the two
  // dangerous files the call still succeeds, but what is handed over must not contain their names.
  EXPECT_NE(visti.find((cartella / "foto.jpg").string() + "\n"), std::string::npos) << visti;
  EXPECT_EQ(visti.find("installa.sh"), std::string::npos) << visti;
  EXPECT_EQ(visti.find("virus.exe"), std::string::npos) << visti;
}
