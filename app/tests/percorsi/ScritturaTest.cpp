// Writing: a reply and a forward from the list, sent through the real SMTP server and kept in the
// server's Sent; the reply's quoting as the settings window says; undo within the send delay, and
// each delayed message leaving when its own delay ends; a draft left for later, still there after
// the program starts again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <map>

#include "app/tests/percorsi/Percorso.h"

namespace vel::percorsi {
namespace {

const char* kFirma = "Test User\nUfficio acquisti";

class PercorsoScrittura : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.Pronti()) << s.Log();
    s.Semina({Messaggio("Preventivo cucina", "Luca Moretti <luca@officina.test>", "Tue, 3 Mar 2026 09:00:00 +0100",
                        "Il preventivo è di 4.200 euro."),
              Messaggio("Foto della gita", "Sara Gallo <sara@gallo.example>", "Wed, 4 Mar 2026 09:00:00 +0100",
                        "Ecco le foto del lago.")});
    app = std::make_unique<Sessione>();
    ASSERT_TRUE(app->AggiungiAccount(s, "Test User", kFirma));
    ASSERT_TRUE(prova::Finche([&] { return app->Finestra().Righe()->rowCount() == 2; }));
    app->Quieta();
  }
  // The send delay picked in the settings window ("Subito" is the first entry).
  void Ritardo(int secondi) {
    ui::SettingsWindow* w = app->Impostazioni("Scrittura");
    ASSERT_TRUE(w);
    auto* c = w->findChild<QComboBox*>("ritardoInvio");
    ASSERT_TRUE(c);
    const auto& r = ui::SettingsWindow::kRitardi;
    c->setCurrentIndex(int(std::find(r.begin(), r.end(), secondi) - r.begin()));
    w->close();
    app->Quieta();
  }
  void Cita(bool si) { app->Scegli("Scrittura", "cita", si); }
  // A reply from the list's menu on that message; the compose window it opened.
  ui::ComposeWindow* Rispondi(const std::string& oggetto, const char* voce = "rispondi") {
    EXPECT_TRUE(app->Clic(oggetto));
    EXPECT_TRUE(app->Menu(voce));
    return app->Scrittura();
  }
  std::vector<std::string> Spool(size_t attesi) {
    prova::Finche([&] { return s.Spool().size() >= attesi; });
    return s.Spool();
  }

  Server s;
  std::unique_ptr<Sessione> app;
};

TEST_F(PercorsoScrittura, RispostaCitataConFirmaEInoltroArrivanoUnaVoltaEInInviati) {
  Ritardo(0);
  ui::ComposeWindow* w = Rispondi("Preventivo cucina");
  ASSERT_TRUE(w);
  const std::string bozza = ui::S(w->Corpo()->toPlainText());
  EXPECT_NE(bozza.find("> Il preventivo è di 4.200 euro."), std::string::npos) << bozza;
  EXPECT_NE(bozza.find("-- \nTest User\nUfficio acquisti"), std::string::npos) << bozza;
  EXPECT_EQ(w->CasellaOggetto()->text(), "Re: Preventivo cucina");
  w->Corpo()->moveCursor(QTextCursor::Start);
  Digita(w->Corpo(), "Va bene, procediamo.\n");
  app->Invia(w);

  w = Rispondi("Foto della gita", "inoltra");
  ASSERT_TRUE(w);
  Digita(w->CasellaA(), "anna@prova.test");
  w->Corpo()->moveCursor(QTextCursor::Start);
  Digita(w->Corpo(), "Guarda che belle.\n");
  app->Invia(w);

  auto spool = Spool(2);
  ASSERT_EQ(spool.size(), 2u);
  const std::string risposta = Server::Letto(spool[0]), inoltro = Server::Letto(spool[1]);
  EXPECT_NE(risposta.find("Subject: Re: Preventivo cucina\n"), std::string::npos) << risposta;
  EXPECT_NE(risposta.find("To: Luca Moretti <luca@officina.test>\n"), std::string::npos) << risposta;
  EXPECT_NE(risposta.find("In-Reply-To: <"), std::string::npos) << risposta;
  EXPECT_NE(risposta.find("Va bene, procediamo."), std::string::npos) << risposta;
  EXPECT_NE(risposta.find("> Il preventivo è di 4.200 euro."), std::string::npos) << risposta;
  EXPECT_NE(risposta.find("-- \nTest User\nUfficio acquisti"), std::string::npos) << risposta;
  EXPECT_NE(inoltro.find("To: anna@prova.test\n"), std::string::npos) << inoltro;
  EXPECT_NE(inoltro.find("Guarda che belle."), std::string::npos) << inoltro;
  EXPECT_NE(inoltro.find("Ecco le foto del lago."), std::string::npos) << inoltro;

  // Each once in the server's Sent, and nothing more reaches the SMTP server.
  EXPECT_TRUE(prova::Finche([&] {
    const std::string v = s.Vista("Sent");
    return v.find("Re: Preventivo cucina|") != std::string::npos && v.find("Foto della gita|") != std::string::npos &&
           std::count(v.begin(), v.end(), '\n') == 2;
  })) << s.Vista("Sent");
  app->Quieta();
  EXPECT_EQ(s.Spool().size(), 2u);
}

