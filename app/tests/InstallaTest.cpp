// The update installer over shell-script programs: what the user ends up with when the new version
// confirms, exits or hangs, and after a kill -9 at each step of the swap followed by the next run.
// The installer runs in a child of this process, where the test sets its waits and step hooks; the
// built program's "--installa" takes none of them from outside.
#include "app/tests/ProgrammaProva.h"
#include "maintenance/OAggiornamento.h"
#include "maintenance/VelInstallatore.h"

using namespace prova_app;

namespace {

// What the test changes in the installer it runs.
struct Ganci {
  std::string Pausa;  // the step at which it writes `Segno` and waits to be killed
  fs::path Segno;
  bool SenzaScambio = false;
};

// The installer in a forked child of this process, ended like a program run.
class Installatore {
 public:
  Installatore(const Profilo& p, const std::vector<std::string>& argomenti, const fs::path& avvii, const Ganci& g) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    ::setenv("VELMARIS_PROFILO", p.dir.c_str(), 1);
    ::setenv("HOME", p.dir.c_str(), 1);
    ::setenv("VELMARIS_PROVA_AVVII", avvii.c_str(), 1);
    const int nulla = ::open("/dev/null", O_RDWR);
    ::dup2(nulla, 1);
    ::dup2(nulla, 2);
    vel::VelInstallatore::AttesaChiusura = vel::VelInstallatore::AttesaConferma = 2s;
    vel::OAggiornamento::SenzaScambio = g.SenzaScambio;
    if (!g.Pausa.empty())
      vel::OAggiornamento::AlPasso = [g](std::string_view f) {
        if (f != g.Pausa) return;
        std::ofstream(g.Segno) << f;
        for (;;) ::pause();
      };
    ::_exit(vel::VelInstallatore::Esegui(argomenti));
  }
  ~Installatore() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Sends the signal and returns the exit code (-1 when killed or not ended within 20 s).
  int Termina(int segnale) {
    ::kill(pid_, segnale);
    return Fine();
  }
  int Fine() { return InEsecuzione::FineDi(pid_); }

 private:
  pid_t pid_ = -1;
};

void Scrivi(const fs::path& p, const std::string& dati, fs::perms modo = fs::perms(0644)) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << dati;
  fs::permissions(p, modo);
}

// Version 1 in the program folder, version 2 (behaving as told) in the staging folder.
struct Programmi {
  Profilo p;
  fs::path prog = p.dir / "app" / "Velmaris", nuova = p.dir / "nuova";
  explicit Programmi(const std::string& comportamento) {
    Versione(prog, "1", "");
    Versione(nuova, "2", comportamento);
  }
  void Versione(const fs::path& c, const std::string& v, const std::string& comportamento) {
    fs::remove_all(c);
    Scrivi(c / "velmaris",
           "#!/bin/sh\necho \"" + v + "${1:+ $1}\" >> \"$VELMARIS_PROVA_AVVII\"\n" + comportamento + "\n",
           fs::perms(0755));
    Scrivi(c / "lib" / "dati.txt", "dati " + v);
    if (v == "2") Scrivi(c / "lib" / "nuovo.txt", "solo nella 2");
  }
  // "1" or "2" when the folder holds that version whole, else what it holds.
  std::string Di(const fs::path& c) const {
    std::string dati = p.Leggi(fs::relative(c, p.dir) / "lib" / "dati.txt");
    std::string v = dati.size() == 6 ? dati.substr(5) : "?";
    const bool nuovo = fs::exists(c / "lib" / "nuovo.txt");
    const bool eseguibile = (fs::status(c / "velmaris").permissions() & fs::perms::owner_exec) != fs::perms::none;
    if ((v == "1" && !nuovo && eseguibile) || (v == "2" && nuovo && eseguibile)) return v;
    return "mista(" + dati + ")";
  }
  std::string Ora() const { return fs::exists(prog) ? Di(prog) : "nessuna"; }
  std::vector<std::string> Avanzi() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(prog.parent_path()))
      if (e.path().filename() != "Velmaris" && e.path().filename() != "Velmaris.prima")
        v.push_back(e.path().filename().string());
    return v;
  }
  fs::path Avvii() const { return p.dir / "avvii.txt"; }
  std::vector<std::string> Argomenti() const { return {"--installa", "999999999", prog.string(), nuova.string()}; }
  int Installa(const Ganci& g = {}) {
    Installatore i(p, Argomenti(), Avvii(), g);
    return i.Fine();
  }
  std::string Log() const { return p.Leggi("dati/log/aggiornamento.log"); }
};

