// Every setting of the settings window, end to end: the program's own application object, main
// window and engine in a private profile; each row changes one setting through the window's
// controls, closes the window, and finds the effect where the person would meet it (the draft, the
// reply, the composed message, the outbox, the warnings, the label list, the main window).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app/App.h"
#include "app/VelMcpPonte.h"
#include "assistant/VelMcp.h"
#include "core/VelPaths.h"
#include "core/tests/TestUtil.h"
#include "engine/VelPosta.h"
#include "engine/tests/Banco.h"
#include "mailstore/mime/OMailMessage.h"
#include "ui/kit/VelTheme.h"
#include "ui/main/MainWindow.h"
#include "ui/main/VelLettore.h"
#include "ui/windows/SettingsWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

// Runs the settings window against the live application and checks each change from the consumer's
// side. The suite's setup starts the App once and gives it an account, a PGP key and a stored
// message, which the tests then share. The first test walks a table: a row sets its starting
// point, proves the effect is absent, changes a control in a real SettingsWindow, and polls until
// the effect appears. Settings carry over from row to row, and at the end the saved file must
// equal the settings in memory. The second test checks that the assistant's attachment saving
// follows the desktop's Downloads folder.
constexpr const char* kIo = "io@prova.test";

// Valid only while the process's QCoreApplication is an App; with another type the cast gives
// null.
App& Applicazione() { return *dynamic_cast<App*>(QCoreApplication::instance()); }

class Impostazioni : public ::testing::Test {
 protected:
  // The flag keeps the App from being started twice when GoogleTest runs the suite again in one
  // process, as with a repeat count.
  static void SetUpTestSuite() {
    static bool avviato = false;
    if (avviato) return;
    avviato = true;
    Applicazione().Avviato();
    // Posta() can still be null after Avviato returns, so the setup waits up to a minute before
    // using it.
    ASSERT_TRUE(prova::Finche([] { return App::Posta() != nullptr; }, 60000));
    VelPosta& p = *App::Posta();
    VelAccount a = prova::BancoPosta::Account(kIo);
    a.Id = std::string("acc1");
    a.Nome = std::string("Io");
    p.GestioneAccount().Salva(a, std::string("x"));
    (void)p.Letture().ChiaviPgp().Crea("Io", kIo);
    // The id is kept for the reply row; the body starts with "testo", the word that row looks for
    // behind a quote mark.
    originale = p.Archivio()
                    .Salva(kIo, {"INBOX"},
                           "From: Anna <anna@prova.test>\r\nTo: io@prova.test\r\nSubject: piano\r\n"
                           "Message-ID: <m1@prova.test>\r\n\r\ntesto originale\r\n",
                           0, OMailFlags::Nessuno, false, {})
                    .Id;
  }

  static VelPosta& Posta() { return *App::Posta(); }
  // The account saved by the setup; at() throws if there is none.
  static VelAccount Account() { return Posta().Account().at(0); }
  // A new message to someone, as the compose window starts it.
  static VelBozza Nuova() {
    // Made anew at each call, so it carries the settings as they are now, signature and signing
    // included.
    VelBozza b = Posta().Scrittura().NuovaBozza(std::nullopt);
    b.A = "bea@prova.test";
    b.Oggetto = "prova";
    return b;
  }
  static std::string Composto() { return Posta().Scrittura().Componi(Nuova(), false).Byte; }

  // The settings window of the program on that section, shown, handed to `cambia`, then closed.
  static void ConLaFinestra(const std::string& sezione, const std::function<void(ui::SettingsWindow&)>& cambia) {
    // The window gets the application's own settings object, not a copy made for the test, so a
    // change made here is the one the rest of the program can see.
    ui::SettingsWindow w(ui::SettingsWindow::Parti::Di(App::Posta()), *App::S().Worker, &App::Impostazioni(), sezione);
    w.show();
    // A failed ASSERT leaves only this helper: the calling row still goes on to check its effect.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_EQ(w.Corrente(), sezione);
    cambia(w);
    w.close();
  }
  template <class W>
  static W* Trova(ui::SettingsWindow& w, const char* nome) {
    // The search stays within the page on show, so a control of the same name on another page is
    // not picked up. A missing one fails the test by name and gives null.
    W* x = w.Pagina() ? w.Pagina()->findChild<W*>(nome) : nullptr;
    EXPECT_NE(x, nullptr) << nome;
    return x;
  }
  static void Clic(ui::SettingsWindow& w, const char* nome) {
    // Clicks 8 pixels from the left edge, not in the centre: a check box stretched wider than its
    // label does not react beyond the label.
    if (auto* b = Trova<QAbstractButton>(w, nome)) QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
  }

  static inline int32_t originale = 0;
};

