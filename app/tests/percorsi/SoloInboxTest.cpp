// A provider whose server has INBOX alone (no Sent, Drafts or Trash): what the person sends,
// leaves as a draft or deletes is still kept somewhere they find it, the program says where long
// enough to be read, and a delete for good asks first.
#include <gtest/gtest.h>

#include "app/tests/percorsi/Percorso.h"
#include "core/OTranslate.h"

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
  // Where the copy went is said once: the sending's own progress does not wipe it at once.
  const std::string stato = ui::S(app->Finestra().BarraStato()->text());
  EXPECT_NE(stato.find("il server non ha una cartella Posta inviata"), std::string::npos) << stato;
  EXPECT_TRUE(app->Finestra().TimerAvviso().isActive());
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

TEST_F(PercorsoSoloInbox, EliminareSenzaCestinoSpostaNelCestinoDellArchivio) {
  ASSERT_TRUE(app->Clic("Verbale dell'assemblea"));
  QTest::keyClick(app->Finestra().Elenco(), Qt::Key_Delete);
  app->Quieta();
  // Nothing asked: the mail goes to the archive's own Trash, and off the server.
  EXPECT_EQ(prova::DialogoAperto(), nullptr);
  EXPECT_EQ(app->Riga("Verbale dell'assemblea"), nullptr);
  EXPECT_TRUE(prova::Finche([&] { return s.Flag("INBOX", "Verbale dell'assemblea") == "ASSENTE"; }))
      << s.Vista("INBOX");
  ASSERT_TRUE(app->ApriCartella("Cestino"));
  EXPECT_EQ(app->Oggetti(), std::vector<std::string>{"Verbale dell'assemblea"});
  app->Riavvia();
  ASSERT_TRUE(app->ApriCartella("Cestino"));
  EXPECT_EQ(app->Oggetti(), std::vector<std::string>{"Verbale dell'assemblea"}) << "il cestino non è rimasto";

  // Deleted from there it would be gone for good: asked first; declined, it stays.
  ASSERT_TRUE(app->Clic("Verbale dell'assemblea"));
  QTest::keyClick(app->Finestra().Elenco(), Qt::Key_Delete);
  ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }, 5000)) << "nessuna domanda";
  ASSERT_TRUE(prova::Rispondi("Annulla"));
  app->Quieta();
  EXPECT_NE(app->Riga("Verbale dell'assemblea"), nullptr);
}

// In another interface language the archive's own folders carry that language's names, on
// disk they keep theirs.
TEST_F(PercorsoSoloInbox, LeCartelleDellArchivioNellaLinguaDellInterfaccia) {
  app->Chiudi();
  VelLingua::Imposta("en");
  app->Avvia();
  ui::ComposeWindow* w = app->Nuova("anna@prova.test", "Conferma iscrizione", "Confermo.");
  ASSERT_TRUE(w);
  ASSERT_TRUE(app->Invia(w));
  ASSERT_TRUE(prova::Finche([&] { return s.Spool().size() == 1; }));
  app->Quieta();
  const std::string stato = ui::S(app->Finestra().BarraStato()->text());
  EXPECT_NE(stato.find("the server has no Sent folder; copies of sent messages are in the archive's folder «Sent»"),
            std::string::npos)
      << stato;
  ASSERT_TRUE(app->Clic("Verbale dell'assemblea"));
  QTest::keyClick(app->Finestra().Elenco(), Qt::Key_Delete);
  app->Quieta();
  for (auto [nome, suDisco] : {std::pair{"Sent", "/Posta inviata"}, std::pair{"Trash", "/Cestino"}}) {
    ASSERT_TRUE(app->ApriCartella(nome)) << nome;
    EXPECT_TRUE(app->Finestra().CartellaCorrente().ends_with(suDisco)) << app->Finestra().CartellaCorrente();
  }
  EXPECT_EQ(app->Oggetti(), std::vector<std::string>{"Verbale dell'assemblea"});
}

}  // namespace
}  // namespace vel::percorsi