TEST(Installa, LaVersioneNuovaConfermaEsceOResta) {
  struct Caso {
    const char* nome;
    std::string comportamento;
    int codice;
    const char* versione;
    const char* avvii;
  };
  for (const Caso& c : std::vector<Caso>{
           {"conferma", "printf ok > \"$2\"", 0, "2", "2 --dopo-aggiornamento\n"},
           {"esce subito", "exit 1", 2, "1", "2 --dopo-aggiornamento\n1\n"},
           {"resta aperta", "sleep 4", 0, "2", "2 --dopo-aggiornamento\n"},
       }) {
    Programmi t(c.comportamento);
    EXPECT_EQ(t.Installa(), c.codice) << c.nome << t.Log();
    EXPECT_EQ(t.Ora(), c.versione) << c.nome;
    for (int i = 0; i < 40 && t.p.Leggi("avvii.txt") != c.avvii; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(t.p.Leggi("avvii.txt"), c.avvii) << c.nome;
    EXPECT_TRUE(t.Avanzi().empty()) << c.nome;
    EXPECT_EQ(fs::exists(t.prog.string() + ".prima"), c.codice == 0) << c.nome;
  }
}

TEST(Installa, UccisoAOgniPassoPoiLaProssimaVolta) {
  struct Caso {
    const char* fase;
    bool senzaScambio;
    bool nuovaFallisce;
  };
  for (const Caso& c : std::vector<Caso>{{"copia", false, false},
                                         {"togli-prima", false, false},
                                         {"scambio", false, false},
                                         {"prima", false, false},
                                         {"installata", false, false},
                                         {"rimetti", false, true},
                                         {"da-parte", true, false},
                                         {"metti", true, false},
                                         {"rimetti", true, true}}) {
    const std::string nome = std::string(c.fase) + (c.senzaScambio ? " senza scambio" : "");
    Programmi t(c.nuovaFallisce ? "exit 1" : "printf ok > \"$2\"");
    t.Versione(t.prog.string() + ".prima", "1", "");  // an aside folder from an earlier update
    const fs::path segno = t.p.dir / "fermo.txt";
    {
      Installatore i(t.p, t.Argomenti(), t.Avvii(), {c.fase, segno, c.senzaScambio});
      bool fermo = false;
      for (int k = 0; k < 400 && !(fermo = fs::exists(segno)); ++k) std::this_thread::sleep_for(25ms);
      ASSERT_TRUE(fermo) << nome << t.Log();
      EXPECT_EQ(i.Termina(SIGKILL), -1);
    }
    // Killed: the program folder holds one version whole (without the exchange of names, the
    // moment between the two renames has none, which the next run finishes).
    const std::string ora = t.Ora();
    if (!(c.senzaScambio && std::string(c.fase) == "metti")) {
      EXPECT_TRUE(ora == "1" || ora == "2") << nome << ": " << ora;
    }
    // The next run takes up the journal and installs again.
    EXPECT_EQ(t.Installa({"", {}, c.senzaScambio}), c.nuovaFallisce ? 2 : 0) << nome << t.Log();
    EXPECT_EQ(t.Ora(), c.nuovaFallisce ? "1" : "2") << nome;
    if (!c.nuovaFallisce) {
      std::string prima = t.Di(t.prog.string() + ".prima");
      EXPECT_TRUE(prima == "1" || prima == "2") << nome << ": " << prima;
    }
    EXPECT_TRUE(t.Avanzi().empty()) << nome << ": " << (t.Avanzi().empty() ? "" : t.Avanzi()[0]);
    EXPECT_FALSE(fs::exists(t.p.dir / "dati" / "aggiornamenti" / "installazione.json")) << nome;
  }
}

// The shipped program's installer: nothing in the environment shortens its waits or pauses it.
TEST(Installa, IlProgrammaNonPrendeGanciDallAmbiente) {
  Programmi t("printf ok > \"$2\"");
  const fs::path segno = t.p.dir / "fermo.txt";
  InEsecuzione i(t.p, t.Argomenti(),
                 {"VELMARIS_PROVA_AVVII=" + t.Avvii().string(), "VELMARIS_INSTALLA_PAUSA=copia:" + segno.string(),
                  "VELMARIS_INSTALLA_ATTESA_MS=1"});
  EXPECT_EQ(i.Fine(), 0) << t.Log();
  EXPECT_FALSE(fs::exists(segno));
  EXPECT_EQ(t.Ora(), "2");
  EXPECT_EQ(t.p.Leggi("avvii.txt"), "2 --dopo-aggiornamento\n");
  EXPECT_TRUE(t.Avanzi().empty());
}

TEST(Installa, IlPrimoAvvioDellaVersioneNuovaConferma) {
  // The program's runs here have no XDG_RUNTIME_DIR: their private folder is the temporary one's.
  ::unsetenv("XDG_RUNTIME_DIR");
  Profilo p;
  const std::string conferma = vel::VelInstallatore::NuovoFileConferma();
  const std::string altrove = (p.dir / fs::path(conferma).filename()).string();
  {
    // A file anywhere else is not written.
    InEsecuzione v(p, {"--dopo-aggiornamento", altrove});
    ASSERT_TRUE(p.AttendiLog("finestra principale aperta")) << p.Leggi("err.txt");
    EXPECT_EQ(v.Termina(), 0);
    EXPECT_FALSE(fs::exists(altrove));
    EXPECT_EQ(p.Log().find("Velmaris aggiornato alla versione"), std::string::npos);
  }
  InEsecuzione v(p, {"--dopo-aggiornamento", conferma});
  ASSERT_TRUE(p.AttendiLog("Velmaris aggiornato alla versione")) << p.Log();
  EXPECT_EQ(p.Leggi(conferma), "ok");
  EXPECT_EQ(v.Termina(), 0);
  fs::remove(conferma);
}

}  // namespace
