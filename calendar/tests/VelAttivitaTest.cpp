// The local task lists of the service: loading "attivita.json", the display order, saving and
// deleting, the task made from a mail, and a process killed while it writes the file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "calendar/VelCalendario.h"
#include "calendar/tests/DavScritto.h"
#include "calendar/tests/SegretiInMemoria.h"
#include "core/OAtomicFile.h"
#include "core/OFile.h"
#include "core/OLog.h"
#include "core/VelLog.h"
#include "core/tests/TestUtil.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

VelElencoAttivita Elenco(std::string id, VelTipoElencoAttivita tipo) {
  VelElencoAttivita e;
  e.Id = std::move(id);
  // Copied from e.Id rather than from id, which the line above has moved from.
  e.Nome = *e.Id;
  e.Tipo = tipo;
  return e;
}

// Sets the uid, the list and the title and leaves the rest at its defaults; a case that needs a
// due date, a done flag or an Href sets it on the returned value.
VelAttivita Compito(std::string uid, std::string elenco, std::string titolo = "t") {
  VelAttivita t;
  t.Uid = std::move(uid);
  t.Elenco = std::move(elenco);
  t.Titolo = std::move(titolo);
  return t;
}

// A file holding a local list, a CalDAV list and a To Do list.
void TreElenchi(const fs::path& radice) {
  // The lists reach the service through the file, so the cases call this before they make a
  // VelCalendario on the same folder.
  VelDatiAttivita d;
  d.Elenchi->push_back(Elenco("locale", VelTipoElencoAttivita::Locale));
  d.Elenchi->push_back(Elenco("dav", VelTipoElencoAttivita::CalDav));
  d.Elenchi->push_back(Elenco("todo", VelTipoElencoAttivita::ToDo));
  OAtomicFile::ScriviTesto(radice / "attivita.json", VelJson::Scrivi(d), false);
}

// Reduces tasks to their uids in the order given, so one comparison checks both content and order.
// A missing Uid becomes an empty string instead of an empty optional being dereferenced.
std::vector<std::string> Uid(const std::vector<VelAttivita>& v) {
  std::vector<std::string> r;
  for (const auto& t : v) r.push_back(t.Uid.value_or(""));
  return r;
}

// One row of the table below: the name shown on failure, and the steps to run on an empty folder
// of their own.
struct Caso {
  const char* nome;
  std::function<void(const fs::path&)> prova;
};

