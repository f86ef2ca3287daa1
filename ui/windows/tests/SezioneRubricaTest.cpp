// The "Rubrica" settings page over a scripted list of linked books (the engine's linked address
// books are a seam of the page): cards, counts and times, problems, refresh, unlink, 100 books.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <mutex>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "ui/windows/SettingsWindow.h"
#include "ui/windows/tests/BancoAccount.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using prova::Banco;
using ui::CollegaRubricaWindow;
using ui::SettingsWindow;
using Rubrica = CollegaRubricaWindow::Motore::Rubrica;

namespace {

// The tests drive the settings page with a scripted engine that lives in memory, and check what
// the page draws. Pagina hands a RubricheFinte to the window, opens the "Rubrica" section and
// finds the widgets by object name. A click on the page ends in the double, which changes its own
// list and records the call; the page then rebuilds itself from that list. Costruite() counts the
// rebuilds, so a test notes it before acting, waits for it to grow, and looks the widgets up
// again.
struct RubricheFinte : CollegaRubricaWindow::Motore {
  std::optional<std::string> CollegaRubricaOAuthAsync(bool, const std::string&, std::stop_token) override {
    return std::nullopt;
  }
  std::optional<std::string> CollegaCardDavAsync(const std::string&, const std::string&, const std::string&,
                                                 std::stop_token) override {
    return std::nullopt;
  }
  std::vector<Rubrica> RubricheCollegate() override {
    // The lock serialises the engine calls on the list, since the window is built with a worker
    // and they may come from another thread.
    std::lock_guard g(m);
    return elenco;
  }
  void SincronizzaRubricheAsync(bool attendi, std::stop_token) override {
    std::lock_guard g(m);
    letture.push_back(attendi);
    for (auto& r : elenco) {
      // A refresh leaves a visible trace on each book: five more contacts, a fixed time and no
      // problem. A card that showed 0 contacts must show 5 afterwards.
      r.Contatti += 5;
      r.UltimaSincronizzazione = ODataOra::Da(2024, 3, 1, 9, 30, 0, 0, ODataOraTipo::Utc);
      r.Problema.reset();
    }
  }
  void ScollegaRubrica(const std::string& id) override {
    std::lock_guard g(m);
    tolte.push_back(id);
    std::erase_if(elenco, [&](const Rubrica& r) { return r.Id == id; });
  }
  std::mutex m;
  std::vector<Rubrica> elenco;
  std::vector<bool> letture;
  std::vector<std::string> tolte;
};

struct Pagina {
  Pagina(Banco& b, std::shared_ptr<RubricheFinte> r, bool conMotore = true)
      : s(ui::SettingsWindow::Parti::Di(conMotore ? b.posta : nullptr), b.worker) {
    s.ImpostaRubriche(std::move(r));
    s.resize(760, 500);
    s.show();
    s.Mostra("Rubrica");
  }
  // The cards are sorted by their height on the page, because findChildren follows the object tree
  // and not the layout. The pointers belong to the current build of the page: after a rebuild,
  // call this again.
  std::vector<QWidget*> Schede() const {
    std::vector<QWidget*> v;
    for (auto* w : s.findChildren<QWidget*>("schedaRubrica")) v.push_back(w);
    std::sort(v.begin(), v.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    return v;
  }
  QPushButton* Aggiorna() const { return s.findChild<QPushButton*>("aggiornaRubriche"); }
  SettingsWindow s;
};

// The expected time goes through the same local conversion and culture as the running system, so
// the checks hold in any time zone and language format.
std::string Ora(const ODataOra& utc) {
  ODataOra l = utc.Locale();
  return formato::Data(OTranslate::Cultura(), l, "d") + " " + formato::Data(OTranslate::Cultura(), l, "t");
}

}  // namespace

TEST(SezioneRubrica, VuotaESenzaMotore) {
  Banco b;
  for (bool motore : {true, false}) {
    SCOPED_TRACE(motore);
    auto r = std::make_shared<RubricheFinte>();
    // With no engine the list holds one book on purpose: the page must still show the empty text
    // and no card, so a missing engine outweighs a filled list.
    if (!motore) r->elenco.push_back({"1", "Ufficio", 3, std::nullopt, std::nullopt});
    Pagina p(b, r, motore);
    std::string t = prova::Testi(&p.s);
    EXPECT_NE(t.find("Qui puoi collegare anche le rubriche in rete"), std::string::npos);
    EXPECT_NE(t.find("Nessuna rubrica in rete collegata."), std::string::npos);
    EXPECT_TRUE(p.Schede().empty());
    EXPECT_FALSE(p.Aggiorna()->isEnabled());
    EXPECT_EQ(p.s.findChild<QPushButton*>("collegaRubrica")->text(), "Collega una rubrica…");
  }
}

TEST(SezioneRubrica, SchedeConteggiOreEProblemiPoiAggiorna) {
  Banco b;
  auto r = std::make_shared<RubricheFinte>();
  ODataOra letta = *ODataOra::Da(2024, 2, 10, 17, 5, 0, 0, ODataOraTipo::Utc);
  // One card for each state: never read, so a count without a time; read, so count and time; read
  // but with a problem, which adds a label of its own.
  r->elenco = {{"g", "Google · anna@gmail.com", 0, std::nullopt, std::nullopt},
               {"c", "Radicale", 12, letta, std::nullopt},
               {"m", "Microsoft", 4, letta, std::string("Accesso scaduto: collega di nuovo la rubrica.")}};
  Pagina p(b, r);
  auto s = p.Schede();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0]->findChild<QLabel*>("contatti")->text(), "0 contatti");
  EXPECT_EQ(s[0]->findChild<QLabel*>("problema"), nullptr);
  EXPECT_EQ(ui::S(s[1]->findChild<QLabel*>("contatti")->text()), "12 contatti · " + Ora(letta));
  ASSERT_TRUE(s[2]->findChild<QLabel*>("problema"));
  EXPECT_EQ(s[2]->findChild<QLabel*>("problema")->text(), "⚠ Accesso scaduto: collega di nuovo la rubrica.");
  EXPECT_TRUE(p.Aggiorna()->isEnabled());

  // The count is taken before the click; taken after it, a quick rebuild could already be included
  // and the wait would run out.
  int prima = p.s.Costruite();
  QTest::mouseClick(p.Aggiorna(), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return p.s.Costruite() > prima; }, 5000));
  EXPECT_EQ(r->letture, std::vector<bool>{true});
  // The rebuild replaced the cards, so the old pointers in s must not be used. The first book goes
  // from 0 to 5 contacts, and the third loses its problem label.
  s = p.Schede();
  EXPECT_EQ(ui::S(s[0]->findChild<QLabel*>("contatti")->text()),
            "5 contatti · " + Ora(*ODataOra::Da(2024, 3, 1, 9, 30, 0, 0, ODataOraTipo::Utc)));
  EXPECT_EQ(s[2]->findChild<QLabel*>("problema"), nullptr);
}

