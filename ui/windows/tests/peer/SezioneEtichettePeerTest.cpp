// The "Etichette" page against a real dovecot: a keyword another program put on a message
// (doveadm flags add) is offered and adopted; deleting its label takes it off the server too.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "core/records/VelSettings.h"
#include "protocols/imap/OImapClient.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "ui/windows/SettingsWindow.h"
#include "ui/windows/tests/BancoAccount.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;

namespace {
// A message is given the keyword "viaggi" by doveadm, synchronised into the bench, adopted as a
// label through the page and finally deleted there. Parole looks at the server through a
// connection of its own, so its answer does not depend on the engine under test; it returns the
// keywords of the first message only, or an empty list when INBOX has none. The test moves on by
// counters of rebuilt pages and finished reads, which are noted before the click that raises them.
std::vector<std::string> Parole(prova::Dovecot& d) {
  OImapClient c;
  c.ConnettiAsync("127.0.0.1", d.Imap, OImapSicurezza::Nessuna, {});
  c.LoginAsync("testuser", "testpass", {});
  c.SelezionaAsync("INBOX", true, {});
  auto stato = c.StatoMessaggiAsync("1:*", 0, {});
  return stato.empty() ? std::vector<std::string>{} : stato.begin()->second.Etichette;
}
}  // namespace

TEST(SezioneEtichettePeer, ParolaDaAltriAdottataEPoiTolta) {
  prova::Dovecot d;
  ASSERT_TRUE(d.Pronto) << d.Log();
  std::string conf = "-c '" + d.Cartella() + "/dovecot/dovecot.conf'";
  std::string cmd = "printf 'Subject: viaggio\\r\\nMessage-ID: <v1@prova.test>\\r\\n\\r\\nx\\r\\n' | doveadm " + conf +
                    " save -u testuser -m INBOX && doveadm " + conf + " flags add -u testuser viaggi mailbox INBOX ALL";
  // The commands are joined by &&, so status 0 means that the message was saved and then flagged.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ASSERT_EQ(Parole(d), std::vector<std::string>{"viaggi"});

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
  ui::SettingsWindow s(ui::SettingsWindow::Parti::Di(b.posta), b.worker, &imp, "Etichette");
  s.show();
  // The label is looked up through the current page at each call, because a rebuild replaces the
  // page and a kept pointer would dangle.
  auto parola = [&]() -> QLabel* { return s.Pagina() ? s.Pagina()->findChild<QLabel*>("parolaChiave") : nullptr; };
  ASSERT_TRUE(prova::Finche([&] { return parola() != nullptr; }, 20000));
  EXPECT_EQ(ui::S(parola()->text()), "viaggi");
  int prima = s.Costruite();
  const int letture = s.LettureDaAltri();
  QTest::mouseClick(s.Pagina()->findChild<QPushButton*>("aggiungiEtichetta"), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return s.Costruite() > prima; }, 5000));
  ASSERT_EQ(imp.Etichette()->back().Chiave, "viaggi");
  EXPECT_EQ(imp.Etichette()->back().Colore, "#868E96");
  // Defined now: the lower list stays empty, once the rebuilt page's own read has answered.
  ASSERT_TRUE(prova::Finche([&] { return s.LettureDaAltri() > letture; }, 10000));
  // The extra wait lets a row that arrives late show itself before its absence is checked.
  QTest::qWait(500);
  EXPECT_EQ(parola(), nullptr);

  prima = s.Costruite();
  auto eliminazioni = s.Pagina()->findChildren<QPushButton*>("eliminaEtichetta");
  // The adopted label was appended last, as back() showed above, so the last delete button is
  // taken as its own.
  QTest::mouseClick(eliminazioni.back(), Qt::LeftButton);
  ASSERT_TRUE(prova::Rispondi("Elimina"));
  ASSERT_TRUE(prova::Finche([&] { return s.Costruite() > prima; }, 10000));
  const auto restanti = *imp.Etichette();
  for (const auto& e : restanti) EXPECT_NE(e.Chiave, "viaggi");
  // Parole sees only what has reached the server, so the pending actions are sent first.
  b.posta->Ascolto().InviaAzioniAsync({});
  EXPECT_TRUE(Parole(d).empty());
  b.posta->Sincronizzazione().InterrompiSincronizzazione();
}