TEST(Attivita, CasiLimite) {
  const std::vector<Caso> casi = {
      {"senza file: solo l'elenco locale, e nessun file",
       [](const fs::path& r) {
         VelCalendario cal(r);
         auto e = cal.ElenchiAttivita();
         ASSERT_EQ(e.size(), 1u);
         EXPECT_EQ(e[0].Id, "locale");
         EXPECT_EQ(e[0].Tipo, VelTipoElencoAttivita::Locale);
         EXPECT_EQ(e[0].Nome, "Attività");
         // Asking for the lists must not write the default one to disk.
         EXPECT_FALSE(fs::exists(cal.FileAttivita()));
       }},
      {"un file senza elenco locale ne riceve uno in testa",
       [](const fs::path& r) {
         VelDatiAttivita d;
         d.Elenchi->push_back(Elenco("dav", VelTipoElencoAttivita::CalDav));
         OAtomicFile::ScriviTesto(r / "attivita.json", VelJson::Scrivi(d), false);
         auto e = VelCalendario(r).ElenchiAttivita();
         // The file held only "dav"; the local list is put in at index 0, which moves "dav" to
         // index 1.
         ASSERT_EQ(e.size(), 2u);
         EXPECT_EQ(e[0].Id, "locale");
         EXPECT_EQ(e[1].Id, "dav");
       }},
      {"un elenco locale con un altro Id basta",
       [](const fs::path& r) {
         VelDatiAttivita d;
         d.Elenchi->push_back(Elenco("dav", VelTipoElencoAttivita::CalDav));
         d.Elenchi->push_back(Elenco("mio", VelTipoElencoAttivita::Locale));
         OAtomicFile::ScriviTesto(r / "attivita.json", VelJson::Scrivi(d), false);
         auto e = VelCalendario(r).ElenchiAttivita();
         ASSERT_EQ(e.size(), 2u);
         // The type decides, not the Id: "mio" is already a local list, so no "locale" is added
         // and the order of the file stays.
         EXPECT_EQ(e[1].Id, "mio");
       }},
      {"elenchi, attivita e file nulli",
       [](const fs::path& r) {
         // The three keys are present with the value null, which is another case than missing
         // keys. One local list must still appear, and a save and a delete must still work.
         OAtomicFile::ScriviTesto(r / "attivita.json", "{\"Elenchi\":null,\"Attivita\":null,\"DaTogliere\":null}",
                                  false);
         VelCalendario cal(r);
         EXPECT_EQ(cal.ElenchiAttivita().size(), 1u);
         cal.SalvaAttivita(Compito("a", "locale"));
         cal.TogliAttivita("a");
         EXPECT_TRUE(cal.Attivita().empty());
         // Here the whole document is null rather than an object with null fields.
         OAtomicFile::ScriviTesto(r / "x" / "attivita.json", "null", false);
         EXPECT_EQ(VelCalendario(r / "x").ElenchiAttivita().size(), 1u);
       }},
      {"Attivita senza Id da tutte, con un Id ignoto nessuna",
       [](const fs::path& r) {
         TreElenchi(r);
         VelCalendario cal(r);
         cal.SalvaAttivita(Compito("a", "locale", "a"));
         cal.SalvaAttivita(Compito("b", "dav", "b"));
         cal.SalvaAttivita(Compito("c", "todo", "c"));
         // The titles equal the uids and no task has a due date, so the display order is simply a,
         // b, c.
         EXPECT_EQ(Uid(cal.Attivita()), (std::vector<std::string>{"a", "b", "c"}));
         EXPECT_EQ(Uid(cal.Attivita("dav")), (std::vector<std::string>{"b"}));
         EXPECT_TRUE(cal.Attivita("nessuno").empty());
       }},
      {"FattaIl: la prima resta, riaprire la toglie",
       [](const fs::path& r) {
         VelCalendario cal(r);
         auto t = Compito("a", "locale");
         t.Fatta = true;
         cal.SalvaAttivita(t);
         // The task was saved as done without a time, so this value was filled in by the save.
         const auto prima = cal.Attivita()[0].FattaIl;
         ASSERT_TRUE(prima);
         ::usleep(2000);
         // The pause above makes a newly taken time differ from prima, so equality shows that
         // saving a task already done keeps its first completion time.
         cal.SalvaAttivita(cal.Attivita()[0]);
         EXPECT_EQ(cal.Attivita()[0].FattaIl, prima);
         auto aperta = cal.Attivita()[0];
         aperta.Fatta = false;
         cal.SalvaAttivita(aperta);
         EXPECT_FALSE(cal.Attivita()[0].FattaIl);
         // Three saves with the same Uid leave one task: a save replaces the task rather than
         // adding a second.
         EXPECT_EQ(cal.Attivita().size(), 1u);
       }},
      {"DaMandare: falso solo per l'elenco locale",
       [](const fs::path& r) {
         TreElenchi(r);
         VelCalendario cal(r);
         // "sparito" names no list in the file. A task there still comes out as one to send,
         // because only the local list gives false.
         for (const char* e : {"locale", "dav", "todo", "sparito"}) {
           auto t = Compito(e, e);
           t.DaMandare = std::string(e) == "locale";  // the opposite of what must come out
           cal.SalvaAttivita(t);
           EXPECT_EQ(cal.Attivita(e).at(0).DaMandare, std::string(e) != "locale") << e;
         }
       }},
      {"togliere: cosa resta da togliere sui server",
       [](const fs::path& r) {
         TreElenchi(r);
         VelCalendario cal(r);
         auto davSenza = Compito("d1", "dav");
         auto davCon = Compito("d2", "dav");
         auto todoNuova = Compito("x@velmaris", "todo");
         auto todoNota = Compito("todo:AB/c", "todo");
         auto locale = Compito("l", "locale");
         for (auto* t : {&davSenza, &davCon, &todoNuova, &todoNota, &locale}) cal.SalvaAttivita(*t);
         {
           // Dati() hands out the live data, so the lock is held while it is changed; the inner
           // block releases it before the deletions start.
           std::lock_guard g(cal.BloccoAttivita);
           for (auto& t : *cal.Dati().Attivita)
             if (t.Uid == "d2") t.Href = "https://h/c/d2.ics";
         }
         for (const char* u : {"d1", "d2", "x@velmaris", "todo:AB/c", "l", "nessuno"}) cal.TogliAttivita(u);
         EXPECT_TRUE(cal.Attivita().empty());
         std::lock_guard g(cal.BloccoAttivita);
         EXPECT_EQ(*cal.Dati().DaTogliere, (std::vector<std::string>{"dav\nhttps://h/c/d2.ics", "todo\ntodo:AB/c"}));
       }},
      {"dalla mail: domani alle 00:00 ora locale, non salvata",
       [](const fs::path& r) {
         VelCalendario cal(r);
         const ODataOra oggi = ODataOra::Adesso().Data();
         // Without a list the task goes to "locale"; the call further down passes "dav" and gets
         // that one.
         auto t = VelCalendario::AttivitaDaMail("Fattura", "<m1@x>", std::nullopt);
         EXPECT_EQ(t.Elenco, "locale");
         EXPECT_EQ(t.Titolo, "Fattura");
         EXPECT_EQ(t.MailOggetto, "Fattura");
         EXPECT_EQ(t.Mail, "<m1@x>");
         ASSERT_TRUE(t.Scadenza);
         // Today at midnight plus one day of ticks is tomorrow at 00:00.
         EXPECT_EQ(t.Scadenza->Ticks, oggi.Ticks + kTicksPerGiorno);
         // Neither part can be negative, so a sum of 0 means that both hour and minute are 0.
         EXPECT_EQ(t.Scadenza->Ora() + t.Scadenza->Minuto(), 0);
         EXPECT_EQ(VelCalendario::AttivitaDaMail("s", "m", "dav").Elenco, "dav");
         // The static method only builds the task; keeping it is up to the caller.
         EXPECT_TRUE(cal.Attivita().empty());
       }},
  };
  // A new folder for each case keeps one case's attivita.json from reaching the next. A failed
  // ASSERT returns from that case's lambda only, so the loop goes on to the other cases.
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    test::CartellaTemporanea tmp;
    c.prova(tmp.Percorso());
  }
}

