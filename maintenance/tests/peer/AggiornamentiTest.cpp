// The update service against the loopback fake: what each feed gives, the download made once and
// reused, the start of the installer, and the clean-up after an update.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/tests/TestUtil.h"
#include "maintenance/OAggiornamento.h"
#include "maintenance/VelAggiornamenti.h"
#include "maintenance/tests/FirmatarioProva.h"
#include "tests/peers/HttpFinto.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Banco {
  prova::HttpFinto http{"file"};
  prova::FirmatarioProva firma;
  test::CartellaTemporanea t;
  std::string lavoro = t.Percorso().string() + "/aggiornamenti", programma = t.Percorso().string() + "/app/Velmaris";
  Banco() {
    fs::create_directories(programma);
    ::setenv("VELMARIS_PROFILO", (t.Percorso().string() + "/profilo").c_str(), 1);
  }
  ~Banco() { ::unsetenv("VELMARIS_PROFILO"); }
  void Servi(const std::string& nome, const std::string& dati) {
    std::ofstream(http.Cartella() + "/file-" + nome, std::ios::binary | std::ios::trunc) << dati;
  }
  // A tar.gz whose entries are made by python3 (name, content, mode).
  std::string Pacchetto(const std::string& nome, const std::string& voci) {
    const std::string file = http.Cartella() + "/file-" + nome;
    std::ofstream(t.Percorso().string() + "/crea.py")
        << "import tarfile,io\nt=tarfile.open('" << file << "','w:gz')\n"
        << "def f(n,b,m=0o644):\n    i=tarfile.TarInfo(n); i.size=len(b); i.mode=m; t.addfile(i,io.BytesIO(b))\n"
        << voci << "\nt.close()\n";
    EXPECT_EQ(std::system(("python3 '" + t.Percorso().string() + "/crea.py'").c_str()), 0);
    return file;
  }
  // The feed of that version with one package, signed.
  void Elenco(const std::string& versione, const std::string& pacchetto, const std::string& piattaforma = "linux-x64") {
    const std::string file = http.Cartella() + "/file-" + pacchetto;
    const std::string feed = R"({"versione":")" + versione + R"(","note":{"it":"novità","en":"news"},"pacchetti":[)" +
                             R"({"url":")" + pacchetto + R"(","piattaforma":")" + piattaforma + R"(","sha256":")" +
                             OAggiornamento::Sha256(file) + R"(","byte":)" + std::to_string(fs::file_size(file)) +
                             "}]}";
    Servi("elenco.json", feed);
    Servi("elenco.json.sig", firma.Firma(feed));
  }
  std::unique_ptr<VelAggiornamenti> Servizio(std::optional<std::string> indirizzo = std::nullopt) {
    auto s = std::make_unique<VelAggiornamenti>(lavoro, "1.0.0", indirizzo.value_or(http.Url("/file/elenco.json")),
                                                firma.Pubblica);
    s->CartellaProgramma = programma;
    return s;
  }
  int Scaricati(const std::string& pacchetto) const {
    auto r = http.Richieste();
    return int(std::count_if(r.begin(), r.end(), [&](const auto& j) { return j["percorso"] == "/file/" + pacchetto; }));
  }
};

const char* kProgramma =
    "f('Velmaris/velmaris', b'#!/bin/sh\\necho \"$@\" > \"$VELMARIS_PROVA_ARGOMENTI\"\\n', 0o755)\n"
    "f('Velmaris/lib/dati.txt', b'due')";

