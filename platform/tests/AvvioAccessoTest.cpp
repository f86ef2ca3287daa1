/*
 * Checks the entry that starts the program at login: how its command line is quoted for a .desktop
 * file, which names it may have, and how it is written, repaired and removed. Entries are judged
 * twice: desktop-file-validate reads the file, and Comando followed by DividiRiga must give back
 * the arguments passed to Installa. The fixture's tests work inside the temporary tree t_, and
 * setting VELMARIS_PROFILO moves the entry from the config folder to the profile.
 */
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "core/OTesto.h"
#include "platform/OAvvioAccesso.h"
#include "platform/tests/Ambiente.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

// desktop-file-validate's verdict: exit code and what it printed.
std::pair<int, std::string> Valida(const fs::path& p) {
  // Single quotes let the path hold spaces, but it must not hold a single quote itself. Errors are
  // merged into the output so that a failed check can print them.
  std::string cmd = "desktop-file-validate '" + p.string() + "' 2>&1";
  FILE* f = ::popen(cmd.c_str(), "r");
  std::string out;
  char b[512];
  while (size_t n = std::fread(b, 1, sizeof b, f)) out.append(b, n);
  int st = ::pclose(f);
  // pclose gives a wait status, not an exit code. A validator ended by a signal becomes -1, and
  // one that is not installed gives the shell's 127, so neither passes for a valid entry.
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

class AvvioAccessoTest : public test::Ambiente {
 protected:
  fs::path Reale() const { return t_ / "config" / "autostart" / "Velmaris.desktop"; }
};

TEST(AvvioAccessoRiga, QuotaSoloQuandoServe) {
  // Two layers of escaping add up: quoting puts a backslash before $, and the file format doubles
  // that backslash. A percent sign is doubled because a single one starts a field code, but it
  // does not call for quotes; the space does.
  const std::vector<std::pair<std::string, std::string>> casi = {
      {"/usr/bin/velmaris", "/usr/bin/velmaris --accesso"},
      {"/opt/Mio Programma/velmaris", "\"/opt/Mio Programma/velmaris\" --accesso"},
      {"/opt/a$b/v", "\"/opt/a\\\\$b/v\" --accesso"},      // \$ inside quotes, then \\ for the file
      {"/opt/a\\b/v", "\"/opt/a\\\\\\\\b/v\" --accesso"},  // a literal backslash is four
      {"/opt/\"q\"/v", "\"/opt/\\\\\"q\\\\\"/v\" --accesso"},
      {"/opt/100%/v", "/opt/100%%/v --accesso"},
      {"/opt/cent% x/v", "\"/opt/cent%% x/v\" --accesso"},
  };
  for (auto& [exe, atteso] : casi) EXPECT_EQ(OAvvioAccesso::RigaDesktop(exe, {"--accesso"}), atteso) << exe;
  // An empty argument must keep its quotes, or it would vanish when the line is split again.
  EXPECT_EQ(OAvvioAccesso::ParteDesktop(""), "\"\"");
  // One backslash here against two in the full lines above: the doubling for the file is not part
  // of ParteDesktop's result.
  EXPECT_EQ(OAvvioAccesso::ParteDesktop("`x`"), "\"\\`x\\`\"");
}

TEST(AvvioAccessoNome, SoloLettereCifreEPochiSegni) {
  // Letters and digits are not limited to ASCII: an accented letter, a Greek one and an
  // Arabic-Indic digit pass.
  for (std::string ok : {"Velmaris", "vel-ma.ris_2", "Città", "Ωmega٣"}) EXPECT_NO_THROW(OAvvioAccesso{ok}) << ok;
  const std::vector<std::pair<std::string, std::string>> no = {
      {"", "empty name for a login item"},
      {"a b", "bad name for a login item: 'a b'"},
      {"a/b", "bad name for a login item: 'a/b'"},
      {"x\n", "bad name for a login item: 'x\n'"},
  };
  for (auto& [nome, msg] : no) {
    try {
      OAvvioAccesso a(nome);
      // Reached only when the constructor accepts the name, which would otherwise go unnoticed.
      ADD_FAILURE() << nome;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), msg);
    }
  }
}

TEST_F(AvvioAccessoTest, VociAccettateDalValidatoreETornanoUguali) {
  const std::vector<std::string> eseguibili = {"/usr/bin/velmaris", "/opt/Mio Programma/velmaris", "/opt/a$b\\c/v",
                                               "/opt/\"q\" 'x' `y`/v", "/opt/100% & più/v"};
  for (size_t i = 0; i < eseguibili.size(); ++i) {
    // A folder for each executable, so an entry from an earlier round cannot satisfy the checks.
    OAvvioAccesso v("Velmaris", t_ / ("voci" + std::to_string(i)));
    std::string errore = "?";
    ASSERT_TRUE(v.Installa(eseguibili[i], {"--accesso"}, errore));
    EXPECT_EQ(errore, "");
    auto [rc, out] = Valida(v.Dove());
    EXPECT_EQ(rc, 0) << eseguibili[i] << "\n" << out << test::LeggiFile(v.Dove());
    auto cmd = v.Comando();
    ASSERT_TRUE(cmd);
    auto parti = OAvvioAccesso::DividiRiga(*cmd);
    ASSERT_TRUE(parti);
    EXPECT_EQ(*parti, (std::vector<std::string>{eseguibili[i], "--accesso"}));
  }
}