TEST_F(PercorsoScrittura, RispostaSenzaCitazioneQuandoLImpostazioneEToltaMaConLaFirma) {
  Cita(false);
  ui::ComposeWindow* w = Rispondi("Preventivo cucina");
  ASSERT_TRUE(w);
  const std::string bozza = ui::S(w->Corpo()->toPlainText());
  EXPECT_EQ(bozza.find("Il preventivo è di 4.200 euro."), std::string::npos) << bozza;
  EXPECT_NE(bozza.find("-- \nTest User\nUfficio acquisti"), std::string::npos) << bozza;
}

TEST_F(PercorsoScrittura, AnnullaInvioEntroIlRitardoLoTieneFuoriDalServer) {
  Ritardo(5);
  ui::ComposeWindow* w = app->Nuova("anna@prova.test", "Ci ho ripensato", "Meglio di no.");
  ASSERT_TRUE(w);
  app->Invia(w);
  QPushButton* annulla = app->Finestra().PulsanteAnnullaInvio();
  ASSERT_TRUE(prova::Finche([&] { return annulla->isVisible(); }, 3000)) << "nessun «Annulla invio»";
  QTest::mouseClick(annulla, Qt::LeftButton);
  // Back in a compose window, as it was.
  w = app->Scrittura();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->CasellaOggetto()->text(), "Ci ho ripensato");
  w->close();
  if (prova::DialogoAperto()) prova::Rispondi("Non salvare");

  // A second message after it, with the same delay: once it has arrived, the first would have too.
  w = app->Nuova("anna@prova.test", "Invece questo sì", "Parte.");
  ASSERT_TRUE(w);
  app->Invia(w);
  auto spool = Spool(1);
  ASSERT_EQ(spool.size(), 1u);
  EXPECT_NE(Server::Letto(spool[0]).find("Subject: Invece questo sì\n"), std::string::npos) << Server::Letto(spool[0]);
  EXPECT_EQ(s.Vista("Sent").find("Ci ho ripensato"), std::string::npos) << s.Vista("Sent");
}

