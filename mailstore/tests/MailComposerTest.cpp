#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "mailstore/mime/OMailComposer.h"
#include "mailstore/mime/OMailMessage.h"
#include "mailstore/mime/OMimeDecoder.h"

using namespace vel;

namespace {

OMailComposer Base() {
  OMailComposer c;
  c.Da = OMailAddress("Mario Rossi", "mario@example.org");
  c.A = {OMailAddress("", "anna@example.org")};
  c.Oggetto = "Prova";
  c.Data = ODataOraOffset{ODataOra::Da(2024, 1, 5, 10, 20, 30)->Ticks, 60};
  return c;
}

bool RigheCorte(const std::string& m) {
  size_t pos = 0;
  while (pos < m.size()) {
    size_t f = m.find("\r\n", pos);
    if (f == std::string::npos) return false;  // every line ends in CRLF
    if (f - pos > 998) return false;
    pos = f + 2;
  }
  return true;
}

}  // namespace

TEST(MailComposer, OrdineDelleIntestazioni) {
  auto c = Base();
  c.Cc = {OMailAddress("Rossi, Anna", "a2@example.org")};
  c.Ccn = {OMailAddress("", "nascosto@example.org")};
  c.RispondiA = OMailAddress("", "risposte@example.org");
  c.Newsgroups = "it.test";
  c.MessageId = "<id1@example.org>";
  c.InRispostaA = "prec@example.org";
  c.Riferimenti = {"<r1@example.org>", "prec@example.org"};
  c.Intestazioni = {{"Chat-Version", "1.0"}};
  c.Testo = "ciao";
  const std::string m = c.Componi();
  EXPECT_EQ(m,
            "Date: Fri, 05 Jan 2024 10:20:30 +0100\r\n"
            "From: Mario Rossi <mario@example.org>\r\n"
            "Reply-To: risposte@example.org\r\n"
            "To: anna@example.org\r\n"
            "Cc: \"Rossi, Anna\" <a2@example.org>\r\n"
            "Newsgroups: it.test\r\n"
            "Subject: Prova\r\n"
            "Message-ID: <id1@example.org>\r\n"
            "In-Reply-To: <prec@example.org>\r\n"
            "References: <r1@example.org> <prec@example.org>\r\n"
            "Chat-Version: 1.0\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n"
            "ciao\r\n");
  c.ConCcn = true;
  EXPECT_NE(c.Componi().find("\r\nBcc: nascosto@example.org\r\n"), std::string::npos);
  EXPECT_EQ(c.TuttiDestinatari(),
            (std::vector<std::string>{"anna@example.org", "a2@example.org", "nascosto@example.org"}));
}

TEST(MailComposer, CorpoVuotoEMessageId) {
  OMailComposer c;
  c.Da = OMailAddress("", "senza-chiocciola");
  c.Data = ODataOraOffset{ODataOra::Da(2024, 3, 1, 9, 5, 0)->Ticks, -30};
  const std::string m = c.Componi();
  EXPECT_TRUE(m.starts_with("Date: Fri, 01 Mar 2024 09:05:00 -0030\r\nFrom: senza-chiocciola\r\nSubject: \r\n"));
  EXPECT_TRUE(m.ends_with("Content-Transfer-Encoding: 7bit\r\n\r\n\r\n"));
  ASSERT_TRUE(c.MessageId);
  EXPECT_TRUE(c.MessageId->ends_with("@velmaris.local>"));
  EXPECT_EQ(c.MessageId->size(), 1 + 32 + 1 + 14 + 1);
  const std::string id = *c.MessageId;
  c.Componi();
  EXPECT_EQ(*c.MessageId, id);
  c.Da.Indirizzo = "x@";
  c.MessageId.reset();
  c.Componi();
  EXPECT_TRUE(c.MessageId->ends_with("@velmaris.local>"));
}

TEST(MailComposer, SetteBitOQuotedPrintable) {
  struct Caso {
    std::string testo;
    bool qp;
  } casi[] = {
      {std::string(76, 'a'), false}, {std::string(77, 'a'), true}, {"From me", true},
      {"from me\nFrom", false},      {"caff\xC3\xA8", true},       {"a\rb\r\nc\nd", false},
  };
  for (const auto& k : casi) {
    auto c = Base();
    c.Testo = k.testo;
    const std::string m = c.Componi();
    EXPECT_EQ(m.find("quoted-printable") != std::string::npos, k.qp) << k.testo;
    auto letto = OMailMessage::Analizza(m);
    std::string atteso;
    for (size_t i = 0; i < k.testo.size(); ++i) {
      if (k.testo[i] == '\r' && i + 1 < k.testo.size() && k.testo[i + 1] == '\n') continue;
      atteso += k.testo[i] == '\r' ? '\n' : k.testo[i];
    }
    std::string t = *letto.Testo;
    t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
    EXPECT_EQ(t, atteso + "\n") << k.testo;
  }
}

