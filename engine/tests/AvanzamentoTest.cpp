// Progress of a cycle and the timing line of an account.
#include <gtest/gtest.h>

#include "engine/account/VelTempiGiro.h"
#include "engine/tests/Banco.h"

using namespace vel;
using vel::prova::BancoPosta;

TEST(Avanzamento, TabellaDelGiro) {
  VelAvanzamentoGiro t;
  using S = VelAvanzamentoGiro::Somme;
  EXPECT_EQ(t.Aggiorna("a\nINBOX", 40, 100), (S{40, 100}));
  EXPECT_EQ(t.Aggiorna("a\nINBOX", 30, 100), (S{40, 100})) << "a late report never takes a folder back";
  EXPECT_EQ(t.Aggiorna("a\nPosta", 5, 10), (S{45, 110}));
  EXPECT_EQ(t.Aggiorna("ab\nINBOX", 1, 2), (S{46, 112}));
  EXPECT_EQ(t.TogliAccount("a"), (S{1, 2})) << "only the account's own folders leave";
  t.Azzera();
  EXPECT_EQ(t.Somma(), (S{0, 0}));
}

TEST(Avanzamento, CartellaDiUnAccount) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  VelAccount a = BancoPosta::Account("a@prova.test");
  std::vector<VelAvanzamento> visti;
  std::vector<std::string> stati;
  int cambiata = 0;
  auto i1 = p.Avanzamento.Iscrivi([&](const std::optional<VelAvanzamento>& v) { visti.push_back(*v); });
  auto i2 = p.Stato.Iscrivi([&](const std::string& s) { stati.push_back(s); });
  auto i3 = p.PostaCambiata.Iscrivi([&] { ++cambiata; });
  VelSincronizzazione::AvanzamentoCartella c(p.Sincronizzazione(), a);
  p.Sincronizzazione().AvanzamentoGiro().Aggiorna("altro\nINBOX", 1, 4);
  ASSERT_TRUE(p.StatoAccount().ProntaRicarica());  // a reload just made, as when the account was added
  c.Aggiorna("INBOX", 0, 100);                     // nothing stored yet: nothing to show
  EXPECT_EQ(cambiata, 0);
  c.Aggiorna("INBOX", 50, 100);   // the first stored rows show at once
  c.Aggiorna("INBOX", 100, 100);  // the end of a folder never asks for a reload
  c.Aggiorna("Posta", 1, 10);     // within half a second of the last reload
  EXPECT_EQ(cambiata, 1);
  ASSERT_EQ(visti.size(), 4u);
  EXPECT_EQ(visti[1], (VelAvanzamento{"a@prova.test: INBOX", 51, 104}));
  EXPECT_EQ(visti[3], (VelAvanzamento{"a@prova.test: Posta", 102, 114}));
  EXPECT_EQ(stati[2], "a@prova.test: INBOX 100/100");
}

TEST(Avanzamento, RigaDeiTempi) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  {
    VelSincronizzazione::TempiGiro t(p.Sincronizzazione(), "a@prova.test");
    t.Fine("accesso");
    t.Fine("elenco in memoria");
    t.Scrivi(std::string("ONetTempoScaduto"));
  }
  auto righe = b.Righe();
  bool trovata = false;
  for (const auto& r : righe)
    if (r.starts_with("a@prova.test: tempi accesso ")) {
      trovata = true;
      EXPECT_NE(r.find(" ms, elenco in memoria "), std::string::npos) << r;
      EXPECT_NE(r.find(" ms · pool 0 thread (minimo 0), coda max 0"), std::string::npos) << r;
      EXPECT_TRUE(r.ends_with(" (interrotto: ONetTempoScaduto)")) << r;
    }
  EXPECT_TRUE(trovata);
}
