// The AI assistant's bridge ("velmaris --mcp") over the running program: it reads a message and
// saves its attachment into the person's Downloads; what it would send waits for the person's yes
// in the program's own window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <filesystem>

#include "app/tests/percorsi/Assistente.h"
#include "app/tests/percorsi/Percorso.h"

namespace vel::percorsi {
namespace {

constexpr const char* kPdf = "JVBERi0xLjQKJeLjz9MKMSAwIG9iago8PD4+CmVuZG9iagolJUVPRgo=";

class PercorsoAssistente : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.Pronti()) << s.Log();
    s.Semina({Messaggio(
        "Contratto firmato", "Studio Legale <studio@legale.example>", "Tue, 10 Feb 2026 16:00:00 +0100", "",
        std::string("Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain; "
                    "charset=utf-8\r\n\r\nEcco il contratto firmato.\r\n--b1\r\nContent-Type: application/pdf; "
                    "name=\"contratto.pdf\"\r\nContent-Disposition: attachment; filename=\"contratto.pdf\"\r\n"
                    "Content-Transfer-Encoding: base64\r\n\r\n") +
            kPdf + "\r\n--b1--\r\n")});
    app = std::make_unique<Sessione>();
    ASSERT_TRUE(app->AggiungiAccount(s));
    ASSERT_TRUE(prova::Finche([&] { return app->Riga("Contratto firmato") != nullptr; }));
    app->Quieta();
  }
  // The switches of the settings window's assistants section, as the person ticks them.
  void Consenti(bool invio) {
    ui::SettingsWindow* w = app->Impostazioni("Assistenti AI");
    ASSERT_TRUE(w);
    for (const char* nome : {"aiConsenti", invio ? "aiConsentiInvio" : nullptr}) {
      if (!nome) continue;
      auto* c = w->findChild<QCheckBox*>(nome);
      ASSERT_TRUE(c) << nome;
      if (!c->isChecked()) QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(8, c->height() / 2));
      EXPECT_TRUE(c->isChecked()) << nome;
    }
    w->close();
    // The bridge reads the switches from the saved settings, written half a second after a change.
    ASSERT_TRUE(prova::Finche([&] {
      auto salvate = VelSettings::Carica(VelPaths::CartellaConfig() / "settings.json");
      return salvate.AssistentiAi() && (!invio || salvate.AssistentiAiInvio());
    }));
    app->Quieta();
  }
  // The number after "id=" in a tool's answer.
  static std::string Id(const std::string& testo) {
    size_t p = testo.find("id=");
    if (p == std::string::npos) return "";
    p = testo.find_first_of("0123456789", p);
    return p == std::string::npos ? "" : testo.substr(p, testo.find_first_not_of("0123456789", p) - p);
  }

  Server s;
  std::unique_ptr<Sessione> app;
};

TEST_F(PercorsoAssistente, LeggeUnaMailESalvaLAllegatoNeiDownload) {
  Consenti(false);
  const std::filesystem::path download = std::filesystem::path(std::getenv("HOME")) / "Downloads";
  std::filesystem::create_directories(download);
  Assistente a;
  std::string trovata, letta, salvata;
  ASSERT_TRUE(a.IntantoCheLeFinestreVanno([&] {
    a.Inizia();
    trovata = a.Strumento("velmaris_search", {{"query", "contratto"}});
    const std::string id = Id(trovata);
    if (id.empty()) return;
    letta = a.Strumento("velmaris_read", {{"id", std::stoi(id)}});
    salvata = a.Strumento("velmaris_attachment",
                          {{"id", std::stoi(id)}, {"attachment", "contratto.pdf"}, {"save_to", download.string()}});
  }));
  ASSERT_FALSE(Id(trovata).empty()) << trovata;
  EXPECT_NE(letta.find("Ecco il contratto firmato."), std::string::npos) << letta;
  EXPECT_NE(letta.find("contratto.pdf"), std::string::npos) << letta;
  EXPECT_EQ(salvata.find("ERRORE"), std::string::npos) << salvata;
  EXPECT_EQ(test::LeggiFile((download / "contratto.pdf").string()),
            std::string("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n%%EOF\n"));
}

