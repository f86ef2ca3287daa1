/*
 * Checks how OPstEml turns a PST message into mail text, contact data, file names and MIME types.
 * Most tests fill an OPstMessaggio in memory through the chaining helper M, compose it with
 * OPstEml::Eml and parse the result back with OMailMessage::Analizza, so they compare meaning
 * rather than exact bytes. The contact test instead generates a whole PST file and reads it
 * through OPstReader, because named properties need the file's name map. The last test hands the
 * composed files to Python's own mail parser as an independent reader.
 */
#include <gtest/gtest.h>

#include "VelPercorsiProva.h"
#include "core/OUtf8.h"
#include "import/formati/pst/OPstEml.h"
#include "import/formati/pst/OPstReader.h"
#include "import/formati/pst/tests/PstProva.h"
#include "mailstore/mime/OMailMessage.h"

using namespace vel;
using namespace vel::prova;

namespace {

// A message built property by property.
struct M {
  OPstMessaggio m;
  // The setters return *this so that calls chain, and setting an id again replaces its value,
  // which IntestazioniDiTrasporto relies on for 0x007D. Each setter pairs the value with a fixed
  // type number, here 0x001F for text.
  M& S(uint16_t id, const std::string& s) {
    m.Proprieta[id] = {OPstValore{s}, 0x001F};
    return *this;
  }
  M& B(uint16_t id, const std::string& b) {
    m.Proprieta[id] = {OPstValore{OPstByte{b}}, 0x0102};
    return *this;
  }
  M& I(uint16_t id, int32_t v) {
    m.Proprieta[id] = {OPstValore{v}, 0x0003};
    return *this;
  }
  M& T(uint16_t id, int64_t unix) {
    m.Proprieta[id] = {OPstValore{ODataOra::DaUnixSecondi(unix)}, 0x0040};
    return *this;
  }
  // The recipient kind is stored as given, so a test can pass a number with extra bits, such as
  // 0x12. Empty names and addresses are stored as empty strings, not left out.
  M& Dest(int32_t tipo, const std::string& nome, const std::string& smtp) {
    m.Destinatari.push_back({{0x0C15, OPstValore{tipo}}, {0x3001, OPstValore{nome}}, {0x39FE, OPstValore{smtp}}});
    return *this;
  }
  // An empty name, content id or MIME type leaves its property absent, which is a different case
  // from a property holding an empty string. The data is set even when empty.
  M& All(const std::string& nome, const std::string& dati, const std::string& cid = "", const std::string& mime = "") {
    OPstAllegato a;
    if (!nome.empty()) a.Proprieta[0x3707] = {OPstValore{nome}, 0x001F};
    if (!cid.empty()) a.Proprieta[0x3712] = {OPstValore{cid}, 0x001F};
    if (!mime.empty()) a.Proprieta[0x370E] = {OPstValore{mime}, 0x001F};
    a.Dati = dati;
    m.Allegati.push_back(std::move(a));
    return *this;
  }
};

}  // namespace

