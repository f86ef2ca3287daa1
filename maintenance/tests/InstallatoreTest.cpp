// The installer's folder swap and roll-back, its arguments, its waits and the confirmation file,
// in this process (the real "--installa", killed at each step, is the application's test).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "core/tests/TestUtil.h"
#include "maintenance/OAggiornamento.h"
#include "maintenance/VelInstallatore.h"
#include "platform/OSocketLocale.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void Scrivi(const fs::path& p, const std::string& dati, fs::perms modo = fs::perms(0644)) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << dati;
  fs::permissions(p, modo);
}

// Each entry below the folder: "f <mode> <content>", "l <target>" or "d <mode>".
std::map<std::string, std::string> Albero(const fs::path& cartella) {
  std::map<std::string, std::string> m;
  if (!fs::exists(cartella)) return m;
  for (auto it = fs::recursive_directory_iterator(cartella); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), cartella).string();
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    char modo[8];
    std::snprintf(modo, sizeof modo, "%04o", unsigned(st.st_mode & 07777));
    if (S_ISLNK(st.st_mode)) m[rel] = "l " + fs::read_symlink(it->path()).string();
    else if (S_ISDIR(st.st_mode)) m[rel] = std::string("d ") + modo;
    else m[rel] = std::string("f ") + modo + " " + test::LeggiFile(it->path().string());
  }
  return m;
}

// A profile for the journal and the log, the program folder with version 1 and the new version 2.
struct Banco {
  test::CartellaTemporanea t;
  fs::path programma = fs::path(t.Percorso()) / "app" / "Velmaris", nuova = fs::path(t.Percorso()) / "nuova";
  std::map<std::string, std::string> v1, v2;
  Banco() {
    ::setenv("VELMARIS_PROFILO", (t.Percorso().string() + "/profilo").c_str(), 1);
    Scrivi(programma / "velmaris", "#!/bin/sh\necho 1\n", fs::perms(0755));
    Scrivi(programma / "lib" / "dati.txt", "uno");
    v1 = Albero(programma);
    Scrivi(nuova / "velmaris", "#!/bin/sh\necho 2\n", fs::perms(0755));
    Scrivi(nuova / "lib" / "dati.txt", "due", fs::perms(0640));
    Scrivi(nuova / "lib" / "nuovo.txt", "nuovo");
    fs::create_symlink("dati.txt", nuova / "lib" / "collegamento");
    v2 = Albero(nuova);
  }
  ~Banco() {
    ::unsetenv("VELMARIS_PROFILO");
    OAggiornamento::SenzaScambio = false;
    OAggiornamento::AlPasso = nullptr;
  }
  std::string Log() const { return test::LeggiFile(t.Percorso().string() + "/profilo/dati/log/aggiornamento.log"); }
  // Names beside the program folder other than itself and ".prima".
  std::vector<std::string> Avanzi() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(programma.parent_path())) {
      auto n = e.path().filename().string();
      if (n != "Velmaris" && n != "Velmaris.prima") v.push_back(n);
    }
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST(Installatore, ScambioERitornoConESenzaLoScambioDeiNomi) {
  for (bool senza : {false, true}) {
    Banco b;
    OAggiornamento::SenzaScambio = senza;
    // A setuid bit in the staging folder never reaches the program folder.
    Scrivi(b.nuova / "aiuto", "x", fs::perms(04755));
    b.v2 = Albero(b.nuova);
    b.v2["aiuto"] = "f 0755 x";
    OAggiornamento::Installa(b.nuova.string(), b.programma.string() + "/");
    EXPECT_EQ(Albero(b.programma), b.v2) << senza;
    EXPECT_EQ(Albero(b.programma.string() + ".prima"), b.v1) << senza;
    EXPECT_TRUE(b.Avanzi().empty()) << senza;
    EXPECT_TRUE(fs::exists(OAggiornamento::FileDiario())) << "kept until the new version confirms";

    // A second installation replaces the earlier aside folder.
    OAggiornamento::Installa(b.nuova.string(), b.programma.string());
    EXPECT_EQ(Albero(b.programma.string() + ".prima"), b.v2) << senza;

    EXPECT_TRUE(OAggiornamento::RimettiPrima(b.programma.string()));
    EXPECT_EQ(Albero(b.programma), b.v2) << senza;
    EXPECT_FALSE(fs::exists(b.programma.string() + ".prima")) << senza;
    EXPECT_FALSE(OAggiornamento::RimettiPrima(b.programma.string())) << senza;
    EXPECT_FALSE(fs::exists(OAggiornamento::FileDiario()));
    EXPECT_TRUE(b.Avanzi().empty()) << senza;
  }
}