TEST_F(PercorsoAssistente, UnInvioAspettaIlSiDellaPersonaNellaFinestra) {
  Consenti(true);
  Assistente a;
  std::string no, si;
  auto rispondi = [&](const char* bottone) {
    QWidget* w = nullptr;
    EXPECT_TRUE(prova::Finche([&] {
      for (auto* x : QApplication::topLevelWidgets())
        if (x->objectName() == "mcpConferma" && x->isVisible()) w = x;
      return w != nullptr;
    })) << "nessuna domanda alla persona";
    if (!w) return;
    EXPECT_NE(prova::Testi(w).find("Proposta di riunione"), std::string::npos) << prova::Testi(w);
    EXPECT_EQ(s.Spool().size(), 0u) << "partita prima del sì";
    QTest::mouseClick(w->findChild<QAbstractButton*>(bottone), Qt::LeftButton);
  };
  const nlohmann::json mail = {
      {"to", "anna@prova.test"}, {"subject", "Proposta di riunione"}, {"body", "Martedì alle 10?"}};
  std::atomic<int> fase = 0;
  // The assistant's thread waits on the answer; this one answers as the person.
  bool finito = false;
  std::thread t([&] {
    a.Inizia();
    no = a.Strumento("velmaris_send", mail);
    fase = 1;
    si = a.Strumento("velmaris_send", mail);
    fase = 2;
  });
  rispondi("annulla");
  finito = prova::Finche([&] { return fase.load() >= 1; });
  if (finito) {
    rispondi("invia");
    finito = prova::Finche([&] { return fase.load() >= 2; });
  }
  if (!finito) a.Ferma();
  t.join();
  ASSERT_TRUE(finito);
  EXPECT_NE(no.find("NOT sent"), std::string::npos) << no;
  ASSERT_TRUE(prova::Finche([&] { return s.Spool().size() == 1; })) << si;
  EXPECT_NE(Server::Letto(s.Spool()[0]).find("Subject: Proposta di riunione\n"), std::string::npos);
}

// Deleting forever waits for the person too: the question stays until answered, however long the
// person takes to read it, and only a yes removes the message from the server.
TEST_F(PercorsoAssistente, UnaEliminazioneDefinitivaAspettaIlSiDellaPersona) {
  Consenti(false);
  Assistente a;
  std::string cestinata, trovata, risposta;
  ASSERT_TRUE(a.IntantoCheLeFinestreVanno([&] {
    a.Inizia();
    trovata = a.Strumento("velmaris_search", {{"query", "contratto"}});
    if (Id(trovata).empty()) return;
    cestinata = a.Strumento("velmaris_delete", {{"ids", {std::stoi(Id(trovata))}}});
  }));
  ASSERT_NE(cestinata.find("moved to the Trash"), std::string::npos) << cestinata;
  ASSERT_TRUE(prova::Finche([&] { return s.Flag("Trash", "Contratto firmato") != "ASSENTE"; })) << s.Vista("Trash");
  app->Quieta();
  std::atomic<bool> fatto = false;
  std::thread t([&] {
    const std::string id = Id(a.Strumento("velmaris_search", {{"query", "contratto cartella:Trash"}}));
    if (!id.empty()) risposta = a.Strumento("velmaris_delete", {{"ids", {std::stoi(id)}}, {"permanent", true}});
    fatto = true;
  });
  auto domanda = [] {
    for (auto* x : QApplication::topLevelWidgets())
      if (x->objectName() == "mcpElimina" && x->isVisible()) return x;
    return static_cast<QWidget*>(nullptr);
  };
  QWidget* w = nullptr;
  EXPECT_TRUE(prova::Finche([&] { return (w = domanda()) != nullptr || fatto.load(); })) << "nessuna domanda";
  // The person reads for a few seconds: the question must still be there, the call still waiting.
  prova::Finche([&] { return fatto.load() || domanda() == nullptr; }, 3000);
  EXPECT_FALSE(fatto.load()) << risposta;
  w = domanda();
  EXPECT_TRUE(w) << "la domanda si è chiusa da sola";
  // It says which message would go for good, and from where.
  std::string mostrato;
  if (w)
    for (auto* l : w->findChildren<QLabel*>()) mostrato += l->text().toStdString() + "\n";
  EXPECT_NE(mostrato.find("Contratto firmato"), std::string::npos) << mostrato;
  EXPECT_NE(mostrato.find(" / Trash"), std::string::npos) << mostrato;
  QAbstractButton* si = nullptr;
  if (w)
    for (auto* b : w->findChildren<QAbstractButton*>())
      if (b->text() == "Elimina per sempre") si = b;
  if (si) QTest::mouseClick(si, Qt::LeftButton);
  const bool finito = prova::Finche([&] { return fatto.load(); });
  if (!finito) a.Ferma();
  t.join();
  ASSERT_TRUE(si) << "nessun pulsante Elimina per sempre";
  EXPECT_NE(risposta.find("1 deleted forever"), std::string::npos) << risposta;
  EXPECT_TRUE(prova::Finche([&] { return s.Flag("Trash", "Contratto firmato") == "ASSENTE"; })) << s.Vista("Trash");
}

}  // namespace
}  // namespace vel::percorsi
