// The first start: an account added by hand from the empty window, and the first sync of a full
// mailbox, seen in the list.
#include <gtest/gtest.h>

#include <set>

#include "app/tests/percorsi/Casella.h"
#include "app/tests/percorsi/Percorso.h"

namespace vel::percorsi {
namespace {

constexpr int kMail = 3000;

class PercorsoAccount : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.Pronti()) << s.Log();
    s.Semina(Casella(kMail));
    app = std::make_unique<Sessione>();
    EXPECT_EQ(app->Finestra().Righe()->rowCount(), 0);
    ASSERT_TRUE(app->AggiungiAccount(s));
  }
  Server s;
  std::unique_ptr<Sessione> app;
};

TEST_F(PercorsoAccount, AccountAManoEPrimaSincronizzazioneDiTremilaMail) {
  // The inbox opens by itself and ends with every message once.
  ASSERT_TRUE(prova::Finche([&] { return app->Finestra().Righe()->rowCount() == kMail; }, 120000))
      << app->Finestra().Righe()->rowCount() << " righe";
  app->Quieta();
  const auto oggetti = app->Oggetti();
  EXPECT_EQ(std::set<std::string>(oggetti.begin(), oggetti.end()).size(), size_t(kMail)) << "righe doppie";
  // The tree's counts follow the cycle's last change notice, which may come after the last rows.
  auto* m = static_cast<ui::ModelloCartelle*>(app->Finestra().Albero()->model());
  auto conta = [&](int ruolo) { return m->data(app->Cartella("INBOX"), ruolo).toInt(); };
  EXPECT_TRUE(prova::Finche(
      [&] {
        return conta(ui::ModelloCartelle::RuoloTotale) == kMail && conta(ui::ModelloCartelle::RuoloNonLette) == kMail;
      },
      30000))
      << conta(ui::ModelloCartelle::RuoloTotale) << " in tutto, " << conta(ui::ModelloCartelle::RuoloNonLette)
      << " da leggere";
  // The sync read nothing as seen: the server still has every message unread.
  EXPECT_EQ(s.Imaplib("c.select('INBOX', readonly=True)\nprint(len(c.search(None, 'UNSEEN')[1][0].split()))"),
            std::to_string(kMail) + "\n");
}

TEST_F(PercorsoAccount, LeRigheArrivanoDuranteLaPrimaSincronizzazione) {
  // A person looking at the inbox sees mail come in while the sync runs, not all of it at its end.
  int parziale = 0;
  ASSERT_TRUE(prova::Finche(
      [&] {
        const int r = app->Finestra().Righe()->rowCount();
        if (r > 0 && r < kMail && !parziale) parziale = r;
        return r == kMail;
      },
      120000))
      << app->Finestra().Righe()->rowCount() << " righe";
  EXPECT_GT(parziale, 0) << "le righe arrivano solo alla fine";
}

}  // namespace
}  // namespace vel::percorsi
