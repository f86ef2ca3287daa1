// The reply templates block of the writing page and the template editor: what a save keeps and
// refuses, and the list operations down to the stored list.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "core/records/VelSettings.h"
#include "ui/windows/ModelloWindow.h"
#include "ui/windows/SettingsWindow.h"
#include "ui/windows/tests/BancoAccount.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using prova::Banco;
using ui::ModelloWindow;
using ui::SettingsWindow;

namespace {

// Finds the visible editor among the top-level widgets, since the page opens it itself and hands
// the test no pointer. Hidden editors are skipped, so null also means that the last one has
// closed. The tests call it again for each step instead of keeping the pointer.
ModelloWindow* Editor() {
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* m = dynamic_cast<ModelloWindow*>(w); m && m->isVisible()) return m;
  return nullptr;
}

VelModello M(std::string n, std::string t) { return VelModello{std::move(n), std::move(t)}; }

struct Pagina {
  explicit Pagina(Banco& b) : s(ui::SettingsWindow::Parti::Di(b.posta), b.worker, &imp, "Scrittura") { s.show(); }
  // Searches the current page on each call. Saves build the page again, so row pointers from an
  // earlier call must not be kept across one.
  QList<QWidget*> Righe() const { return s.Pagina()->findChildren<QWidget*>("rigaModello"); }
  // Gives null both when the row is past the end and when it has no button of that name.
  QPushButton* In(int riga, const char* nome) const {
    auto r = Righe();
    return riga < int(r.size()) ? r[riga]->findChild<QPushButton*>(nome) : nullptr;
  }
  // `poi` runs between the click and the wait. It drives the editor or dialog that the click
  // opened, and the page is built again only after that answer.
  bool ClicERicostruisci(QWidget* w, const std::function<void()>& poi = {}) {
    // Read before the click, so that a page built during the click or inside `poi` still counts.
    int prima = s.Costruite();
    QTest::mouseClick(w, Qt::LeftButton);
    if (poi) poi();
    return prova::Finche([&] { return s.Costruite() > prima; }, 5000);
  }
  // Declared before `s`, which receives its address: members are built in this order and destroyed
  // in reverse, so the settings outlive the window.
  VelSettings imp;
  SettingsWindow s;
};

}  // namespace

TEST(ModelloWindow, SalvataggiTenutiERifiutati) {
  struct Caso {
    std::string nome, testo;
    // No value means the save must be refused.
    std::optional<VelModello> atteso;
  };
  // The first case shows the trimming: " Saluti " loses its outer spaces, while the text loses
  // only the blank lines at its start and end. The indent before "Cordiali", the tab and the two
  // spaces after "Mario" stay.
  for (const auto& c : std::vector<Caso>{
           {" Saluti ", "\n\n  Cordiali saluti,\n\tMario  \r\n\n", M("Saluti", "  Cordiali saluti,\n\tMario  ")},
           {"Una riga", "ok", M("Una riga", "ok")},
           {"", "testo", std::nullopt},
           {"   ", "testo", std::nullopt},
           {"Vuoto", " \n \t\n ", std::nullopt},
           {"Vuoto", "", std::nullopt}}) {
    SCOPED_TRACE(c.nome + "|" + c.testo);
    ModelloWindow w(std::nullopt);
    w.show();
    EXPECT_EQ(w.windowTitle(), "Nuovo modello… · Velmaris");
    QTest::keyClicks(w.CampoNome(), ui::Q(c.nome));
    w.CampoTesto()->setPlainText(ui::Q(c.testo));
    QTest::mouseClick(w.findChild<QPushButton*>("salva"), Qt::LeftButton);
    EXPECT_EQ(w.Risultato(), c.atteso);
    EXPECT_EQ(w.isVisible(), !c.atteso);
    // isVisibleTo asks about the label relative to the window, so the answer holds even after a
    // successful save has hidden the window itself.
    EXPECT_EQ(w.Errore()->isVisibleTo(&w), !c.atteso);
    if (!c.atteso) {
      EXPECT_EQ(ui::S(w.Errore()->text()), "Servono un nome e un testo.");
      // What was typed stays.
      EXPECT_EQ(ui::S(w.CampoTesto()->toPlainText()), c.testo);
    }
  }
  // An existing template fills the boxes; the one passed in is only read.
  const VelModello dato = M("Grazie", "Grazie mille");
  ModelloWindow w(dato);
  EXPECT_EQ(w.windowTitle(), "Grazie · Velmaris");
  EXPECT_EQ(ui::S(w.CampoNome()->text()), "Grazie");
  EXPECT_EQ(ui::S(w.CampoTesto()->toPlainText()), "Grazie mille");
  EXPECT_EQ(w.width(), 620);
}