// The order checked is open tasks before done ones. Open tasks go by due date, then title, with
// undated ones last; done tasks go from the latest completion to the oldest, with those lacking a
// time at the end.
TEST(Attivita, Ordine) {
  const ODataOra oggi = ODataOra::Adesso().Data();
  const ODataOraOffset adesso = ODataOraOffset::AdessoUtc();
  auto aperta = [](std::string uid, std::string titolo, std::optional<ODataOra> scadenza) {
    auto t = Compito(uid, "locale", titolo);
    t.Scadenza = scadenza;
    return t;
  };
  auto fatta = [](std::string uid, std::optional<ODataOraOffset> il) {
    auto t = Compito(uid, "locale", uid);
    t.Fatta = true;
    t.FattaIl = il;
    return t;
  };
  struct Riga {
    const char* nome;
    std::vector<VelAttivita> compiti;
    std::vector<std::string> atteso;
  };
  // Plain byte order would fail the last two rows: "Beta" would come before "alfa", since capitals
  // have lower codes, and "Èrba" would come after "Fiore", since its first UTF-8 byte is above the
  // ASCII range.
  const std::vector<Riga> righe = {
      {"le sei forme",
       {aperta("domani", "z", oggi.Aggiungi(ODurata::Giorni(1))), aperta("oggi", "z", oggi),
        aperta("senza", "a", std::nullopt), fatta("ieri", ODataOraOffset{adesso.Ticks - kTicksPerGiorno, 0}),
        fatta("settimana", ODataOraOffset{adesso.Ticks - 7 * kTicksPerGiorno, 0}), fatta("mai", std::nullopt)},
       {"oggi", "domani", "senza", "ieri", "settimana", "mai"}},
      {"stessa scadenza: titolo senza maiuscole",
       {aperta("b", "Beta", oggi), aperta("a", "alfa", oggi), aperta("c", "Gamma", std::nullopt),
        aperta("d", "delta", std::nullopt)},
       {"a", "b", "d", "c"}},
      {"titoli con accenti nella cultura",
       {aperta("e", "Èrba", std::nullopt), aperta("f", "Fiore", std::nullopt), aperta("d", "dado", std::nullopt)},
       {"d", "e", "f"}},
  };
  for (const auto& r : righe) {
    test::CartellaTemporanea tmp;
    VelCalendario cal(tmp.Percorso());
    // Saved from last to first, so in these rows neither the order of saving nor that of the table
    // gives the expected result.
    for (auto it = r.compiti.rbegin(); it != r.compiti.rend(); ++it) cal.SalvaAttivita(*it);
    {  // saving gave it the time of saving
      std::lock_guard g(cal.BloccoAttivita);
      for (auto& x : *cal.Dati().Attivita)
        if (x.Uid == "mai") x.FattaIl.reset();
    }
    EXPECT_EQ(Uid(cal.Attivita()), r.atteso) << r.nome;
  }
  // Equal dates and titles that differ only in case compare as 0; the different uids do not break
  // the tie.
  EXPECT_EQ(VelCalendario::OrdineAttivita(aperta("a", "x", oggi), aperta("b", "X", oggi)), 0);
}

