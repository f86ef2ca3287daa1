// Quitting: the program, started as a person starts it over a profile with a live account, ends
// soon after it is asked to, closes its server connections and leaves no process of its own.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/tests/ProgrammaProva.h"
#include "app/tests/percorsi/Percorso.h"

namespace vel::percorsi {
namespace {

int Conta(const std::string& testo, const std::string& cosa) {
  int n = 0;
  for (size_t p = testo.find(cosa); p != std::string::npos; p = testo.find(cosa, p + 1)) ++n;
  return n;
}

// The processes other than this one whose environment names the profile.
std::vector<std::string> ProcessiDelProfilo(const std::string& profilo) {
  std::vector<std::string> r;
  const std::string voce = "VELMARIS_PROFILO=" + profilo;
  DIR* d = ::opendir("/proc");
  if (!d) return r;
  while (dirent* e = ::readdir(d)) {
    const std::string pid = e->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(::getpid())) continue;
    std::ifstream f("/proc/" + pid + "/environ", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string env = ss.str();
    for (size_t p = 0; p < env.size(); p = env.find('\0', p) + 1) {
      if (env.compare(p, voce.size() + 1, voce + '\0') == 0 || env.compare(p, std::string::npos, voce) == 0) {
        std::ifstream c("/proc/" + pid + "/cmdline", std::ios::binary);
        std::stringstream cs;
        cs << c.rdbuf();
        r.push_back(pid + " " + cs.str());
        break;
      }
      if (env.find('\0', p) == std::string::npos) break;
    }
  }
  ::closedir(d);
  return r;
}

TEST(PercorsoUscita, IlProgrammaFinisceSubitoEChiudeTutto) {
  Server s;
  ASSERT_TRUE(s.Pronti()) << s.Log();
  s.Semina({Messaggio("Benvenuto", "Giulia Ferri <giulia@studio.test>", "Mon, 2 Mar 2026 09:00:00 +0100", "Ciao!")});
  {
    Sessione app;
    ASSERT_TRUE(app.AggiungiAccount(s));
    ASSERT_TRUE(prova::Finche([&] { return app.Riga("Benvenuto") != nullptr; }));
  }
  const std::string profilo = std::getenv("VELMARIS_PROFILO");
  prova_app::Profilo p;
  std::filesystem::remove_all(p.dir);
  p.dir = profilo;
  const int accessiPrima = Conta(s.imap.Log(), "Login: user=<testuser>");
  // The servers of the test share the profile's environment: they were there before.
  const auto prima = ProcessiDelProfilo(profilo);
  {
    prova_app::InEsecuzione programma(p);
    // Running for real: signed in to the server again, its mail watched.
    ASSERT_TRUE(prova::Finche([&] { return Conta(s.imap.Log(), "Login: user=<testuser>") > accessiPrima; }, 30000))
        << p.Leggi("err.txt");
    const auto inizio = std::chrono::steady_clock::now();
    EXPECT_EQ(programma.Termina(SIGTERM), 0) << p.Leggi("err.txt");
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, std::chrono::seconds(8));
  }
  EXPECT_EQ(ProcessiDelProfilo(profilo), prima) << "processi rimasti";
  // Every IMAP session it opened, ended.
  auto chiuse = [&] {
    std::istringstream l(s.imap.Log());
    int n = 0;
    for (std::string riga; std::getline(l, riga);)
      n += riga.find("imap(testuser)") != std::string::npos && riga.find("Disconnected") != std::string::npos;
    return n;
  };
  EXPECT_TRUE(prova::Finche([&] { return chiuse() == Conta(s.imap.Log(), "Login: user=<testuser>"); }, 5000))
      << s.imap.Log();
}

}  // namespace
}  // namespace vel::percorsi