TEST(PstEml, ClasseStatoDataOggettoMittente) {
  const std::pair<std::string, bool> classi[] = {{"IPM.Note", true},
                                                 {"ipm.note.smime", true},
                                                 {"", true},
                                                 {"IPM", true},
                                                 {"REPORT.IPM.Note.NDR", true},
                                                 {"IPM.Post", true},
                                                 {"IPM.Schedule.Meeting.Request", true},
                                                 {"IPM.Outlook.Recall", true},
                                                 {"IPM.Appointment", false},
                                                 {"IPM.Contact", false},
                                                 {"IPM.Task", false},
                                                 {"IPM.StickyNote", false},
                                                 {"IPM.DistList", false}};
  for (const auto& [c, atteso] : classi) EXPECT_EQ(OPstEml::EPosta(M().S(0x001A, c).m), atteso) << c;
  // A message without any class property counts as mail, like one whose class is empty.
  EXPECT_TRUE(OPstEml::EPosta(M().m));

  // Between these two checks just bit 0 of 0x0E07 and the value of 0x1090 change, and both flags
  // flip. Bit 0x10 is set in both, so it must not turn either flag on.
  EXPECT_EQ(OPstEml::Stato(M().I(0x0E07, 0x11).I(0x1090, 2).m), std::make_pair(true, true));
  EXPECT_EQ(OPstEml::Stato(M().I(0x0E07, 0x10).I(0x1090, 1).m), std::make_pair(false, false));

  // With three dates present the one in 0x0E06 wins; 0x3008 is used when it stands alone, and no
  // date gives an empty result.
  EXPECT_EQ(OPstEml::Data(M().T(0x3008, 40).T(0x3007, 30).T(0x0E06, 20).m), ODataOra::DaUnixSecondi(20));
  EXPECT_EQ(OPstEml::Data(M().T(0x3008, 40).m), ODataOra::DaUnixSecondi(40));
  EXPECT_FALSE(OPstEml::Data(M().m));

  // A leading \x01 and the character after it are dropped together as a prefix. A subject made of
  // \x01 alone is too short to hold that pair and stays as it is.
  EXPECT_EQ(OPstEml::Oggetto(M().S(0x0037, "\x01\x05Re: x").m), "Re: x");
  EXPECT_EQ(OPstEml::Oggetto(M().S(0x0037, "\x01").m), "\x01");
  EXPECT_EQ(OPstEml::Oggetto(M().m), "");

  // The first candidate has no @ and is passed over for 0x5D02. When no candidate holds an @ the
  // answer is empty, not the unusable text.
  EXPECT_EQ(OPstEml::Smtp(M().S(0x0C1F, "/O=EXCH/OU=X/CN=ANNA").S(0x5D02, "anna@example.org").m), "anna@example.org");
  EXPECT_EQ(OPstEml::Smtp(M().S(0x0065, "a@b").m), "a@b");
  EXPECT_EQ(OPstEml::Smtp(M().S(0x0065, "nessuno").m), "");
}

