// A provider whose server has INBOX alone (no Sent, Drafts or Trash): what the person sends or
// leaves as a draft is still kept somewhere they find it, and a delete asks before mail is gone.
#include <gtest/gtest.h>

#include "app/tests/percorsi/Percorso.h"

namespace vel::percorsi {
namespace {

// dovecot with its usual special folders neither created nor marked.
const char* kSoloInbox =
    "EXTRA_CONF='namespace inbox {\n"
    "  mailbox Drafts {\n    auto = no\n    special_use =\n  }\n"
    "  mailbox Sent {\n    auto = no\n    special_use =\n  }\n"
    "  mailbox Trash {\n    auto = no\n    special_use =\n  }\n"
    "  mailbox Junk {\n    auto = no\n    special_use =\n  }\n"
    "}'";

class PercorsoSoloInbox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.Pronti()) << s.Log();
    ASSERT_EQ(s.Imaplib("print(c.list()[1])"), "[b'(\\\\HasNoChildren) \"/\" INBOX']\n");
    s.Semina({Messaggio("Verbale dell'assemblea", "Paolo Bruno <p.bruno@comune.example>",
                        "Mon, 2 Mar 2026 09:00:00 +0100", "Il verbale.")});
    app = std::make_unique<Sessione>();
    ASSERT_TRUE(app->AggiungiAccount(s));
    ASSERT_TRUE(prova::Finche([&] { return app->Riga("Verbale dell'assemblea") != nullptr; }));
    app->Quieta();
  }
  // The person looks for it with the search box, over the whole archive.
  bool Trovato(const std::string& parola, const std::string& oggetto) {
    app->Cerca(parola);
    const bool c = app->Riga(oggetto) != nullptr;
    app->Cerca("");
    return c;
  }

  Server s{kSoloInbox};
  std::unique_ptr<Sessione> app;
};

TEST_F(PercorsoSoloInbox, LaMailInviataSenzaCartellaInviatiResta) {
  ui::ComposeWindow* w = app->Nuova("anna@prova.test", "Conferma iscrizione", "Confermo la mia iscrizione al corso.");
  ASSERT_TRUE(w);
  ASSERT_TRUE(app->Invia(w));
  ASSERT_TRUE(prova::Finche([&] { return s.Spool().size() == 1; }));
  app->Quieta();
  EXPECT_TRUE(Trovato("iscrizione", "Conferma iscrizione")) << "la copia di chi scrive non è da nessuna parte";
  app->Riavvia();
  EXPECT_TRUE(Trovato("iscrizione", "Conferma iscrizione")) << "la copia non è rimasta dopo il riavvio";
  EXPECT_EQ(s.Spool().size(), 1u);
}

TEST_F(PercorsoSoloInbox, UnaBozzaSenzaCartellaBozzeSiSalvaERestaDopoIlRiavvio) {
  ui::ComposeWindow* w = app->Nuova("anna@prova.test", "Lista della spesa", "Pane, latte, uova.");
  ASSERT_TRUE(w);
  QTest::keyClick(w->Corpo(), Qt::Key_Escape);
  ASSERT_TRUE(prova::Rispondi("Salva bozza"));
  EXPECT_TRUE(prova::Finche([&] { return app->FinestreScrittura() == 0; }, 5000))
      << "la bozza non si è salvata: " << (app->Scrittura(100) ? ui::S(app->Scrittura(100)->TestoStato()->text()) : "");
  app->Quieta();
  app->Riavvia();
  EXPECT_TRUE(Trovato("spesa", "Lista della spesa")) << "la bozza non è rimasta dopo il riavvio";
}

TEST_F(PercorsoSoloInbox, EliminareSenzaCestinoChiedePrimaECosiTieneLaMail) {
  ASSERT_TRUE(app->Clic("Verbale dell'assemblea"));
  QTest::keyClick(app->Finestra().Elenco(), Qt::Key_Delete);
  // No Trash to move it into: the delete would be for good, so it is asked first; declined, the
  // mail stays in the list and on the server.
  ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }, 5000)) << "nessuna domanda";
  ASSERT_TRUE(prova::Rispondi("Annulla"));
  app->Quieta();
  EXPECT_NE(app->Riga("Verbale dell'assemblea"), nullptr);
  // Nothing waits to be pushed to the server.
  EXPECT_TRUE(prova::Finche([&] { return !app->Finestra().TimerAzioni().isActive(); }));
  app->Quieta();
  EXPECT_TRUE(prova::Finche([&] { return s.Flag("INBOX", "Verbale dell'assemblea") != "ASSENTE"; }));
  EXPECT_EQ(s.Flag("INBOX", "Verbale dell'assemblea").find("\\Deleted"), std::string::npos);
}

}  // namespace
}  // namespace vel::percorsi
