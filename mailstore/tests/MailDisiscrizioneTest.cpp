/*
 * Checks how the list headers of a message become unsubscribe targets, and how the one-click
 * request is sent. Leggi parses a header block and returns the result, or nothing when no usable
 * target is found. Sending goes through a callable supplied by the test, so no network is needed
 * and the request can be inspected.
 */
#include <gtest/gtest.h>

#include "mailstore/mime/OMailDisiscrizione.h"

using namespace vel;

namespace {

std::optional<OMailDisiscrizione> Leggi(const std::string& blocco) {
  return OMailDisiscrizione::Da(OMimeHeaders::Analizza(blocco));
}

}  // namespace

TEST(MailDisiscrizione, Bersagli) {
  // Plain http is not accepted as a target, and with no other one there is no result.
  EXPECT_FALSE(Leggi("List-Unsubscribe: <http://lista.example/via>\n"));
  EXPECT_FALSE(Leggi("List-Unsubscribe:   \n"));
  EXPECT_FALSE(Leggi("Subject: x\n"));
  // Refused in turn: no host, no slashes after the scheme, a foreign scheme, and a quote inside
  // the URL.
  EXPECT_FALSE(Leggi("List-Unsubscribe: <https://>, <https:x>, <ftp://x>, <https://a\"b/>\n"));

  // Several targets of both kinds: the first https and the first mailto win. In the query, "+" and
  // "%20" both become a space, and unknown, nameless or valueless parameters are ignored. The Post
  // header allows spaces around its equals sign.
  auto d = Leggi(
      "List-Unsubscribe: <mailto:via@lista.example?subject=Remove+me&body=stop%20please&x=1&=y&subject2>,\n"
      " <https://lista.example/u?id=1>, <https://secondo.example/>, <mailto:altro@lista.example>\n"
      "List-Unsubscribe-Post: List-Unsubscribe = One-Click\n");
  ASSERT_TRUE(d);
  EXPECT_EQ(*d->Https, "https://lista.example/u?id=1");
  EXPECT_EQ(*d->Indirizzo, "via@lista.example");
  EXPECT_EQ(d->Oggetto, "Remove me");
  EXPECT_EQ(d->Testo, "stop please");
  EXPECT_TRUE(d->UnClic);

  // The line break and the indent of a folded header are removed from inside the URL, not turned
  // into a space.
  auto piegato = Leggi("List-Unsubscribe: <https://lista.example/\n   lungo/percorso>\n");
  ASSERT_TRUE(piegato);
  EXPECT_EQ(*piegato->Https, "https://lista.example/lungo/percorso");
  EXPECT_FALSE(piegato->UnClic);

  auto senzaHttps =
      Leggi("List-Unsubscribe: <mailto:via%40lista.example>\nList-Unsubscribe-Post: List-Unsubscribe=One-Click\n");
  ASSERT_TRUE(senzaHttps);
  EXPECT_EQ(*senzaHttps->Indirizzo, "via@lista.example");
  // One-click needs an https target, so the Post header has no effect with a mailto alone.
  EXPECT_FALSE(senzaHttps->UnClic);
  EXPECT_FALSE(senzaHttps->Https);

  // A mailto without an @ still gives a result, with its subject but no address, so callers must
  // test Indirizzo before using it.
  auto senzaChiocciola = Leggi("List-Unsubscribe: <mailto:nessuno?subject=via>\n");
  ASSERT_TRUE(senzaChiocciola);
  EXPECT_FALSE(senzaChiocciola->Indirizzo);
  EXPECT_EQ(senzaChiocciola->Oggetto, "via");

  // An address that would add header lines to the message we send is refused.
  auto iniezione = Leggi("List-Unsubscribe: <mailto:a@b.example%0D%0ABcc:%20spia@c.example?subject=x>\n");
  ASSERT_TRUE(iniezione);
  EXPECT_FALSE(iniezione->Indirizzo);
  EXPECT_EQ(iniezione->Oggetto, "x");
}

TEST(MailDisiscrizione, UnClic) {
  auto d = Leggi("List-Unsubscribe: <https://lista.example/u>\nList-Unsubscribe-Post: List-Unsubscribe=One-Click\n");
  ASSERT_TRUE(d);
  std::vector<ORichiestaUnClic> inviate;
  int stato = 204;
  // stato is captured by reference: changing it later makes the same callable answer 500 instead
  // of 204.
  OInvioPost invia = [&](const ORichiestaUnClic& r, std::stop_token) {
    inviate.push_back(r);
    return stato;
  };
  EXPECT_TRUE(d->UnClicAsync(invia, {}));
  ASSERT_EQ(inviate.size(), 1u);
  EXPECT_EQ(inviate[0].Url, "https://lista.example/u");
  EXPECT_EQ(inviate[0].Corpo, "List-Unsubscribe=One-Click");
  EXPECT_EQ(inviate[0].TipoContenuto, "application/x-www-form-urlencoded; charset=us-ascii");
  EXPECT_FALSE(inviate[0].ConCookie);
  stato = 500;
  EXPECT_FALSE(d->UnClicAsync(invia, {}));
  // Without one-click no request goes out.
  auto senza = Leggi("List-Unsubscribe: <https://lista.example/u>\n");
  EXPECT_FALSE(senza->UnClicAsync(invia, {}));
  // Still the two requests sent through d: the refused call did not reach invia.
  EXPECT_EQ(inviate.size(), 2u);
  // Transport failures reach the caller.
  OInvioPost rotto = [](const ORichiestaUnClic&, std::stop_token) -> int { throw std::runtime_error("rete"); };
  EXPECT_THROW(d->UnClicAsync(rotto, {}), std::runtime_error);
}
