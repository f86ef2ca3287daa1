// The shared dialogs driven as a person does: clicks and keys on the real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/VelWorker.h"
#include "ui/kit/OControlli.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelTheme.h"

namespace vel::ui {
namespace {

using namespace std::chrono_literals;

VelDialogo* Aperto() {
  VelDialogo* d = nullptr;
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* x = dynamic_cast<VelDialogo*>(w); x && x->isVisible()) d = x;
  return d;
}

std::vector<QAbstractButton*> Bottoni(QWidget* d) {
  auto b = d->findChildren<QAbstractButton*>();
  std::sort(b.begin(), b.end(),
            [](auto* x, auto* y) { return x->mapTo(x->window(), QPoint()).x() < y->mapTo(y->window(), QPoint()).x(); });
  return {b.begin(), b.end()};
}

template <class T>
T Attendi(const VelTask<T>& t) {
  for (int i = 0; i < 500 && !t.Finito(); ++i) {
    QApplication::processEvents();
    QTest::qWait(5);
  }
  EXPECT_TRUE(t.Finito());
  return t.Risultato();
}

QString Testo(QAbstractButton* b) { return b->text().remove('&'); }

TEST(Conferma, AvvisoSenzaConferma) {
  QWidget proprietario;
  proprietario.show();
  auto t = VelConferma::Mostra(&proprietario, "Avviso", "Fatto.");
  auto b = Bottoni(Aperto());
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(Testo(b[0]), "Chiudi");
  QTest::mouseClick(b[0], Qt::LeftButton);
  EXPECT_FALSE(Attendi(t));
}

TEST(Conferma, ConfermaECartaInMaiuscolo) {
  QWidget proprietario;
  proprietario.show();
  auto t = VelConferma::Mostra(&proprietario, "Elimina cartella", "Sicuro?", std::string("Elimina"));
  auto* d = Aperto();
  EXPECT_EQ(d->windowTitle(), "Elimina cartella");
  auto* titolo = d->findChild<QLabel*>("titoloPannello");
  ASSERT_NE(titolo, nullptr);
  EXPECT_EQ(titolo->text(), "ELIMINA CARTELLA");
  auto b = Bottoni(d);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(Testo(b[0]), "Annulla");
  EXPECT_EQ(Testo(b[1]), "Elimina");
  QTest::mouseClick(b[1], Qt::LeftButton);
  EXPECT_TRUE(Attendi(t));

  auto chiusa = VelConferma::Mostra(&proprietario, "Elimina cartella", "Sicuro?", std::string("Elimina"));
  Aperto()->close();
  EXPECT_FALSE(Attendi(chiusa));
}

TEST(Conferma, SceltaInOrdineInverso) {
  QWidget proprietario;
  proprietario.show();
  auto t = VelConferma::Scegli(&proprietario, "Scegli", "Quale?", {"A", "B", "C"});
  auto b = Bottoni(Aperto());
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(Testo(b[0]), "C");
  EXPECT_EQ(Testo(b[1]), "B");
  EXPECT_EQ(Testo(b[2]), "A");
  EXPECT_NE(dynamic_cast<OBottone*>(b[2]), nullptr);  // the first choice is the primary button
  QTest::mouseClick(b[1], Qt::LeftButton);
  EXPECT_EQ(Attendi(t), 1);
  auto chiusa = VelConferma::Scegli(&proprietario, "Scegli", "Quale?", {"A", "B"});
  Aperto()->close();
  EXPECT_EQ(Attendi(chiusa), -1);
}

struct Domanda {
  explicit Domanda(VelDomanda::Validatore v = nullptr, std::string iniziale = "") {
    proprietario.show();
    t = VelDomanda::Chiedi(&proprietario, "Nuova cartella", "Nome", iniziale, "Crea", std::move(v));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    d = Aperto();
    campo = d->findChild<QLineEdit*>();
  }
  QWidget proprietario;
  VelTask<std::optional<std::string>> t;
  VelDialogo* d = nullptr;
  QLineEdit* campo = nullptr;
};

TEST(Domanda, VuotoEscEIniziale) {
  {
    Domanda q;
    QTest::keyClicks(q.campo, "   ");
    QTest::keyClick(q.campo, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(q.t.Finito());
    EXPECT_TRUE(q.d->isVisible());
    QTest::keyClick(q.campo, Qt::Key_Escape);
    EXPECT_EQ(Attendi(q.t), std::nullopt);
  }
  {
    Domanda q(nullptr, "Vecchio nome");
    EXPECT_EQ(q.campo->selectedText(), "Vecchio nome");
    QTest::keyClicks(q.campo, "  Progetti  ");
    QTest::keyClick(q.campo, Qt::Key_Return);
    EXPECT_EQ(Attendi(q.t), "Progetti");
  }
}

TEST(Domanda, ValidatoreErroreEPoiBuono) {
  VelWorker worker(2);
  std::atomic<int> chiamate{0};
  Domanda q([&](const std::string& s) {
    return worker.Run(VelPriorita::Utente, [&, s]() -> std::optional<std::string> {
      ++chiamate;
      std::this_thread::sleep_for(50ms);
      if (s == "Posta in arrivo") return std::string("Esiste già una cartella con questo nome.");
      return std::nullopt;
    });
  });
  QTest::keyClicks(q.campo, "Posta in arrivo");
  // Enter twice while the check runs: one check only.
  QTest::keyClick(q.campo, Qt::Key_Return);
  QTest::keyClick(q.campo, Qt::Key_Return);
  auto* errore = [&]() -> QLabel* {
    for (int i = 0; i < 200; ++i) {
      for (auto* l : q.d->findChildren<QLabel*>())
        if (l->isVisible() && l->text().startsWith("Esiste")) return l;
      QTest::qWait(10);
    }
    return nullptr;
  }();
  ASSERT_NE(errore, nullptr);
  EXPECT_EQ(chiamate.load(), 1);
  EXPECT_EQ(errore->palette().color(QPalette::WindowText), VelTheme::Rosso);
  EXPECT_EQ(q.campo->text(), "Posta in arrivo");
  q.campo->selectAll();
  QTest::keyClicks(q.campo, "Archivio");
  QTest::keyClick(q.campo, Qt::Key_Return);
  EXPECT_EQ(Attendi(q.t), "Archivio");
  EXPECT_EQ(chiamate.load(), 2);
  worker.Dispose();
}

TEST(Domanda, ValidatoreCheFallisceLoDice) {
  Domanda q([](const std::string&) -> VelTask<std::optional<std::string>> { throw std::runtime_error("disco pieno"); });
  QTest::keyClicks(q.campo, "X");
  QTest::keyClick(q.campo, Qt::Key_Return);
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  bool visto = false;
  for (auto* l : q.d->findChildren<QLabel*>()) visto |= l->isVisible() && l->text() == "disco pieno";
  EXPECT_TRUE(visto);
  auto b = Bottoni(q.d);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_TRUE(b[1]->isEnabled());           // the user can try again
  QTest::mouseClick(b[0], Qt::LeftButton);  // Annulla
  EXPECT_EQ(Attendi(q.t), std::nullopt);
}

}  // namespace
}  // namespace vel::ui