TEST(MailComposer, QuotedPrintable) {
  struct Caso {
    std::string in, atteso;
  } casi[] = {
      {"fine \r\nx", "fine=20\r\nx\r\n"},
      {".\r\n.a", "=2E\r\n=2Ea\r\n"},
      {"From x\r\nFromage", "=46rom x\r\nFromage\r\n"},
      {"a=b\tc ", "a=3Db\tc=20\r\n"},
      {std::string(80, 'x'), std::string(75, 'x') + "=\r\n" + std::string(5, 'x') + "\r\n"},
      {std::string(74, 'x') + "\xC3\xA8", std::string(74, 'x') + "=\r\n=C3=A8\r\n"},
      {"", "\r\n"},
  };
  for (const auto& c : casi) {
    const std::string q = OMailComposer::QuotedPrintable(c.in);
    EXPECT_EQ(q, c.atteso) << c.in;
    std::string dec = OMimeDecoder::QuotedPrintable(q);
    EXPECT_EQ(dec.substr(0, c.in.size()), c.in);
  }
}

TEST(MailComposer, ParoleEIndirizzi) {
  EXPECT_EQ(OMailComposer::Parole("Solo ASCII"), "Solo ASCII");
  EXPECT_EQ(OMailComposer::Parole("a\tb"), "=?utf-8?B?YQli?=");
  EXPECT_EQ(OMailComposer::Parole("Citt\xC3\xA0"), "=?utf-8?B?Q2l0dMOg?=");
  // Words never cut a character (nor a grapheme cluster): 39 bytes at most per word.
  std::string lungo;
  for (int i = 0; i < 30; ++i) lungo += "\xC3\xA8";
  lungo += "e\xCC\x81";  // e with a combining acute
  std::string enc = OMailComposer::Parole(lungo);
  EXPECT_EQ(OMimeHeaders::DecodificaParole(enc), lungo);
  for (auto p : testo::Dividi(enc, ' ')) {
    std::string_view w = p;
    ASSERT_TRUE(w.starts_with("=?utf-8?B?") && w.ends_with("?="));
    EXPECT_LE(OMimeDecoder::Base64(w.substr(10, w.size() - 12)).size(), 39u);
  }
  auto c = Base();
  c.Da = OMailAddress("Dott. \"Il\" Capo\\", "capo@example.org");
  c.A = {OMailAddress("Jos\xC3\xA9", "jose@example.org"), OMailAddress("  ", "b@example.org")};
  const std::string m = c.Componi();
  EXPECT_NE(m.find("From: \"Dott. \\\"Il\\\" Capo\\\\\" <capo@example.org>\r\n"), std::string::npos);
  EXPECT_NE(m.find("To: =?utf-8?B?Sm9zw6k=?= <jose@example.org>, b@example.org\r\n"), std::string::npos);
  auto letto = OMailMessage::Analizza(m);
  EXPECT_EQ(letto.Da->Nome, "Dott. \"Il\" Capo\\");
  EXPECT_EQ(letto.A[0].Nome, "Jos\xC3\xA9");
  EXPECT_EQ(OMailComposer::IndirizzoLeggibile(OMailAddress(" Il \"Capo\", sede ", "c@x")), "\"Il 'Capo', sede\" <c@x>");
  EXPECT_EQ(OMailComposer::IndirizzoLeggibile(OMailAddress("", "c@x")), "c@x");
  EXPECT_EQ(OMailComposer::IndirizzoLeggibile(OMailAddress("Anna", "c@x")), "Anna <c@x>");
}

