// Newsgroups on INN: a server added through the tools menu's window, a group found and followed,
// its articles read in the list, and an article posted that the server then carries.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

#include "app/tests/percorsi/Percorso.h"
#include "tests/peers/Inn.h"
#include "ui/main/VelLettore.h"
#include "ui/windows/NewsWindow.h"

namespace vel::percorsi {
namespace {

// Takes a news server from its first setup to a posted article, working through the program's own
// windows and then asking the server directly. The news window comes first, because the followed
// group has to exist before it can be opened as a folder, read and posted to. Network steps finish
// later than the click that starts them, so each is followed by a polled condition. This lookup
// serves those polls and the row selection: it gives the position of the exact text, or -1 while
// the list lacks it.
int Riga(QListWidget* l, const std::string& nome) {
  for (int i = 0; i < l->count(); ++i)
    if (l->item(i)->text() == ui::Q(nome)) return i;
  return -1;
}

TEST(PercorsoNews, IscrizioneLetturaEPubblicazioneSuInn) {
  prova::Inn inn;
  ASSERT_TRUE(inn.Pronto) << inn.Log();
  // The articles are in the group before the program connects; the 3 rows and the subject
  // "articolo 2" expected later depend on this call.
  ASSERT_EQ(inn.Alimenta("local.test", 1, 3), 3);
  Sessione app;

  QMenu* strumenti = app.Finestra().Strumenti()->findChild<QMenu*>("menuStrumenti");
  ASSERT_TRUE(strumenti);
  QAction* voce = strumenti->findChild<QAction*>("newsgroup");
  ASSERT_TRUE(voce);
  voce->trigger();
  ui::NewsWindow* w = nullptr;
  ASSERT_TRUE(prova::Finche([&] {
    for (auto* x : QApplication::topLevelWidgets())
      if (auto* n = dynamic_cast<ui::NewsWindow*>(x); n && n->isVisible()) w = n;
    return w != nullptr;
  }));
  Digita(w->Host(), "127.0.0.1");
  w->Sicurezza()->setCurrentIndex(2);
  // Riscrivi empties the field before typing, where Digita would add its keys to a port already
  // there.
  Sessione::Riscrivi(w->CampoPorta(), std::to_string(inn.Porta("NNTP_PORT")));
  Digita(w->Utente(), "testuser");
  Digita(w->Password(), "testpass");
  Digita(w->Nome(), "Test User");
  Digita(w->Email(), "testuser@prova.test");
  QTest::mouseClick(w->PulsanteSalva(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return w->Server()->count() == 1; })) << ui::S(w->StatoTesto());
  Digita(w->Modello(), "local.*");
  QTest::mouseClick(w->PulsanteCerca(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return Riga(w->Trovati(), "local.test") >= 0; })) << ui::S(w->StatoTesto());
  // The row is made current before the click, since the subscribe button is given no group name of
  // its own.
  w->Trovati()->setCurrentRow(Riga(w->Trovati(), "local.test"));
  QTest::mouseClick(w->PulsanteIscriviti(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return Riga(w->Seguiti(), "local.test") >= 0; })) << ui::S(w->StatoTesto());
  w->close();

  // The group is a folder of the tree; its articles are rows.
  ASSERT_TRUE(app.ApriCartella("local.test"));
  ASSERT_TRUE(prova::Finche([&] { return app.Finestra().Righe()->rowCount() == 3; }))
      << testing::PrintToString(app.Oggetti());
  ASSERT_TRUE(app.Clic("articolo 2"));
  EXPECT_EQ(app.Finestra().Lettore()->Titolo(), "articolo 2");

  // Posting from the group's own menu.
  QMenu* menu = app.Finestra().MenuCartella(
      *static_cast<ui::ModelloCartelle*>(app.Finestra().Albero()->model())->Nodo(app.Cartella("local.test")));
  ASSERT_TRUE(menu);
  // The menu is not really opened, so its signal is emitted by hand to let connected code prepare
  // the entries before their visibility is checked.
  emit menu->aboutToShow();
  QAction* scrivi = menu->findChild<QAction*>("scriviNelGruppo");
  ASSERT_TRUE(scrivi && scrivi->isVisible());
  scrivi->trigger();
  ui::ComposeWindow* c = app.Scrittura();
  ASSERT_TRUE(c);
  Digita(c->CasellaOggetto(), "Domanda sul gruppo");
  Digita(c->Corpo(), "Qualcuno ha provato la nuova versione?");
  // True means that the compose window has gone; whether the server holds the article is checked
  // separately below.
  ASSERT_TRUE(app.Invia(c));

  // INN's own view, through Python's NNTP client.
  test::CartellaTemporanea dir;
  // The script takes the group's first and last article numbers from group() and asks over() for
  // that range, printing one subject a line. The temporary stream closes at the end of this
  // statement, so the file is complete before Python reads it.
  std::ofstream(dir.Percorso().string() + "/n.py")
      << "import nntplib\nn = nntplib.NNTP('127.0.0.1', " << inn.Porta("NNTP_PORT")
      << ", readermode=True)\nn.login('testuser', 'testpass')\n_, c, a, b, _ = n.group('local.test')\n"
         "_, o = n.over((a, b))\nprint('\\n'.join(x[1]['subject'] for x in o))\n";
  // Each call starts a new Python process and connection, so it sees the group as it is then.
  // Errors join the output through 2>&1 and show up in the failure message.
  auto sulServer = [&] { return Comando("/usr/bin/python3 -W ignore '" + dir.Percorso().string() + "/n.py' 2>&1"); };
  EXPECT_TRUE(prova::Finche([&] { return sulServer().find("Domanda sul gruppo") != std::string::npos; }))
      << sulServer();
}

}  // namespace
}  // namespace vel::percorsi
