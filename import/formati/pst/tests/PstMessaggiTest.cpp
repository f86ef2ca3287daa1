/*
 * Feeds generated .pst files to OPstReader and checks what comes back: the folder tree, messages
 * with recipients and nested attachments, 8-bit text, named properties. Each test that needs a
 * file builds its bytes with GeneraPst or PstScrittore, and Apri writes them to the test's
 * temporary folder and opens a reader on them. Folders come from Cartelle, message ids from
 * Messaggi on one of those folders, and the message itself from Messaggio on an id. The attachment
 * name test works on OPstAllegato alone, with no file.
 */
#include <gtest/gtest.h>

#include "import/formati/pst/OPstException.h"
#include "import/formati/pst/OPstReader.h"
#include "import/formati/pst/tests/PstProva.h"

using namespace vel;
using namespace vel::prova;

namespace {

// The reader owns the OPstFile it is given. Tests declare the temporary folder before the reader,
// so the reader is destroyed first.
std::unique_ptr<OPstReader> Apri(const test::CartellaTemporanea& t, const std::string& nome, const std::string& dati) {
  return std::make_unique<OPstReader>(std::make_unique<OPstFile>(ScriviIn(t, nome, dati)));
}

// Indents by two spaces for each path element, so one flat list also shows the nesting: the root
// has an empty path and no indent, a path of three names gives six spaces.
std::vector<std::string> Nomi(const OPstCartella& c) {
  std::vector<std::string> out;
  for (const auto* f : c.Tutte()) out.push_back(std::string(size_t(f->Percorso().size()) * 2, ' ') + f->Nome);
  return out;
}

PstAllegatoGen Allegato(const std::string& nome, const std::string& dati) {
  PstAllegatoGen a;
  a.Props[0x3707] = Testo(nome);
  a.Props[0x3701] = Binario(dati);
  return a;
}

}  // namespace

TEST(PstMessaggi, AlberoDelleCartelleConRicercaECiclo) {
  test::CartellaTemporanea t;
  PstCartellaGen in("Posta in arrivo"), sotto("Progetti"), ricerca("Ricerca"), inviata("Posta inviata");
  ricerca.Ricerca = true;
  // Neither the search folder nor a second "Posta in arrivo" below "Progetti" may appear in the
  // list expected further down; a reader that followed the loop would not finish or would repeat
  // folders.
  sotto.CicloAlPadre = true;
  in.Figli = {sotto, ricerca};
  for (bool senzaSottoalbero : {false, true}) {
    PstOpzioni o;
    o.SenzaSottoalbero = senzaSottoalbero;
    auto r = Apri(t, senzaSottoalbero ? "b.pst" : "a.pst", GeneraPst(o, {in, inviata}));
    auto radice = r->Cartelle();
    EXPECT_EQ(Nomi(*radice), (std::vector<std::string>{"", "  Inizio delle cartelle personali", "    Posta in arrivo",
                                                       "      Progetti", "    Posta inviata"}));
    // When the file has no subtree entry, the user's folder falls back to the root object itself,
    // hence the pointer comparison; the folder tree is the same in both rounds.
    const OPstCartella* utente = r->CartellaUtente(*radice);
    if (senzaSottoalbero) {
      EXPECT_EQ(utente, radice.get());
    } else {
      EXPECT_EQ(utente->Nome, "Inizio delle cartelle personali");
      EXPECT_EQ(utente->Classe, "IPF.Note");
    }
    // Tutte lists a parent before its children: 0 is the root, 1 the top folder, 2 "Posta in
    // arrivo", 3 "Progetti". The root's empty name is not part of a path.
    const OPstCartella* progetti = radice->Tutte()[3];
    EXPECT_EQ(progetti->Percorso(),
              (std::vector<std::string>{"Inizio delle cartelle personali", "Posta in arrivo", "Progetti"}));
    EXPECT_EQ(radice->Figli[0]->Percorso(), (std::vector<std::string>{"Inizio delle cartelle personali"}));
  }
  // A file without the root folder.
  PstScrittore w({});
  w.Nodo(0x21, w.Blocco("x", false), 0, 0);
  // Opening stands outside the try block because it must succeed: the root folder is looked for
  // only when Cartelle is called.
  auto r = Apri(t, "c.pst", w.Costruisci());
  try {
    r->Cartelle();
    ADD_FAILURE();
  } catch (const OPstException& e) {
    EXPECT_STREQ(e.what(), "cartella radice non trovata: file danneggiato");
  }
}

