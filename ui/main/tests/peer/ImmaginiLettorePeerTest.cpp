// Remote images in the reader pane against the loopback HTTP fake, which records every request: a
// message that names the server through img, srcset, a CSS url() and a background attribute makes
// no request when shown; "Mostra immagini" fetches exactly the body's remote sources (the renderer
// draws img pictures only, so only those are offered and fetched); a trusted sender's images come
// at once, but not when the sender is warned about.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <set>

#include "engine/VelPosta.h"
#include "render/view/OHtmlView.h"
#include "tests/peers/HttpFinto.h"
#include "ui/main/tests/ArchivioLettore.h"

namespace vel::ui {
namespace {

using prova::Archivio;
using prova::Finche;

class ImmaginiLettore : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Pronto()) << server.Log(); }
  std::string Html(const std::string& oggetto) const {
    const std::string u = server.Url("/img/n/");
    return "From: Anna Rossi <anna@prova.test>\r\nTo: io@prova.test\r\nSubject: " + oggetto +
           "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <" + oggetto +
           "@prova.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
           "<html><head><style>h2 { background: url(" +
           u +
           "stile) }</style></head><body>"
           "<h2>Novità di primavera</h2><img src=\"" +
           u +
           "img\" alt=\"logo\">"
           "<img srcset=\"" +
           u + "uno 1x, " + u +
           "due 2x\" alt=\"foto\">"
           "<div style=\"background-image: url('" +
           u +
           "sfondo')\">Sconti</div>"
           "<table background=\"" +
           u + "tabella\"><tr><td>Fino a domenica</td></tr></table></body></html>\r\n";
  }
  // The paths the server was asked for.
  std::set<std::string> Chieste() const {
    std::set<std::string> s;
    for (const auto& r : server.Richieste()) s.insert(r["percorso"].get<std::string>());
    return s;
  }
  // Loopback is refused outside tests; the fake is on it.
  static void Loopback(VelPosta::Opzioni& o) {
    o.Cautele.ImpostaImmaginiProva = [](OImmaginiRemote& s) {
      s.Indirizzi = [](const std::string& ip) { return ip == "127.0.0.1"; };
    };
  }

  prova::HttpFinto server{"immagini"};
};

TEST_F(ImmaginiLettore, NessunaRichiestaFinoAlClicPoiEsattamenteLeSorgenti) {
  Archivio a({Html("Offerte")}, Loopback);
  a.Mostra("Offerte");
  const auto sorgenti = a.l->VistaHtml()->SorgentiRemote();
  ASSERT_FALSE(sorgenti.empty());
  QTest::qWait(500);
  EXPECT_TRUE(Chieste().empty()) << "shown without a single request";
  auto* mostra = a.l->findChild<QPushButton*>("mostraImmagini");
  ASSERT_TRUE(mostra && mostra->isVisible());
  QTest::mouseClick(mostra, Qt::LeftButton);
  ASSERT_TRUE(Finche([&] { return a.l->Vista() && a.l->Vista()->Remote.size() == sorgenti.size(); }, 20000));
  std::set<std::string> attese;
  for (const auto& s : sorgenti) attese.insert(s.substr(s.find("/img/")));
  EXPECT_EQ(Chieste(), attese);
  EXPECT_EQ(server.Richieste().size(), sorgenti.size()) << "each fetched once";
}

TEST_F(ImmaginiLettore, MittenteFidatoSubitoMaNonSeAvvisato) {
  Archivio a({Html("Fidato"), Html("Avvisato")}, Loopback);
  a.b.impostazioni.ImpostaFidato("anna@prova.test", true);
  auto v = a.b.posta->Letture().Leggi(a.Id("Avvisato"));
  v.AvvisiMittente = {"Il nome non corrisponde all'indirizzo"};
  a.MostraVista(v);
  QTest::qWait(800);
  EXPECT_TRUE(Chieste().empty()) << "a warned sender's images wait for a click";
  a.Mostra("Fidato");
  ASSERT_TRUE(Finche([&] { return a.l->Vista() && !a.l->Vista()->Remote.empty(); }, 20000));
  EXPECT_FALSE(Chieste().empty());
}

}  // namespace
}  // namespace vel::ui