TEST(Installatore, PrimaInstallazioneEFallimentiLascianoLaCartellaComEra) {
  {
    Banco b;
    fs::remove_all(b.programma);
    OAggiornamento::Installa(b.nuova.string(), b.programma.string());
    EXPECT_EQ(Albero(b.programma), b.v2);
    EXPECT_FALSE(OAggiornamento::RimettiPrima(b.programma.string()));
  }
  struct Caso {
    const char* nome;
    bool primaInstallazione;
    std::function<void(Banco&)> guasto;
    const char* messaggio;
  };
  for (const Caso& c : std::vector<Caso>{
           {"cartella nuova mancante", false, [](Banco& b) { fs::remove_all(b.nuova); },
            "installazione non riuscita: rimessa la versione di prima"},
           {"prima installazione da una cartella mancante", true, [](Banco& b) { fs::remove_all(b.nuova); },
            "prima installazione non riuscita"},
           // A file the installer may not read: the copy stops half-way.
           {"file illeggibile", false,
            [](Banco& b) { fs::permissions(b.nuova / "lib" / "nuovo.txt", fs::perms::none); },
            "installazione non riuscita: rimessa la versione di prima"},
       }) {
    if (::geteuid() == 0 && std::string(c.nome) == "file illeggibile") continue;
    Banco b;
    if (c.primaInstallazione) fs::remove_all(b.programma);
    c.guasto(b);
    try {
      OAggiornamento::Installa(b.nuova.string(), b.programma.string());
      ADD_FAILURE() << c.nome;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.messaggio) << c.nome;
      EXPECT_THROW(std::rethrow_if_nested(e), fs::filesystem_error) << c.nome << ": the cause is nested";
    }
    EXPECT_EQ(Albero(b.programma), c.primaInstallazione ? decltype(b.v1){} : b.v1) << c.nome;
    EXPECT_TRUE(b.Avanzi().empty()) << c.nome;
    EXPECT_FALSE(fs::exists(OAggiornamento::FileDiario())) << c.nome;
  }
}

TEST(Installatore, UnPassoInterrottoSiFinisceOSiAnnulla) {
  // The step is cut short by an error thrown at it, as a kill would leave it: the journal
  // says where, and the recovery leaves one whole version.
  struct Interrotto {};
  int interrotti = 0;
  for (bool senza : {false, true}) {
    for (const char* fase : {"copia", "togli-prima", "scambio", "prima", "da-parte", "metti", "installata"}) {
      Banco b;
      OAggiornamento::Installa(b.nuova.string(), b.programma.string());  // an earlier ".prima" exists
      OAggiornamento::Concludi();
      OAggiornamento::RimettiPrima(b.programma.string());                // v1 back, nothing aside
      OAggiornamento::Installa(b.nuova.string(), b.programma.string());  // v2 in, v1 aside
      OAggiornamento::Concludi();
      OAggiornamento::SenzaScambio = senza;
      // Version 3 goes in over version 2, cut at the step.
      const fs::path v3 = fs::path(b.t.Percorso()) / "v3";
      Scrivi(v3 / "velmaris", "#!/bin/sh\necho 3\n", fs::perms(0755));
      auto atteso3 = Albero(v3);
      OAggiornamento::AlPasso = [fase](std::string_view f) {
        if (f == fase) throw Interrotto{};
      };
      bool interrotto = false;
      try {
        OAggiornamento::Installa(v3.string(), b.programma.string());
      } catch (const Interrotto&) {
        interrotto = true;
      }
      OAggiornamento::AlPasso = nullptr;
      const bool passo = interrotto;
      if (!passo) continue;  // that path does not take this step
      ++interrotti;
      auto ora = Albero(b.programma);
      EXPECT_TRUE(ora == b.v2 || ora == atteso3 || ora.empty()) << fase << senza;
      EXPECT_TRUE(OAggiornamento::Recupera()) << fase;
      auto dopo = Albero(b.programma);
      EXPECT_TRUE(dopo == b.v2 || dopo == atteso3) << fase << " " << senza;
      if (dopo == atteso3) {
        EXPECT_EQ(Albero(b.programma.string() + ".prima"), b.v2) << fase << senza;
      }
      EXPECT_TRUE(b.Avanzi().empty()) << fase << " " << senza << " " << (b.Avanzi().empty() ? "" : b.Avanzi()[0]);
      EXPECT_FALSE(OAggiornamento::Recupera()) << fase;
    }
  }
  EXPECT_EQ(interrotti, 5 + 6) << "each path's steps were all cut once";
}

