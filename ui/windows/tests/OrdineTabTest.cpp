// Tab walks every window in its reading order: rows top to bottom, along a row in the direction of
// the text, and back to the start; compose's order exactly.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calendar/VelCalendario.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "core/tests/TestUtil.h"
#include "ui/windows/CollegaCalendarioWindow.h"
#include "ui/windows/ComposeWindow.h"
#include "ui/windows/ModelloWindow.h"
#include "ui/windows/SettingsWindow.h"
#include "ui/windows/tests/BancoAccount.h"
#include "ui/windows/tests/ProveCalendario.h"

namespace vel::ui {
namespace {

// The widgets Tab visits from the one focused first, until it comes back round (at most 60 keys);
// a date field's Tab between its day, month and year counts once.
std::vector<QWidget*> Giro(QWidget* finestra) {
  finestra->show();
  QApplication::setActiveWindow(finestra);
  EXPECT_TRUE(QTest::qWaitForWindowActive(finestra));
  // The layouts of a direction set after the window showed are redone by posted events.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  std::vector<QWidget*> giro;
  QWidget* primo = QApplication::focusWidget();
  if (!primo) return giro;
  QWidget* w = primo;
  for (int tasti = 0; tasti < 60; ++tasti) {
    if (giro.empty() || giro.back() != w) giro.push_back(w);
    QTest::keyClick(w, Qt::Key_Tab);
    w = QApplication::focusWidget();
    if (!w || w == primo) break;
  }
  return giro;
}

// Where the widget sits in the window, a scrolled page counted from its top wherever it is scrolled
// (Tab scrolls it as the focus moves on).
QRect Posto(QWidget* w) {
  QPoint p;
  for (QWidget* x = w; x && !x->isWindow(); x = x->parentWidget()) {
    auto* area = x->parentWidget() ? qobject_cast<QAbstractScrollArea*>(x->parentWidget()->parentWidget()) : nullptr;
    if (!area || area->viewport() != x->parentWidget()) p += x->pos();
  }
  return QRect(p, w->size());
}

std::string Nome(QWidget* w) {
  return (w->objectName().isEmpty() ? std::string(w->metaObject()->className()) : S(w->objectName())) + " " +
         S(w->property("velContenuto").toString().isEmpty() ? w->property("text").toString()
                                                            : w->property("velContenuto").toString());
}

// Where the reading order breaks: the pair whose second is neither below the first nor after it
// on the same row; empty when none does. The walk is a cycle, so one such pair is its wrap from
// the last widget back to the first; a second one is the break.
std::string Rottura(std::vector<QWidget*> giro) {
  if (giro.size() < 2) return "";
  const bool rtl = giro[0]->window()->layoutDirection() == Qt::RightToLeft;
  auto prima = [rtl](QWidget* a, QWidget* b) {  // a comes before b
    const QRect x = Posto(a), y = Posto(b);
    const int sovrapposti = std::min(x.bottom(), y.bottom()) - std::max(x.top(), y.top());
    if (sovrapposti > std::min(x.height(), y.height()) / 2) return rtl ? y.right() < x.right() : y.left() > x.left();
    return y.center().y() > x.center().y();
  };
  const size_t n = giro.size();
  std::vector<size_t> rotture;
  for (size_t i = 0; i < n; ++i)
    if (!prima(giro[i], giro[(i + 1) % n])) rotture.push_back(i);
  if (rotture.size() <= 1) return "";
  // Read from just after the wrap that a reader would make (the last break), report the first.
  std::rotate(giro.begin(), giro.begin() + long((rotture.back() + 1) % n), giro.end());
  for (size_t i = 1; i < n; ++i)
    if (!prima(giro[i - 1], giro[i])) {
      std::string tutto;
      for (auto* w : giro) {
        const QRect r = Posto(w);
        tutto += "\n  " + Nome(w) + " @" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
                 std::to_string(r.width()) + "x" + std::to_string(r.height());
      }
      return Nome(giro[i - 1]) + " -> " + Nome(giro[i]) + tutto;
    }
  return "";
}

VelAccount Conto(const std::string& id, const std::string& indirizzo) {
  VelAccount a;
  a.Id = id;
  a.Indirizzo = indirizzo;
  a.Nome = std::string();
  a.Attivo = true;
  return a;
}

ComposeWindow::Motore Scrittura() {
  ComposeWindow::Motore m;
  m.Account = [] { return ListVelAccount{Conto("a1", "io@x.test")}; };
  return m;
}

TEST(OrdineTab, OgniFinestraNellOrdineDiLettura) {
  prova::Banco conti;
  test::CartellaTemporanea cartella;
  VelCalendario calendario{cartella.Percorso()};
  VelWorker worker{2};
  const std::string idCalendario = calendario.Calendari()[0].Id;
  VelSettings impostazioni;
  struct Caso {
    const char* nome;
    std::function<QWidget*()> apri;
  };
  VelBozza risposta;
  risposta.AccountId = std::string("a1");
  risposta.A = std::string("bob@x.test");
  risposta.Oggetto = std::string("Re: prova");
  risposta.Testo = std::string("\n\n> citato");
  // A forwarded attachment: its chip sits between the subject and the body.
  risposta.AllegatiDaMessaggio = std::vector<VelAllegatoDaMessaggio>{{1, 0, std::string("a.txt"), 10}};
  const Caso casi[] = {
      {"scrittura", [] { return new ComposeWindow(Scrittura(), VelBozza{}); }},
      {"risposta", [&] { return new ComposeWindow(Scrittura(), risposta); }},
      {"account", [&] { return conti.Nuova().release(); }},
      {"modello", [] { return new ModelloWindow(std::nullopt); }},
      {"impostazioni",
       [&] { return new SettingsWindow(SettingsWindow::Parti::Di(conti.posta), conti.worker, &impostazioni); }},
      {"collegaCalendario", [&] { return new CollegaCalendarioWindow(calendario, worker); }},
      {"evento",
       [&]() -> QWidget* {
         EventoWindow::ApriAsync(nullptr, calendario, worker, [&](VelCalendario& c) {
           return c.Nuovo(idCalendario, prova::L(2026, 3, 10, 14), std::nullopt, false);
         });
         prova::Finche([] { return prova::Editor() != nullptr; }, 5000);
         return prova::Editor();
       }},
  };
  for (const auto& c : casi) {
    for (const char* lingua : {"it", "ar"}) {
      QPointer<QWidget> w = c.apri();
      ASSERT_TRUE(w) << c.nome;
      w->setLayoutDirection(std::string(lingua) == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
      const auto giro = Giro(w);
      EXPECT_GE(giro.size(), 2u) << c.nome;
      EXPECT_EQ(Rottura(giro), "") << c.nome << " " << lingua;
      w->setAttribute(Qt::WA_DeleteOnClose, false);
      delete w.data();
    }
  }
}

// Compose reads sender, recipients, subject, the body, then the buttons left to right; Tab in the
// body moves on instead of typing a tab into the message.
TEST(OrdineTab, ScritturaCampiTestoPulsanti) {
  auto* w = new ComposeWindow(Scrittura(), VelBozza{});
  std::unique_ptr<QWidget> tieni(w);
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  std::vector<std::string> nomi;
  for (auto* x : Giro(w)) nomi.push_back(S(x->objectName()));
  const std::vector<std::string> atteso = {"mittente",   "a",       "cc",    "ccn",   "oggetto", "corpo",    "allega",
                                           "salvaBozza", "modelli", "firma", "cifra", "annulla", "piuTardi", "invia"};
  // The walk starts wherever the window put the focus; read it from the sender.
  auto da = std::find(nomi.begin(), nomi.end(), "mittente");
  ASSERT_NE(da, nomi.end());
  std::rotate(nomi.begin(), da, nomi.end());
  EXPECT_EQ(nomi, atteso);

  // What a person types after Tab from the subject lands in the body.
  auto* oggetto = w->findChild<QWidget*>("oggetto");
  oggetto->setFocus();
  QTest::keyClick(oggetto, Qt::Key_Tab);
  QTest::keyClicks(QApplication::focusWidget(), "Ciao");
  EXPECT_EQ(w->findChild<QPlainTextEdit*>("corpo")->toPlainText(), "Ciao");
}

}  // namespace
}  // namespace vel::ui
