// The Matrix accounts window through the real engine against the scripted home server on
// loopback (matrix.py): a wrong then the right password, rooms joined and left, a person written
// to, saving again with an empty password, removal asked.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <atomic>
#include <mutex>

#include "chat/tests/Banco.h"
#include "chat/tests/peer/ServerMatrixFinto.h"
#include "core/VelWorker.h"
#include "ui/windows/MatrixWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using namespace vel::ui;

namespace {

struct MatrixFinestra : prova::ServerMatrixFinto {
  prova::BancoChat b;
  VelWorker worker;
  void TearDown() override { worker.Dispose(); }
  static int Riga(QListWidget* l, const std::string& inizio) {
    for (int i = 0; i < l->count(); ++i)
      if (prova::SenzaIsolati(l->item(i)->text()).startsWith(Q(inizio))) return i;
    return -1;
  }
  // Clicks and waits for the button to come back.
  static void Premi(QPushButton* p) {
    QTest::mouseClick(p, Qt::LeftButton);
    EXPECT_FALSE(p->isEnabled());
    EXPECT_TRUE(prova::Finche([&] { return p->isEnabled(); }));
  }
};

TEST_F(MatrixFinestra, AccessoStanzePersoneETogli) {
  Comanda("stanza", {{"id", "!pub:localhost"}, {"alias", "#pub:localhost"}, {"membri", {"@bob:localhost"}}});
  auto matrix = std::make_shared<VelMatrix>(b.dir / "matrix", b.segreti);
  MatrixWindow w(matrix, worker);
  // Notices raised once the engine is connected; the window's handler, subscribed first, has
  // posted its own by then.
  std::atomic<int> daCollegato{0};
  std::atomic<bool> contati{false};
  std::string idContato;
  std::mutex mId;
  auto conta = matrix->Cambiato().Iscrivi([&] {
    std::lock_guard lk(mId);
    if (contati && matrix->Stato(idContato).Collegato) ++daCollegato;
  });
  w.show();
  w.Utente()->setText(" @alice:localhost ");
  w.Server()->setText(Q(server_->Url("")));

  // Refused: the engine's sentence; nothing saved.
  w.Password()->setText("sbagliata");
  Premi(w.PulsanteSalva());
  EXPECT_EQ(w.StatoTesto(), "Utente o password non corretti.");
  EXPECT_TRUE(w.Password()->text().isEmpty());  // never left in the box
  EXPECT_EQ(w.Elenco()->count(), 0);
  EXPECT_TRUE(matrix->Account().empty());

  w.Password()->setText("segreta");
  Premi(w.PulsanteSalva());
  ASSERT_EQ(w.Elenco()->count(), 1) << S(w.StatoTesto());
  EXPECT_EQ(prova::SenzaIsolati(w.Elenco()->itemText(0)), "@alice:localhost");
  ASSERT_TRUE(w.IdMostrato());
  const std::string id = *w.IdMostrato();
  EXPECT_EQ(w.Password()->placeholderText(), "(già salvata: scrivi solo per cambiarla)");
  ASSERT_TRUE(prova::Finche([&] { return w.StatoTesto().startsWith("Collegato come @alice:localhost"); }))
      << S(w.StatoTesto());
  // The line above is the save's own word; the engine connects on its own thread a moment later.
  {
    std::lock_guard lk(mId);
    idContato = id;
    contati = true;
  }
  if (matrix->Stato(id).Collegato) matrix->Cambiato().Solleva();
  ASSERT_TRUE(prova::Finche([&] { return daCollegato > 0; }));
  QApplication::processEvents();
  const std::string token = b.segreti->Leggi("matrix-" + id).value_or("");
  EXPECT_FALSE(token.empty());

  // A room by alias, refused forms first; then a person.
  w.Bersaglio()->setText("pub");
  QTest::mouseClick(w.PulsanteEntra(), Qt::LeftButton);
  EXPECT_EQ(w.StatoTesto(), "Scrivi la stanza completa, per esempio #stanza:example.org.");
  w.Bersaglio()->setText("#nessuna:localhost");
  Premi(w.PulsanteEntra());
  EXPECT_TRUE(w.StatoTesto().startsWith("Il server ha risposto: POST 404")) << S(w.StatoTesto());
  EXPECT_EQ(w.Bersaglio()->text(), "#nessuna:localhost");
  // The engine's next notice (a sync) leaves the connection as it was: the refusal stays.
  matrix->Cambiato().Solleva();
  QApplication::processEvents();
  EXPECT_TRUE(w.StatoTesto().startsWith("Il server ha risposto: POST 404")) << S(w.StatoTesto());
  w.Bersaglio()->setText(" #pub:localhost ");
  Premi(w.PulsanteEntra());
  EXPECT_TRUE(w.Bersaglio()->text().isEmpty()) << S(w.StatoTesto());
  ASSERT_TRUE(prova::Finche([&] { return Riga(w.Uniti(), "#pub:localhost") >= 0; }));
  w.Bersaglio()->setText("carl");
  Premi(w.PulsanteScrivi());
  EXPECT_EQ(w.StatoTesto(), "Scrivi l'utente completo, per esempio @nome:example.org.");
  w.Bersaglio()->setText("@carl:localhost");
  Premi(w.PulsanteScrivi());
  EXPECT_TRUE(w.Bersaglio()->text().isEmpty()) << S(w.StatoTesto());
  ASSERT_EQ(matrix->DaId(id)->Dirette->size(), 1u);

  // Saving again without a password: the same id, the rooms, the session kept.
  w.Server()->setText(Q(server_->Url("")));
  Premi(w.PulsanteSalva());
  EXPECT_TRUE(prova::Finche([&] { return w.StatoTesto().startsWith("Collegato come @alice:localhost"); }))
      << S(w.StatoTesto());
  ASSERT_EQ(matrix->Account().size(), 1u);
  EXPECT_EQ(matrix->Account()[0].Id, id);
  EXPECT_EQ(b.segreti->Leggi("matrix-" + id), token);
  const std::string file = prova::BancoChat::Leggi(b.dir / "matrix" / "matrix.json");
  EXPECT_NE(file.find("!pub:localhost"), std::string::npos) << file;
  EXPECT_EQ(file.find(token), std::string::npos);
  EXPECT_EQ(file.find("segreta"), std::string::npos);

  // Leaving the selected room.
  ASSERT_TRUE(prova::Finche([&] { return Riga(w.Uniti(), "#pub:localhost") >= 0; }));
  w.Uniti()->setCurrentRow(Riga(w.Uniti(), "#pub:localhost"));
  Premi(w.PulsanteEsci());
  ASSERT_TRUE(prova::Finche([&] { return Riga(w.Uniti(), "#pub:localhost") < 0; }));
  EXPECT_FALSE(matrix->DaId(id)->Stanze->Contiene("!pub:localhost"));

  // Removing is asked; yes signs the session out and removes it.
  QTest::mouseClick(w.PulsanteTogli(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }));
  EXPECT_NE(prova::Testi(prova::DialogoAperto()).find("Togliere il server @alice:localhost?"), std::string::npos);
  prova::DialogoAperto()->reject();
  QApplication::processEvents();
  EXPECT_EQ(matrix->Account().size(), 1u);
  QTest::mouseClick(w.PulsanteTogli(), Qt::LeftButton);
  ASSERT_TRUE(prova::Rispondi("Togli l'account"));
  ASSERT_TRUE(prova::Finche([&] { return w.Elenco()->count() == 0; }));
  EXPECT_TRUE(matrix->Account().empty());
  EXPECT_FALSE(b.segreti->Leggi("matrix-" + id));
  matrix->Dispose();
  EXPECT_EQ(b.Log().find(token), std::string::npos);
}

}  // namespace
