// The folder menu and its operations against a real dovecot: the Inbox and the Trash protected,
// a name with a slash keeps the dialog open until a good one creates the folder on the server,
// renaming or deleting what holds the open folder clears it, an empty Trash asks nothing.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "protocols/imap/OImapClient.h"
#include "protocols/imap/sync/tests/peer/Banco.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/main/AlberoVista.h"
#include "ui/main/ModelloCartelle.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/tests/BancoFinestra.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace vel::ui {
namespace {

using prova::Finche;

// Drives the folder commands through the window and its dialogs, and checks the outcome through a
// second IMAP client that shares nothing with the window but the server. Changes take time to
// reach the server, the tree and the screen, so nearly every expectation is polled. Dialogs are
// found among the visible top-level windows, so one must be gone before the next is looked up, or
// the old one could be taken for it. The steps build on each other: the folder created first is
// the one renamed, and it is later removed along with its parent.
VelDialogo* Dialogo() {
  VelDialogo* d = nullptr;
  Finche(
      [&] {
        for (auto* x : QApplication::topLevelWidgets())
          if (auto* y = dynamic_cast<VelDialogo*>(x); y && y->isVisible()) d = y;
        return d != nullptr;
      },
      3000);
  return d;
}

// Looks once, without waiting. Callers poll it to see a dialog close and call it bare to check
// that one is still open or never came.
bool Aperto() {
  for (auto* x : QApplication::topLevelWidgets())
    if (dynamic_cast<VelDialogo*>(x) && x->isVisible()) return true;
  return false;
}

// Button texts may carry a mnemonic mark, so "&Crea" has to match "Crea"; text() returns a copy,
// and the label itself keeps its mark. The first match is clicked and ends the search.
void Premi(VelDialogo* d, const QString& testo) {
  for (auto* b : d->findChildren<QAbstractButton*>())
    if (b->text().remove('&') == testo) return b->click();
  ADD_FAILURE() << "no button " << testo.toStdString();
}

class CartelleServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so it never meets a null w.
    ASSERT_TRUE(server.Pronto) << server.Log();
    altro.ConnettiAsync("127.0.0.1", server.Imap, OImapSicurezza::Nessuna, {});
    altro.LoginAsync("testuser", "testpass", {});
    // The folder and the mail are put on the server before the account is saved, so that its first
    // sync can bring both; the wait below needs a row and the folder.
    altro.CreaCartellaAsync("Archivio", {});
    altro.AggiungiMessaggioAsync("INBOX", prova::Byte(prova::Messaggio("A")), OMailFlags::Nessuno, {});
    w = &b.Apri();
    VelAccount a;
    a.Indirizzo = "testuser@prova.test";
    a.Nome = "Prova";
    a.ServerImap = std::string("127.0.0.1");
    a.PortaImap = server.Imap;
    a.Utente = std::string("testuser");
    a.Sicurezza = OImapSicurezza::Nessuna;
    b.posta->GestioneAccount().Salva(a, std::string("testpass"));
    ASSERT_TRUE(Finche([&] { return w->Righe()->rowCount() > 0 && Nodo("Archivio"); })) << "the account is received";
    b.Quieta();
  }
  // Searches depth first and returns null when the path is absent. Root nodes don't match but
  // their children are searched. The pointer leads into the window's tree, so callers look it up
  // again after a change instead of keeping it. A std::function is used because the lambda calls
  // itself.
  const VelCartellaVista* Nodo(const std::string& percorso) {
    std::function<const VelCartellaVista*(const std::vector<VelCartellaVista>&)> cerca =
        [&](const std::vector<VelCartellaVista>& nodi) -> const VelCartellaVista* {
      for (const auto& n : nodi) {
        if (!n.Radice && n.Percorso == percorso) return &n;
        if (auto* f = cerca(n.Figli)) return f;
      }
      return nullptr;
    };
    return cerca(w->Nodi());
  }
  // Asks the server for a new list on each call and compares the last part of the path, with
  // either "/" or "." as separator. "Archivio/Progetti" matches "Progetti" but not "Archivio".
  bool SulServer(const std::string& fine) {
    for (const auto& c : altro.ElencaAsync({}))
      if (c.Nome == fine || c.Nome.ends_with("/" + fine) || c.Nome.ends_with("." + fine)) return true;
    return false;
  }
  // The folder must already be in the tree, as the node is used without a null check.
  void ApriCartella(const std::string& percorso) {
    auto* m = static_cast<ModelloCartelle*>(w->Albero()->model());
    w->Albero()->setCurrentIndex(m->Indice(Nodo(percorso)->Chiave));
    b.Quieta();
  }

  // Members are destroyed in reverse order, so the window and the client go away before the server
  // they talk to.
  prova::Dovecot server;
  OImapClient altro;
  prova::BancoFinestra b;
  MainWindow* w = nullptr;
};