TEST(MailComposer, PiegaturaDelleIntestazioni) {
  const std::string v = std::string(70, 'a') + " " + std::string(20, 'b') + " c";
  EXPECT_EQ(OMailComposer::Intestazione("X-Lungo", v),
            "X-Lungo: " + std::string(70, 'a') + "\r\n " + std::string(20, 'b') + " c\r\n");
  const std::string senza(100, 'z');
  EXPECT_EQ(OMailComposer::Intestazione("X", senza), "X: " + senza + "\r\n");
  // No blank before 78 except right after the name: the first blank after 78 is taken.
  const std::string dopo = std::string(90, 'q') + " fine";
  EXPECT_EQ(OMailComposer::Intestazione("X", dopo), "X: " + std::string(90, 'q') + "\r\n fine\r\n");
  auto c = Base();
  c.Oggetto = "";
  for (int i = 0; i < 20; ++i) c.Oggetto += "parola\xC3\xA8 ";
  const std::string m = c.Componi();
  EXPECT_TRUE(RigheCorte(m));
  size_t s = m.find("Subject: "), e = m.find("\r\nMessage-ID");
  for (auto riga : testo::Dividi(std::string_view(m).substr(s, e - s), '\n')) EXPECT_LE(riga.size(), 79u);
  EXPECT_EQ(OMailMessage::Analizza(m).Oggetto, std::string(testo::Trim(c.Oggetto)));
}

TEST(MailComposer, HtmlInlineEAllegati) {
  auto c = Base();
  c.Html = "<p>Ciao <b>mondo</b></p><img src=\"cid:logo\">";
  OMailAllegatoUscita logo{"logo.png", "image/png", std::string("\x89PNG\r\n\x1a\n", 8), "logo"};
  OMailAllegatoUscita pdf{"Citt\xC3\xA0.pdf", "application/pdf", std::string(100, '\xFF'), std::nullopt};
  OMailAllegatoUscita vuoto{"", "application/octet-stream", "", std::nullopt};
  OMailAllegatoUscita eml{"m.eml", "message/rfc822", "Subject: x\r\n\r\ncorpo", std::nullopt};
  c.Allegati = {logo, pdf, vuoto, pdf, eml};
  const std::string m = c.Componi();
  EXPECT_TRUE(RigheCorte(m));
  EXPECT_NE(m.find("Content-Type: multipart/mixed;\r\n boundary=\"=_Velmaris_"), std::string::npos);
  EXPECT_NE(m.find("\r\n\r\nQuesto e' un messaggio in formato MIME.\r\n--=_Velmaris_"), std::string::npos);
  EXPECT_NE(m.find("Content-Type: multipart/related; type=\"multipart/alternative\";\r\n boundary=\"=_Velmaris_"),
            std::string::npos);
  EXPECT_NE(
      m.find("Content-Type: application/pdf;\r\n name=\"Citt_.pdf\"\r\nContent-Disposition: attachment;\r\n "
             "filename*=utf-8''Citt%C3%A0.pdf;\r\n filename=\"Citt_.pdf\"\r\nContent-Transfer-Encoding: base64\r\n"),
      std::string::npos);
  EXPECT_NE(m.find("Content-ID: <logo>\r\nContent-Disposition: inline;\r\n filename=\"logo.png\"\r\n"),
            std::string::npos);
  EXPECT_NE(m.find(" name=\"allegato\"\r\nContent-Disposition: attachment;\r\n filename=\"allegato\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\n\r\n--"),
            std::string::npos);
  EXPECT_NE(m.find("Content-Transfer-Encoding: 7bit\r\n\r\nSubject: x\r\n\r\ncorpo\r\n"), std::string::npos);

  auto letto = OMailMessage::Analizza(m);
  EXPECT_TRUE(letto.Errori.empty()) << letto.Errori[0];
  EXPECT_EQ(*letto.Testo, "Ciao mondo\r\n");
  EXPECT_EQ(*letto.Html, *c.Html + "\r\n");
  ASSERT_EQ(letto.Inline.size(), 1u);
  EXPECT_EQ(letto.Inline[0].Dati, logo.Dati);
  ASSERT_EQ(letto.Allegati.size(), 3u);  // the repeated attachment goes once
  EXPECT_EQ(letto.Allegati[0].Nome, "Citt\xC3\xA0.pdf");
  EXPECT_EQ(letto.Allegati[0].Dati, pdf.Dati);
  EXPECT_EQ(letto.Allegati[1].Dati, "");
  EXPECT_EQ(letto.Allegati[2].Dati, "Subject: x\r\n\r\ncorpo\r\n");

  // Without HTML an inline part is an attachment with its Content-ID.
  auto d = Base();
  d.Testo = "t";
  d.Allegati = {logo};
  const std::string md = d.Componi();
  EXPECT_EQ(md.find("multipart/related"), std::string::npos);
  EXPECT_NE(md.find("Content-ID: <logo>\r\nContent-Disposition: inline;"), std::string::npos);
  // Boundaries change with every call.
  EXPECT_NE(d.Componi(), md);
}