TEST(Attivita, IlFileTornaUgualeEVieneRiscrittoSoloSeCambia) {
  test::CartellaTemporanea tmp;
  const fs::path r = tmp.Percorso();
  TreElenchi(r);
  std::vector<VelAttivita> salvate;
  // Declared outside the block, so it outlives the service whose callback refers to it.
  int cambi = 0;
  {
    VelCalendario cal(r);
    cal.Cambiato([&] { ++cambi; });
    // Quotes, a semicolon and a character outside ASCII here, and a line break in the notes below,
    // make the round trip depend on correct JSON escaping.
    auto t = Compito("a", "dav", "Riunione, \"bilancio\"; ☃");
    t.Scadenza = ODataOra::Da(2027, 1, 15, 9, 30, 0, 0, ODataOraTipo::Locale);
    t.Priorita = 3;
    t.Mail = "<m@x>";
    t.MailOggetto = "Bilancio";
    t.Href = "https://h/c/a.ics";
    t.Etag = "\"1\"";
    t.Note = std::string(3000, 'n') + "\r\nfine";
    cal.SalvaAttivita(t);
    auto f = Compito("b", "locale");
    f.Fatta = true;
    cal.SalvaAttivita(f);
    cal.TogliAttivita("nessuno");
    // One event for each of the two saves; deleting a uid that does not exist raises none.
    EXPECT_EQ(cambi, 2);
    salvate = cal.Attivita();
    // The file is the data in the records' own contract.
    auto letti = VelJson::Leggi<VelDatiAttivita>(OFile::Leggi(cal.FileAttivita()));
    ASSERT_TRUE(letti);
    // Held to the end of the block, so it covers the comparison, both calls to ScriviAttivita and
    // the direct change to DaTogliere.
    std::lock_guard g(cal.BloccoAttivita);
    EXPECT_EQ(*letti, cal.Dati());
    // An unchanged text is not written again (the same file, not a renamed copy).
    struct stat prima {
    }, dopo{};
    ASSERT_EQ(::stat(cal.FileAttivita().c_str(), &prima), 0);
    cal.ScriviAttivita();
    ASSERT_EQ(::stat(cal.FileAttivita().c_str(), &dopo), 0);
    EXPECT_EQ(prima.st_ino, dopo.st_ino);
    // One more entry changes the text, so the next write must replace the file, which shows as a
    // new inode number.
    cal.Dati().DaTogliere->push_back("dav\nx");
    cal.ScriviAttivita();
    ASSERT_EQ(::stat(cal.FileAttivita().c_str(), &dopo), 0);
    EXPECT_NE(prima.st_ino, dopo.st_ino);
  }
  // The first service is gone by now, so this one has only the file to go by. Comparing whole
  // tasks also covers the completion time that the save gave to "b".
  VelCalendario di_nuovo(r);
  EXPECT_EQ(di_nuovo.Attivita(), salvate);
  EXPECT_EQ(di_nuovo.ElenchiAttivita().size(), 3u);
}