TEST(PstEml, MessaggioComposto) {
  M m;
  // The subject and the sender's name carry line breaks followed by what looks like a header, and
  // the message id has spaces around it; the checks below show how each is cleaned.
  m.S(0x001A, "IPM.Note")
      .S(0x0037, "Riunione\r\nBcc: spia@example.org")
      .S(0x0C1A, "Anna\r\nX-Iniettata: 1")
      .S(0x5D01, "anna@example.org")
      .T(0x0039, 1700000000)
      .S(0x1035, " <id-1@example.org> ")
      .S(0x1042, "<padre@example.org>")
      .S(0x1000, "Ciao a tutti");
  // 0x12 is 2 with a further bit set and must still land in Cc, so the kind has to be read from
  // the low bits.
  m.Dest(1, "Bruno", "bruno@example.org")
      .Dest(0x12, "Carla", "carla@example.org")
      .Dest(3, "Dario", "dario@example.org");
  // A recipient with neither name nor address must vanish: A is expected to hold Bruno alone.
  m.Dest(1, "", "");
  m.All("", "dati senza nome").All("foto.JPG", "jpeg");
  OPstMessaggio emb = M().S(0x0037, "a/b: c").S(0x1000, "dentro").m;
  OPstAllegato a;
  a.Incorporato = std::make_shared<const OPstMessaggio>(emb);
  m.m.Allegati.push_back(a);
  // An embedded message without a subject has nothing to take a file name from, so it falls back
  // to "messaggio.eml".
  OPstAllegato senzaNome;
  senzaNome.Incorporato = std::make_shared<const OPstMessaggio>(M().m);
  m.m.Allegati.push_back(senzaNome);
  OPstAllegato vuoto;  // neither data nor message: left out
  m.m.Allegati.push_back(vuoto);

  std::string eml = OPstEml::Eml(m.m);
  // Values from the file never open a header line of their own.
  EXPECT_EQ(eml.find("\r\nBcc: spia"), std::string::npos);
  // The injected text may survive inside a value; what must not appear is a line break right
  // before it.
  EXPECT_EQ(eml.find("\r\nX-Iniettata"), std::string::npos);
  auto p = OMailMessage::Analizza(eml);
  ASSERT_TRUE(p.Da);
  EXPECT_EQ(p.Da->Indirizzo, "anna@example.org");
  // The line break is removed without a space in its place, so "Riunione" and "Bcc:" run together.
  EXPECT_EQ(p.Oggetto, "RiunioneBcc: spia@example.org");
  ASSERT_EQ(p.A.size(), 1u);
  EXPECT_EQ(p.A[0].Indirizzo, "bruno@example.org");
  ASSERT_EQ(p.Cc.size(), 1u);
  EXPECT_EQ(p.Cc[0].Indirizzo, "carla@example.org");
  ASSERT_EQ(p.Ccn.size(), 1u);
  EXPECT_EQ(p.Ccn[0].Indirizzo, "dario@example.org");
  // The spaces and angle brackets around the stored id are gone after the round trip.
  EXPECT_EQ(p.MessageId, "id-1@example.org");
  EXPECT_EQ(p.InRispostaA.value_or(""), "padre@example.org");
  ASSERT_TRUE(p.Data);
  EXPECT_EQ(p.Data->Utc(), ODataOra::DaUnixSecondi(1700000000));
  EXPECT_EQ(p.Testo.value_or(""), "Ciao a tutti\r\n");
  // Five attachments went in and four come out, since the one with neither data nor message is
  // skipped; the order of the others is kept.
  ASSERT_EQ(p.Allegati.size(), 4u);
  EXPECT_EQ(p.Allegati[0].Nome, "allegato");
  EXPECT_EQ(p.Allegati[0].Tipo, "application/octet-stream");
  EXPECT_EQ(p.Allegati[0].Dati, "dati senza nome");
  EXPECT_EQ(p.Allegati[1].Tipo, "image/jpeg");
  // The subject "a/b: c" becomes a file name: the slash and the colon each turn into an
  // underscore, then ".eml" is added.
  EXPECT_EQ(p.Allegati[2].Nome, "a_b_ c.eml");
  EXPECT_EQ(p.Allegati[2].Tipo, "message/rfc822");
  EXPECT_NE(p.Allegati[2].Dati.find("dentro"), std::string::npos);
  EXPECT_EQ(p.Allegati[3].Nome, "messaggio.eml");

  // Taking the message's attachment bytes instead of copying them writes the same parts.
  OPstMessaggio copia = m.m;
  auto q = OMailMessage::Analizza(OPstEml::Eml(std::move(copia)));
  ASSERT_EQ(q.Allegati.size(), p.Allegati.size());
  for (size_t i = 0; i < p.Allegati.size(); ++i) {
    EXPECT_EQ(q.Allegati[i].Nome, p.Allegati[i].Nome) << i;
    EXPECT_EQ(q.Allegati[i].Tipo, p.Allegati[i].Tipo) << i;
    // The first two attachments are plain data and are compared byte for byte; the other two are
    // composed messages, compared here by name and type.
    if (i < 2) {
      EXPECT_EQ(q.Allegati[i].Dati, p.Allegati[i].Dati) << i;
    }
  }
  EXPECT_EQ(q.Testo, p.Testo);
  // The move was made from a copy, so the message itself must still own its bytes.
  EXPECT_EQ(*m.m.Allegati[1].Dati, "jpeg");
}

