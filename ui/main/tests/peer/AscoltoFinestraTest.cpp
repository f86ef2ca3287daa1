// The main window keeps the IDLE listeners in step with the accounts and the setting, against a
// real dovecot: an account added while the window is open is listened to, turning the setting off
// stops the listener, turning it on starts it again.
#include <gtest/gtest.h>

#include <QTest>

#include "protocols/imap/tests/peer/Dovecot.h"
#include "ui/main/tests/BancoFinestra.h"

namespace vel::ui {
namespace {

TEST(AscoltoFinestra, SegueAccountEImpostazione) {
  prova::Dovecot server;
  ASSERT_TRUE(server.Pronto) << server.Log();
  prova::BancoFinestra b;
  b.impostazioni.UsaIdle(true);
  MainWindow& w = b.Apri();
  ASSERT_TRUE(b.posta);
  auto aspetta = [&](int32_t quanti) {
    for (int i = 0; i < 1000 && b.posta->Ascolto().AscoltiAttivi() != quanti; ++i) QTest::qWait(10);
    return b.posta->Ascolto().AscoltiAttivi();
  };
  VelAccount a;
  a.Indirizzo = "testuser@prova.test";
  a.Nome = "Prova";
  a.ServerImap = std::string("127.0.0.1");
  a.PortaImap = server.Imap;
  a.Utente = std::string("testuser");
  a.Sicurezza = OImapSicurezza::Nessuna;
  b.posta->GestioneAccount().Salva(a, std::string("testpass"));
  EXPECT_EQ(aspetta(1), 1) << "accounts changed: the window restarts the listeners";
  b.impostazioni.UsaIdle(false);
  w.ApplicaImpostazioni();
  EXPECT_EQ(aspetta(0), 0);
  b.impostazioni.UsaIdle(true);
  w.ApplicaImpostazioni();
  EXPECT_EQ(aspetta(1), 1);
}

}  // namespace
}  // namespace vel::ui