TEST(SezioneRubrica, ScollegaChiedePrima) {
  Banco b;
  auto r = std::make_shared<RubricheFinte>();
  r->elenco = {{"a", "Prima", 1, std::nullopt, std::nullopt}, {"b", "Seconda", 2, std::nullopt, std::nullopt}};
  Pagina p(b, r);
  // The refusal comes first because it must leave both books in place for the second round, which
  // removes "b".
  for (const std::string risposta : {"Annulla", "Scollega"}) {
    SCOPED_TRACE(risposta);
    int prima = p.s.Costruite();
    QTest::mouseClick(p.Schede()[1]->findChild<QPushButton*>("scollega"), Qt::LeftButton);
    ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }, 5000));
    EXPECT_NE(
        prova::Testi(prova::DialogoAperto()).find("I suoi contatti spariscono da Velmaris; sul servizio restano."),
        std::string::npos);
    ASSERT_TRUE(prova::Rispondi(risposta));
    if (risposta == "Annulla") {
      // A refusal gives no event to wait for, so a fixed pause leaves time for a wrong removal to
      // show up.
      QTest::qWait(150);
      EXPECT_TRUE(r->tolte.empty());
      EXPECT_EQ(p.Schede().size(), 2u);
    } else {
      ASSERT_TRUE(prova::Finche([&] { return p.s.Costruite() > prima; }, 5000));
      EXPECT_EQ(r->tolte, std::vector<std::string>{"b"});
      ASSERT_EQ(p.Schede().size(), 1u);
    }
  }
}

TEST(SezioneRubrica, CollegaApreLaFinestraECentoRubricheScorrono) {
  Banco b;
  auto r = std::make_shared<RubricheFinte>();
  for (int i = 0; i < 100; ++i) r->elenco.push_back({std::to_string(i), "Rubrica " + std::to_string(i), i, {}, {}});
  Pagina p(b, r);
  // The layout has to run before the scroll bar is read, as its maximum stays at 0 until the
  // content has been measured. A hundred cards cannot fit in a page 500 pixels high.
  QApplication::processEvents();
  EXPECT_EQ(p.Schede().size(), 100u);
  EXPECT_GT(p.s.findChild<QScrollArea*>()->verticalScrollBar()->maximum(), 0);
  int prima = p.s.Costruite();
  QTest::mouseClick(p.s.findChild<QPushButton*>("collegaRubrica"), Qt::LeftButton);
  CollegaRubricaWindow* w = nullptr;
  // The lambda also stores the window it finds in w, which the lines after the wait rely on.
  ASSERT_TRUE(prova::Finche([&] { return (w = p.s.findChild<CollegaRubricaWindow*>()) && w->isVisible(); }, 5000));
  EXPECT_TRUE(w->isModal());
  w->reject();
  // Closing the linking window rebuilds the page even when it was rejected and nothing was linked.
  EXPECT_TRUE(prova::Finche([&] { return p.s.Costruite() > prima; }, 5000));
}
