// Reading: a plain, an HTML and an attachment message as the reader pane shows them; and the
// search box by word, by sender and by date over the synchronised inbox.
#include <gtest/gtest.h>

#include <QLabel>
#include <algorithm>

#include "app/tests/percorsi/Casella.h"
#include "app/tests/percorsi/Percorso.h"
#include "render/view/OHtmlView.h"
#include "ui/main/VelLettore.h"

namespace vel::percorsi {
namespace {

// Seeds a mailbox, adds it to a running program as an account and checks what the reader pane and
// the search box give back. Each test gets its own server and session: SetUp puts the mails in the
// maildir before the program starts, then waits until the rows are listed and no work is under
// way. The helpers read through the session, so a test clicks or searches first and compares what
// is on screen afterwards. The server is declared before the session, so at teardown the program
// closes while the server still runs.
class PercorsoLettura : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.Pronti()) << s.Log();
    // The 40 mails from here and the four pushed below make the 44 rows that SetUp waits for;
    // another mail changes that number both there and at the end of the search test.
    std::vector<std::string> m = Casella(40);
    m.push_back(Messaggio("Ricetta della nonna", "Nonna Rosa <rosa@famiglia.test>", "Sat, 10 Jan 2026 11:00:00 +0100",
                          "Per il tiramisù servono mascarpone e savoiardi.\r\nUn abbraccio, Rosa"));
    m.push_back(Messaggio("Auguri di compleanno", "Nonna Rosa <rosa@famiglia.test>", "Sun, 15 Mar 2026 08:00:00 +0100",
                          "Tanti auguri!"));
    // With a mime part given, Messaggio appends it whole and ignores the text argument, so the
    // part brings its own Content-Type and blank line. The script would write "iniettato" into the
    // page if it ran, and the reading test looks for that word.
    m.push_back(Messaggio("Newsletter di febbraio", "\"Rivista Scienza\" <redazione@rivista.example>",
                          "Mon, 9 Feb 2026 07:00:00 +0100", "",
                          "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body><h1>Il cielo</h1>"
                          "<p>Le <b>stelle cadenti</b> di agosto.</p><script>document.write('iniettato')</script>"
                          "</body></html>\r\n"));
    m.push_back(Messaggio("Contratto firmato", "Studio Legale <studio@legale.example>",
                          "Tue, 10 Feb 2026 16:00:00 +0100", "",
                          "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain; "
                          "charset=utf-8\r\n\r\nEcco il contratto firmato.\r\n--b1\r\nContent-Type: application/pdf; "
                          "name=\"contratto.pdf\"\r\nContent-Disposition: attachment; filename=\"contratto.pdf\"\r\n"
                          "Content-Transfer-Encoding: base64\r\n\r\n"
                          "JVBERi0xLjQKJeLjz9MKMSAwIG9iago8PD4+CmVuZG9iagolJUVPRgo=\r\n--b1--\r\n"));
    s.Semina(m);
    app = std::make_unique<Sessione>();
    ASSERT_TRUE(app->AggiungiAccount(s));
    ASSERT_TRUE(prova::Finche([&] { return app->Finestra().Righe()->rowCount() == 44; }))
        << app->Finestra().Righe()->rowCount();
    // All the rows can be listed while jobs are still running, so this waits for the window and
    // the job queue to go idle.
    app->Quieta();
  }
  std::string Corpo() { return app->Corpo(); }
  std::vector<std::string> Trovati(const std::string& ricerca) {
    // Cerca waits for the list's title to name this search, so the subjects read next belong to
    // it. They are sorted because the tests compare which mails match, not their order in the
    // list.
    app->Cerca(ricerca);
    auto o = app->Oggetti();
    std::sort(o.begin(), o.end());
    return o;
  }

  Server s;
  std::unique_ptr<Sessione> app;
};

TEST_F(PercorsoLettura, TestoHtmlEAllegato) {
  ASSERT_TRUE(app->Clic("Ricetta della nonna"));
  EXPECT_EQ(app->Finestra().Lettore()->Titolo(), "Ricetta della nonna");
  EXPECT_NE(ui::S(app->Finestra().Lettore()->TestoDettagli()).find("Nonna Rosa"), std::string::npos);
  EXPECT_NE(Corpo().find("servono mascarpone e savoiardi."), std::string::npos) << Corpo();

  ASSERT_TRUE(app->Clic("Newsletter di febbraio"));
  // Waiting for the new title keeps the checks below from reading the mail opened before.
  ASSERT_TRUE(prova::Finche([&] { return app->Finestra().Lettore()->Titolo() == "Newsletter di febbraio"; }));
  // Corpo chooses its source by this same flag: the HTML view's selected text when true, the plain
  // label otherwise.
  EXPECT_TRUE(app->Finestra().Lettore()->CorpoHtml());
  const std::string html = Corpo();
  EXPECT_NE(html.find("stelle cadenti"), std::string::npos) << html;
  EXPECT_EQ(html.find("iniettato"), std::string::npos) << "a script ran: " << html;

  ASSERT_TRUE(app->Clic("Contratto firmato"));
  ASSERT_TRUE(prova::Finche([&] { return app->Finestra().Lettore()->Titolo() == "Contratto firmato"; }));
  EXPECT_NE(Corpo().find("Ecco il contratto firmato."), std::string::npos) << Corpo();
  QWidget* allegati = app->Finestra().Lettore()->findChild<QWidget*>("allegati");
  ASSERT_TRUE(allegati && allegati->isVisible());
  std::string chip;
  // The label texts are joined, so the check does not depend on which label of a chip carries the
  // file name.
  for (auto* c : allegati->findChildren<QWidget*>("chip"))
    for (auto* l : c->findChildren<QLabel*>()) chip += ui::S(l->text()) + " ";
  EXPECT_NE(chip.find("contratto.pdf"), std::string::npos) << chip;
  EXPECT_TRUE(app->Riga("Contratto firmato")->Allegati);
}

TEST_F(PercorsoLettura, CercaPerParolaMittenteEData) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Trovati("mascarpone"), V{"Ricetta della nonna"});
  EXPECT_EQ(Trovati("da:rosa@famiglia.test"), (V{"Auguri di compleanno", "Ricetta della nonna"}));
  // Both of Rosa's mails match the sender, so the date decides: 10 January is before 31/01 and 15
  // March is not. The next search turns it round, and 01/03 leaves the March mail alone.
  EXPECT_EQ(Trovati("da:rosa prima:31/01/2026"), V{"Ricetta della nonna"});
  EXPECT_EQ(Trovati("da:rosa dopo:01/03/2026"), V{"Auguri di compleanno"});
  // All three conditions have to hold: the word is in the HTML body, and 9 February lies between
  // the two dates.
  EXPECT_EQ(Trovati("stelle dopo:01/02/2026 prima:28/02/2026"), V{"Newsletter di febbraio"});
  // The box emptied: the whole inbox again.
  app->Cerca("");
  // For an empty text Cerca does not wait on the list's title, so the return of the 44 rows is
  // polled here.
  EXPECT_TRUE(prova::Finche([&] { return app->Finestra().Righe()->rowCount() == 44; }));
}

}  // namespace
}  // namespace vel::percorsi
