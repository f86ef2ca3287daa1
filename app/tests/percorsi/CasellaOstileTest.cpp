// A mailbox of hostile messages synchronised from dovecot: a Subject of a megabyte, a To of
// twenty thousand addresses, a message of many photos, and a large message beside a small one.
// The window stays usable on each, and selecting a row never keeps a large neighbour in memory.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>

#include "app/tests/percorsi/Percorso.h"
#include "ui/main/VelLettore.h"

namespace vel::percorsi {
namespace {

std::string Foto(int n) {
  std::string m =
      "Content-Type: multipart/mixed; boundary=\"f\"\r\n\r\n--f\r\nContent-Type: text/plain; "
      "charset=utf-8\r\n\r\nLe foto della gita.\r\n";
  for (int i = 0; i < n; ++i)
    m += "--f\r\nContent-Type: image/jpeg\r\nContent-Disposition: attachment; filename=\"gita" + std::to_string(i) +
         ".jpg\"\r\nContent-Transfer-Encoding: base64\r\n\r\n/9j/4AAQSkZJRg==\r\n";
  return m + "--f--\r\n";
}

class PercorsoCasellaOstile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.Pronti()) << s.Log();
    std::string molti = "Test User <testuser@localhost>";
    for (int i = 0; i < 20'000; ++i) molti += ", p" + std::to_string(i) + "@prova.test";
    std::vector<std::string> m = {
        Messaggio("Piccola", "Anna <anna@prova.test>", "Fri, 13 Mar 2026 10:00:00 +0100", "Ciao."),
        Messaggio("Grande vicina", "Anna <anna@prova.test>", "Thu, 12 Mar 2026 10:00:00 +0100",
                  std::string(3 << 20, 'x')),
        Messaggio("Lungo " + std::string(1 << 20, 'y'), "Anna <anna@prova.test>", "Wed, 11 Mar 2026 10:00:00 +0100",
                  "Oggetto lungo."),
        Messaggio("Foto della gita", "Anna <anna@prova.test>", "Tue, 10 Mar 2026 10:00:00 +0100", "", Foto(120)),
    };
    std::string a = Messaggio("Tutti", "Anna <anna@prova.test>", "Mon, 9 Mar 2026 10:00:00 +0100", "A tutti.");
    a.replace(a.find("To: Test User <testuser@localhost>"), 34, "To: " + molti);
    m.push_back(a);
    s.Semina(m);
    app = std::make_unique<Sessione>();
    ASSERT_TRUE(app->AggiungiAccount(s));
    ASSERT_TRUE(prova::Finche([&] { return app->Finestra().Righe()->rowCount() == 5; }, 60000))
        << app->Finestra().Righe()->rowCount();
    app->Finestra().resize(1600, 1000);
    app->Quieta();
  }
  const RigaMessaggio* Inizia(const std::string& testa) const {
    for (const auto& r : app->Finestra().Righe()->Righe())
      if (r.Oggetto.rfind(testa, 0) == 0) return &r;
    return nullptr;
  }
  ui::VelLettore& L() { return *app->Finestra().Lettore(); }
  bool Aperta(const std::string& oggetto) {
    return app->Clic(oggetto) && prova::Finche([&] { return L().Vista() && L().Vista()->Oggetto == oggetto; }, 20000);
  }

  Server s;
  std::unique_ptr<Sessione> app;
};

TEST_F(PercorsoCasellaOstile, LaFinestraRestaUsabile) {
  // The small message is read and its neighbours prepared; the 3 MB one beside it is left on disk.
  ASSERT_TRUE(Aperta("Piccola"));
  app->Quieta();
  const auto* grande = Inizia("Grande vicina");
  ASSERT_TRUE(grande);
  const auto chiave = app->Posta().Letture().ChiaveLettura(grande->Id);
  ASSERT_TRUE(chiave);
  EXPECT_FALSE(app->Posta().Letture().InCache(*chiave));

  // A subject of a megabyte: the header shows its head, copying gives it whole.
  const auto* lungo = Inizia("Lungo ");
  ASSERT_TRUE(lungo);
  const std::string oggetto = lungo->Oggetto;
  ASSERT_TRUE(Aperta(oggetto));
  EXPECT_LE(L().findChild<QLabel*>("oggetto")->text().size(),
            ui::VelLettore::kMassimoOggetto * ui::VelLettore::kRigheOggetto + 8);
  EXPECT_EQ(L().Titolo().size(), qsizetype(oggetto.size()));

  // Twenty thousand recipients: a few lines of them.
  ASSERT_TRUE(Aperta("Tutti"));
  EXPECT_LE(L().findChild<QLabel*>("dettagli")->text().size(),
            ui::VelLettore::kMassimoDettaglio * ui::VelLettore::kRigheDettagli + 16);
  EXPECT_TRUE(L().TestoDettagli().contains("p19999@prova.test"));

  // A hundred and twenty photos: the chips scroll in their band, the body stays in sight.
  ASSERT_TRUE(Aperta("Foto della gita"));
  app->Quieta();
  auto* area = L().findChild<QScrollArea*>("areaAllegati");
  ASSERT_TRUE(area);
  EXPECT_LE(area->height(), int(L().height() * ui::VelLettore::kQuotaAllegati) + 1);
  auto* corpo = L().findChild<QLabel*>("testoSemplice");
  ASSERT_TRUE(corpo && corpo->isVisible());
  EXPECT_EQ(corpo->text().toStdString(), "Le foto della gita.");
  EXPECT_GE(L().height() - corpo->mapTo(&L(), QPoint(0, 0)).y(), L().height() / 3)
      << "a third of the pane is the body's";
  auto* tutti = L().findChild<QWidget*>("scaricaTutti");
  ASSERT_TRUE(tutti);
  area->ensureWidgetVisible(tutti, 0, 0);
  QTest::qWait(20);
  EXPECT_TRUE(area->viewport()->rect().contains(QRect(tutti->mapTo(area->viewport(), QPoint(0, 0)), tutti->size())));
}

}  // namespace
}  // namespace vel::percorsi
