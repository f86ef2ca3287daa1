// The compose window's engine calls bound to the real engine in a throwaway profile whose sending
// server does not answer: what the window gets back from a send, a check and a completion.
#include <gtest/gtest.h>

#include "ui/windows/ComposeWindow.h"
#include "ui/windows/tests/BancoAccount.h"

namespace vel::ui {
namespace {

struct Invio {
  Invio() {
    VelAccount a;
    a.Indirizzo = std::string("io@esempio.test");
    a.Nome = std::string("Io");
    a.ServerSmtp = std::string("127.0.0.1");
    a.PortaSmtp = 1;  // nobody answers: nothing leaves by accident
    b.posta->GestioneAccount().Salva(a, std::nullopt);
    // With a delay even a send for now waits in the outbox, so no send reaches the network.
    VelPreferenzePosta p = *b.posta->Preferenze();
    p.RitardoInvioSecondi = 10;
    b.posta->Imposta(std::move(p));
    bozza.AccountId = b.posta->Account().at(0).Id;
    bozza.A = "bruno@esempio.test";
    bozza.Oggetto = "Preventivo";
    bozza.Testo = "Ciao\n";
  }
  prova::Banco b;
  ComposeWindow::Motore m = ComposeWindow::Motore::Di(ComposeWindow::Parti::Di(b.posta));
  VelBozza bozza;
};

TEST(ChiamateScrittura, UnInvioPerOraIgnoraLOraDelSelettore) {
  Invio t;
  const ODataOra domani = ODataOra::Adesso().Aggiungi(ODurata::Giorni(1));
  const ODataOra prima = ODataOra::AdessoUtc();
  RisultatoInvio ora = t.m.Invia(t.bozza, false, domani, {});
  ASSERT_EQ(ora.Esito, 3) << ora.Messaggio;
  ASSERT_TRUE(ora.Quando);
  EXPECT_FALSE(ora.Coda.empty());
  EXPECT_LE(ora.Quando->Utc(), prima.Aggiungi(ODurata::Secondi(11))) << "the send delay, not tomorrow";
  EXPECT_EQ(ora.Messaggio, "Il messaggio parte tra 10 secondi: puoi ancora annullarlo.");

  RisultatoInvio dopo = t.m.Invia(t.bozza, true, domani, {});
  ASSERT_EQ(dopo.Esito, 3) << dopo.Messaggio;
  ASSERT_TRUE(dopo.Quando);
  EXPECT_EQ(dopo.Quando->Utc(), domani.Utc());
  EXPECT_FALSE(dopo.Coda.empty());
  EXPECT_NE(dopo.Coda, ora.Coda);
  EXPECT_EQ(t.b.posta->Uscita().InUscita(), 2);
}

TEST(ChiamateScrittura, ControlloEInvioRifiutatoConLaFraseDelMotore) {
  Invio t;
  EXPECT_EQ(t.m.Controlla(t.bozza), std::nullopt);
  VelBozza senza = t.bozza;
  senza.A = "";
  auto problema = t.m.Controlla(senza);
  ASSERT_TRUE(problema);
  EXPECT_FALSE(problema->empty());
  RisultatoInvio r = t.m.Invia(senza, false, std::nullopt, {});
  EXPECT_EQ(r.Esito, 2);
  EXPECT_EQ(r.Messaggio, *problema);
  EXPECT_TRUE(r.Coda.empty());
  EXPECT_EQ(t.b.posta->Uscita().InUscita(), 0);
}

TEST(ChiamateScrittura, SuggerimentiComeTestoDaInserire) {
  Invio t;
  VelContattoRubrica c;
  c.Nome = std::string("Anna Rossi");
  c.Email = std::vector<std::string>{"anna.rossi@esempio.test"};
  t.b.posta->Contatti().AggiungiContatti({c});
  EXPECT_EQ(t.m.Suggerimenti("ross", 10, {}), (std::vector<std::string>{"Anna Rossi <anna.rossi@esempio.test>"}));
  EXPECT_TRUE(t.m.Suggerimenti("zzz", 10, {}).empty());
}

}  // namespace
}  // namespace vel::ui
