// The update offer of the status bar: automatic checks at most once in 20 hours and only when
// automatic updates are on; a version this install cannot take becomes the site offer.
#include <gtest/gtest.h>

#include <QPushButton>

#include "core/records/VelSettings.h"
#include "maintenance/VelAggiornamenti.h"
#include "ui/main/tests/BancoFinestra.h"
#include "ui/windows/ComposeWindow.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace vel::ui {
namespace {

// Each case gets a bench of its own, so the stored time of the last check and the call count never
// carry over.
TEST(Aggiornamenti, ControlliAutomaticiEOffertaDalSito) {
  struct Caso {
    const char* nome;
    bool automatici;
    std::optional<int> oreDallUltimo;
    bool manuale;
    bool controlla;
  };
  // The limit is inclusive: 19 hours is too soon, 20 is enough. No stored time counts as due,
  // automatic updates switched off stop the automatic check, and a check by hand ignores both the
  // switch and the hour passed.
  const Caso casi[] = {
      {"mai controllato", true, std::nullopt, false, true},
      {"19 ore fa", true, 19, false, false},
      {"20 ore fa", true, 20, false, true},
      {"automatici spenti", false, std::nullopt, false, false},
      {"a mano, spenti e da poco", false, 1, true, true},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    prova::BancoFinestra b;
    int chiamate = 0;
    // Stands in for the real check: it counts the request, then answers from the worker with a
    // version that can only be announced.
    b.controllaAggiornamenti = [&] {
      ++chiamate;
      return b.worker.Run(VelPriorita::Utente, [] {
        VelControlloAggiornamenti e;
        e.Esito = VelEsitoAggiornamento::SoloAvviso;
        e.Versione = "2.1.0";
        e.Note = "Novità";
        return e;
      });
    };
    b.impostazioni.AggiornamentiAutomatici(c.automatici);
    if (c.oreDallUltimo) {
      auto ora = ODataOraOffset::Adesso();
      // Only the ticks move back; the offset stays that of now. By the time the window compares,
      // slightly more than the given hours have passed, so the 20 hour case is never just short.
      b.impostazioni.UltimoControlloAggiornamenti(
          ODataOraOffset{ora.Ticks - *c.oreDallUltimo * kTicksPerOra, ora.OffsetMinuti});
    }
    auto& w = b.Apri();
    EXPECT_FALSE(w.PulsanteAggiornamento()->isVisible());
    // The returned optional has a value only when a check was started.
    EXPECT_EQ(w.ControllaAggiornamenti(c.manuale).has_value(), c.controlla);
    // The answer comes through the worker, so the count and the button are read only once the
    // bench has settled.
    b.Quieta();
    EXPECT_EQ(chiamate, c.controlla ? 1 : 0);
    EXPECT_EQ(w.PulsanteAggiornamento()->isVisible(), c.controlla);
    EXPECT_EQ(w.AggiornamentoDalSito(), c.controlla);
    if (c.controlla) {
      EXPECT_TRUE(w.PulsanteAggiornamento()->text().startsWith("Disponibile la versione 2.1"))
          << w.PulsanteAggiornamento()->text().toStdString();
      EXPECT_EQ(w.PulsanteAggiornamento()->toolTip(), "Novità");
    }
  }
}

TEST(Aggiornamenti, SenzaElencoIlControlloAutomaticoNonFaNulla) {
  prova::BancoFinestra b;
  int chiamate = 0;
  b.controllaAggiornamenti = [&] {
    ++chiamate;
    return b.worker.Run(VelPriorita::Utente, [] {
      return VelControlloAggiornamenti{VelEsitoAggiornamento::SenzaElenco, "", "", ""};
    });
  };
  b.aggiornamenti = std::make_shared<VelAggiornamenti>((b.dir / "aggiornamenti").string(), "1.0.0", std::string());
  // The precondition of the whole test: without a list the automatic check must not even be
  // requested.
  ASSERT_FALSE(b.aggiornamenti->HaElenco());
  auto& w = b.Apri();
  EXPECT_FALSE(w.ControllaAggiornamenti(false).has_value());
  b.Quieta();
  EXPECT_EQ(chiamate, 0);
  // Asked by hand, it answers: the settings window words the answer.
  ASSERT_TRUE(w.ControllaAggiornamenti(true).has_value());
  b.Quieta();
  EXPECT_EQ(chiamate, 1);
  // The answer to a check by hand brings no offer to the status bar either.
  EXPECT_FALSE(w.PulsanteAggiornamento()->isVisible());
}

TEST(Aggiornamenti, UnaVersioneGiaInUsoNonMostraNulla) {
  prova::BancoFinestra b;
  b.controllaAggiornamenti = [&] {
    return b.worker.Run(VelPriorita::Utente, [] {
      VelControlloAggiornamenti e;
      e.Esito = VelEsitoAggiornamento::Aggiornato;
      return e;
    });
  };
  auto& w = b.Apri();
  // The check does start here; it is its result, already up to date, that keeps the button hidden.
  ASSERT_TRUE(w.ControllaAggiornamenti(true));
  b.Quieta();
  EXPECT_FALSE(w.PulsanteAggiornamento()->isVisible());
  // Without a ready update the offer stays hidden.
  w.MostraAggiornamentoPronto();
  EXPECT_FALSE(w.PulsanteAggiornamento()->isVisible());
}

TEST(Aggiornamenti, IlClicAspettaCheNessunMessaggioSiaInScrittura) {
  prova::BancoFinestra b;
  b.Account("io@prova.test", "Io");
  b.aggiornamenti = std::make_shared<VelAggiornamenti>((b.dir / "aggiornamenti").string(), "1.0.0");
  auto& w = b.Apri();
  w.Scrivi();
  ComposeWindow* c = nullptr;
  // The compose window is a top-level widget of its own, so it is searched for among all of them
  // until it is visible.
  ASSERT_TRUE(prova::Finche([&] {
    for (auto* x : QApplication::topLevelWidgets())
      if (auto* s = dynamic_cast<ComposeWindow*>(x); s && s->isVisible()) c = s;
    return c != nullptr;
  }));
  // Brings the main window forward, so that the later wait for the compose window to be active
  // proves that it was raised again.
  w.activateWindow();
  w.raise();
  // The failure text checked at the end goes to the status bar, so an unchanged text shows that
  // the installation was not reached.
  const std::string prima = w.BarraStato()->text().toStdString();
  w.Aggiorna();
  // Aggiorna() returns while its dialog is still to be answered, so the dialog is awaited and then
  // dismissed from here.
  ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }, 5000));
  EXPECT_NE(prova::Testi(prova::DialogoAperto()).find("Prima di aggiornare chiudi i messaggi che stai scrivendo"),
            std::string::npos);
  EXPECT_EQ(w.BarraStato()->text().toStdString(), prima) << "no installation was tried";
  prova::DialogoAperto()->reject();
  ASSERT_TRUE(prova::Finche([&] { return QApplication::activeWindow() == c; }, 5000)) << "the message comes forward";
  EXPECT_TRUE(c->isVisible()) << "and stays open";

  // Once it is closed the click goes on to the installation (nothing is ready here, so it says it did not start).
  delete c;
  // Deleting the window removes it at once, with no closing question, so this call already finds
  // no message being written. The status text is set before the call returns and needs no wait.
  w.Aggiorna();
  EXPECT_EQ(w.BarraStato()->text().toStdString(), "L'aggiornamento non è partito: i dettagli sono nel registro.");
}

}  // namespace
}  // namespace vel::ui