TEST(PstEml, CorpiHtmlRtfEImmaginiInLinea) {
  const std::string html = "<html><body><p>Ciao</p><img src=\"CID:img1@x\"></body></html>";
  // HTML stored as bytes in a code page.
  EXPECT_EQ(OPstEml::Html(M().B(0x1013, "<p>\xE8</p>").I(0x3FDE, 1252).m), "<p>è</p>");
  // The explicit length 11 takes in nine bytes of HTML and two zero bytes, which must be trimmed.
  // With no code page given, the bytes are read as UTF-8.
  EXPECT_EQ(OPstEml::Html(M().B(0x1013, std::string("<p>\xC3\xA8</p>\0", 11)).m), "<p>è</p>");
  // Empty HTML is reported as no HTML, so it can't produce an empty HTML part.
  EXPECT_EQ(OPstEml::Html(M().S(0x1013, "").m), std::nullopt);
  EXPECT_EQ(OPstEml::Html(M().m), std::nullopt);

  // HTML carried inside compressed RTF, with PidTagBody as the text part.
  const std::string rtfHtml = "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag64 <p>}Dal RTF{\\*\\htmltag72 </p>}}";
  auto p = OMailMessage::Analizza(OPstEml::Eml(M().B(0x1009, Lzfu(rtfHtml)).S(0x1000, "testo piano").m));
  ASSERT_TRUE(p.Html);
  EXPECT_NE(p.Html->find("Dal RTF"), std::string::npos);
  // The stored plain text wins over any text that could be drawn from the RTF.
  EXPECT_EQ(p.Testo.value_or(""), "testo piano\r\n");
  // Plain RTF and no PidTagBody: the RTF's text.
  auto q = OMailMessage::Analizza(OPstEml::Eml(M().B(0x1009, Lzfu("{\\rtf1\\ansi Solo testo RTF}")).m));
  EXPECT_FALSE(q.Html);
  EXPECT_NE(q.Testo.value_or("").find("Solo testo RTF"), std::string::npos);
  // A compressed stream the decompressor refuses is ignored.
  auto r = OMailMessage::Analizza(OPstEml::Eml(M().B(0x1009, "corto").S(0x1000, "resta").m));
  EXPECT_EQ(r.Testo.value_or(""), "resta\r\n");

  // The content id is kept only when the HTML names it.
  M m;
  // The HTML writes "CID:" in capitals and without brackets, while the property holds "<img1@x>";
  // the two must still match. The second image is named nowhere and becomes an ordinary
  // attachment.
  m.S(0x1013, html).All("img.png", "PNG", "<img1@x>").All("altra.png", "PNG2", "<altra@x>");
  auto s = OMailMessage::Analizza(OPstEml::Eml(m.m));
  ASSERT_EQ(s.Inline.size(), 1u);
  EXPECT_EQ(s.Inline[0].ContentId.value_or(""), "img1@x");
  ASSERT_EQ(s.Allegati.size(), 1u);
  EXPECT_EQ(s.Allegati[0].Nome, "altra.png");
  EXPECT_FALSE(s.Allegati[0].ContentId);
}

TEST(PstEml, IntestazioniDiTrasporto) {
  M m;
  m.S(0x0037, "rifatto").S(0x1000, "corpo").S(0x5D01, "a@b.c");
  // 20 characters are ignored.
  m.S(0x007D, "Subject: 12345678901");
  std::string corta = OPstEml::Eml(m.m);
  EXPECT_NE(corta.find("Subject: rifatto"), std::string::npos);

  // The explicit length keeps the zero byte inside the literal: 13 written characters plus the
  // closing zero make 14. Setting 0x007D again replaces the short value used above.
  m.S(0x007D, std::string("Received: from x\n\tby y\nSubject: originale\nContent-Type: text/html\n") +
                  "riga senza due punti\n continua\nMessage-ID: <orig@x>\n" + std::string("X-Nul: a\0b\rc\n", 14));
  std::string eml = OPstEml::Eml(m.m);
  size_t fine = eml.find("\r\n\r\n");
  // Adding 2 keeps the line break of the last header, so searches that end in \r\n also work on
  // that line.
  std::string h = eml.substr(0, fine + 2);
  EXPECT_EQ(h.find("Subject: rifatto"), std::string::npos);
  EXPECT_NE(h.find("Received: from x\r\n\tby y\r\nSubject: originale\r\n"), std::string::npos);
  // The original Content-Type described the old body; the composed message has a body of its own
  // and must state that one's type.
  EXPECT_EQ(h.find("text/html"), std::string::npos);
  EXPECT_EQ(h.find("senza"), std::string::npos);
  // A line without a colon is dropped together with its folded continuation, which would otherwise
  // attach itself to the header before it.
  EXPECT_EQ(h.find("continua"), std::string::npos);
  EXPECT_NE(h.find("X-Nul: abc\r\n"), std::string::npos);
  EXPECT_NE(h.find("MIME-Version: 1.0\r\n"), std::string::npos);
  EXPECT_NE(h.find("Content-Type: text/plain"), std::string::npos);
  auto p = OMailMessage::Analizza(eml);
  EXPECT_EQ(p.Oggetto, "originale");
  EXPECT_EQ(p.MessageId, "orig@x");
  EXPECT_EQ(p.Testo.value_or(""), "corpo\r\n");
  // No blank line in the composed message: it is returned as it is.
  EXPECT_EQ(OPstEml::ConIntestazioniOriginali("Received: x y z 1234567890", "senza fine"), "senza fine");
}

