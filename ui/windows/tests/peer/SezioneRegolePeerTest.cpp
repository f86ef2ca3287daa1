// The "Regole" page against a real dovecot: a rule built by clicks in the editor (Mittente contiene
// «newsletter» → Sposta in Promozioni) moves a message that arrives afterwards, in the archive and
// on the server, after the receive cycle that runs the stored rules.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "core/records/VelSettings.h"
#include "protocols/imap/OImapClient.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "ui/windows/RegolaWindow.h"
#include "ui/windows/SettingsWindow.h"
#include "ui/windows/tests/BancoAccount.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;

namespace {
// A rule is made in the editor window, read back from the settings and applied to mail delivered
// afterwards. Editor finds the window among the application's top-level widgets, and Esistenti
// counts a folder's messages over a separate connection, so the server is checked apart from the
// engine. The order matters: synchronise, make the rule, run the rules once to set the starting
// point, deliver, synchronise, run them again, then send the actions to the server.
uint32_t Esistenti(prova::Dovecot& d, const std::string& cartella) {
  OImapClient c;
  c.ConnettiAsync("127.0.0.1", d.Imap, OImapSicurezza::Nessuna, {});
  c.LoginAsync("testuser", "testpass", {});
  return c.SelezionaAsync(cartella, true, {}).Esistenti;
}

// Only a visible editor counts; with none open the result is null, which lets the caller poll
// until it appears.
ui::RegolaWindow* Editor() {
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* r = dynamic_cast<ui::RegolaWindow*>(w); r && r->isVisible()) return r;
  return nullptr;
}
}  // namespace

TEST(SezioneRegolePeer, RegolaFattaConIClicSpostaLaPostaNuova) {
  prova::Dovecot d;
  ASSERT_TRUE(d.Pronto) << d.Log();
  const std::string doveadm = "doveadm -c '" + d.Cartella() + "/dovecot/dovecot.conf' ";
  ASSERT_EQ(std::system((doveadm + "mailbox create -u testuser Promozioni").c_str()), 0);

  prova::Banco b;
  VelAccount a;
  a.Id = std::string("acc1");
  a.Indirizzo = std::string("testuser@localhost");
  a.ServerImap = std::string("127.0.0.1");
  a.PortaImap = d.Imap;
  a.Sicurezza = OImapSicurezza::Nessuna;
  a.Utente = std::string("testuser");
  b.posta->GestioneAccount().Salva(a, std::string("testpass"));
  b.posta->Sincronizzazione().GiroAsync(std::string("acc1"), std::nullopt, {}, false);

  VelSettings imp;
  ui::SettingsWindow s(ui::SettingsWindow::Parti::Di(b.posta), b.worker, &imp, "Regole");
  s.show();
  QTest::mouseClick(s.Pagina()->findChild<QPushButton*>("nuovaRegola"), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([] { return Editor() != nullptr; }, 5000));
  ui::RegolaWindow* w = Editor();
  // The folder list is read only after the editor reports its load, since the loop below needs the
  // entries to be there.
  ASSERT_TRUE(prova::Finche([&] { return w->Caricate() == 1; }, 10000));
  QTest::keyClicks(w->CampoNome(), "Newsletter");
  QTest::keyClicks(w->Condizioni()[0]->Testo(), "newsletter");
  QComboBox* cartella = w->Azioni()[0]->Bersaglio();
  // Starting from -1 keeps "not found" apart from index 0, which is a valid entry.
  int promozioni = -1;
  for (int i = 0; i < cartella->count(); ++i)
    if (cartella->itemText(i).endsWith(" · Promozioni")) promozioni = i;
  ASSERT_GE(promozioni, 0);
  cartella->setCurrentIndex(promozioni);
  int prima = s.Costruite();
  QTest::mouseClick(prova::Bottone(w, "Salva"), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return s.Costruite() > prima; }, 5000));
  ASSERT_EQ(imp.Regole()->size(), 1u);
  // The rule stores a folder key ending in "/Promozioni", not the text shown in the list, which
  // ends in " · Promozioni". The key is kept for comparison with the archive's Cartella.
  const std::string chiave = imp.Regole()->at(0).Azioni->at(0).Valore.value_or("");
  ASSERT_TRUE(chiave.ends_with("/Promozioni")) << chiave;

  // The receive cycle: the first pass over the inbox only marks where new mail starts.
  EXPECT_EQ(b.posta->Regole().RegoleSuNuove(*imp.Regole()), 0);
  // Only the first sender contains "newsletter"; Anna's message is the control that must stay
  // where it is.
  std::string cmd =
      "printf 'From: Offerte <newsletter@negozio.test>\\r\\nSubject: saldi\\r\\nMessage-ID: "
      "<n1@prova.test>\\r\\n\\r\\nx\\r\\n' | " +
      doveadm +
      "save -u testuser -m INBOX && printf "
      "'From: Anna <anna@prova.test>\\r\\nSubject: ciao\\r\\nMessage-ID: <n2@prova.test>\\r\\n\\r\\ny\\r\\n' | " +
      doveadm + "save -u testuser -m INBOX";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  b.posta->Sincronizzazione().GiroAsync(std::string("acc1"), std::nullopt, {}, false);
  EXPECT_EQ(b.posta->Regole().RegoleSuNuove(*imp.Regole()), 1);
  // The two subjects differ, so each can serve as a key to the folder its message ended in.
  std::map<std::string, std::string> dove;
  for (const auto& r : b.posta->Archivio().Tabella().Tutti()) dove[r.Oggetto] = r.Cartella;
  EXPECT_EQ(dove["saldi"], chiave);
  EXPECT_NE(dove["ciao"], chiave);
  b.posta->Ascolto().InviaAzioniAsync({});
  // Two messages were delivered and one was moved, so the server must hold one in each folder; a
  // copy left behind would make INBOX 2.
  EXPECT_EQ(Esistenti(d, "Promozioni"), 1u);
  EXPECT_EQ(Esistenti(d, "INBOX"), 1u);
  b.posta->Sincronizzazione().InterrompiSincronizzazione();
}