TEST(SezioneModelli, ElencoVuotoNuovoModificaElimina) {
  Banco b;
  Pagina p(b);
  auto* blocco = p.s.Pagina()->findChild<QWidget*>("elencoModelli");
  ASSERT_TRUE(blocco);
  EXPECT_TRUE(p.Righe().empty());
  EXPECT_NE(prova::Testi(blocco).find("Modelli di risposta"), std::string::npos);
  ASSERT_TRUE(p.s.Pagina()->findChild<QPushButton*>("nuovoModello"));

  std::vector<std::string> eventi;
  auto iscr = p.imp.Cambiata.Iscrivi([&](const std::string& e) { eventi.push_back(e); });
  // Two new ones, appended in order.
  for (const auto& [nome, testo] :
       std::vector<std::pair<std::string, std::string>>{{"Primo", "riga uno\nriga due"}, {"Secondo", "altro"}}) {
    ASSERT_TRUE(p.ClicERicostruisci(p.s.Pagina()->findChild<QPushButton*>("nuovoModello"), [&] {
      // A failed ASSERT here leaves only the lambda, which still keeps the lines below from using
      // a null editor.
      ASSERT_TRUE(prova::Finche([] { return Editor() != nullptr; }, 5000));
      QTest::keyClicks(Editor()->CampoNome(), ui::Q(nome));
      Editor()->CampoTesto()->setPlainText(ui::Q(testo));
      QTest::mouseClick(Editor()->findChild<QPushButton*>("salva"), Qt::LeftButton);
    }));
  }
  // One notification for each save, carrying the name of the setting.
  EXPECT_EQ(eventi, (std::vector<std::string>{"Modelli", "Modelli"}));
  EXPECT_EQ(*p.imp.Modelli(), (std::vector<VelModello>{M("Primo", "riga uno\nriga due"), M("Secondo", "altro")}));
  ASSERT_EQ(p.Righe().size(), 2);
  // A text of several lines is shown on one.
  EXPECT_EQ(ui::S(p.Righe()[0]->findChild<QLabel*>("dettaglio")->toolTip()), "riga uno riga due");

  // Editing replaces in place; saving it unchanged stores nothing.
  ASSERT_TRUE(p.ClicERicostruisci(p.In(1, "modificaModello"), [&] {
    ASSERT_TRUE(prova::Finche([] { return Editor() != nullptr; }, 5000));
    Editor()->CampoTesto()->setPlainText("cambiato");
    QTest::mouseClick(Editor()->findChild<QPushButton*>("salva"), Qt::LeftButton);
  }));
  EXPECT_EQ(p.imp.Modelli()->at(1), M("Secondo", "cambiato"));
  // Cleared so that the emptiness check below covers the unchanged save alone.
  eventi.clear();
  QTest::mouseClick(p.In(0, "modificaModello"), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([] { return Editor() != nullptr; }, 5000));
  QTest::mouseClick(Editor()->findChild<QPushButton*>("salva"), Qt::LeftButton);
  // Nothing is stored here, so there is no new page to wait for; the closing of the editor marks
  // the end of the save.
  ASSERT_TRUE(prova::Finche([] { return Editor() == nullptr; }, 5000));
  // Gives a late notification time to arrive before its absence is checked.
  QTest::qWait(30);
  EXPECT_TRUE(eventi.empty());

  // Deleting asks with the name inside «»; declining keeps it.
  QTest::mouseClick(p.In(0, "eliminaModello"), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }, 5000));
  EXPECT_NE(prova::Testi(prova::DialogoAperto()).find("Eliminare il modello «Primo»?"), std::string::npos);
  ASSERT_TRUE(prova::Rispondi("Annulla"));
  QTest::qWait(30);
  EXPECT_EQ(p.imp.Modelli()->size(), 2u);
  ASSERT_TRUE(p.ClicERicostruisci(p.In(0, "eliminaModello"), [] { ASSERT_TRUE(prova::Rispondi("Elimina")); }));
  EXPECT_EQ(*p.imp.Modelli(), (std::vector<VelModello>{M("Secondo", "cambiato")}));

  // An index outside the list: delete does nothing, edit works as a new template.
  eventi.clear();
  // One template is left, so 5 and 7 both lie past the end. No row exists to click for them, hence
  // the direct calls.
  p.s.EliminaModello(5);
  QTest::qWait(30);
  EXPECT_EQ(prova::DialogoAperto(), nullptr);
  p.s.ModificaModello(7);
  ASSERT_TRUE(prova::Finche([] { return Editor() != nullptr; }, 5000));
  EXPECT_TRUE(Editor()->CampoNome()->text().isEmpty());
  QTest::keyClicks(Editor()->CampoNome(), "Terzo");
  QTest::keyClicks(Editor()->CampoTesto(), "t");
  QTest::mouseClick(Editor()->findChild<QPushButton*>("salva"), Qt::LeftButton);
  // The save appends to the one remaining template, 1 + 1 = 2, and leaves "Secondo" in front.
  ASSERT_TRUE(prova::Finche([&] { return p.imp.Modelli()->size() == 2; }, 5000));
  EXPECT_EQ(p.imp.Modelli()->back(), M("Terzo", "t"));
}