TEST_F(CartelleServer, ProtetteCreaRinominaEliminaSvuota) {
  // The Inbox and the Trash may be neither renamed nor deleted.
  for (const char* p : {"INBOX", "Trash"}) {
    ASSERT_TRUE(Nodo(p)) << p;
    QMenu* m = w->MenuCartella(*Nodo(p));
    // Emitted by hand in place of popping the menu up, so that whatever is tied to the signal has
    // run before the actions are read.
    emit m->aboutToShow();
    for (auto* a : m->actions())
      if (a->objectName() == "rinominaCartella" || a->objectName() == "eliminaCartella") {
        EXPECT_FALSE(a->isEnabled()) << p;
      }
    emit m->aboutToHide();
  }

  // A slash is refused inside the dialog; a good name creates the folder on the server.
  w->NuovaCartella(*Nodo("Archivio"));
  VelDialogo* d = Dialogo();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->windowTitle().toStdString().find("…"), std::string::npos);
  auto* campo = d->findChild<QLineEdit*>();
  campo->setText("a/b");
  Premi(d, "Crea");
  bool detto = Finche([&] {
    for (auto* l : d->findChildren<QLabel*>())
      if (l->isVisible() && l->text().contains("non può contenere")) return true;
    return false;
  });
  EXPECT_TRUE(detto);
  EXPECT_TRUE(Aperto()) << "the dialog stays open";
  // The refused name left the dialog open, so the same field and button serve for the second try.
  campo->setText("Progetti");
  Premi(d, "Crea");
  EXPECT_TRUE(Finche([&] { return !Aperto(); }));
  EXPECT_TRUE(Finche([&] { return SulServer("Progetti"); }));
  ASSERT_TRUE(Finche([&] { return Nodo("Archivio/Progetti") != nullptr; }));
  b.Quieta();

  // Renaming the open folder clears it.
  ApriCartella("Archivio/Progetti");
  // A copy of the key, taken before the rename, to compare with afterwards.
  std::string aperta = w->CartellaCorrente();
  ASSERT_EQ(aperta, Nodo("Archivio/Progetti")->Chiave);
  w->RinominaCartella(*Nodo("Archivio/Progetti"));
  d = Dialogo();
  ASSERT_TRUE(d);
  d->findChild<QLineEdit*>()->setText("Piani");
  Premi(d, "Rinomina");
  EXPECT_TRUE(Finche([&] { return !Aperto(); }));
  EXPECT_TRUE(Finche([&] { return w->CartellaCorrente() != aperta; })) << aperta;
  // Both halves must hold in the same poll: a new folder beside the old one would not count as a
  // rename.
  EXPECT_TRUE(Finche([&] { return SulServer("Piani") && !SulServer("Progetti"); }));
  ASSERT_TRUE(Finche([&] { return Nodo("Archivio/Piani") != nullptr; }));
  b.Quieta();

  // Deleting a folder that holds the open one clears it.
  ApriCartella("Archivio/Piani");
  // Taken again because the key changed with the rename; against the old key the check below would
  // pass without any deletion.
  aperta = w->CartellaCorrente();
  w->EliminaCartella(*Nodo("Archivio"));
  d = Dialogo();
  ASSERT_TRUE(d);
  Premi(d, "Elimina");
  EXPECT_TRUE(Finche([&] { return !SulServer("Archivio") && !SulServer("Piani"); }));
  b.Quieta();
  EXPECT_TRUE(Finche([&] { return w->CartellaCorrente() != aperta; })) << aperta;

  // An empty Trash asks nothing.
  w->SvuotaCartella(*Nodo("Trash"));
  // The single look that follows proves something only once the window has settled and a question
  // has had time to appear.
  b.Quieta();
  EXPECT_FALSE(Aperto());
}

}  // namespace
}  // namespace vel::ui