// One setting's trial. `effetto` is called once before the change, where it must be false, and
// then again and again while polling, so it has to bear repeated calls and undo whatever it
// starts. `prima` may be null.
struct Riga {
  const char* nome;
  const char* sezione;
  std::function<void()> prima;  // the setting's starting point, when the default is not one
  std::function<void(ui::SettingsWindow&)> cambia;
  std::function<bool()> effetto;
};

TEST_F(Impostazioni, OgniImpostazioneArrivaDoveServe) {
  using W = ui::SettingsWindow;
  // The rows share one settings object and nothing is put back between them, so a row starts from
  // what the earlier ones left. Keep that in mind when adding or moving one.
  const std::vector<Riga> righe = {
      {"firma", "Scrittura", nullptr,
       [](W& w) {
         auto* f = Trova<QPlainTextEdit>(w, "firma");
         f->setFocus();
         QTest::keyClicks(f, "Anna Rossi");
       },
       [] { return Posta().Scrittura().NuovaBozza(std::nullopt).Testo == "\n\n-- \nAnna Rossi"; }},
      {"firma HTML", "Scrittura", nullptr,
       [](W& w) {
         Clic(w, "modificaFirma");
         auto* s = Trova<QPlainTextEdit>(w, "sorgenteFirma");
         s->setFocus();
         QTest::keyClicks(s, "<p><b>Anna</b> Rossi</p>");
       },
       [] { return OMailMessage::Analizza(Composto()).Html.value_or("").find("<b>Anna</b>") != std::string::npos; }},
      {"cita nelle risposte", "Scrittura", nullptr, [](W& w) { Clic(w, "cita"); },
       [] {
         // With quoting on, the reply would hold "> testo originale"; the check before the click
         // relies on finding it.
         return Posta().Scrittura().Rispondi(originale, false).Testo.value_or("").find("> testo") == std::string::npos;
       }},
      {"controlla gli allegati", "Scrittura", nullptr, [](W& w) { Clic(w, "controllaAllegati"); },
       [] {
         // The text speaks of an attachment and the draft has none, which draws the warning until
         // the setting is off.
         VelBozza b = Nuova();
         b.Testo = "Ti mando in allegato il preventivo.";
         return !Posta().Cautele().AllegatoDimenticato(b).has_value();
       }},
      {"ritardo d'invio", "Scrittura", nullptr,
       [](W& w) {
         auto* c = Trova<QComboBox>(w, "ritardoInvio");
         c->setFocus();
         QTest::keyClick(c, Qt::Key_Down);  // 10 s, the default, to 20 s
       },
       [] {
         // Taken before the send, so the time the call itself needs counts in the wait. A 20 s
         // delay measured as 20.4 s is cut to 20 and falls within 18 to 21; the default 10 s does
         // not.
         const ODataOra ora = ODataOra::Adesso();
         VelRisultatoInvio r = Posta().Uscita().InviaAsync(Nuova(), std::stop_token{});
         // Withdrawn before the result is judged, so that no early return leaves a message in the
         // queue, however often the poll repeats this.
         if (r.Coda) (void)Posta().Uscita().Ritira(*r.Coda);
         if (r.Esito != VelEsitoInvio::Programmato || !r.Quando) return false;
         const int64_t attesa = (*r.Quando - ora).Ticks / kTicksPerSecondo;
         return attesa >= 18 && attesa <= 21;
       }},
      {"avvisa dei mittenti sospetti", "Lettura", nullptr, [](W& w) { Clic(w, "avvisaMittenti"); },
       [] {
         return Posta()
             .Cautele()
             .AvvisiMittente(OMailMessage::Analizza("From: a@banca.example\r\nAuthentication-Results: mx.example; "
                                                    "dmarc=fail\r\nSubject: x\r\n\r\nx\r\n"))
             .empty();
       }},
      {"mostra l'HTML", "Lettura", nullptr, [](W& w) { Clic(w, "mostraHtml"); },
       [] { return !ui::VelLettore::ModoHtml; }},
      {"Autocrypt", "Sicurezza e riservatezza", [] { App::Impostazioni().Autocrypt(false); },
       [](W& w) { Clic(w, "autocrypt"); },
       [] { return Composto().starts_with(std::string("Autocrypt: addr=") + kIo + ";"); }},
      {"firma sempre", "Sicurezza e riservatezza", nullptr, [](W& w) { Clic(w, "firmaSempre"); },
       [] { return Posta().Scrittura().NuovaBozza(std::nullopt).Firma; }},
      {"registro dei protocolli", "Avanzate", nullptr, [](W& w) { Clic(w, "registroProtocolli"); },
       [] { return Posta().Connessioni().RegistroPer(Account(), "IMAP") != nullptr; }},
      {"intervallo dei controlli", "Sincronizzazione", nullptr,
       [](W& w) {
         auto* e = Trova<QLineEdit>(w, "intervallo");
         e->setFocus();
         // Selecting first makes the typed 7 replace the old value instead of joining it. The
         // timer counts in milliseconds, so 7 minutes must read 420000.
         e->selectAll();
         QTest::keyClicks(e, "7");
       },
       [] { return ui::MainWindow::Corrente()->TimerRicevi().interval() == 7 * 60 * 1000; }},
      {"tema", "Aspetto", [] { App::Impostazioni().Tema(VelTema::Chiaro); }, [](W& w) { Clic(w, "tema2"); },
       [] { return ui::VelTheme::Scuro(); }},
      {"assistenti AI", "Assistenti AI", nullptr, [](W& w) { Clic(w, "aiConsenti"); },
       [] { return VelMcpPonte::AssistentiAttivi(); }},
      {"invio degli assistenti", "Assistenti AI", nullptr, [](W& w) { Clic(w, "aiConsentiInvio"); },
       [] { return VelMcpPonte::InvioAttivo(); }},
      {"nuova etichetta", "Etichette", nullptr,
       [](W& w) {
         Clic(w, "nuovaEtichetta");
         // The click returns while the dialog is still open, which lets the test wait for it, type
         // the name and answer it from here.
         ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }, 5000));
         QTest::keyClicks(prova::DialogoAperto()->findChild<QLineEdit*>(), "Viaggi");
         ASSERT_TRUE(prova::Rispondi("Salva"));
         // The window stores the new list once the dialog's answer is back.
         ASSERT_TRUE(prova::Finche(
             [] { return App::Impostazioni().Etichette()->size() == VelEtichette::Predefinite().size() + 1; }, 5000));
       },
       [] {
         // Asks the engine for its labels, not the settings, so the new one must have travelled
         // beyond the window.
         const auto l = Posta().Etichette();
         return std::any_of(l->begin(), l->end(), [](const VelEtichetta& e) { return e.Nome == "Viaggi"; });
       }},
  };
  for (const auto& r : righe) {
    SCOPED_TRACE(r.nome);
    if (r.prima) r.prima();
    // Lets reactions queued by `prima` run first, so the next check sees the starting point and
    // not a leftover.
    QCoreApplication::processEvents();
    // Without this a row whose effect already holds would pass with a dead control. It ends the
    // whole test, whereas a change that is not seen below lets the remaining rows run.
    ASSERT_FALSE(r.effetto()) << r.nome << ": the effect is there before the change";
    ConLaFinestra(r.sezione, r.cambia);
    EXPECT_TRUE(prova::Finche(r.effetto, 5000)) << r.nome << ": changed in the window, not seen where it acts";
  }
  // What the window changed is what the next start reads.
  Applicazione().SalvaSeInAttesa();
  // Saving waits for a pause after the last change, so the pending save is flushed first;
  // otherwise the file could still hold older values.
  EXPECT_EQ(VelSettings::Carica(VelPaths::CartellaConfig() / "settings.json"), App::Impostazioni());
}