TEST(Installatore, ArgomentiNonValidiNonToccanoNulla) {
  Banco b;
  int avvii = 0;
  auto avvia = [&](const std::string&, const std::vector<std::string>&) -> VelInstallatore::Processo {
    ++avvii;
    return std::nullopt;
  };
  const std::string p = b.programma.string(), n = b.nuova.string();
  for (const auto& a : std::vector<std::vector<std::string>>{{"--installa", "1", p},
                                                             {"--INSTALLA", "1", p, n},
                                                             {"--installa", "-5", p, n},
                                                             {"--installa", "12a", p, n},
                                                             {"--installa", "", p, n},
                                                             {"--installa", "2147483648", p, n},
                                                             {"--installa", "1", "relativa", n},
                                                             {"--installa", "1", p, "relativa"}}) {
    EXPECT_EQ(VelInstallatore::Esegui(a, avvia), 1) << a[1] << " " << a[2];
    EXPECT_EQ(Albero(b.programma), b.v1);
  }
  EXPECT_EQ(avvii, 0);
  size_t righe = 0;
  for (size_t i = b.Log().find("argomenti di --installa non validi\r\n"); i != std::string::npos;
       i = b.Log().find("argomenti di --installa non validi\r\n", i + 1))
    ++righe;
  EXPECT_EQ(righe, 8u);
}

