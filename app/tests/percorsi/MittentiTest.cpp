// The warnings above a sender and the address completion follow what the program knows of the
// person's correspondents: a look-alike of someone they write to is flagged once they are known,
// the flag goes with the setting, and the look-alike is never offered in place of the real address.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCompleter>

#include "app/tests/percorsi/Percorso.h"

namespace vel::percorsi {
namespace {

std::string Inviata(const std::string& oggetto, const std::string& data) {
  return "From: Test User <testuser@localhost>\r\nTo: Chiara Tanaka <ctanaka@flow.example>\r\nSubject: " + oggetto +
         "\r\nDate: " + data + "\r\nMessage-ID: <" + std::to_string(std::hash<std::string>()(oggetto)) +
         "@percorso.test>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nA presto.\r\n";
}

class PercorsoMittenti : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.Pronti()) << s.Log();
    s.Semina({Messaggio("Fattura di marzo", "Chiara Tanaka <ctanaka@fIow.example>", "Mon, 2 Mar 2026 09:00:00 +0100",
                        "Paga qui."),
              Messaggio("Accesso sospeso", "\"ctanaka@flow.example\" <support@evil-login.example>",
                        "Tue, 3 Mar 2026 09:00:00 +0100", "Conferma la password."),
              Messaggio("Preventivo", "Chiara Tanaka <ctanaka@flow.example>", "Wed, 4 Mar 2026 09:00:00 +0100",
                        "Il preventivo."),
              Messaggio("Offerta", "Chiara <ctanaka@fl0w.example>", "Thu, 5 Mar 2026 09:00:00 +0100", "Sconti.")});
    app = std::make_unique<Sessione>();
    ASSERT_TRUE(app->AggiungiAccount(s));
    ASSERT_TRUE(prova::Finche([&] { return app->Finestra().Righe()->rowCount() == 4; }));
    app->Quieta();
  }
  // The warning above the sender of the mail the person opens; empty when none shows.
  std::string Avviso(const std::string& oggetto) {
    EXPECT_TRUE(app->Clic(oggetto));
    EXPECT_TRUE(prova::Finche([&] { return ui::S(app->Finestra().Lettore()->Titolo()) == oggetto; }));
    app->Quieta();
    auto* f = app->Finestra().Lettore()->findChild<QWidget*>("fasciaMittente");
    return f && !f->isHidden() ? ui::S(f->accessibleName()) : std::string();
  }
  // Two mails to her, sent from another device: the server's Sent has them at the next check.
  void ScrittaDaAltrove() {
    s.Semina({Inviata("Incontro", "Mon, 9 Feb 2026 09:00:00 +0100"),
              Inviata("Contratto", "Tue, 10 Feb 2026 09:00:00 +0100")},
             "Sent");
    QTest::mouseClick(app->Finestra().findChild<QAbstractButton*>("ricevi"), Qt::LeftButton);
    ASSERT_TRUE(prova::Finche([&] { return app->ApriCartella("Sent") && app->Oggetti().size() == 2; }))
        << app->Oggetti().size();
    ASSERT_TRUE(app->ApriCartella("INBOX"));
  }

  Server s;
  std::unique_ptr<Sessione> app;
};

TEST_F(PercorsoMittenti, GliAvvisiSeguonoIMittentiNotiEIlSetting) {
  const std::string simile =
      "Il dominio fIow.example somiglia molto a flow.example, che conosci: I (i maiuscola) al "
      "posto di l (L minuscola).";
  // Opened before she is known: nothing to compare against.
  EXPECT_EQ(Avviso("Fattura di marzo"), "");
  EXPECT_NE(Avviso("Accesso sospeso").find("mostra l'indirizzo ctanaka@flow.example"), std::string::npos);

  ScrittaDaAltrove();
  const std::string fattura = Avviso("Fattura di marzo"), offerta = Avviso("Offerta");
  EXPECT_NE(fattura.find(simile), std::string::npos) << fattura;
  EXPECT_NE(offerta.find("0 (cifra) al posto di o (O minuscola)"), std::string::npos) << offerta;
  EXPECT_EQ(Avviso("Preventivo"), "");

  // Turned off in the settings: no warning on what was warned before, and back when on again.
  app->Scegli("Lettura", "avvisaMittenti", false);
  EXPECT_EQ(Avviso("Fattura di marzo"), "");
  EXPECT_EQ(Avviso("Accesso sospeso"), "");
  app->Scegli("Lettura", "avvisaMittenti", true);
  EXPECT_NE(Avviso("Fattura di marzo").find(simile), std::string::npos);
}

TEST_F(PercorsoMittenti, IlCompletamentoNonOffreChiImita) {
  ScrittaDaAltrove();
  QTest::keyClick(&app->Finestra(), Qt::Key_N, Qt::ControlModifier);
  ui::ComposeWindow* w = app->Scrittura();
  ASSERT_TRUE(w);
  Digita(w->CasellaA(), "ctanaka");
  QCompleter* c = w->Completamento(w->CasellaA());
  ASSERT_TRUE(prova::Finche([&] { return c->popup()->isVisible(); }));
  std::vector<std::string> offerti;
  for (int i = 0; i < c->completionModel()->rowCount(); ++i)
    offerti.push_back(ui::S(c->completionModel()->index(i, 0).data().toString()));
  EXPECT_EQ(offerti, std::vector<std::string>{"Chiara Tanaka <ctanaka@flow.example>"});
}

}  // namespace
}  // namespace vel::percorsi