TEST(Aggiornamenti, EsitiDelControllo) {
  Banco b;
  ASSERT_TRUE(b.http.Pronto()) << b.http.Log();
  b.Pacchetto("buono.tar.gz", kProgramma);
  b.Pacchetto("senza.tar.gz", "f('Altro/velmaris', b'x', 0o755)");
  using E = VelEsitoAggiornamento;
  struct Caso {
    const char* nome;
    std::function<void()> prepara;
    std::optional<std::string> programma;  // none: the bench's
    VelControlloAggiornamenti atteso;
    std::optional<std::string> indirizzo;
  };
  const std::vector<Caso> casi = {
      {"la stessa", [&] { b.Elenco("1.0.0", "buono.tar.gz"); }, {}, {E::Aggiornato, "1.0.0", "", ""}, {}},
      {"più vecchia", [&] { b.Elenco("0.9", "buono.tar.gz"); }, {}, {E::Aggiornato, "0.9.0", "", ""}, {}},
      {"altra piattaforma",
       [&] { b.Elenco("2.0.0", "buono.tar.gz", "linux-riscv"); },
       {},
       {E::SoloAvviso, "2.0.0", "news", ""},
       {}},
      {"installazione di sistema",
       [&] { b.Elenco("2.0.0", "buono.tar.gz"); },
       "/usr/lib/velmaris",
       {E::SoloAvviso, "2.0.0", "news", ""},
       {}},
      {"pacchetto senza cartella",
       [&] { b.Elenco("2.0.0", "senza.tar.gz"); },
       {},
       {E::Errore, "2.0.0", "news", "il pacchetto non contiene Velmaris"},
       {}},
      {"firma rovinata",
       [&] {
         b.Elenco("2.0.0", "buono.tar.gz");
         b.Servi("elenco.json.sig", b.firma.Firma("altro"));
       },
       {},
       {E::Errore, "", "", "firma dell'elenco degli aggiornamenti non valida"},
       {}},
      {"indirizzo non http",
       [&] { b.Elenco("2.0.0", "buono.tar.gz"); },
       {},
       {E::Errore, "", "", "indirizzo dell'elenco degli aggiornamenti non valido: file:///etc/passwd"},
       "file:///etc/passwd"},
      {"indirizzo relativo",
       [&] {},
       {},
       {E::Errore, "", "", "indirizzo dell'elenco degli aggiornamenti non valido: elenco.json"},
       "elenco.json"},
      {"build senza elenco", [&] {}, {}, {E::SenzaElenco, "", "", ""}, ""},
  };
  for (const auto& c : casi) {
    c.prepara();
    auto s = b.Servizio(c.indirizzo);
    if (c.programma) s->CartellaProgramma = *c.programma;
    int eventi = 0;
    auto iscrizione = s->DiventatoPronto.Iscrivi([&](const VelAggiornamentoPronto&) { ++eventi; });
    const int prima = b.Scaricati("buono.tar.gz");
    auto r = s->ControllaAsync("en");
    EXPECT_EQ(r.Esito, c.atteso.Esito) << c.nome << ": " << r.Messaggio;
    EXPECT_EQ(r.Versione, c.atteso.Versione) << c.nome;
    EXPECT_EQ(r.Note, c.atteso.Note) << c.nome;
    EXPECT_NE(r.Messaggio.find(c.atteso.Messaggio), std::string::npos) << c.nome << ": " << r.Messaggio;
    if (c.atteso.Messaggio.empty()) {
      EXPECT_EQ(r.Messaggio, "") << c.nome;
    }
    EXPECT_EQ(b.Scaricati("buono.tar.gz"), prima) << c.nome << ": nothing downloaded";
    EXPECT_FALSE(s->Pronto()) << c.nome;
    EXPECT_EQ(eventi, 0) << c.nome;
    EXPECT_FALSE(s->AvviaInstallazione()) << c.nome;
  }
}

