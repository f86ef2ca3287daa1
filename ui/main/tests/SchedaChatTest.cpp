// The chat tab of the main window: its view is made on the first click, shown again on the next,
// and the mail tab brings the mail body back.
#include <gtest/gtest.h>

#include <QListView>
#include <QStackedWidget>
#include <QTest>

#include "ui/main/OScheda.h"
#include "ui/main/tests/BancoFinestra.h"
#include "ui/views/ChatVista.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using namespace vel::ui;

namespace {

OScheda* Scheda(MainWindow& w, const std::string& etichetta) {
  for (auto* x : w.findChildren<QWidget*>())
    if (auto* s = dynamic_cast<OScheda*>(x); s && s->Etichetta() == etichetta) return s;
  return nullptr;
}

TEST(SchedaChat, VistaCreataUnaVoltaEPostaDiNuovo) {
  prova::BancoFinestra b;
  b.Account("anna@example.org", "Anna");
  auto& w = b.Apri();
  ASSERT_TRUE(b.posta);
  auto* chat = Scheda(w, "Chat");
  auto* posta = Scheda(w, "Posta");
  ASSERT_TRUE(chat && posta);
  EXPECT_EQ(w.Chat(), nullptr);
  QTest::mouseClick(chat, Qt::LeftButton);
  ASSERT_NE(w.Chat(), nullptr);
  EXPECT_TRUE(chat->Attivata());
  EXPECT_FALSE(posta->Attivata());
  EXPECT_TRUE(w.Chat()->isVisible());
  // An empty archive: the list is empty and says how to begin.
  ASSERT_TRUE(prova::Finche([&] { return w.Chat()->Vuota().startsWith("Nessuna chat."); }));
  ChatVista* prima = w.Chat();
  QTest::mouseClick(posta, Qt::LeftButton);
  EXPECT_FALSE(prima->isVisible());
  EXPECT_TRUE(w.findChild<QWidget*>("corpoPosta")->isVisible());
  QTest::mouseClick(chat, Qt::LeftButton);
  EXPECT_EQ(w.Chat(), prima);
  EXPECT_TRUE(prima->isVisible());
  b.Quieta();
}

}  // namespace