// Ten messages sent one after another with the send delay, each taking the undo offer over from
// the one before: every one reaches the server at the end of its own delay, not at the outbox's next
// 15 s round, and once the offer has gone the status no longer says the message can be undone.
TEST_F(PercorsoScrittura, OgniMessaggioRitardatoParteAllaFineDelSuoRitardo) {
  Ritardo(5);
  const std::string offerta = "puoi ancora annullarlo";
  std::map<std::string, int64_t> fine;  // subject -> end of its delay, Unix ms
  for (int i = 0; i < 10; ++i) {
    const std::string oggetto = "In partenza " + std::to_string(i);
    ui::ComposeWindow* w = app->Nuova("anna@prova.test", oggetto, "Parte a tempo.");
    ASSERT_TRUE(w);
    app->Invia(w);
    ASSERT_TRUE(prova::Finche([&] {
      for (const auto& v : app->Posta().Uscita().VociInUscita())
        if (v.Oggetto == oggetto && v.Quando) fine[oggetto] = v.Quando->Utc().UnixMs();
      return fine.count(oggetto) > 0;
    })) << oggetto;
  }
  QPushButton* annulla = app->Finestra().PulsanteAnnullaInvio();
  ASSERT_TRUE(prova::Finche([&] { return !annulla->isVisible(); }, 10000));
  EXPECT_EQ(ui::S(app->Finestra().BarraStato()->text()).find(offerta), std::string::npos)
      << ui::S(app->Finestra().BarraStato()->text());

  ASSERT_TRUE(prova::Finche([&] { return s.Spool().size() >= 10; }, 20000)) << s.Spool().size();
  std::vector<std::string> nomi;
  for (const auto& e : fs::directory_iterator(s.smtp.Cartella() + "/smtp/spool"))
    if (e.path().extension() == ".eml") nomi.push_back(e.path().string());
  std::sort(nomi.begin(), nomi.end());
  ASSERT_EQ(nomi.size(), 10u);
  for (const auto& n : nomi) {
    const std::string letto = Server::Letto(test::LeggiFile(n));
    const size_t a = letto.find("Subject: ") + 9;
    const std::string oggetto = letto.substr(a, letto.find('\n', a) - a);
    ASSERT_TRUE(fine.count(oggetto)) << letto;
    struct stat st {};
    ASSERT_EQ(::stat(n.c_str(), &st), 0);
    const int64_t arrivato = int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    EXPECT_GE(arrivato, fine[oggetto]) << oggetto << ": partito prima della fine del ritardo";
    // A third of the round: one left to the round is later than that two times in three, and the
    // send itself has room on a busy machine.
    EXPECT_LE(arrivato - fine[oggetto], 5000) << oggetto << ": arrivato dopo la fine del ritardo di (ms)";
    fine.erase(oggetto);  // each once
  }
  EXPECT_TRUE(prova::Finche([&] { return app->Posta().Uscita().InUscita() == 0; }));
}

TEST_F(PercorsoScrittura, UnaBozzaLasciataRestaDopoIlRiavvio) {
  ui::ComposeWindow* w = app->Nuova("anna@prova.test", "Lista della spesa", "Pane, latte, uova.");
  ASSERT_TRUE(w);
  QTest::keyClick(w->Corpo(), Qt::Key_Escape);
  ASSERT_TRUE(prova::Rispondi("Salva bozza"));
  ASSERT_TRUE(prova::Finche([&] { return app->FinestreScrittura() == 0; }));
  EXPECT_TRUE(prova::Finche([&] { return s.Vista("Drafts").find("Lista della spesa|") != std::string::npos; }))
      << s.Vista("Drafts");
  app->Quieta();

  app->Riavvia();
  ASSERT_TRUE(app->ApriCartella("Drafts"));
  ASSERT_TRUE(prova::Finche([&] { return app->Riga("Lista della spesa") != nullptr; }))
      << testing::PrintToString(app->Oggetti());
  EXPECT_EQ(app->Oggetti().size(), 1u);
  // Opened again, it is the same draft.
  ASSERT_TRUE(app->Clic("Lista della spesa"));
  QTest::keyClick(app->Finestra().Elenco(), Qt::Key_Return);
  w = app->Scrittura();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->CasellaOggetto()->text(), "Lista della spesa");
  EXPECT_NE(ui::S(w->Corpo()->toPlainText()).find("Pane, latte, uova."), std::string::npos);
  EXPECT_EQ(s.Vista("Drafts"), "Lista della spesa|\\Draft \\Seen\n");
}

}  // namespace
}  // namespace vel::percorsi
