// The archive-move window of the start: the bar, the outcome handed to the main window, the
// booking gone and the setting written only after a move that worked.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>

#include "core/records/VelSettings.h"
#include "core/tests/TestUtil.h"
#include "maintenance/VelSpostaArchivio.h"
#include "ui/windows/SpostaArchivioWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace vel::ui {
namespace {

namespace fs = std::filesystem;

// The tests check the progress bar's arithmetic alone, then run the whole window over real files
// in a temporary folder. Banco lays out a small archive and books its move; Esegui opens the
// window on a move, waits for the outcome message and then for the window to disappear. The tests
// afterwards compare the message, the folders, the booking and the settings, both in memory and on
// disk.
TEST(SpostaArchivioWindow, ValoreDellaBarra) {
  struct Caso {
    int64_t fatti, totale;
    int valore;
  };
  // The bar runs from 0 to 1000 and drops the fraction: 1 of 3 gives 333. A total of zero or less
  // gives 0 instead of a division. The last case guards against overflow, as (1 << 62) * 1000 does
  // not fit in int64_t.
  for (const Caso& c : std::initializer_list<Caso>{{0, 0, 0},
                                                   {5, 0, 0},
                                                   {5, -1, 0},
                                                   {0, 10, 0},
                                                   {1, 3, 333},
                                                   {10, 10, 1000},
                                                   {int64_t(5) << 40, int64_t(10) << 40, 500},
                                                   {int64_t(1) << 62, int64_t(1) << 62, 1000}})
    EXPECT_EQ(SpostaArchivioWindow::Valore(c.fatti, c.totale), c.valore) << c.fatti << "/" << c.totale;
}

struct Banco {
  test::CartellaTemporanea t;
  fs::path da = t / "posta", a = t / "nuova", config = t / "config", dati = t / "dati";
  VelSettings imp;
  std::optional<std::string> messaggio;
  Banco() {
    fs::create_directories(da / ".omail");
    fs::create_directories(da / "Conto" / "INBOX");
    test::ScriviFile(da / ".omail" / "records.bin", std::string(3000, 'r'));
    test::ScriviFile(da / "Conto" / "INBOX" / "1.eml", std::string(5000, 'm'));
    fs::create_directories(config);
    // The booking is made for every test, including the one that runs a different move, so that
    // its removal can be checked in both outcomes. The target folder is only named here, not
    // created.
    VelSpostaArchivio::Prenota(dati.string(), da.string(), a.string());
  }
  // Shows the window and waits for its end; false when it never ended.
  bool Esegui(const VelSpostamento& s) {
    SpostaArchivioWindow::Ambiente amb;
    amb.Impostazioni = &imp;
    amb.CartellaConfig = config;
    amb.CartellaDati = dati;
    amb.Fine = [this](std::string m) { messaggio = std::move(m); };
    auto* w = new SpostaArchivioWindow(s, std::move(amb));
    w->setAttribute(Qt::WA_DeleteOnClose);
    // The window deletes itself on closing, so w may dangle once the events run; the QPointer
    // turns null instead and tells when that has happened.
    QPointer<SpostaArchivioWindow> p(w);
    w->show();
    EXPECT_TRUE(w->InCorso());
    // Closing while the move runs does nothing.
    w->close();
    EXPECT_TRUE(w->isVisible());
    // The message arrives through Fine while Finche waits, and the window must then go without
    // anyone closing it.
    bool fatto = prova::Finche([&] { return messaggio.has_value(); }, 10000);
    EXPECT_TRUE(prova::Finche([&] { return p.isNull(); }, 5000)) << "the window closes itself";
    return fatto;
  }
};

TEST(SpostaArchivioWindow, SpostamentoRiuscitoScriveLaCartellaNelleImpostazioni) {
  Banco b;
  ASSERT_TRUE(b.Esegui(*VelSpostaArchivio::InAttesa(b.dati.string())));
  // A plain sentence reports success; in the failed move below the message starts with "!".
  EXPECT_EQ(*b.messaggio, "Posta spostata in " + b.a.string() + ".");
  EXPECT_EQ(test::LeggiFile(b.a / "Conto" / "INBOX" / "1.eml"), std::string(5000, 'm'));
  EXPECT_FALSE(fs::exists(b.da));
  EXPECT_FALSE(VelSpostaArchivio::InAttesa(b.dati.string()));
  EXPECT_EQ(b.imp.CartellaArchivio(), b.a.string());
  EXPECT_EQ(VelSettings::Carica(b.config / "settings.json").CartellaArchivio(), b.a.string());
}

TEST(SpostaArchivioWindow, SpostamentoFallitoLasciaLeImpostazioni) {
  Banco b;
  // The setting starts from a known folder, so an unwanted write of the new one would be seen.
  b.imp.CartellaArchivio(b.da.string());
  // The old folder vanished between the check at start and the move.
  VelSpostamento s{(b.t / "sparita").string(), b.a.string()};
  ASSERT_TRUE(b.Esegui(s));
  EXPECT_EQ(*b.messaggio,
            "!Spostamento non riuscito: La cartella della posta attuale non esiste più.\n\nLa posta è "
            "rimasta in " +
                (b.t / "sparita").string() + ".");
  EXPECT_FALSE(VelSpostaArchivio::InAttesa(b.dati.string())) << "the booking goes whatever the outcome";
  EXPECT_EQ(b.imp.CartellaArchivio(), b.da.string());
  // The file was never there, so its absence proves that the failure saved nothing, not even the
  // old value.
  EXPECT_FALSE(fs::exists(b.config / "settings.json"));
  // The failed move started from "sparita", so the real archive in da must still hold its message.
  EXPECT_TRUE(fs::exists(b.da / "Conto" / "INBOX" / "1.eml"));
}

}  // namespace
}  // namespace vel::ui