// Covers both ways a load can fail, a text that does not parse and a path that cannot be read, and
// then a save that fails.
TEST(Attivita, FileIlleggibileELoScritturaCheFallisce) {
  test::CartellaTemporanea tmp;
  const fs::path r = tmp.Percorso();
  OLog::Configurazione c;
  OLog::Configura(c);
  // The log is started before either service exists, so that the messages of both failed loads end
  // up in it.
  VelLog::Avvia((r / "log" / "velmaris.log").string());
  fs::create_directories(r / "rotto");
  // The text breaks off inside the first list, so parsing fails and the service starts again from
  // its one local list.
  OAtomicFile::ScriviTesto(r / "rotto" / "attivita.json", "{\"Elenchi\": [ {\"Id\": \"x\",", false);
  VelCalendario rotto(r / "rotto");
  auto e = rotto.ElenchiAttivita();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].Id, "locale");
  EXPECT_TRUE(rotto.Attivita().empty());
  // The bad file is replaced by the next write.
  rotto.SalvaAttivita(Compito("a", "locale"));
  EXPECT_TRUE(VelJson::Leggi<VelDatiAttivita>(OFile::Leggi(rotto.FileAttivita())));

  // A name the file cannot take: the change stays in memory, the caller hears of it, no event.
  fs::create_directories(r / "cartella" / "attivita.json" / "dentro");
  // Here attivita.json is a directory with something in it, so it can neither be read as a file
  // nor be replaced by one. The failed read is the IOException expected in the log below.
  VelCalendario bloccato(r / "cartella");
  int cambi = 0;
  bloccato.Cambiato([&] { ++cambi; });
  // The checks after this show the order inside a save: memory first, then the file, and the event
  // last, which is why a write that throws leaves the task but raises nothing.
  EXPECT_ANY_THROW(bloccato.SalvaAttivita(Compito("a", "locale")));
  EXPECT_EQ(cambi, 0);
  EXPECT_EQ(bloccato.Attivita().size(), 1u);
  // The log is closed before its file is read back.
  OLog::Quit();
  const std::string log = OFile::Leggi(r / "log" / "velmaris.log");
  // Both failures end in the same message and differ only in the exception named at its end.
  EXPECT_NE(log.find("attivita.json illeggibile: si riparte vuoti (VelJsonErrore)"), std::string::npos) << log;
  EXPECT_NE(log.find("attivita.json illeggibile: si riparte vuoti (IOException)"), std::string::npos) << log;
}

// The state after n steps of the child below: step i saves "u<i>" when i is odd and deletes
// "u<i-41>" when i is even, so about twenty tasks of 2 KB each are on file at any time.
std::set<std::string> StatoDopo(int n) {
  // The even steps up to 40 name uids such as "u-39" that were never saved, so they remove
  // nothing. Step 42 is the first to take one away: it removes "u1" from the 21 saved by then and
  // leaves 20.
  std::set<std::string> s;
  for (int i = 1; i <= n; ++i) {
    if (i % 2) s.insert("u" + std::to_string(i));
    else s.erase("u" + std::to_string(i - 41));
  }
  return s;
}