TEST(PstMessaggi, MessaggioConDestinatariAllegatiEIncorporati) {
  test::CartellaTemporanea t;
  PstCartellaGen in("Posta in arrivo");
  PstMessaggioGen m = Posta("Con allegati", "anna", "corpo");
  PstProps cc;
  cc[0x0C15] = I32(2);
  cc[0x3001] = Testo("Copia");
  cc[0x39FE] = Testo("copia@example.org");
  m.Destinatari.push_back(cc);
  m.Allegati.push_back(Allegato("primo.txt", "uno"));
  PstAllegatoGen perso;
  perso.SenzaNodo = true;
  m.Allegati.push_back(perso);
  // 9000 bytes are more than one data block holds (8176 in Unicode files, 8180 in ANSI ones), so
  // the content has to be joined from several.
  m.Allegati.push_back(Allegato("terzo.bin", std::string(9000, '3')));
  // Embedded messages nine levels deep.
  auto fondo = std::make_shared<PstMessaggioGen>(Posta("livello 9", "z", "in fondo"));
  // Built from the inside out: each pass wraps the previous message in a new one, so `fondo` ends
  // as level 1, with level 9 at the bottom.
  for (int l = 8; l >= 1; --l) {
    auto sopra = std::make_shared<PstMessaggioGen>(Posta("livello " + std::to_string(l), "z", "x"));
    PstAllegatoGen a;
    a.Incorporato = fondo;
    sopra->Allegati.push_back(a);
    fondo = sopra;
  }
  PstAllegatoGen emb;
  emb.Incorporato = fondo;
  m.Allegati.push_back(emb);
  in.Messaggi.push_back(m);
  in.Messaggi.push_back(Posta("Secondo", "bruno", "b"));
  for (bool unicode : {true, false}) {
    PstOpzioni o;
    o.Unicode = unicode;
    auto r = Apri(t, unicode ? "u.pst" : "a.pst", GeneraPst(o, {in}));
    auto radice = r->Cartelle();
    const OPstCartella* cartella = radice->Tutte()[2];
    ASSERT_EQ(cartella->Nome, "Posta in arrivo");
    auto ids = r->Messaggi(*cartella);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_TRUE(r->Messaggi(*radice).empty());
    // The low five bits of this id are 4, the type of a message, so it is well formed but names no
    // node: the result is empty, not an exception.
    EXPECT_FALSE(r->Messaggio(0x7FFFFFE4));
    auto msg = r->Messaggio(ids[0]);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->Stringa(0x0037), "Con allegati");
    EXPECT_EQ(msg->Intero(0x0E07), 1);
    EXPECT_EQ(msg->Data(0x0E06), ODataOra::DaUnixSecondi(1700000000));
    // Asking for text from a property that holds an integer gives an empty string and does not
    // throw.
    EXPECT_EQ(msg->Stringa(0x0E07), "");
    ASSERT_EQ(msg->Destinatari.size(), 2u);
    EXPECT_EQ(StringaDi(&msg->Destinatari[1].at(0x39FE)), "copia@example.org");
    // Four attachments were written, but the one without a node is left out, so "terzo.bin" moves
    // to index 1 and the embedded message is last.
    ASSERT_EQ(msg->Allegati.size(), 3u);
    EXPECT_EQ(msg->Allegati[0].Nome(), "primo.txt");
    EXPECT_EQ(*msg->Allegati[0].Dati, "uno");
    EXPECT_EQ(*msg->Allegati[1].Dati, std::string(9000, '3'));
    // Points into `msg` and then into the messages it owns, so `msg` must outlive the walk. After
    // step l it stands on level l.
    const OPstMessaggio* livello = &*msg;
    for (int l = 1; l <= 8; ++l) {
      ASSERT_TRUE(livello->Allegati.back().Incorporato) << l;
      livello = livello->Allegati.back().Incorporato.get();
      EXPECT_EQ(livello->Stringa(0x0037), "livello " + std::to_string(l));
    }
    // The ninth level is an attachment without data and without a message.
    ASSERT_EQ(livello->Allegati.size(), 1u);
    EXPECT_FALSE(livello->Allegati[0].Incorporato);
    EXPECT_FALSE(livello->Allegati[0].Dati);
  }
}

