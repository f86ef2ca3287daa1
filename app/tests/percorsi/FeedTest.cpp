// A followed feed: added from the tools menu with the address a site gives, its items rows of a
// folder, one read; the site then publishes another, a refresh from the folder's menu brings it,
// and after a restart the read one is still read and a refresh asks the site only what changed.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <fstream>

#include "app/tests/percorsi/Percorso.h"
#include "tests/peers/HttpFinto.h"
#include "ui/main/VelLettore.h"

namespace vel::percorsi {
namespace {

struct Voce {
  std::string Titolo, Testo, Data;
};

// An RSS 2.0 document with these items, newest first.
std::string Rss(const std::vector<Voce>& voci) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>Il Giornale del Borgo</title>"
      "<link>http://giornale.example/</link><description>Notizie dal paese</description>";
  for (const auto& v : voci)
    s += "<item><title>" + v.Titolo + "</title><link>http://giornale.example/" + std::to_string(v.Titolo.size()) +
         "</link><guid isPermaLink=\"false\">giornale-" + v.Titolo + "</guid><pubDate>" + v.Data +
         "</pubDate><description>&lt;p&gt;" + v.Testo + "&lt;/p&gt;</description></item>";
  return s + "</channel></rss>\n";
}

class PercorsoFeed : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sito.Pronto()) << sito.Log(); }
  // The site publishes the document with a new validator.
  void Pubblica(const std::vector<Voce>& voci, const std::string& etag) {
    std::ofstream(sito.Cartella() + "/feed-giornale", std::ios::binary) << Rss(voci);
    std::ofstream(sito.Cartella() + "/feed-giornale.etag") << etag;
  }
  int Conta(Sessione& app, int ruolo) {
    auto* m = static_cast<ui::ModelloCartelle*>(app.Finestra().Albero()->model());
    return m->data(app.Cartella(Nome), ruolo).toInt();
  }
  std::string Stato(Sessione& app) { return ui::S(app.Finestra().BarraStato()->text()); }
  // "Aggiorna i feed adesso" from the feed folder's own menu; true once the status line says `esito`.
  bool Aggiorna(Sessione& app, const std::string& esito) {
    auto* m = static_cast<ui::ModelloCartelle*>(app.Finestra().Albero()->model());
    const VelCartellaVista* nodo = m->Nodo(app.Cartella(Nome));
    if (!nodo) return false;
    QMenu* menu = app.Finestra().MenuCartella(*nodo);
    emit menu->aboutToShow();
    QAction* a = menu->findChild<QAction*>("aggiornaFeed");
    if (!a || !a->isVisible()) return false;
    a->trigger();
    emit menu->aboutToHide();
    const bool detto = prova::Finche([&] { return Stato(app) == esito; }, 15000);
    app.Quieta();
    return detto;
  }
  // The unread rows by subject, in list order.
  std::vector<std::string> NonLette(Sessione& app) {
    std::vector<std::string> r;
    for (const auto& x : app.Finestra().Righe()->Righe())
      if (!x.Letto) r.push_back(x.Oggetto);
    return r;
  }

  static inline const std::string Nome = "Il Giornale del Borgo";
  const Voce festa{"Festa del paese", "Sabato in piazza musica e castagne per tutti.",
                   "Sat, 10 Oct 2026 09:00:00 +0200"};
  const Voce strada{"Strada chiusa", "Lavori sul ponte vecchio fino a venerdì.", "Fri, 09 Oct 2026 08:00:00 +0200"};
  const Voce mercato{"Mercato spostato", "Il mercato del giovedì passa in via Roma.",
                     "Thu, 08 Oct 2026 07:30:00 +0200"};
  const Voce biblioteca{"Biblioteca aperta", "Da lunedì la biblioteca apre anche la sera.",
                        "Mon, 12 Oct 2026 10:00:00 +0200"};
  prova::HttpFinto sito{"feed"};
};