// In each round a child process saves and deletes in a loop and reports every finished step
// through a pipe. The parent kills it at a random moment, then compares the file with the state
// that the last reported step implies.
TEST(Attivita, UnFiglioUccisoMentreScriveLasciaUnoStatoConfermato) {
  test::CartellaTemporanea tmp;
  const fs::path r = tmp.Percorso();
  // A fixed seed gives the same series of delays on every run, though where in a write the kill
  // lands still depends on scheduling.
  std::mt19937 caso(20261227);
  int fatti = 0;  // steps in the file
  // Thirty kills at least, more while too few steps were acknowledged (a slow child) to prove much.
  for (int giro = 0; giro < 30 || (fatti <= 10 && giro < 200); ++giro) {
    int tubo[2];
    ASSERT_EQ(::pipe(tubo), 0);
    const pid_t figlio = ::fork();
    ASSERT_GE(figlio, 0);
    if (figlio == 0) {
      ::close(tubo[0]);
      // Made after the fork, so each child loads what the previous one left on disk.
      VelCalendario cal(r);
      cal.ElenchiAttivita();
      // Numbering goes on from the state found in the file, which keeps StatoDopo valid across
      // rounds. The loop has no end of its own: it stops by the kill or by a failed write to the
      // pipe.
      for (int i = fatti + 1;; ++i) {
        if (i % 2) {
          auto t = Compito("u" + std::to_string(i), "locale", std::to_string(i));
          // The length is fixed so that the parent can notice a shortened note.
          t.Note = std::string(2000, char('a' + i % 26));
          cal.SalvaAttivita(t);
        } else {
          cal.TogliAttivita("u" + std::to_string(i - 41));
        }
        // Sent only after the save or delete has returned, so a number in the pipe means that this
        // step must be on file.
        const std::string ok = std::to_string(i) + "\n";
        // _exit leaves without running the exit handlers or flushing the buffers that the child
        // inherited from the test process.
        if (::write(tubo[1], ok.data(), ok.size()) < 0) ::_exit(1);
      }
    }
    ::close(tubo[1]);
    ::usleep(useconds_t(std::uniform_int_distribution<int>(2000, 60000)(caso)));
    ::kill(figlio, SIGKILL);
    // Waiting makes sure that the child is gone, and no write is still running, before the file is
    // read.
    int stato = 0;
    ::waitpid(figlio, &stato, 0);
    std::string conferme;
    char buf[4096];
    // Reads until end of file, which comes because the parent has closed its own write end and the
    // child is dead. What the child wrote before the kill is still in the pipe.
    for (ssize_t n; (n = ::read(tubo[0], buf, sizeof buf)) > 0;) conferme.append(buf, size_t(n));
    ::close(tubo[0]);
    // Each acknowledgement is one short write, so the pipe holds whole lines only.
    int confermato = fatti;
    // Without any acknowledgement the count stays where the last round left it.
    if (!conferme.empty()) {
      // Dropping the final newline lets rfind reach the start of the last number: "11\n12\n"
      // becomes "11\n12", the newline is at 2 and the rest is "12". With a single line rfind finds
      // nothing and the whole text is the number.
      conferme.pop_back();
      const size_t a = conferme.rfind('\n');
      confermato = std::stoi(conferme.substr(a == std::string::npos ? 0 : a + 1));
    }
    std::set<std::string> sulFile;
    // An early kill can come before the first write; no file then counts as the empty state, which
    // is StatoDopo(0).
    if (fs::exists(r / "attivita.json")) {
      auto d = VelJson::Leggi<VelDatiAttivita>(OFile::Leggi(r / "attivita.json"));
      // The file must parse after every kill: half a document would stop the test here.
      ASSERT_TRUE(d) << giro;
      for (const auto& t : *d->Attivita) {
        EXPECT_EQ(t.Note->size(), 2000u);
        sulFile.insert(*t.Uid);
      }
    }
    // The kill can fall between the write of the file and its acknowledgement, so the file may be
    // one step ahead, but not two. Where step confermato + 1 deletes nothing, both states are
    // equal; the first is taken, and the next child repeats that harmless delete.
    if (sulFile == StatoDopo(confermato)) {
      fatti = confermato;
    } else {
      ASSERT_EQ(sulFile, StatoDopo(confermato + 1)) << "giro " << giro << ", confermati " << confermato;
      fatti = confermato + 1;
    }
  }
  // Guards against passing on rounds in which the children hardly got anything done.
  EXPECT_GT(fatti, 10);
}

}  // namespace