TEST(PstEml, NomiDiFileETipi) {
  // Forbidden characters are replaced one for one, blanks at the ends are trimmed, accented
  // letters stay, and the length is cut at 80.
  const std::pair<std::string, std::string> nomi[] = {{"a/b: c", "a_b_ c"},
                                                      {"  spazi  ", "spazi"},
                                                      {"x<y>z|\"?*\\", "x_y_z_____"},
                                                      {"tab\tqui", "tab_qui"},
                                                      {std::string(100, 'n'), std::string(80, 'n')},
                                                      {"città", "città"}};
  for (const auto& [in, out] : nomi) EXPECT_EQ(OPstEml::NomeFile(in), out) << in;
  // The extension is compared without regard to case; a missing or unlisted one gives the generic
  // octet-stream type.
  const std::pair<std::string, std::string> tipi[] = {
      {"a.TXT", "text/plain"},
      {"b.ics", "text/calendar"},
      {"c.htm", "text/html"},
      {"d.html", "text/html"},
      {"e.png", "image/png"},
      {"f.gif", "image/gif"},
      {"g.Jpeg", "image/jpeg"},
      {"h.jpg", "image/jpeg"},
      {"i.pdf", "application/pdf"},
      {"j.zip", "application/zip"},
      {"k.eml", "message/rfc822"},
      {"l.doc", "application/msword"},
      {"m.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"n.xls", "application/vnd.ms-excel"},
      {"o.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"senza", "application/octet-stream"},
      {"p.exe", "application/octet-stream"}};
  for (const auto& [n, t] : tipi) EXPECT_EQ(OPstEml::TipoDaNome(n), t) << n;
}

TEST(PstEml, IndirizzoInUnTesto) {
  const std::pair<std::string, std::string> casi[] = {
      {"Anna <anna@example.org>", "anna@example.org"},
      {"x anna.rossi+tag@mail.example.co.uk, y", "anna.rossi+tag@mail.example.co.uk"},
      {"Jürgen <jürgen@münchen.de>", "jürgen@münchen.de"},
      {"nessun@dominio", ""},
      {"due @ spazi.it", ""},
      {"primo@a.it secondo@b.it", "primo@a.it"},
      {"a@b.c.", "a@b.c"},
      {"", ""},
  };
  for (const auto& [in, out] : casi) EXPECT_EQ(OPstEml::TrovaIndirizzo(in), out) << in;
}

TEST(PstEml, Contatto) {
  test::CartellaTemporanea t;
  // The length is explicit because the bytes contain zeros, at which a plain C string would stop.
  const std::string psetid("\x04\x20\x06\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
  std::vector<PstNomeGen> nomi;
  // The position in this list fixes the property id: 0x8083 is at index 0 and is read as 0x8000,
  // 0x8093 at index 3 as 0x8003, 0x80A0 at index 7 as 0x8007.
  for (uint32_t d : {0x8083u, 0x8080u, 0x8084u, 0x8093u, 0x8090u, 0x8094u, 0x80A3u, 0x80A0u, 0x80A4u})
    nomi.push_back({psetid, d});
  // Named properties are 0x8000 + their index in the map.
  PstMessaggioGen c;
  c.Props[0x001A] = Testo("IPM.Contact");
  c.Props[0x8000] = Testo(" Anna@Example.org ");
  c.Props[0x8003] = Testo("anna@example.ORG");
  // This value holds no address, so the third one must be found inside the text of 0x8007.
  c.Props[0x8006] = Testo("Exchange");
  c.Props[0x8007] = Testo("Anna Rossi <anna.rossi@casa.it>");
  c.Props[0x3A1C] = Testo("333 1");
  c.Props[0x3A08] = Testo("02 2");
  c.Props[0x3A09] = Testo("333 1");
  c.Props[0x3A06] = Testo("Anna");
  c.Props[0x3A16] = Testo("Ditta");
  c.Props[0x1000] = Testo("note");
  PstCartellaGen f("Contatti");
  f.Classe = "IPF.Contact";
  f.Messaggi.push_back(c);
  OPstReader r(std::make_unique<OPstFile>(ScriviIn(t, "c.pst", GeneraPst({}, {f}, nomi))));
  auto radice = r.Cartelle();
  // The generator nests the folder below the root and the top folder, which puts it third in the
  // list.
  auto m = r.Messaggio(r.Messaggi(*radice->Tutte()[2])[0]);
  ASSERT_TRUE(m);
  EXPECT_FALSE(OPstEml::EPosta(*m));
  OPstContatto k = OPstEml::Contatto(r, *m);
  // The second address differs from the first just by case and outer blanks, so it counts as a
  // duplicate; the first spelling is kept.
  EXPECT_EQ(k.Email, (std::vector<std::string>{"Anna@Example.org", "anna.rossi@casa.it"}));
  // The number stored twice appears once, ahead of the one in 0x3A08.
  EXPECT_EQ(k.Telefoni, (std::vector<std::string>{"333 1", "02 2"}));
  EXPECT_EQ(k.Nome, "Anna");
  EXPECT_EQ(k.Organizzazione, "Ditta");
  EXPECT_EQ(k.Note, "note");
  EXPECT_EQ(k.Soprannome, "");
}

TEST(PstEml, LettiDalModuloEmailDiPython) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
  test::CartellaTemporanea t;
  M a;
  a.S(0x0037, "Resoconto è pronto")
      .S(0x0C1A, "Anna Rossi")
      .S(0x5D01, "anna@example.org")
      .S(0x1000, "Riga uno\nRiga due");
  a.Dest(1, "Bruno", "bruno@example.org").Dest(2, "Carla", "carla@example.org").Dest(3, "", "dario@example.org");
  a.All("resoconto.pdf", std::string(3000, '%')).All("", "x");
  M b;
  b.S(0x0037, "Solo HTML").S(0x5D01, "b@example.org").S(0x1013, "<p>ciao</p>");
  std::vector<std::string> file;
  // The name is built before push_back, so the files are 0.eml and 1.eml and reach the script in
  // that order.
  for (auto* m : {&a, &b})
    file.push_back(ScriviIn(t, std::to_string(file.size()) + ".eml", OPstEml::Eml(m->m)).string());
  std::string cmd = "/usr/bin/python3 '" VELMARIS_SOURCE_DIR "/import/formati/pst/tests/PstEmlPython.py'";
  for (const auto& f : file) cmd += " '" + f + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // pclose returns the script's exit status, so a script that fails stops the test before its
  // output is compared.
  ASSERT_EQ(::pclose(p), 0);
  // One line per message with tab-separated fields; people are written as name|address, line
  // breaks in the text as \n, and attachments as name, type and size.
  EXPECT_EQ(out,
            "Resoconto è pronto\tAnna Rossi|anna@example.org\tBruno|bruno@example.org\tCarla|carla@example.org\t"
            "|dario@example.org\tRiga uno\\nRiga due\tresoconto.pdf\tapplication/pdf\t3000\tallegato\t"
            "application/octet-stream\t1\n"
            "Solo HTML\t|b@example.org\t\t\t\tciao\n");
}