// Points XDG_CONFIG_HOME at a temporary folder whose user-dirs.dirs names another Downloads
// folder, builds the assistant's object under it, and saves a file there.
TEST_F(Impostazioni, LAssistenteSalvaGliAllegatiNeiDownload) {
  // The user's Downloads folder as the desktop names it.
  test::CartellaTemporanea t;
  const fs::path scaricati = t.Percorso() / "Scaricati";
  fs::create_directories(scaricati);
  std::ofstream(t.Percorso() / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << scaricati.string() << "\"\n";
  const char* vecchia = std::getenv("XDG_CONFIG_HOME");
  // Copied at once, because setenv may invalidate the pointer getenv returned.
  const std::string prima = vecchia ? vecchia : "";
  ::setenv("XDG_CONFIG_HOME", t.Percorso().c_str(), 1);
  // The variable is changed only around this call and is back before SalvaAllegato runs, so the
  // Downloads folder has to be picked up while the object is built.
  auto mcp = VelMcpPonte::NuovoMcp();
  // A variable that was not set is removed again, since leaving it empty would be a different
  // state for later code.
  if (vecchia) ::setenv("XDG_CONFIG_HOME", prima.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
  ASSERT_NE(mcp, nullptr);
  auto e = mcp->SalvaAllegato("nota.txt", "ciao", scaricati.string());
  EXPECT_TRUE(e.Ok) << e.Testo;
  // Reads the file from disk, so a reply of success alone is not enough.
  EXPECT_EQ(test::LeggiFile(scaricati / "nota.txt"), "ciao");
}

}  // namespace
}  // namespace vel