TEST(MailComposer, Calendario) {
  auto c = Base();
  c.Testo = "invito";
  c.Calendario = std::pair<std::string, std::string>{"BEGIN:VCALENDAR\nEND:VCALENDAR", "REQUEST"};
  const std::string m = c.Componi();
  EXPECT_NE(m.find("Content-Type: text/calendar; method=REQUEST; charset=utf-8\r\n"), std::string::npos);
  auto letto = OMailMessage::Analizza(m);
  ASSERT_EQ(letto.Allegati.size(), 1u);
  EXPECT_EQ(letto.Allegati[0].Nome, "invito.ics");
  EXPECT_EQ(letto.Allegati[0].Dati, "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
}

TEST(MailComposer, RifiutaLIniezioneDiIntestazioni) {
  const std::string cattivo = "x@example.org\r\nBcc: spia@example.org";
  std::vector<std::function<void(OMailComposer&)>> guasti = {
      [&](OMailComposer& c) { c.Da.Indirizzo = cattivo; },
      [&](OMailComposer& c) { c.A.push_back(OMailAddress("", cattivo)); },
      [&](OMailComposer& c) { c.Ccn.push_back(OMailAddress("", "a@b\n")); },
      [&](OMailComposer& c) { c.RispondiA = OMailAddress("", std::string("a@b\0c", 5)); },
      [&](OMailComposer& c) { c.MessageId = "<a@b>\r\nX: y"; },
      [&](OMailComposer& c) { c.InRispostaA = "a\rb"; },
      [&](OMailComposer& c) { c.Riferimenti = {"<a@b>\n"}; },
      [&](OMailComposer& c) { c.Newsgroups = "a\r\nb"; },
      [&](OMailComposer& c) {
        c.Intestazioni = {{"X-A", "v\r\nBcc: z"}};
      },
      [&](OMailComposer& c) {
        c.Intestazioni = {{"X-A: b", "v"}};
      },
      [&](OMailComposer& c) {
        c.Intestazioni = {{"", "v"}};
      },
      [&](OMailComposer& c) {
        c.Allegati = {{"a", "text/plain\r\nX: y", "d", std::nullopt}};
      },
      [&](OMailComposer& c) {
        c.Calendario = std::pair<std::string, std::string>{"x", "REQUEST\r\nX: y"};
      },
  };
  for (size_t i = 0; i < guasti.size(); ++i) {
    auto c = Base();
    guasti[i](c);
    EXPECT_THROW(c.Componi(), OMimeException) << i;
  }
  // Free texts are encoded, so a bare CR from a parsed header never ends a line.
  auto c = Base();
  c.Oggetto = "a\rBcc: x";
  c.Da.Nome = "n\r\nBcc: y";
  const std::string m = c.Componi();
  EXPECT_EQ(m.find("\rBcc"), std::string::npos);
  EXPECT_EQ(OMailMessage::Analizza(m).Ccn.size(), 0u);
  EXPECT_EQ(OMailMessage::Analizza(m).Oggetto, "a\rBcc: x");
}

TEST(MailComposer, CambiaData) {
  const ODataOraOffset d{ODataOra::Da(2025, 6, 2, 8, 0, 0)->Ticks, 120};
  struct Caso {
    std::string in, atteso;
  } casi[] = {
      {"Subject: s\r\nDate: Mon, 1 Jan 2024\r\n 10:00:00 +0000\r\nFrom: a\r\n\r\nDate: corpo\r\n",
       "Subject: s\r\nDate: Mon, 02 Jun 2025 08:00:00 +0200\r\nFrom: a\r\n\r\nDate: corpo\r\n"},
      {"date: x\r\n\r\nb", "Date: Mon, 02 Jun 2025 08:00:00 +0200\r\n\r\nb"},
      {"From: a\r\n\r\nb", "Date: Mon, 02 Jun 2025 08:00:00 +0200\r\nFrom: a\r\n\r\nb"},
      {"From: a\r\nDate: x", "From: a\r\nDate: Mon, 02 Jun 2025 08:00:00 +0200\r\n"},
      {std::string("X: \xE8\r\nDate: y\r\n\r\n\xFF"),
       std::string("X: \xE8\r\nDate: Mon, 02 Jun 2025 08:00:00 +0200\r\n\r\n\xFF")},
  };
  for (const auto& c : casi) EXPECT_EQ(OMailComposer::CambiaData(c.in, d), c.atteso) << c.in;
}