TEST_F(PercorsoFeed, SeguitoLettoAggiornatoEDopoIlRiavvio) {
  Pubblica({festa, strada, mercato}, "\"v1\"");
  auto app = std::make_unique<Sessione>();

  QMenu* strumenti = app->Finestra().Strumenti()->findChild<QMenu*>("menuStrumenti");
  ASSERT_TRUE(strumenti);
  QAction* voce = strumenti->findChild<QAction*>("aggiungiFeed");
  ASSERT_TRUE(voce);
  voce->trigger();
  ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }));
  auto* riga = prova::DialogoAperto()->findChild<QLineEdit*>();
  ASSERT_TRUE(riga);
  riga->setFocus();
  Digita(riga, sito.Url("/feed/giornale"));
  auto* aggiungi = prova::Bottone(prova::DialogoAperto(), "Aggiungi");
  ASSERT_TRUE(aggiungi);
  QTest::mouseClick(aggiungi, Qt::LeftButton);

  // The feed's folder opens on its items, all unread.
  ASSERT_TRUE(
      prova::Finche([&] { return app->Finestra().Righe()->rowCount() == 3 && app->Cartella(Nome).isValid(); }, 15000))
      << Stato(*app);
  app->Quieta();
  EXPECT_EQ(Stato(*app), "Feed «" + Nome + "» aggiunto: 3 articoli.");
  EXPECT_EQ(NonLette(*app), (std::vector<std::string>{"Festa del paese", "Strada chiusa", "Mercato spostato"}));
  EXPECT_EQ(Conta(*app, ui::ModelloCartelle::RuoloTotale), 3);
  EXPECT_EQ(Conta(*app, ui::ModelloCartelle::RuoloNonLette), 3);

  ASSERT_TRUE(app->Clic("Strada chiusa"));
  ASSERT_TRUE(prova::Finche([&] { return app->Finestra().Lettore()->Titolo() == "Strada chiusa"; }));
  EXPECT_NE(app->Corpo().find("Lavori sul ponte vecchio fino a venerdì."), std::string::npos) << app->Corpo();
  EXPECT_TRUE(prova::Finche([&] { return Conta(*app, ui::ModelloCartelle::RuoloNonLette) == 2; }));

  // The site publishes one more: the refresh brings it alone, and the read one stays read.
  Pubblica({biblioteca, festa, strada, mercato}, "\"v2\"");
  ASSERT_TRUE(Aggiorna(*app, "Feed aggiornati: 1 articolo nuovo.")) << Stato(*app);
  EXPECT_TRUE(prova::Finche([&] { return app->Finestra().Righe()->rowCount() == 4; }))
      << testing::PrintToString(app->Oggetti());
  EXPECT_EQ(NonLette(*app), (std::vector<std::string>{"Biblioteca aperta", "Festa del paese", "Mercato spostato"}));
  EXPECT_TRUE(prova::Finche([&] { return Conta(*app, ui::ModelloCartelle::RuoloTotale) == 4; }));
  EXPECT_EQ(Conta(*app, ui::ModelloCartelle::RuoloNonLette), 3);

  // After a restart: the same rows and read state; a refresh asks with the site's validator and
  // brings nothing twice.
  app->Riavvia();
  ASSERT_TRUE(app->ApriCartella(Nome));
  ASSERT_TRUE(prova::Finche([&] { return app->Finestra().Righe()->rowCount() == 4; }))
      << testing::PrintToString(app->Oggetti());
  EXPECT_EQ(NonLette(*app), (std::vector<std::string>{"Biblioteca aperta", "Festa del paese", "Mercato spostato"}));
  EXPECT_EQ(Conta(*app, ui::ModelloCartelle::RuoloNonLette), 3);
  ASSERT_TRUE(Aggiorna(*app, "Feed aggiornati: 0 articoli nuovi.")) << Stato(*app);
  EXPECT_EQ(app->Finestra().Righe()->rowCount(), 4);
  const auto richieste = sito.Richieste();
  ASSERT_FALSE(richieste.empty());
  std::string validatore;
  for (const auto& h : richieste.back()["intestazioni"])
    if (h[0].get<std::string>() == "If-None-Match") validatore = h[1].get<std::string>();
  EXPECT_EQ(validatore, "\"v2\"");
}

}  // namespace
}  // namespace vel::percorsi
