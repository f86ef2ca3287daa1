// Handing addresses and files to the desktop: a recording handler set as the user's default in
// private XDG folders shows what reached it.
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "platform/OProcesso.h"
#include "platform/VelApri.h"
#include "platform/VelSuono.h"
#include "platform/tests/Ambiente.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Makes a script the default handler for web addresses, folders, text and PDF files, so that a
// launch leaves one line in registro_. Tests add their own programs and entries with Programma and
// Desktop, then read back with Registrato.
class Aprire : public test::Ambiente {
 protected:
  void SetUp() override {
    Ambiente::SetUp();
    // The base fixture does not save these two variables, so they are kept here.
    salvaDisplay_ = std::getenv("DISPLAY") ? std::optional<std::string>(std::getenv("DISPLAY")) : std::nullopt;
    salvaDesktop_ = std::getenv("XDG_CURRENT_DESKTOP") ? std::optional<std::string>(std::getenv("XDG_CURRENT_DESKTOP"))
                                                       : std::nullopt;
    Imposta("DISPLAY", ":97");  // generic xdg-open wants a display to pick the desktop handlers
    ::unsetenv("XDG_CURRENT_DESKTOP");
    registro_ = t_ / "registro.txt";
    // printf repeats its format for each argument, so a call with one address writes
    // "<script>|<address>|" and a newline. The bars mark where each argument starts and ends,
    // which shows whether one was split or changed.
    Programma("registra", "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" >> '" + registro_.string() + "'\necho >> '" +
                              registro_.string() + "'\n");
    Desktop("registra.desktop", t_.Percorso() / "bin" / "registra", "%u");
    fs::create_directories(t_ / "config");
    std::ofstream(t_ / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=registra.desktop\nx-scheme-handler/https=registra.desktop\n"
           "text/plain=registra.desktop\ninode/directory=registra.desktop\napplication/pdf=registra.desktop\n";
  }
  void TearDown() override {
    if (salvaDisplay_) Imposta("DISPLAY", *salvaDisplay_);
    else ::unsetenv("DISPLAY");
    // No unset is needed when it was absent, since SetUp had already removed it.
    if (salvaDesktop_) Imposta("XDG_CURRENT_DESKTOP", *salvaDesktop_);
    Ambiente::TearDown();
  }
  fs::path Programma(const std::string& nome, const std::string& testo) {
    fs::path p = t_ / "bin" / nome;
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before it can be run.
    std::ofstream(p) << testo;
    ::chmod(p.c_str(), 0755);
    return p;
  }
  // The path goes into Exec without quotes, so it must not contain blanks.
  void Desktop(const std::string& id, const fs::path& exe, const std::string& argomenti) {
    fs::create_directories(t_ / "data" / "applications");
    std::ofstream(t_ / "data" / "applications" / id)
        << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << exe.string() << " " << argomenti
        << "\nMimeType=x-scheme-handler/https;\n";
  }
  // What the handler recorded, waiting up to 10 s for `righe` lines.
  std::vector<std::string> Registrato(size_t righe = 1) {
    // 200 rounds of 50 ms make the 10 s. Launches are detached, so the line may appear well after
    // the call has returned.
    for (int i = 0; i < 200; ++i) {
      auto t = test::LeggiFile(registro_);
      size_t n = size_t(std::count(t.begin(), t.end(), '\n'));
      if (n >= righe) break;
      std::this_thread::sleep_for(50ms);
    }
    std::vector<std::string> out;
    // The file is read again in full, and on a time-out whatever is there is returned. The result
    // can have fewer or more lines than asked for, so callers check the exact size.
    std::istringstream in(test::LeggiFile(registro_));
    for (std::string r; std::getline(in, r);) out.push_back(r);
    return out;
  }
  fs::path registro_;
  std::optional<std::string> salvaDisplay_, salvaDesktop_;
};

TEST_F(Aprire, IndirizziWebSoloHttpEHttps) {
  // The upper-case scheme must arrive in lower case, with the rest of the address unchanged.
  EXPECT_TRUE(VelApri::Url("HTTPS://example.org/percorso?a=1"));
  auto r = Registrato();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NE(r[0].find("|https://example.org/percorso?a=1|"), std::string::npos) << r[0];
  // Most of these fail on the scheme. The address with a space and the one with a newline have a
  // good scheme and fail on the character check.
  for (const char* no : {"ftp://example.org/", "javascript:alert(1)", "mailto:a@b.c", "file:///etc/passwd",
                         "example.org", "https://exa mple.org/", "https://example.org/\n--help", ""})
    EXPECT_FALSE(VelApri::Url(no)) << no;
  // A launch made by mistake would also be detached, so it gets time to show up before the count
  // is read again.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Registrato().size(), 1u);  // nothing more reached the handler
}

TEST_F(Aprire, FileECartelle) {
  fs::path testo = t_ / "nota.txt";
  std::ofstream(testo) << "ciao";
  EXPECT_TRUE(VelApri::File(testo.string()));
  EXPECT_TRUE(VelApri::Cartella((t_ / "bin").string()));
  // The two launches run independently and may be recorded in either order, so the checks below
  // search both lines joined together.
  auto r = Registrato(2);
  ASSERT_EQ(r.size(), 2u);
  std::sort(r.begin(), r.end());
  EXPECT_NE((r[0] + r[1]).find("|" + testo.string() + "|"), std::string::npos);
  EXPECT_NE((r[0] + r[1]).find("|" + (t_ / "bin").string() + "|"), std::string::npos);
  EXPECT_FALSE(VelApri::File((t_ / "manca.txt").string()));
  EXPECT_FALSE(VelApri::Cartella((t_ / "manca").string()));
  // An existing file is not accepted as a folder.
  EXPECT_FALSE(VelApri::Cartella(testo.string()));
}

TEST_F(Aprire, UnFileCheNessunProgrammaApreNonPassaPerAperto) {
  // Only the private folders' handlers count, and no browser stands in for a missing one.
  const auto salvaDirs =
      std::getenv("XDG_DATA_DIRS") ? std::optional<std::string>(std::getenv("XDG_DATA_DIRS")) : std::nullopt;
  // The base fixture does not cover XDG_DATA_DIRS or BROWSER, so this test saves and restores them
  // itself.
  const auto salvaBrowser = std::getenv("BROWSER") ? std::optional<std::string>(std::getenv("BROWSER")) : std::nullopt;
  fs::create_directories(t_ / "vuota");
  Imposta("XDG_DATA_DIRS", (t_ / "vuota").string());
  ::unsetenv("BROWSER");
  // The 3 s are longer than both the 300 ms wait and the 2500 ms limit used below, so the call can
  // pass only by returning while this program is still running.
  Programma("lento", "#!/bin/sh\nsleep 3\n");
  Desktop("lento.desktop", t_.Percorso() / "bin" / "lento", "%f");
  Programma("rotto", "#!/bin/sh\nexit 1\n");
  Desktop("rotto.desktop", t_.Percorso() / "bin" / "rotto", "%f");
  // Appending works because the file written by SetUp ends inside its [Default Applications]
  // section, with a newline.
  std::ofstream(t_ / "config" / "mimeapps.list", std::ios::app) << "image/png=rotto.desktop\ntext/html=lento.desktop\n";
  // Takes a std::string so that the content may hold zero bytes; dati.bin starts with one, which
  // is why its length is given explicitly.
  auto file = [&](const char* nome, const std::string& dati) {
    std::ofstream(t_ / nome, std::ios::binary) << dati;
    return (t_ / nome).string();
  };

  // The recording handler ends at once with success, so the default wait of 5 s is not used up.
  EXPECT_TRUE(VelApri::FileVerificato(file("nota.txt", "ciao")));
  auto r = Registrato();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NE(r[0].find("|" + (t_ / "nota.txt").string() + "|"), std::string::npos) << r[0];
  // No handler for the type at all, and a handler that gives up: both are told.
  EXPECT_FALSE(VelApri::FileVerificato(file("dati.bin", std::string("\x00\x01\x02\xff\xfe\x03", 6))));
  EXPECT_FALSE(VelApri::FileVerificato(file("foto.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0'))));
  // A viewer still open when the wait ends has taken the file.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(VelApri::FileVerificato(file("pagina.html", "<!DOCTYPE html><html><body>x</body></html>"), 300ms));
  // A call that waited for the viewer to end would take at least 3 s.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2500ms);
  EXPECT_FALSE(VelApri::FileVerificato((t_ / "manca.txt").string()));

  if (salvaDirs) Imposta("XDG_DATA_DIRS", *salvaDirs);
  else ::unsetenv("XDG_DATA_DIRS");
  if (salvaBrowser) Imposta("BROWSER", *salvaBrowser);
}

TEST_F(Aprire, ProgrammiELanciatoriRifiutati) {
  // The mode is set explicitly, so the execute bits do not depend on the umask.
  auto file = [&](const std::string& nome, const std::string& contenuto, mode_t modo) {
    fs::path p = t_ / "allegati" / nome;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << contenuto;
    ::chmod(p.c_str(), modo);
    return p.string();
  };
  // Each file has one reason to be refused: fattura.pdf only its execute bits, foto.txt only "#!",
  // documento.txt only the ELF start, the rest only their extension. AppImage also checks that
  // case is ignored. The ELF literal is split because E is a hex digit and "\x7FE" would be read
  // as one escape; its 6 bytes are 7F, E, L, F, 02 and 01.
  for (const std::string& p : std::vector<std::string>{
           file("fattura.pdf", "%PDF-1.4", 0755), file("foto.txt", "#!/bin/sh\necho x\n", 0644),
           file("documento.txt",
                std::string("\x7F"
                            "ELF\x02\x01",
                            6),
                0644),
           file("avvio.desktop", "[Desktop Entry]\nExec=sh\n", 0644), file("x.sh", "echo", 0644),
           file("setup.run", "x", 0644), file("app.AppImage", "x", 0644), file("lib.jar", "PK", 0644)}) {
    EXPECT_TRUE(VelApri::FileEseguibile(p)) << p;
    EXPECT_FALSE(VelApri::File(p)) << p;
  }
  // Same content as fattura.pdf but mode 0644: this shows that the execute bits alone made the
  // difference.
  EXPECT_FALSE(VelApri::FileEseguibile(file("lettera.pdf", "%PDF-1.4", 0644)));
  std::this_thread::sleep_for(300ms);
  // Not one of the refused files reached the handler.
  EXPECT_TRUE(test::LeggiFile(registro_).empty());
}

TEST_F(Aprire, BrowserInFinestraAnonima) {
  struct Caso {
    const char* nome;
    const char* opzione;
  };
  for (const Caso& c : {Caso{"firefox", "--private-window"}, Caso{"chromium", "--incognito"}}) {
    // Each round starts without a record, so exactly one line is expected both times.
    fs::remove(registro_);
    // The recording script is copied under the browser's name, since the switch is chosen from the
    // executable's file name and $0 writes that path into the record.
    fs::path exe = Programma(c.nome, test::LeggiFile(t_ / "bin" / "registra"));
    Desktop(std::string(c.nome) + ".desktop", exe, "%u");
    // Opened without append, so the new browser replaces the previous default.
    std::ofstream(t_ / "config" / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/http=" << c.nome
                                                   << ".desktop\nx-scheme-handler/https=" << c.nome << ".desktop\n";
    EXPECT_TRUE(VelBrowser::ApriAnonimo("https://accesso.example/codice?x=1")) << c.nome;
    auto r = Registrato();
    ASSERT_EQ(r.size(), 1u) << c.nome;
    // The whole line is compared: executable, switch, address and nothing more.
    EXPECT_EQ(r[0], exe.string() + "|" + c.opzione + "|https://accesso.example/codice?x=1|");
  }
  // Plain http is refused here, although VelApri::Url accepts it.
  EXPECT_FALSE(VelBrowser::ApriAnonimo("http://accesso.example/"));
  EXPECT_FALSE(VelBrowser::ApriAnonimo("javascript:x"));
}

TEST_F(Aprire, BrowserOstileNonPassaDallaShell) {
  fs::path segno = t_ / "eseguito";
  fs::create_directories(t_ / "data" / "applications");
  // If this Exec line were run as written, the shell would create the marker file. Only its first
  // part, "sh", is taken, and that has no private switch.
  std::ofstream(t_ / "data" / "applications" / "ostile.desktop")
      << "[Desktop Entry]\nType=Application\nExec=sh -c \"touch " << segno.string() << "\" %u\n";
  std::ofstream(t_ / "config" / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/http=ostile.desktop\n"
                                                    "x-scheme-handler/https=ostile.desktop\n";
  // "sh" is no browser it knows: no private switch, and no other browser is installed here.
  if (!fs::exists(VelBrowser::kRiserva)) {
    // Called only where the reserve browser is absent; otherwise the test would open a real
    // window.
    EXPECT_FALSE(VelBrowser::ApriAnonimo("https://example.org/"));
  }
  std::this_thread::sleep_for(300ms);
  // The marker must still be missing after the pause, which gives a detached command time to run.
  EXPECT_FALSE(fs::exists(segno));
}

TEST(Browser, EseguibileEOpzione) {
  // The quotes hold a path with a blank together as one part, and they are removed from the
  // result.
  EXPECT_EQ(VelBrowser::Eseguibile("\"/opt/My Browser/bin/firefox\" %u"), "/opt/My Browser/bin/firefox");
  EXPECT_EQ(VelBrowser::Eseguibile("/usr/bin/chromium %U"), "/usr/bin/chromium");
  EXPECT_EQ(VelBrowser::Eseguibile(""), std::nullopt);
  // An unclosed quote makes the line malformed, so there is no executable at all.
  EXPECT_EQ(VelBrowser::Eseguibile("\"non chiuso"), std::nullopt);
  struct Caso {
    const char* exe;
    std::optional<std::string> opzione;
  };
  // The less obvious rows: "edge-chrome" must match edge before chrome, "LibreWolf" checks that
  // case is ignored, and in "/home/x/firefox-dir/sh" the folder name must not count.
  for (const Caso& c :
       {Caso{"/usr/bin/microsoft-edge", "--inprivate"}, Caso{"msedge", "--inprivate"},
        Caso{"/usr/bin/edge-chrome", "--inprivate"}, Caso{"firefox-esr", "--private-window"},
        Caso{"LibreWolf", "--private-window"}, Caso{"waterfox", "--private-window"}, Caso{"opera", "--private"},
        Caso{"google-chrome-stable", "--incognito"}, Caso{"brave-browser", "--incognito"},
        Caso{"vivaldi", "--incognito"}, Caso{"epiphany", std::nullopt}, Caso{"/home/x/firefox-dir/sh", std::nullopt}})
    EXPECT_EQ(VelBrowser::Opzione(c.exe), c.opzione) << c.exe;
  // Both ids are refused for their form, before any data folder is looked at.
  EXPECT_EQ(VelBrowser::TrovaDesktop("../../etc/x.desktop"), std::nullopt);
  EXPECT_EQ(VelBrowser::TrovaDesktop(".nascosto.desktop"), std::nullopt);
}

TEST(Suono, TabellaFissaDeiFile) {
  test::CartellaTemporanea t;
  auto crea = [&](const char* n) { std::ofstream(t / (std::string(n) + ".oga")) << "x"; };
  const std::string c = t.Percorso().string();
  // With an empty folder even the fallback is missing, so there is no file.
  EXPECT_EQ(VelSuono::File("Allarme", c), std::nullopt);
  crea("dialog-information");
  // Only the fallback exists so far; once the specific file is created below, it takes precedence.
  EXPECT_EQ(VelSuono::File("Allarme", c), c + "/dialog-information.oga");
  crea("alarm-clock-elapsed");
  crea("message-new-instant");
  crea("bell");
  EXPECT_EQ(VelSuono::File("Allarme", c), c + "/alarm-clock-elapsed.oga");
  EXPECT_EQ(VelSuono::File("Trillo", c), c + "/message-new-instant.oga");
  EXPECT_EQ(VelSuono::File("Campanello", c), c + "/bell.oga");
  EXPECT_EQ(VelSuono::File("../../etc/passwd", c), c + "/bell.oga");  // a name never becomes a path
  // Both return before a file or a player is looked for, so the test makes no sound.
  EXPECT_FALSE(VelSuono::Suona(std::nullopt));
  EXPECT_FALSE(VelSuono::Suona(std::string("Nessuno")));
}

TEST(Processo, UscitaTempoECodice) {
  // The final newline is kept in the output, so callers that need a bare value have to trim it.
  EXPECT_EQ(OProcesso::Esegui({"sh", "-c", "echo ciao"}, 5s), "ciao\n");
  // A non-zero exit code gives none, not the output.
  EXPECT_EQ(OProcesso::Esegui({"sh", "-c", "exit 3"}, 5s), std::nullopt);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(OProcesso::Esegui({"sleep", "30"}, 200ms), std::nullopt);
  // The limit is loose enough for a slow machine, yet far below the 30 s the command would take if
  // it were not cut short.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  EXPECT_EQ(OProcesso::Esegui({"programma-che-non-esiste-davvero"}, 1s), std::nullopt);
  // A program given as a relative path with a folder in it is not started.
  EXPECT_FALSE(OProcesso::AvviaStaccato({"relativo/programma"}));
}

TEST(Processo, AvviaEVerificaGuardaLUscita) {
  EXPECT_TRUE(OProcesso::AvviaEVerifica({"sh", "-c", "exit 0"}, 5s));
  EXPECT_FALSE(OProcesso::AvviaEVerifica({"sh", "-c", "exit 3"}, 5s));
  // The shell kills itself, so it ends by a signal without an exit code, and that counts as a
  // failure.
  EXPECT_FALSE(OProcesso::AvviaEVerifica({"sh", "-c", "kill -9 $$"}, 5s));
  EXPECT_FALSE(OProcesso::AvviaEVerifica({"programma-che-non-esiste-davvero"}, 1s));
  auto t0 = std::chrono::steady_clock::now();
  // A program still running after 200 ms counts as started well. The limit below is under its 3 s,
  // so the call must have returned before the program ended.
  EXPECT_TRUE(OProcesso::AvviaEVerifica({"sleep", "3"}, 200ms));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2500ms);
}

}  // namespace
}  // namespace vel
