// What a person does to mail in the list (read, star, move, delete, undo) reaches the IMAP
// server, as the server itself then tells, and is still so after the program starts again.
#include <gtest/gtest.h>

#include "app/tests/percorsi/Percorso.h"

namespace vel::percorsi {
namespace {

TEST(PercorsoAzioni, LettaStellaSpostataEliminataEAnnullataSulServerEDopoIlRiavvio) {
  Server s;
  ASSERT_TRUE(s.Pronti()) << s.Log();
  s.Imaplib("c.create('Archivio')");
  s.Semina(
      {Messaggio("Verbale dell'assemblea", "Paolo Bruno <p.bruno@comune.example>", "Mon, 2 Mar 2026 09:00:00 +0100",
                 "Il verbale."),
       Messaggio("Preventivo cucina", "Luca Moretti <luca@officina.test>", "Tue, 3 Mar 2026 09:00:00 +0100",
                 "Il preventivo."),
       Messaggio("Foto della gita", "Sara Gallo <sara@gallo.example>", "Wed, 4 Mar 2026 09:00:00 +0100", "Le foto."),
       Messaggio("Offerte della settimana", "Negozio <offerte@negozio.example>", "Thu, 5 Mar 2026 09:00:00 +0100",
                 "Sconti."),
       Messaggio("Bolletta di marzo", "Luce e Gas <bollette@energia.example>", "Fri, 6 Mar 2026 09:00:00 +0100",
                 "Importo.")});
  Sessione app;
  ASSERT_TRUE(app.AggiungiAccount(s));
  ASSERT_TRUE(prova::Finche([&] { return app.Finestra().Righe()->rowCount() == 5; }))
      << app.Finestra().Righe()->rowCount();
  app.Quieta();

  // Opened in the preview: read (the setting's default).
  ASSERT_TRUE(app.Clic("Verbale dell'assemblea"));
  ASSERT_TRUE(app.ClicStella("Preventivo cucina"));
  ASSERT_TRUE(app.Clic("Foto della gita"));
  ASSERT_TRUE(app.SpostaIn("Archivio"));
  ASSERT_TRUE(app.Clic("Offerte della settimana"));
  QTest::keyClick(app.Finestra().Elenco(), Qt::Key_Delete);
  app.Quieta();
  ASSERT_TRUE(app.Clic("Bolletta di marzo"));
  ASSERT_TRUE(app.Menu("segnaNonLetto"));
  ASSERT_TRUE(app.Menu("elimina"));
  EXPECT_EQ(app.Riga("Bolletta di marzo"), nullptr);
  // Undone at once, from the list's menu: the last command, the delete.
  ASSERT_TRUE(app.Menu("annulla"));
  ASSERT_TRUE(prova::Finche([&] { return app.Riga("Bolletta di marzo") != nullptr; }));

  EXPECT_TRUE(app.Riga("Verbale dell'assemblea") && app.Riga("Verbale dell'assemblea")->Letto);
  EXPECT_TRUE(app.Riga("Preventivo cucina") && app.Riga("Preventivo cucina")->Contrassegnata);
  EXPECT_EQ(app.Riga("Foto della gita"), nullptr);
  EXPECT_EQ(app.Riga("Offerte della settimana"), nullptr);

  EXPECT_TRUE(app.Riga("Bolletta di marzo") && !app.Riga("Bolletta di marzo")->Letto);

  auto sulServer = [&] {
    return s.Flag("INBOX", "Verbale dell'assemblea").find("\\Seen") != std::string::npos &&
           s.Flag("INBOX", "Preventivo cucina").find("\\Flagged") != std::string::npos &&
           s.Flag("INBOX", "Bolletta di marzo").find("\\Seen") == std::string::npos &&
           s.Flag("INBOX", "Foto della gita") == "ASSENTE" && s.Flag("INBOX", "Offerte della settimana") == "ASSENTE";
  };
  EXPECT_TRUE(prova::Finche(sulServer)) << s.Vista("INBOX");
  EXPECT_TRUE(prova::Finche([&] { return s.Vista("Archivio").find("Foto della gita|") == 0; })) << s.Vista("Archivio");
  EXPECT_TRUE(prova::Finche([&] { return s.Vista("Trash").find("Offerte della settimana|") == 0; }))
      << s.Vista("Trash");
  EXPECT_EQ(s.Vista("Trash").find("Bolletta"), std::string::npos) << s.Vista("Trash");

  // Started again: the same list, from the archive and the next sync alike.
  app.Riavvia();
  ASSERT_TRUE(app.ApriCartella("INBOX"));
  ASSERT_TRUE(prova::Finche([&] { return app.Finestra().Righe()->rowCount() == 3; }))
      << app.Finestra().Righe()->rowCount();
  app.Quieta();
  EXPECT_TRUE(app.Riga("Verbale dell'assemblea") && app.Riga("Verbale dell'assemblea")->Letto);
  EXPECT_TRUE(app.Riga("Preventivo cucina") && app.Riga("Preventivo cucina")->Contrassegnata);
  EXPECT_TRUE(app.Riga("Bolletta di marzo") && !app.Riga("Bolletta di marzo")->Letto);
  ASSERT_TRUE(app.ApriCartella("Archivio"));
  EXPECT_EQ(app.Oggetti(), std::vector<std::string>{"Foto della gita"});
  EXPECT_TRUE(sulServer()) << s.Vista("INBOX");
  EXPECT_EQ(s.Flag("Trash", "Bolletta di marzo"), "ASSENTE");
}

// Only what the person opens becomes read: not a mail moved from the context menu, nor the one the
// list shows by itself once a move or a delete took the selected one away; a click on that one does.
TEST(PercorsoAzioni, SoloLaMailApertaDiventaLetta) {
  Server s;
  ASSERT_TRUE(s.Pronti()) << s.Log();
  s.Imaplib("c.create('Archivio')");
  s.Semina({Messaggio("Uno", "Paolo Bruno <p.bruno@comune.example>", "Mon, 2 Mar 2026 09:00:00 +0100", "1."),
            Messaggio("Due", "Luca Moretti <luca@officina.test>", "Tue, 3 Mar 2026 09:00:00 +0100", "2."),
            Messaggio("Tre", "Sara Gallo <sara@gallo.example>", "Wed, 4 Mar 2026 09:00:00 +0100", "3."),
            Messaggio("Quattro", "Negozio <offerte@negozio.example>", "Thu, 5 Mar 2026 09:00:00 +0100", "4.")});
  Sessione app;
  ASSERT_TRUE(app.AggiungiAccount(s));
  ASSERT_TRUE(prova::Finche([&] { return app.Finestra().Righe()->rowCount() == 4; }));
  app.Quieta();

  // Newest first: Quattro, Tre, Due, Uno.
  ASSERT_TRUE(app.Clic("Quattro"));
  QTest::keyClick(app.Finestra().Elenco(), Qt::Key_Delete);
  app.Quieta();
  ASSERT_TRUE(prova::Finche([&] { return app.Finestra().AnteprimaMostrata().has_value(); }));
  EXPECT_EQ(app.Finestra().Lettore()->Titolo(), "Tre") << "the next one is shown";
  ASSERT_TRUE(app.ClicDestro("Due"));
  ASSERT_TRUE(app.SpostaIn("Archivio"));
  EXPECT_EQ(app.Riga("Due"), nullptr);
  ASSERT_TRUE(prova::Finche([&] { return app.Finestra().AnteprimaMostrata().has_value(); }));
  const std::string mostrata = ui::S(app.Finestra().Lettore()->Titolo());
  app.Quieta();
  for (const char* o : {"Tre", "Uno"}) EXPECT_TRUE(app.Riga(o) && !app.Riga(o)->Letto) << o;
  auto nonLette = [&] {
    return s.Flag("Trash", "Quattro").find("\\Seen") != std::string::npos && s.Flag("Archivio", "Due") != "ASSENTE" &&
           s.Flag("Archivio", "Due").find("\\Seen") == std::string::npos &&
           s.Flag("INBOX", "Tre").find("\\Seen") == std::string::npos &&
           s.Flag("INBOX", "Uno").find("\\Seen") == std::string::npos;
  };
  EXPECT_TRUE(prova::Finche(nonLette)) << s.Vista("INBOX") << s.Vista("Archivio") << s.Vista("Trash");
  // Nothing still waits to be sent that would mark them later.
  EXPECT_TRUE(prova::Finche([&] { return !app.Finestra().TimerAzioni().isActive(); }));
  app.Quieta();
  EXPECT_TRUE(nonLette()) << s.Vista("INBOX") << s.Vista("Archivio");

  // The person clicks the one shown by itself: now it is read.
  ASSERT_TRUE(app.Clic(mostrata));
  EXPECT_TRUE(app.Riga(mostrata) && app.Riga(mostrata)->Letto) << mostrata;
  EXPECT_TRUE(prova::Finche([&] { return s.Flag("INBOX", mostrata).find("\\Seen") != std::string::npos; }))
      << s.Vista("INBOX");
}

}  // namespace
}  // namespace vel::percorsi
