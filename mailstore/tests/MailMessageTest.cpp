/*
 * Checks the reading of a whole message: header fields, choice of text and HTML, attachments and
 * inline images, and who owns the bytes. Most cases write the raw message as a string, parse it
 * and compare the fields. Three ways of parsing are covered: the full one, one for headers only,
 * and one that leaves out attachment bytes, which must agree with the full one on everything the
 * archive indexes. Others feed in damaged or very large input, which must still give a result.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ArchivioTestUtil.h"
#include "VelPercorsiProva.h"
#include "mailstore/archive/OMailStore.h"
#include "mailstore/archive/OMessaggioArchivio.h"
#include "mailstore/mime/OHtmlText.h"
#include "mailstore/mime/OMailMessage.h"
#include "mailstore/mime/OMimeParser.h"

using namespace vel;

TEST(MailMessage, UnaParteDiTesto) {
  // Repeated fields are treated differently: the second From is ignored, while the two To lines
  // add up to 1 + 2 = 3 addresses. The encoded subject ends in a space that must not survive.
  const std::string m =
      "From: Mario <mario@example.org>\r\nFrom: anna@example.org\r\nTo: a@example.org\r\nTo: b@example.org, "
      "c@example.org\r\nCc: d@example.org\r\nBcc: e@example.org\r\nReply-To: f@example.org\r\n"
      "Subject: =?utf-8?Q?Caff=C3=A8?= \r\nDate: Fri, 05 Jan 2024 10:20:30 +0100\r\nMessage-ID: <a.b.c>\r\n"
      "In-Reply-To: <x@y> <z@w>\r\nReferences: <r1@x>\r\n  <r 2@x> <r3@x>\r\n\t<r4@x>\r\n\r\n";
  auto msg = OMailMessage::Analizza(m);
  EXPECT_EQ(*msg.Da, OMailAddress("Mario", "mario@example.org"));
  EXPECT_EQ(msg.A.size(), 3u);
  EXPECT_EQ(msg.Cc, std::vector<OMailAddress>{OMailAddress("", "d@example.org")});
  EXPECT_EQ(msg.Ccn.size(), 1u);
  EXPECT_EQ(msg.RispondiA.size(), 1u);
  EXPECT_EQ(msg.Oggetto, "Caff\xC3\xA8");
  ASSERT_TRUE(msg.Data);
  EXPECT_EQ(msg.Data->Iso(), "2024-01-05T10:20:30+01:00");
  EXPECT_EQ(*msg.MessageId, "a.b.c");
  // Only the first identifier of In-Reply-To is kept, without its brackets.
  EXPECT_EQ(*msg.InRispostaA, "x@y");
  // The list spans folded lines, and the entry with a space inside is dropped without losing those
  // after it.
  EXPECT_EQ(msg.Riferimenti, (std::vector<std::string>{"r1@x", "r3@x", "r4@x"}));
  ASSERT_TRUE(msg.Testo);
  // An empty body is an empty text, which is not the same as having no text part.
  EXPECT_EQ(*msg.Testo, "");
  EXPECT_FALSE(msg.Html);
  EXPECT_TRUE(msg.Allegati.empty());
  EXPECT_TRUE(msg.Errori.empty());
  EXPECT_FALSE(msg.SoloGrezzo);
  EXPECT_EQ(msg.Radice->Grezzo, m);
}

TEST(MailMessage, IdentificativiEIntestazioniMancanti) {
  // An identifier without brackets is accepted once trimmed, while an empty pair of brackets
  // counts as none.
  auto msg = OMailMessage::Analizza("Message-ID:  senza.parentesi  \nIn-Reply-To: <>\n\ncorpo");
  EXPECT_EQ(*msg.MessageId, "senza.parentesi");
  EXPECT_FALSE(msg.InRispostaA);
  EXPECT_FALSE(msg.Da);
  EXPECT_EQ(msg.Oggetto, "");
  EXPECT_FALSE(msg.Data);
  EXPECT_EQ(*msg.Testo, "corpo");
}

TEST(MailMessage, AlberoDelleParti) {
  // One message with a part for each way of sorting: text and HTML in an alternative, further text
  // and HTML beside it, named and unnamed attachments, images with and without a Content-ID, and a
  // message inside the message.
  const std::string m =
      "Content-Type: multipart/mixed; boundary=M\n\n"
      "--M\nContent-Type: multipart/alternative; boundary=A\n\n"
      "--A\nContent-Type: text/plain; charset=utf-8\n\npiano\n"
      "--A\nContent-Type: text/html\n\n<p>ricco</p>\n--A--\n"
      "--M\nContent-Type: text/plain\n\nsecondo\n"
      "--M\nContent-Type: text/html\n\n<p>due<img src=\"cid:img1\"></p>\n"
      "--M\nContent-Type: text/plain\nContent-Disposition: attachment\n\nnota\n"
      "--M\nContent-Type: text/plain; name=leggimi.txt\n\nx\n"
      "--M\nContent-Type: image/png\nContent-ID: <img1>\nContent-Transfer-Encoding: base64\n\niVBO\n"
      "--M\nContent-Type: image/png\nContent-ID: <img2>\nContent-Disposition: attachment\n\nP\n"
      "--M\nContent-Type: image/png\nContent-Disposition: inline\n\nP\n"
      "--M\nContent-Type: application/zip\n\nZ\n"
      "--M\nContent-Type: message/rfc822\n\nSubject: dentro\n\ncorpo interno\n"
      "--M--\n";
  auto msg = OMailMessage::Analizza(m);
  // The line break before a boundary belongs to the boundary, so the parts are "piano" and
  // "secondo" and the break between them comes from the joining. The HTML parts are joined with
  // nothing in between.
  EXPECT_EQ(*msg.Testo, "piano\nsecondo");
  EXPECT_EQ(*msg.Html, "<p>ricco</p><p>due<img src=\"cid:img1\"></p>");
  EXPECT_EQ(msg.TestoPerIndice(), "piano\nsecondo");
  // Only img1 is both identified and cited by the HTML. The image marked inline but without a
  // Content-ID cannot be cited, so it ends up among the attachments.
  ASSERT_EQ(msg.Inline.size(), 1u);
  EXPECT_EQ(msg.Inline[0].Nome, "immagine.png");
  EXPECT_EQ(*msg.Inline[0].ContentId, "img1");
  // The four base64 characters iVBO decode to the three bytes 89 50 4E.
  EXPECT_EQ(msg.Inline[0].Dati, "\x89PN");
  std::vector<std::string> nomi;
  for (const auto& a : msg.Allegati) nomi.push_back(a.Nome);
  // Parts without a name get one from their type. The text part with a name is an attachment even
  // though it has no Content-Disposition, so its "x" is missing from the text above.
  EXPECT_EQ(nomi, (std::vector<std::string>{"testo.txt", "leggimi.txt", "immagine.png", "immagine.png", "allegato.bin",
                                            "messaggio.eml"}));
  EXPECT_EQ(*msg.Allegati[2].ContentId, "img2");
  // The inner message is kept as raw bytes, headers included, and its body does not join the outer
  // text.
  EXPECT_EQ(msg.Allegati.back().Dati, "Subject: dentro\n\ncorpo interno");
  EXPECT_EQ(msg.Allegati.back().Tipo, "message/rfc822");
  EXPECT_TRUE(msg.Errori.empty());
}

// A part with a Content-ID is inline only while the HTML shows it by "cid:"; any other is an
// attachment, listed after the message's other attachments.
TEST(MailMessage, ParteConContentIdCheNessunoCita) {
  // Builds a message in which the PDF comes before a.txt. An empty html leaves the HTML part out
  // altogether.
  auto messaggio = [](const std::string& html) {
    std::string m = "Content-Type: multipart/mixed; boundary=M\r\n\r\n--M\r\nContent-Type: text/plain\r\n\r\nciao\r\n";
    if (!html.empty()) m += "--M\r\nContent-Type: text/html\r\n\r\n" + html + "\r\n";
    return m +
           "--M\r\nContent-Type: application/pdf\r\nContent-Disposition: inline; filename=\"report.pdf\"\r\n"
           "Content-ID: <Report.1@Mittente.Test>\r\n\r\n%PDF\r\n"
           "--M\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; "
           "filename=\"a.txt\"\r\n\r\nA\r\n--M--\r\n";
  };
  // report.pdf stands second although it comes first in the message, because a part that nobody
  // cites is added after the others.
  const std::vector<std::string> allegato{"a.txt", "report.pdf"}, soloA{"a.txt"};
  // Scheme and identifier are compared without regard to case, and after decoding character
  // references: &#64; is an @. The identifier must match whole, neither longer nor shorter, and
  // "cid:" must not be the end of another word, as in "acid:".
  struct Caso {
    std::string html;
    std::vector<std::string> allegati;
  } casi[] = {
      {"", allegato},  // no HTML at all
      {"<p>nessuna immagine</p>", allegato},
      {"<img src=\"cid:report.1@mittente.test\">", soloA},
      {"<img src='CID:Report.1@Mittente.Test'>", soloA},
      {"<div style=\"background:url(cid:report.1@mittente.test)\">", soloA},
      {"<img src=\"cid:report.1&#64;mittente.test\">", soloA},    // a character reference in the attribute
      {"<img src=\"cid:report.1@mittente.test.it\">", allegato},  // another id that begins the same
      {"<img src=\"cid:report.1\">", allegato},
      {"<p>acid:report.1@mittente.test</p>", allegato},
  };
  for (const auto& c : casi) {
    // Both ways of parsing must sort the parts alike; without data only the bytes are missing.
    for (const bool dati : {true, false}) {
      const OMailMessage m =
          dati ? OMailMessage::Analizza(messaggio(c.html)) : OMailMessage::AnalizzaSenzaDati(messaggio(c.html));
      std::vector<std::string> nomi;
      for (const auto& a : m.Allegati) nomi.push_back(a.Nome);
      EXPECT_EQ(nomi, c.allegati) << c.html;
      // The PDF is in exactly one of the two lists, so it is never lost or shown twice.
      EXPECT_EQ(m.Inline.size() + m.Allegati.size(), 2u) << c.html;
      if (nomi.size() == 2) {
        EXPECT_EQ(m.Allegati[1].ContentId.value_or(""), "Report.1@Mittente.Test");
        EXPECT_EQ(m.Allegati[1].Tipo, "application/pdf");
        EXPECT_EQ(m.Allegati[1].Dati, dati ? "%PDF" : "");
      }
    }
  }
}

TEST(MailMessage, SenzaRigaVuotaDopoLeIntestazioni) {
  // The headers end at the first line that can be neither a field nor a continuation, and that
  // line already belongs to the body. In the first row "nota: a domani" looks like a field but
  // comes after that point, so it stays text. In the second the tab of the folded line is kept in
  // the subject.
  struct Caso {
    std::string in, oggetto, testo;
  } casi[] = {
      {"From: a@example.org\r\nSubject: s\r\nCiao Mario,\r\nnota: a domani\r\n", "s",
       "Ciao Mario,\r\nnota: a domani\r\n"},
      {"Subject: s\n\tpiegato\nriga\n", "s\tpiegato", "riga\n"},
      // Body text from the first line: no header at all.
      {"Ciao,\nSubject: no\n\nfine", "", "Ciao,\nSubject: no\n\nfine"},
  };
  for (const auto& c : casi) {
    auto msg = OMailMessage::Analizza(c.in);
    EXPECT_EQ(msg.Oggetto, c.oggetto) << c.in;
    EXPECT_EQ(msg.Testo.value_or("<nessuno>"), c.testo) << c.in;
  }
}

TEST(MailMessage, DigestDiMessaggi) {
  // Inside a digest a part without a Content-Type is a message, not plain text. The first part
  // relies on that default, and the second states its type.
  auto msg = OMailMessage::Analizza(
      "Subject: digest\nContent-Type: multipart/digest; boundary=D\n\n"
      "--D\n\nFrom: a@example.org\nSubject: uno\n\nprimo\n"
      "--D\nContent-Type: message/rfc822\n\nSubject: due\n\nsecondo\n"
      "--D--\n");
  // The messages are attachments of their own, not text of the digest.
  EXPECT_FALSE(msg.Testo);
  ASSERT_EQ(msg.Allegati.size(), 2u);
  EXPECT_EQ(msg.Allegati[0].Nome, "messaggio.eml");
  // The data of such an attachment is a complete message and can be parsed again by itself.
  auto primo = OMailMessage::Analizza(msg.Allegati[0].Dati);
  EXPECT_EQ(primo.Oggetto, "uno");
  EXPECT_EQ(primo.Da->Indirizzo, "a@example.org");
  EXPECT_EQ(primo.Testo, "primo");
  EXPECT_EQ(OMailMessage::Analizza(msg.Allegati[1].Dati).Oggetto, "due");
}

TEST(MailMessage, PossiedeIByteDelMessaggio) {
  std::string byte = "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\ncorpo\n--b--\n";
  auto msg = OMailMessage::Analizza(byte);
  // The caller's buffer may change or go: the tree reads its own bytes.
  byte.assign(byte.size(), 'x');
  // ASSERT stops the test here if the part is missing, since the next line indexes it.
  ASSERT_EQ(msg.Radice->Parti.size(), 1u);
  EXPECT_EQ(msg.Radice->Parti[0].Corpo, "corpo");
  std::shared_ptr<const OMimePart> radice;
  {
    // The copy shares the tree with msg. Once msg is replaced and the copy goes out of scope,
    // radice is the last owner, and it alone must keep the bytes alive.
    const OMailMessage copia = msg;
    msg = OMailMessage();
    radice = copia.Radice;
  }
  EXPECT_EQ(radice->Parti[0].Corpo, "corpo");
  EXPECT_EQ(radice->Intestazioni.Valore("Subject"), "s");

  // Straight from the store's temporary.
  test::CartellaTemporanea c;
  // The store works in a temporary folder, so the message read back has made the full trip through
  // the archive.
  OMailStore store(c.Percorso());
  const int32_t id = store
                         .Salva("Posta", {}, prova::Messaggio("a@x.it", "b@y.it", "Saluti", "ciao a tutti"), 0,
                                OMailFlags::Nessuno, false, std::nullopt)
                         .Id;
  auto letto = OMailMessage::Analizza(store.Leggi(id));
  std::string altro(4096, 'y');  // reuses the freed memory if the tree still pointed at it
  EXPECT_EQ(letto.Radice->Intestazioni.Valore("Subject"), "Saluti");
  EXPECT_NE(std::string(letto.Radice->Corpo).find("ciao a tutti"), std::string::npos);
}

TEST(MailMessage, SoloHtmlESenzaBoundary) {
  auto html = OMailMessage::Analizza("Content-Type: text/html\n\n<p>a&amp;b</p>");
  EXPECT_FALSE(html.Testo);
  // With no plain text part, the index text is taken from the HTML, with tags removed and
  // references decoded.
  EXPECT_EQ(html.TestoPerIndice(), "a&b");
  // Without a boundary the parts cannot be split, so the whole body is read as text and the
  // problem is noted in Errori. The byte E8 is not valid UTF-8 here and comes out as the two bytes
  // of "è".
  auto rotto = OMailMessage::Analizza("Content-Type: multipart/mixed\n\n--x\n\ngrezzo\xE8\n");
  EXPECT_EQ(rotto.Errori, std::vector<std::string>{"multipart senza boundary"});
  EXPECT_TRUE(rotto.Radice->Parti.empty());
  EXPECT_EQ(*rotto.Testo, "--x\n\ngrezzo\xC3\xA8\n");
  EXPECT_FALSE(rotto.SoloGrezzo);
}

TEST(MailMessage, SoloIntestazioni) {
  // The broken line comes before the blank one, so the Content-Type further down is body and must
  // not be read as a header.
  auto msg = OMailMessage::AnalizzaIntestazioni(
      "From: a@example.org\nSubject: s\nriga storta\n\nContent-Type: text/plain\n\ncorpo");
  EXPECT_EQ(msg.Da->Indirizzo, "a@example.org");
  EXPECT_EQ(msg.Oggetto, "s");
  EXPECT_FALSE(msg.Testo);
  EXPECT_FALSE(msg.Html);
  // Reading only the headers builds no tree, so Radice is null and must be tested before use.
  EXPECT_FALSE(msg.Radice);
  EXPECT_TRUE(msg.Allegati.empty());
  // A line that cannot be a field ends the header block: what follows it is body.
  EXPECT_TRUE(msg.Errori.empty());
  // A subject after the broken line is no longer a header, so it stays empty.
  EXPECT_EQ(OMailMessage::AnalizzaIntestazioni("From: a@example.org\nriga storta\nSubject: s\n\n").Oggetto, "");
  // Only the beginning of a message is enough.
  EXPECT_EQ(OMailMessage::AnalizzaIntestazioni("Subject: tronc").Oggetto, "tronc");
}

TEST(MailMessage, Allegato) {
  OMailAllegato a{"report.pdf", "application/pdf", std::nullopt, std::string(1234, 'x')};
  EXPECT_EQ(a.ToString(), "report.pdf (application/pdf, 1234 byte)");
  // What remains is the piece after the last slash or backslash, without leading dots or trailing
  // dots and spaces; if nothing is left the name is "allegato". Control characters, ":" and "?"
  // become underscores, and so does the character that reverses the writing direction, as one
  // underscore for its three bytes. The literal with \x01 is split because the "b" after it would
  // be read as another hexadecimal digit.
  struct Caso {
    std::string in, atteso;
  } casi[] = {
      {"report.pdf", "report.pdf"},
      {"../../etc/passwd", "passwd"},
      {"..\\..\\win.ini", "win.ini"},
      {"..", "allegato"},
      {"", "allegato"},
      {"a\x01"
       "b\r\n.txt",
       "a_b__.txt"},
      {".nascosto", "nascosto"},
      {"dir/", "allegato"},
      {"Citt\xC3\xA0.pdf", "Citt\xC3\xA0.pdf"},
      {"x\xE2\x80\xAEgpj.exe", "x_gpj.exe"},
      {"a:b?.txt", "a_b_.txt"},
      {"nome. . ", "nome"},
  };
  for (const auto& c : casi) EXPECT_EQ(OMailAllegato::NomeSicuro(c.in), c.atteso) << c.in;
}

TEST(MailMessage, InputOstileNonFallisce) {
  // Truncated, binary junk, deep nesting: always a result.
  std::string junk;
  // The multiplier is odd, so every 256 steps go through all byte values once. The junk is the
  // same on each run, which makes a failure repeatable.
  for (int i = 0; i < 5000; ++i) junk += char((i * 7919) & 0xFF);
  // The second input opens a multipart inside another with the same boundary and closes neither.
  // The third gives its length because a string built from the literal alone would stop at the
  // first zero.
  for (const std::string& m : {junk,
                               std::string("Content-Type: multipart/mixed; boundary=a\n\n--a\nContent-Type: "
                                           "multipart/mixed; boundary=a\n\n--a\n"),
                               std::string("\0\0\0", 3)}) {
    auto msg = OMailMessage::Analizza(m);
    EXPECT_TRUE(msg.Radice);
  }
  // Inputs on which a careless search goes quadratic: they must simply finish.
  std::string parole = "Subject: ";
  while (parole.size() < (2u << 20)) parole += "=?utf-8?B?QUJD";
  auto lunga = OMailMessage::Analizza(parole + "\n\n");
  // None of the encoded words is closed, so all of them stay as written; 9 is the length of
  // "Subject: ".
  EXPECT_EQ(lunga.Oggetto.size(), parole.size() - 9);
  std::string amp(2u << 20, '&');
  // An ampersand that starts no reference is kept as it is, two million times over.
  EXPECT_EQ(OHtmlText::ToPlain(amp), amp);
  std::string tag;
  while (tag.size() < (2u << 20)) tag += "<a x='";
  // The quote opened in the first tag never closes the tag properly, so no text comes out.
  EXPECT_EQ(OHtmlText::ToPlain(tag), "");
  std::string molte = "Content-Type: multipart/mixed; boundary=b\n\n";
  // Every delimiter opens another empty part, which is what pushes the count past the limit.
  for (int i = 0; i < 20000; ++i) molte += "--b\n";
  std::vector<std::string> avvisi;
  auto p = OMimeParser::Analizza(molte, avvisi);
  EXPECT_LE(p.Parti.size(), OMimeParser::kPartiMassime);
  // The warning about the limit is the last one added, and parsing ends normally instead of
  // failing.
  EXPECT_EQ(avvisi.back(), "oltre 10000 parti: le altre sono ignorate");
}

// The archive's parse leaves attachment bytes alone: everything else must read as the full parse,
// the index's fields above all.
TEST(MailMessage, SenzaDatiComeLAnalisiIntera) {
  std::vector<std::string> messaggi;
  // Every file in the folder takes part, so a new sample is compared without touching this test.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(VELMARIS_TEST_DATA) / "mime")) {
    std::ifstream f(e.path(), std::ios::binary);
    messaggi.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // Without this minimum an empty folder would let the loop below pass with hardly anything
  // compared.
  ASSERT_GE(messaggi.size(), 15u);
  messaggi.push_back(  // only an attachment and an inline image: no text to fall back on
      "Subject: solo\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: image/png\r\n"
      "Content-ID: <i1>\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--b\r\n"
      "Content-Type: application/pdf; name=\"a.pdf\"\r\nContent-Transfer-Encoding: "
      "base64\r\n\r\nJVBERi0=\r\n--b--\r\n");
  for (const std::string& b : messaggi) {
    // Both parses read the same bytes, so a difference below comes from leaving out the data.
    const OMailMessage intera = OMailMessage::Analizza(b);
    const OMailMessage senza = OMailMessage::AnalizzaSenzaDati(b);
    EXPECT_EQ(senza.Oggetto, intera.Oggetto);
    EXPECT_EQ(senza.Testo, intera.Testo);
    EXPECT_EQ(senza.Html, intera.Html);
    EXPECT_EQ(senza.TestoPerIndice(), intera.TestoPerIndice());
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(senza.Allegati.size(), intera.Allegati.size());
    ASSERT_EQ(senza.Inline.size(), intera.Inline.size());
    for (size_t i = 0; i < senza.Allegati.size(); ++i) {
      EXPECT_EQ(senza.Allegati[i].Nome, intera.Allegati[i].Nome);
      EXPECT_EQ(senza.Allegati[i].Tipo, intera.Allegati[i].Tipo);
      EXPECT_TRUE(senza.Allegati[i].Dati.empty());
    }
    // The parse without data does not keep the tree, so code that needs Radice has to use the full
    // one.
    EXPECT_FALSE(senza.Radice);
    // Two routes to the same archive record: straight from the bytes, and from a message already
    // parsed in full. A field that differed would make the index depend on the route taken.
    const OMessaggioArchivio a = OMessaggioArchivio::Analizza(b), d = OMessaggioArchivio::DaMessaggio(intera);
    EXPECT_EQ(a.Da, d.Da);
    EXPECT_EQ(a.A, d.A);
    EXPECT_EQ(a.Cc, d.Cc);
    EXPECT_EQ(a.Ccn, d.Ccn);
    EXPECT_EQ(a.Oggetto, d.Oggetto);
    EXPECT_EQ(a.Data, d.Data);
    EXPECT_EQ(a.MessageId, d.MessageId);
    EXPECT_EQ(a.TestoPerIndice, d.TestoPerIndice);
    EXPECT_EQ(a.NomiAllegati, d.NomiAllegati);
  }
}