// The recipient carries no code page of its own, so its name must be read with the message's 1251
// in both formats. The subject follows 1251 only in the ANSI file; in the Unicode file the same
// bytes come out as Western letters, CF as "Ï".
TEST(PstMessaggi, CodePageDelMessaggio) {
  test::CartellaTemporanea t;
  PstMessaggioGen m;
  m.Props[0x001A] = Testo8("IPM.Note");
  m.Props[0x0037] = Testo8("\xCF\xF0\xE8\xE2\xE5\xF2");  // "Привет" in code page 1251
  m.Props[0x3FFD] = I32(1251);
  PstProps d;
  d[0x3001] = Testo8("\xC8\xE2\xE0\xED");  // "Иван"
  m.Destinatari.push_back(d);
  PstCartellaGen in("x");
  in.Messaggi.push_back(m);
  for (bool unicode : {false, true}) {
    PstOpzioni o;
    o.Unicode = unicode;
    auto r = Apri(t, unicode ? "u.pst" : "a.pst", GeneraPst(o, {in}));
    auto radice = r->Cartelle();
    auto msg = r->Messaggio(r->Messaggi(*radice->Tutte()[2])[0]);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->Stringa(0x0037), unicode ? "Ïðèâåò" : "Привет");
    EXPECT_EQ(StringaDi(&msg->Destinatari[0].at(0x3001)), "Иван");
  }
}

TEST(PstMessaggi, ProprietaConNome) {
  test::CartellaTemporanea t;
  // The length is given because the bytes contain zeros: without it the string would end after
  // three bytes. The first GUID fields are little-endian, so 04 20 06 00 is the 00062004 looked up
  // below.
  const std::string psetid("\x04\x20\x06\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
  std::vector<PstNomeGen> nomi;
  for (uint32_t i = 0; i < 5; ++i) nomi.push_back({psetid, 0x8080 + i});
  nomi.push_back({"", 0x1234});
  auto r = Apri(t, "n.pst", GeneraPst({}, {}, nomi));
  // Ids start at 0x8000 and follow the order of the entries: 0x8082 is the third and gets 0x8002,
  // 0x1234 is the sixth and gets 0x8005.
  EXPECT_EQ(r->IdConNome(OPstReader::PsPublicStrings, 0x1234), 0x8005);
  EXPECT_EQ(r->IdConNome(*OGuid::Leggi("00062004-0000-0000-C000-000000000046"), 0x8082), 0x8002);
  EXPECT_FALSE(r->IdConNome(OPstReader::PsMapi, 0x1234));
  EXPECT_FALSE(r->IdConNome(OPstReader::PsPublicStrings, 0x9999));
}

TEST(PstMessaggi, NomeDellAllegato) {
  auto testo = [](const std::string& s) { return OPstProprieta::Voce{OPstValore{s}, 0x001F}; };
  struct Caso {
    std::vector<std::pair<uint16_t, std::string>> props;
    std::string atteso;
  };
  // The name is the first non-empty text among 0x3707, 0x3704 and 0x3001, in that order; an empty
  // value counts as a missing one.
  const Caso casi[] = {
      {{{0x3707, "lungo.docx"}, {0x3704, "CORTO.DOC"}, {0x3001, "vista"}}, "lungo.docx"},
      {{{0x3707, ""}, {0x3704, "CORTO.DOC"}, {0x3001, "vista"}}, "CORTO.DOC"},
      {{{0x3707, ""}, {0x3704, ""}, {0x3001, ""}}, ""},
      {{{0x3001, "vista"}}, "vista"},
      {{}, ""},
  };
  for (const auto& c : casi) {
    OPstAllegato a;
    for (const auto& [id, v] : c.props) a.Proprieta[id] = testo(v);
    EXPECT_EQ(a.Nome(), c.atteso);
  }
  OPstAllegato binario;
  binario.Proprieta[0x3707] = OPstProprieta::Voce{OPstValore{OPstByte{"x"}}, 0x0102};
  EXPECT_EQ(binario.Nome(), "");
}