TEST(Installatore, EsitiDellaVersioneNuova) {
  VelInstallatore::AttesaConferma = 1500ms;
  struct Caso {
    const char* nome;
    std::string script;  // the new version's program
    int codice;
    bool nuovaAlPosto;
    std::vector<std::string> avvii;
  };
  for (const Caso& c : std::vector<Caso>{
           {"conferma", "printf ok > \"$2\"", 0, true, {"2 --dopo-aggiornamento"}},
           {"conferma dopo un attimo", "sleep 0.5; printf ok > \"$2\"", 0, true, {"2 --dopo-aggiornamento"}},
           {"esce subito", "exit 3", 2, false, {"2 --dopo-aggiornamento", "1"}},
           {"resta aperta senza confermare", "sleep 3", 0, true, {"2 --dopo-aggiornamento"}},
       }) {
    Banco b;
    Scrivi(b.nuova / "velmaris", "#!/bin/sh\necho \"2${1:+ $1}\" >> \"$VELMARIS_PROVA_AVVII\"\n" + c.script + "\n",
           fs::perms(0755));
    Scrivi(b.programma / "velmaris", "#!/bin/sh\necho \"1${1:+ $1}\" >> \"$VELMARIS_PROVA_AVVII\"\n", fs::perms(0755));
    b.v1 = Albero(b.programma);
    b.v2 = Albero(b.nuova);
    const std::string avvii = b.t.Percorso().string() + "/avvii.txt";
    ::setenv("VELMARIS_PROVA_AVVII", avvii.c_str(), 1);
    std::string conferma;
    size_t avviati = 0;
    VelInstallatore::Avviatore avvia = [&](const std::string& exe, const std::vector<std::string>& a) {
      if (a.size() == 2) conferma = a[1];
      ++avviati;
      return VelInstallatore::Avvia(exe, a);
    };
    EXPECT_EQ(VelInstallatore::Esegui({"--installa", "999999999", b.programma.string(), b.nuova.string()}, avvia),
              c.codice)
        << c.nome << b.Log();
    std::string attesi;
    for (const auto& a : c.avvii) attesi += a + "\n";
    // Each program started writes its line in its own time (the restarted old version too).
    const auto righe = [&] {
      const std::string t = test::LeggiFile(avvii);
      return size_t(std::count(t.begin(), t.end(), '\n'));
    };
    for (int i = 0; i < 500 && righe() < avviati; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_GE(righe(), avviati) << c.nome << ": " << test::LeggiFile(avvii);
    EXPECT_EQ(Albero(b.programma), c.nuovaAlPosto ? b.v2 : b.v1) << c.nome;
    EXPECT_EQ(fs::exists(b.programma.string() + ".prima"), c.nuovaAlPosto) << c.nome;
    EXPECT_EQ(test::LeggiFile(avvii), attesi) << c.nome;
    EXPECT_FALSE(fs::exists(conferma)) << c.nome;
    EXPECT_EQ(fs::path(conferma).parent_path(), piattaforma::CartellaSocket()) << c.nome;
    EXPECT_NE(b.Log().find(" installata in " + b.programma.string() + "\r\n"), std::string::npos) << c.nome;
    EXPECT_NE(b.Log().find(c.codice == 0 ? "la versione nuova e' partita"
                                         : "la versione nuova non e' partita: rimetto quella di prima"),
              std::string::npos)
        << c.nome;
    EXPECT_FALSE(fs::exists(OAggiornamento::FileDiario())) << c.nome;
    ::unsetenv("VELMARIS_PROVA_AVVII");
  }
  VelInstallatore::AttesaConferma = 90000ms;
}

TEST(Installatore, UnRitornoNonRiuscitoLoFinisceLaVoltaDopo) {
  Banco b;
  VelInstallatore::AttesaConferma = 1500ms;
  Scrivi(b.nuova / "velmaris", "#!/bin/sh\nexit 1\n", fs::perms(0755));
  b.v2 = Albero(b.nuova);
  // The roll-back's rename fails (a disk gone read-only, say), once its journal entry is written.
  OAggiornamento::AlPasso = [&](std::string_view f) {
    if (f == "rimetti")
      throw fs::filesystem_error("rename", b.programma, std::make_error_code(std::errc::read_only_file_system));
  };
  EXPECT_EQ(VelInstallatore::Esegui({"--installa", "999999999", b.programma.string(), b.nuova.string()}), 2);
  OAggiornamento::AlPasso = nullptr;
  EXPECT_NE(b.Log().find("versione di prima non rimessa: "), std::string::npos) << b.Log();
  EXPECT_EQ(Albero(b.programma), b.v2) << "one whole version all the same";
  EXPECT_TRUE(OAggiornamento::Recupera());
  EXPECT_EQ(Albero(b.programma), b.v1);
  EXPECT_FALSE(fs::exists(b.programma.string() + ".prima"));
  EXPECT_TRUE(b.Avanzi().empty());
  VelInstallatore::AttesaConferma = 90000ms;
}

TEST(Installatore, AttendeSoloIlProgrammaDellaCartella) {
  Banco b;
  VelInstallatore::AttesaChiusura = 20000ms;
  // A copy of sleep inside the program folder is the old program; the same outside is not.
  fs::copy_file("/bin/sleep", b.programma / "vecchio");
  fs::permissions(b.programma / "vecchio", fs::perms(0755));
  auto avvia = [](const std::string& exe, std::vector<std::string> a) { return VelInstallatore::Avvia(exe, a); };
  auto dentro = avvia((b.programma / "vecchio").string(), {"0.7"});
  auto fuori = avvia("/bin/sleep", {"5"});
  ASSERT_TRUE(dentro && fuori);
  VelInstallatore::AspettaChiusura(*fuori, b.programma.string());
  EXPECT_EQ(::kill(*fuori, 0), 0) << "not waited for";
  VelInstallatore::AspettaChiusura(*dentro, b.programma.string());
  int st = 0;
  EXPECT_EQ(::waitpid(*dentro, &st, WNOHANG), *dentro) << "it had ended";
  // One that never ends is given up after the wait.
  VelInstallatore::AttesaChiusura = 300ms;
  auto appeso = avvia((b.programma / "vecchio").string(), {"30"});
  VelInstallatore::AspettaChiusura(*appeso, b.programma.string());
  EXPECT_NE(b.Log().find("il processo " + std::to_string(*appeso) + " non si chiude: provo lo stesso"),
            std::string::npos);
  for (auto p : {*fuori, *appeso}) {
    ::kill(p, SIGKILL);
    ::waitpid(p, nullptr, 0);
  }
  VelInstallatore::AttesaChiusura = 60000ms;
}

TEST(Installatore, ConfermaSoloInUnFileNuovoDellaCartellaPrivata) {
  Banco b;
  const std::string buono = VelInstallatore::NuovoFileConferma();
  const fs::path cartella = fs::path(buono).parent_path();
  const std::string altro = b.t.Percorso().string() + "/" + fs::path(buono).filename().string();
  const std::string esistente = VelInstallatore::NuovoFileConferma();
  Scrivi(esistente, "mio");
  const std::string collegamento = VelInstallatore::NuovoFileConferma();
  Scrivi(b.t.Percorso().string() + "/bersaglio", "intatto");
  fs::create_symlink(b.t.Percorso().string() + "/bersaglio", collegamento);
  struct Caso {
    std::vector<std::string> argomenti;
    bool esito;
  };
  for (const Caso& c : std::vector<Caso>{
           {{"--accesso"}, false},
           {{"--dopo-aggiornamento"}, false},
           {{"--dopo-aggiornamento", altro}, false},
           {{"--dopo-aggiornamento", (cartella / "velmaris-conferma-xyz").string()}, false},
           {{"--dopo-aggiornamento", (cartella / ("velmaris-conferma-" + std::string(32, 'A'))).string()}, false},
           {{"--dopo-aggiornamento", esistente}, false},
           {{"--dopo-aggiornamento", collegamento}, false},
           {{"--accesso", "--dopo-aggiornamento", buono}, true},
       })
    EXPECT_EQ(VelInstallatore::ConfermaAvvio(c.argomenti), c.esito) << c.argomenti.back();
  EXPECT_EQ(test::LeggiFile(buono), "ok");
  EXPECT_FALSE(fs::exists(altro));
  EXPECT_EQ(test::LeggiFile(esistente), "mio");
  EXPECT_EQ(test::LeggiFile(b.t.Percorso().string() + "/bersaglio"), "intatto");
  for (const auto& f : {buono, esistente, collegamento}) fs::remove(f);
}

TEST(Installatore, SostituibileEPulisciVecchie) {
  Banco b;
  EXPECT_TRUE(OAggiornamento::Sostituibile(b.programma.string()));
  EXPECT_FALSE(OAggiornamento::Sostituibile("/usr/lib/velmaris"));
  EXPECT_FALSE(OAggiornamento::Sostituibile("/usr"));
  EXPECT_FALSE(OAggiornamento::Sostituibile("/"));
  EXPECT_FALSE(OAggiornamento::Sostituibile(b.t.Percorso().string() + "/non-esiste"));
  if (::geteuid() != 0) {
    fs::permissions(b.programma.parent_path(), fs::perms(0555));
    EXPECT_FALSE(OAggiornamento::Sostituibile(b.programma.string()));
    fs::permissions(b.programma.parent_path(), fs::perms(0755));
  }
  for (const char* n : {"Velmaris.vecchia-0123", "Velmaris.vecchia-x", "Velmaris.altro", "Velmarisvecchia-1"})
    Scrivi(b.programma.parent_path() / n / "f", "x");
  Scrivi(b.programma.parent_path() / "Velmaris.vecchia-file", "un file, non una cartella");
  EXPECT_EQ(OAggiornamento::PulisciVecchie(b.programma.string()), 2);
  EXPECT_EQ(b.Avanzi(), (std::vector<std::string>{"Velmaris.altro", "Velmaris.vecchia-file", "Velmarisvecchia-1"}));
}

}  // namespace
}  // namespace vel