TEST(Aggiornamenti, ProntoUnaVoltaRiusatoEInstallazioneAvviata) {
  Banco b;
  ASSERT_TRUE(b.http.Pronto()) << b.http.Log();
  b.Pacchetto("p.tar.gz", kProgramma);
  b.Elenco("2.0.0", "p.tar.gz");
  auto s = b.Servizio();
  std::vector<VelAggiornamentoPronto> eventi;
  auto iscrizione = s->DiventatoPronto.Iscrivi([&](const VelAggiornamentoPronto& p) { eventi.push_back(p); });
  auto r = s->ControllaAsync("it");
  ASSERT_EQ(r, (VelControlloAggiornamenti{VelEsitoAggiornamento::Pronto, "2.0.0", "novità", ""})) << r.Messaggio;
  const std::string nuova = b.lavoro + "/2.0.0/estratto/Velmaris";
  const VelAggiornamentoPronto atteso{"2.0.0", "novità", nuova + "/velmaris", nuova};
  EXPECT_EQ(s->Pronto(), atteso);
  ASSERT_EQ(eventi.size(), 1u);
  EXPECT_EQ(eventi[0], atteso);
  EXPECT_EQ(b.Scaricati("p.tar.gz"), 1);
  // Once more: ready at once, no download, no second event.
  EXPECT_EQ(s->ControllaAsync("it").Esito, VelEsitoAggiornamento::Pronto);
  EXPECT_EQ(b.Scaricati("p.tar.gz"), 1);
  EXPECT_EQ(eventi.size(), 1u);
  // A new run finds the package on disk, checks it and unpacks it again.
  fs::remove_all(b.lavoro + "/2.0.0/estratto");
  auto dopo = b.Servizio();
  EXPECT_EQ(dopo->ControllaAsync("it").Esito, VelEsitoAggiornamento::Pronto);
  EXPECT_EQ(b.Scaricati("p.tar.gz"), 1);
  EXPECT_TRUE(fs::exists(nuova + "/lib/dati.txt"));
  // A package on disk that was changed is fetched again.
  std::ofstream(b.lavoro + "/2.0.0/p.tar.gz", std::ios::binary | std::ios::app) << "x";
  EXPECT_EQ(b.Servizio()->ControllaAsync("it").Esito, VelEsitoAggiornamento::Pronto);
  EXPECT_EQ(b.Scaricati("p.tar.gz"), 2);

  // The installer is the new executable with the four arguments.
  const std::string argomenti = b.t.Percorso().string() + "/argomenti.txt";
  ::setenv("VELMARIS_PROVA_ARGOMENTI", argomenti.c_str(), 1);
  ASSERT_TRUE(s->AvviaInstallazione());
  for (int i = 0; i < 100 && test::LeggiFile(argomenti).empty(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(test::LeggiFile(argomenti),
            "--installa " + std::to_string(::getpid()) + " " + b.programma + " " + nuova + "\n");
  ::unsetenv("VELMARIS_PROVA_ARGOMENTI");
  // An executable that cannot start leaves the update ready.
  fs::remove(nuova + "/velmaris");
  EXPECT_FALSE(s->AvviaInstallazione());
  EXPECT_TRUE(s->Pronto());
}

TEST(Aggiornamenti, PulisciDopoUnAggiornamento) {
  test::CartellaTemporanea t;
  ::setenv("VELMARIS_PROFILO", (t.Percorso().string() + "/profilo").c_str(), 1);
  const std::string lavoro = t.Percorso().string() + "/aggiornamenti",
                    programma = t.Percorso().string() + "/app/Velmaris";
  for (const char* d : {"2.3.0", "2.4.0", "2.4.0-rc.1", "2.5.0-rc.1", "tmp", "3.0"})
    fs::create_directories(lavoro + "/" + d + "/estratto");
  std::ofstream(lavoro + "/installazione.log") << "x";
  fs::create_directories(programma);
  fs::create_directories(programma + ".vecchia-0123456789abcdef0123456789abcdef/lib");
  fs::create_directories(programma + ".prima");
  VelAggiornamenti s(lavoro, "2.4.0", "https://127.0.0.1:1/elenco.json", "");
  s.CartellaProgramma = programma;
  s.Pulisci();
  std::vector<std::string> restano;
  for (const auto& e : fs::directory_iterator(lavoro)) restano.push_back(e.path().filename().string());
  std::sort(restano.begin(), restano.end());
  EXPECT_EQ(restano, (std::vector<std::string>{"2.5.0-rc.1", "3.0", "installazione.log", "tmp"}));
  EXPECT_FALSE(fs::exists(programma + ".vecchia-0123456789abcdef0123456789abcdef"));
  EXPECT_TRUE(fs::exists(programma + ".prima")) << "the previous version stays until the next update";
  // Nothing there: nothing happens, and nothing fails.
  VelAggiornamenti vuoto(t.Percorso().string() + "/manca", "1.0.0");
  vuoto.CartellaProgramma = std::nullopt;
  vuoto.Pulisci();
  ::unsetenv("VELMARIS_PROFILO");
}

}  // namespace
}  // namespace vel