namespace {

TEST(Attivita, UnGiroConIlSoloElencoLocaleScriveSenzaAvvisare) {
  test::CartellaTemporanea tmp;
  VelCalendario cal(tmp.Percorso());
  int cambi = 0;
  cal.Cambiato([&] { ++cambi; });
  // With no server list there is nothing to fetch, yet the round still puts the data on disk;
  // since nothing changed for the views, no event follows.
  cal.SincronizzaAttivitaAsync({});
  EXPECT_TRUE(fs::exists(cal.FileAttivita()));
  EXPECT_EQ(cambi, 0);
  // The mapping to the VTODO model sends a due date as a date, and carries the mail's subject back.
  VelAttivita t = Compito("u1", "locale", "Titolo");
  t.Scadenza = ODataOra::Da(2027, 3, 4, 10, 30, 0, 0, ODataOraTipo::Locale);
  t.Mail = "<m@x>";
  t.MailOggetto = "Oggetto";
  t.Priorita = 4;
  // Saved before the conversions, so the service already holds "u1" when DaONLib meets that uid.
  cal.SalvaAttivita(t);
  const OCalAttivita o = VelCalendario::InONLib(t);
  EXPECT_TRUE(o.SoloData);
  EXPECT_EQ(o.Uid, "u1");
  EXPECT_EQ(o.Mail, "<m@x>");
  EXPECT_EQ(o.Priorita, 4);
  const VelAttivita indietro = cal.DaONLib(o, "dav");
  EXPECT_EQ(indietro.Elenco, "dav");
  EXPECT_EQ(indietro.MailOggetto, "Oggetto");
  EXPECT_EQ(indietro.Scadenza, t.Scadenza);
  // What comes back has no server address and is not marked for sending.
  EXPECT_FALSE(indietro.Href);
  EXPECT_FALSE(indietro.DaMandare);
  // A model with nothing filled in yields no mail subject either.
  EXPECT_EQ(cal.DaONLib(OCalAttivita{}, "dav").MailOggetto, std::nullopt);
}

}  // namespace

namespace {

// What radicale refuses to store, another server may hand out.
TEST(Attivita, VtodoSenzaUidEUidRipetutiDaUnServer) {
  const std::string cal = "https://dav.example.test/cal/";
  // The lines passed in must end with CRLF, because END:VTODO follows them directly.
  auto vtodo = [](const std::string& righe) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\n" + righe + "END:VTODO\r\nEND:VCALENDAR\r\n";
  };
  prova::TrasportoFinto f;
  // Replies for one sync round: the collection's tag, the three resources with their etags, then
  // their contents. The first has no UID, and the other two share "doppio".
  f.Aggiungi("PROPFIND", cal, 207, prova::CTag("1"));
  f.Aggiungi("PROPFIND", cal, 207,
             prova::Elenco({{"/cal/a.ics", "\"1\""}, {"/cal/b.ics", "\"1\""}, {"/cal/c.ics", "\"1\""}}));
  f.Aggiungi("REPORT", cal, 207,
             prova::Dati({{"/cal/a.ics", "\"1\"", vtodo("SUMMARY:Senza UID\r\n")},
                          {"/cal/b.ics", "\"1\"", vtodo("UID:doppio\r\nSUMMARY:Primo\r\n")},
                          {"/cal/c.ics", "\"1\"", vtodo("UID:doppio\r\nSUMMARY:Secondo\r\n")}}));
  test::CartellaTemporanea tmp;
  VelCalendario c(tmp.Percorso());
  c.GestoreHttp = f.Gestore();
  auto segreti = std::make_shared<prova::SegretiInMemoria>();
  // The same key is set as the list's Account below, which ties the list to these credentials.
  segreti->Salva("caldav-x", "u\np");
  c.Segreti = segreti;
  std::string id;
  {
    std::lock_guard g(c.BloccoAttivita);
    VelElencoAttivita e = Elenco("dav", VelTipoElencoAttivita::CalDav);
    e.Url = cal;
    e.Account = "caldav-x";
    // The list is added straight to the live data under the lock, so this test needs no
    // attivita.json beforehand.
    c.Dati().Elenchi->push_back(e);
    id = *e.Id;
  }
  // A local task, there to show that syncing the other list leaves it alone.
  c.SalvaAttivita(Compito("mia", "locale"));
  c.SincronizzaAttivitaAsync({});
  auto v = c.Attivita(id);
  // Three resources give two tasks: of the pair with the same UID the first, b.ics, is kept and
  // c.ics is left out.
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].Titolo, "Primo");
  EXPECT_EQ(v[0].Href, "https://dav.example.test/cal/b.ics");
  EXPECT_EQ(v[1].Titolo, "Senza UID");
  // A task that arrives without a UID is given one of 32 characters.
  EXPECT_EQ(v[1].Uid->size(), 32u);
  EXPECT_EQ(c.Attivita("locale").size(), 1u);
  // Index 1 because the local list comes first. Neither oddity counts as a problem of the list.
  EXPECT_EQ(c.ElenchiAttivita()[1].Problema, std::nullopt);
}

}  // namespace
