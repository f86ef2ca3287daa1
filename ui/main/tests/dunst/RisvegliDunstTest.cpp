// Snoozed mail coming back, as the desktop shows it: the main window's check wakes what is due and
// dunst, the real notification service on a private session bus, gets one notification per check,
// titled after the one sender or the number of mails.
#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>

#include "engine/VelPosta.h"
#include "ui/kit/tests/peer/Dunst.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/tests/BancoFinestra.h"

namespace vel::ui {
namespace {

using test::Uscita;

int Cronologia(const std::string& testo) {
  std::string storia = Uscita({"dunstctl", "history"});
  int n = 0;
  for (size_t p = storia.find(testo); p != std::string::npos; p = storia.find(testo, p + 1)) ++n;
  return n;
}

TEST(RisvegliDunst, UnaEPoiDueMailTornanoConIlLoroTitolo) {
  // The window's bench takes the bus away (for the secrets); the notifications need it back.
  const char* indirizzo = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_TRUE(indirizzo);
  const std::string bus = indirizzo;
  prova::BancoFinestra b;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  ASSERT_TRUE(test::gSessione->AvviaDunst());
  const std::string io = b.Account("io@prova.test", "Io");
  b.Semina(io, {"INBOX"},
           {{"Fattura di marzo", "Anna Rossi <anna@prova.test>"},
            {"Verbale", "Bea Verdi <bea@prova.test>"},
            {"Ordine", "Carlo Neri <carlo@prova.test>"}});
  auto& w = b.Apri();
  auto id = [&](const std::string& oggetto) {
    for (const auto& r : b.posta->Archivio().Tabella().Tutti())
      if (r.Oggetto == oggetto) return r.Id;
    ADD_FAILURE() << oggetto;
    return 0;
  };
  auto sveglia = [&](std::vector<int32_t> ids) {
    b.posta->Posticipate().Posticipa(ids, ODataOra::Adesso().Aggiungi(ODurata::Millisecondi(300)));
    b.Quieta();
    QTest::qWait(400);
    w.RisvegliaPosticipate();
    b.Quieta();
  };
  // dunst keeps what it shows out of its history: closed, every notification is there.
  auto attesa = [&](const std::string& titolo) {
    for (int i = 0; i < 200; ++i) {
      Uscita({"dunstctl", "close-all"});
      if (Cronologia(titolo) > 0) return true;
      QTest::qWait(50);
    }
    return false;
  };

  sveglia({id("Fattura di marzo")});
  ASSERT_TRUE(attesa("È l'ora della mail di Anna Rossi")) << Uscita({"dunstctl", "history"});
  EXPECT_GE(Cronologia("Fattura di marzo"), 1) << "the subject is the text";

  sveglia({id("Verbale"), id("Ordine")});
  ASSERT_TRUE(attesa("2 mail posticipate sono tornate")) << Uscita({"dunstctl", "history"});
  EXPECT_EQ(Cronologia("È l'ora della mail di"), 1) << "one notification for the two";

  // Nothing due: nothing more.
  w.RisvegliaPosticipate();
  b.Quieta();
  QTest::qWait(300);
  Uscita({"dunstctl", "close-all"});
  EXPECT_EQ(std::atoi(Uscita({"dunstctl", "count", "history"}).c_str()), 2);
  test::gSessione->FermaDunst();
}

}  // namespace
}  // namespace vel::ui