TEST_F(AvvioAccessoTest, AllineaRiparaSoloQuandoServe) {
  auto exe = VelAvvioAccesso::Eseguibile();
  ASSERT_TRUE(exe);
  OAvvioAccesso v = VelAvvioAccesso::Voce();
  EXPECT_EQ(v.Dove(), Reale().string());
  std::string errore;

  // Setting off: an entry left by other means stays as it is.
  ASSERT_TRUE(v.Installa("/vecchio/velmaris", {"--accesso"}, errore));
  VelAvvioAccesso::Allinea(false);
  EXPECT_EQ(OAvvioAccesso::DividiRiga(*v.Comando())->front(), "/vecchio/velmaris");

  AvviaLog();
  VelAvvioAccesso::Allinea(true);  // another executable: repaired
  EXPECT_EQ(*OAvvioAccesso::DividiRiga(*v.Comando()), (std::vector<std::string>{*exe, "--accesso"}));
  std::string prima = test::LeggiFile(Reale());
  VelAvvioAccesso::Allinea(true);  // already right: untouched
  EXPECT_EQ(test::LeggiFile(Reale()), prima);
  ASSERT_TRUE(v.Installa(testo::Maiuscolo(*exe), {"--accesso"}, errore));
  VelAvvioAccesso::Allinea(true);  // another case is another file here
  EXPECT_EQ(OAvvioAccesso::DividiRiga(*v.Comando())->front(), *exe);
  fs::remove(Reale());
  VelAvvioAccesso::Allinea(true);  // none: created
  EXPECT_TRUE(fs::exists(Reale()));
  std::string log = TestoLog();
  std::string riga = "avvio all'accesso: voce aggiornata (" + Reale().string() + ")";
  size_t n = 0;
  // Three lines for four calls with true: the other executable, the changed case and the removed
  // file. The call that found the entry right must log nothing, which equal content alone would
  // not show.
  for (size_t p = log.find(riga); p != std::string::npos; p = log.find(riga, p + 1)) ++n;
  EXPECT_EQ(n, 3u);

  ASSERT_TRUE(VelAvvioAccesso::Imposta(false, errore));
  EXPECT_FALSE(fs::exists(Reale()));
  EXPECT_TRUE(VelAvvioAccesso::Imposta(false, errore)) << "removing a missing entry succeeds";
  EXPECT_EQ(v.Comando(), std::nullopt);
}

TEST_F(AvvioAccessoTest, ConUnProfiloLaCartellaRealeNonSiTocca) {
  Imposta("VELMARIS_PROFILO", (t_ / "profilo").string());
  std::string errore;
  ASSERT_TRUE(VelAvvioAccesso::Imposta(true, errore)) << errore;
  fs::path voce = t_ / "profilo" / "autostart" / "Velmaris.desktop";
  EXPECT_TRUE(fs::exists(voce));
  EXPECT_EQ(Valida(voce).first, 0);
  VelAvvioAccesso::Allinea(true);
  ASSERT_TRUE(VelAvvioAccesso::Imposta(false, errore));
  EXPECT_FALSE(fs::exists(voce));
  EXPECT_FALSE(fs::exists(t_ / "config" / "autostart"));
  EXPECT_FALSE(fs::exists(t_ / "home"));
}

TEST_F(AvvioAccessoTest, UnaVoceNonScrivibileVieneSoloRegistrata) {
  // A plain file where the folder should be stops even root, whom permission bits would not.
  // Imposta reports the failure through its result and text, while Allinea logs it and does not
  // throw.
  Imposta("VELMARIS_PROFILO", (t_ / "profilo").string());
  fs::create_directories(t_ / "profilo");
  std::ofstream(t_ / "profilo" / "autostart") << "un file, non una cartella";
  std::string errore;
  EXPECT_FALSE(VelAvvioAccesso::Imposta(true, errore));
  EXPECT_FALSE(errore.empty());
  AvviaLog();
  EXPECT_NO_THROW(VelAvvioAccesso::Allinea(true));
  EXPECT_NE(TestoLog().find("avvio all'accesso non aggiornato: "), std::string::npos);
  EXPECT_EQ(test::LeggiFile(t_ / "profilo" / "autostart"), "un file, non una cartella");
}

}  // namespace
