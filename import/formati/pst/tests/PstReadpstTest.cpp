// The generated files read by an independent reader: a file readpst refuses, or reads otherwise
// than we wrote it, is a fault of the generator (and would hide faults of ours).
#include <gtest/gtest.h>

#include "import/formati/pst/OPstEml.h"
#include "import/formati/pst/OPstFile.h"
#include "import/formati/pst/OPstNodoDati.h"
#include "import/formati/pst/OPstProprieta.h"
#include "import/formati/pst/OPstReader.h"
#include "import/formati/pst/tests/PstProva.h"
#include "import/formati/pst/tests/PstReadpst.h"
#include "mailstore/formati/ORtf.h"
#include "mailstore/mime/OMailMessage.h"

using namespace vel;
using namespace vel::prova;

namespace {

// The content that both readers have to agree on. Folder names are all different, which the
// comparison by last path element relies on, and so are the attachment names within a message,
// which are later used for sorting.
std::vector<PstCartellaGen> Albero() {
  PstCartellaGen in;
  in.Nome = "Posta in arrivo";
  in.Messaggi.push_back(Posta("Primo", "anna", "Corpo del primo"));
  // The body is longer than a block and ends in a different word, so a lost or misplaced last
  // block is noticed. The accents and the euro sign must survive in ANSI files too.
  in.Messaggi.push_back(Posta("Secondo àèì €", "bruno", std::string(20000, 'L') + " fine"));
  PstMessaggioGen conAllegati = Posta("Con allegati", "dora", "vedi allegati");
  for (auto [nome, dati] : {std::pair<std::string, std::string>{"nota.txt", "testo della nota"},
                            {"dati.bin", std::string(30000, '\x7F') + "coda"}}) {
    PstAllegatoGen a;
    a.Props[0x3707] = Testo(nome);
    a.Props[0x3704] = Testo(nome);
    a.Props[0x3701] = Binario(dati);
    conAllegati.Allegati.push_back(a);
  }
  in.Messaggi.push_back(conAllegati);
  PstCartellaGen sotto;
  sotto.Nome = "Progetti";
  sotto.Messaggi.push_back(Posta("Terzo", "carla", "Corpo del terzo"));
  PstCartellaGen ricerca;
  ricerca.Nome = "Ricerca";
  ricerca.Ricerca = true;
  sotto.CicloAlPadre = true;
  in.Figli = {sotto, ricerca};
  PstCartellaGen inviata;
  inviata.Nome = "Posta inviata";
  // Twelve messages take the exported file names to two digits, where text order would put 10.eml
  // before 2.eml; pairing by position below needs them in number order.
  for (int i = 0; i < 12; ++i) inviata.Messaggi.push_back(Posta("Inviato " + std::to_string(i), "io", "x"));
  return {in, inviata};
}

}  // namespace

// Compares in stages, from the raw to the finished: what readpst exported against what was
// written, then node counts, then property contexts, and last the complete messages made by
// OPstEml. The first stage that fails tells which layer to look at.
TEST(PstReadpst, OgniVarianteLettaComeScritta) {
  if (!ReadpstPresente()) GTEST_SKIP() << "readpst (pst-utils) is not installed";
  test::CartellaTemporanea t;
  struct Caso {
    bool unicode;
    uint8_t codifica;
    size_t vociPerPagina;
    int livelliExtra;
    size_t bloccoMax;
  };
  // The last two cases use three entries per page, two extra B-tree levels and blocks of 1000
  // bytes, so the long body alone is spread over at least twenty blocks.
  const Caso casi[] = {
      {true, 0, 0, 0, 0},  {true, 1, 0, 0, 0},  {true, 2, 0, 0, 0},    {false, 0, 0, 0, 0},
      {false, 1, 0, 0, 0}, {false, 2, 0, 0, 0}, {true, 2, 3, 2, 1000}, {false, 1, 3, 2, 1000},
  };
  int n = 0;
  for (const auto& c : casi) {
    SCOPED_TRACE(n);
    PstOpzioni o;
    o.Unicode = c.unicode;
    o.Codifica = c.codifica;
    o.VociPerPagina = c.vociPerPagina;
    o.LivelliExtra = c.livelliExtra;
    o.BloccoMax = c.bloccoMax;
    auto p = ScriviIn(t, "v" + std::to_string(n) + ".pst", GeneraPst(o, Albero()));
    auto letto = Readpst(p, t.Percorso() / ("out" + std::to_string(n)));
    ++n;
    const std::string top = "Cartelle personali/";
    // Indexing the map adds an empty list for a folder that was not exported, so a missing folder
    // fails here on its size. The assertions also protect the a[0] and a[1] used below.
    ASSERT_EQ(letto[top + "Posta in arrivo"].size(), 3u);
    ASSERT_EQ(letto[top + "Posta in arrivo/Progetti"].size(), 1u);
    ASSERT_EQ(letto[top + "Posta inviata"].size(), 12u);
    const auto& a = letto[top + "Posta in arrivo"];
    EXPECT_EQ(Campo(a[0], "Subject"), "Primo");
    EXPECT_EQ(Campo(a[0], "From"), "anna <anna@example.org>");
    EXPECT_NE(a[0].find("Corpo del primo"), std::string::npos);
    EXPECT_EQ(Campo(a[1], "Subject"), "Secondo àèì €");
    EXPECT_NE(a[1].find(std::string(20000, 'L') + " fine"), std::string::npos);

    // Our node database sees the same messages under the same folders.
    OPstFile f(p);
    // At this level a node knows its parent's id but no folder name, so only the counts per folder
    // can be compared, as a multiset: 1, 3 and 12.
    std::map<uint32_t, size_t> perCartella;
    for (const auto& [nid, nodo] : f.Nodi())
      if ((nid & 0x1F) == 4) ++perCartella[nodo.Padre];
    std::multiset<size_t> nostri, loro;
    for (auto [c2, k] : perCartella) nostri.insert(k);
    // Leaves out the empty lists that indexing the map may have added, and the top folder, whose
    // path has no slash.
    for (const auto& [dir, m] : letto)
      if (!m.empty() && dir.find('/') != std::string::npos) loro.insert(m.size());
    EXPECT_EQ(nostri, loro);

    // And our property contexts give the same folder names, subjects and bodies.
    std::map<std::string, std::multiset<std::string>> nostriOggetti, loroOggetti;
    for (const auto& [nid, nodo] : f.Nodi()) {
      if ((nid & 0x1F) != 4) continue;
      auto m = OPstNodoDati::Di(f, nid);
      auto cartella = OPstNodoDati::Di(f, nodo.Padre);
      ASSERT_TRUE(m && cartella);
      auto pm = OPstProprieta::Leggi(*m, std::nullopt);
      auto pc = OPstProprieta::Leggi(*cartella, std::nullopt);
      // A message node leads only to its direct parent, so the key is the folder's own name;
      // readpst's paths are cut to their last element to match.
      nostriOggetti[*pc.at(0x3001).Valore.Testo()].insert(*pm.at(0x0037).Valore.Testo());
      // Messages are not yet paired one to one, so the body is searched for in the whole export. A
      // failure prints its first 40 characters, since one body is over 20000 long.
      std::string corpo = *pm.at(0x1000).Valore.Testo();
      bool trovato = false;
      for (const auto& [dir, msgs] : letto)
        for (const auto& testo : msgs) trovato |= testo.find(corpo) != std::string::npos;
      EXPECT_TRUE(trovato) << corpo.substr(0, 40);
    }
    for (const auto& [dir, msgs] : letto)
      for (const auto& testo : msgs)
        loroOggetti[std::filesystem::path(dir).filename().string()].insert(Campo(testo, "Subject"));
    EXPECT_EQ(nostriOggetti, loroOggetti);

    // Our Internet messages against readpst's, folder by folder in table order.
    OPstReader reader(std::make_unique<OPstFile>(p));
    auto radice = reader.Cartelle();
    for (const OPstCartella* c : radice->Tutte()) {
      auto ids = reader.Messaggi(*c);
      if (ids.empty()) continue;
      std::string dir = "Cartelle personali";
      // The two readers name the top folder differently, so the first path element is replaced:
      // "Progetti" becomes "Cartelle personali/Posta in arrivo/Progetti".
      for (size_t k = 1; k < c->Percorso().size(); ++k) dir += "/" + c->Percorso()[k];
      const auto& loroMsgs = letto[dir];
      ASSERT_EQ(loroMsgs.size(), ids.size()) << dir;
      for (size_t k = 0; k < ids.size(); ++k) {
        // Both sides go through the same parser, so differences in header layout or encoding do
        // not count, just the parsed content.
        auto nostro = OMailMessage::Analizza(OPstEml::Eml(*reader.Messaggio(ids[k])));
        auto loro = OMailMessage::Analizza(loroMsgs[k]);
        EXPECT_EQ(nostro.Oggetto, loro.Oggetto);
        ASSERT_TRUE(nostro.Da && loro.Da);
        EXPECT_EQ(nostro.Da->Indirizzo, loro.Da->Indirizzo);
        EXPECT_EQ(nostro.Da->Nome, loro.Da->Nome);
        // The number of line ends closing a body is not compared, and a missing text equals an
        // empty one.
        auto senzaFine = [](std::optional<std::string> t) {
          std::string s = t.value_or("");
          while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
          return s;
        };
        // Compared as a condition so that a failure prints the subject and not two bodies of 20000
        // characters.
        EXPECT_TRUE(senzaFine(nostro.Testo) == senzaFine(loro.Testo)) << nostro.Oggetto;
        // The sizes must match before the loop below indexes both lists with one counter.
        ASSERT_EQ(nostro.Allegati.size(), loro.Allegati.size()) << nostro.Oggetto;
        // readpst lists attachments last first: compare them by name.
        for (auto* l : {&nostro.Allegati, &loro.Allegati})
          std::sort(l->begin(), l->end(), [](const auto& x, const auto& y) { return x.Nome < y.Nome; });
        for (size_t a = 0; a < nostro.Allegati.size(); ++a) {
          EXPECT_EQ(nostro.Allegati[a].Nome, loro.Allegati[a].Nome);
          EXPECT_TRUE(nostro.Allegati[a].Dati == loro.Allegati[a].Dati) << nostro.Allegati[a].Nome;
        }
      }
    }
  }
}

// Covers the two things the general tree lacks: a message inside a message and a compressed RTF
// body. Each is checked against readpst and against what was written.
TEST(PstReadpst, IncorporatiERtfCompresso) {
  if (!ReadpstPresente()) GTEST_SKIP() << "readpst (pst-utils) is not installed";
  test::CartellaTemporanea t;
  const std::string rtf = "{\\rtf1\\ansi\\ansicpg1252 Testo in RTF compresso}";
  PstMessaggioGen m = Posta("Esterno", "anna", "fuori");
  m.Props[0x1009] = Binario(Lzfu(rtf));
  auto dentro = std::make_shared<PstMessaggioGen>(Posta("Interno", "bruno", "dentro il messaggio"));
  PstAllegatoGen a;
  a.Incorporato = dentro;
  m.Allegati.push_back(a);
  PstCartellaGen in("Posta in arrivo");
  in.Messaggi.push_back(m);
  for (bool unicode : {true, false}) {
    PstOpzioni o;
    o.Unicode = unicode;
    o.Codifica = unicode ? 2 : 1;
    auto p = ScriviIn(t, unicode ? "u.pst" : "a.pst", GeneraPst(o, {in}));
    auto letto = Readpst(p, t.Percorso() / (unicode ? "ou" : "oa"));
    const auto& msgs = letto["Cartelle personali/Posta in arrivo"];
    ASSERT_EQ(msgs.size(), 1u);
    auto loro = OMailMessage::Analizza(msgs[0]);
    // readpst hands the decompressed RTF over as an attachment of its own.
    std::string loroRtf, loroInterno;
    // The two parts are recognised by name and by type, not by position. If one is missing its
    // string stays empty and the checks below fail.
    for (const auto& x : loro.Allegati) {
      if (x.Nome == "rtf-body.rtf") loroRtf = x.Dati;
      if (x.Tipo == "message/rfc822") loroInterno = x.Dati;
    }
    // Only the beginning is compared, so bytes that may follow the RTF in readpst's attachment do
    // not matter.
    EXPECT_EQ(loroRtf.substr(0, rtf.size()), rtf);

    OPstReader r(std::make_unique<OPstFile>(p));
    auto radice = r.Cartelle();
    auto nostro = r.Messaggio(r.Messaggi(*radice->Tutte()[2])[0]);
    ASSERT_TRUE(nostro);
    // Byte returns the property still compressed, as stored; decompressing it must give the source
    // text exactly, with nothing after it.
    EXPECT_EQ(ORtf::Decomprimi(*nostro->Byte(0x1009)), rtf);
    auto eml = OMailMessage::Analizza(OPstEml::Eml(*nostro));
    // Unlike readpst's, our message does not list the RTF as an attachment. The one present is the
    // embedded message, named after its subject with .eml added.
    ASSERT_EQ(eml.Allegati.size(), 1u);
    EXPECT_EQ(eml.Allegati[0].Nome, "Interno.eml");
    // The attachment's data is a complete message in itself, so it goes through the parser a
    // second time.
    auto nostroInterno = OMailMessage::Analizza(eml.Allegati[0].Dati);
    auto loroInt = OMailMessage::Analizza(loroInterno);
    EXPECT_EQ(nostroInterno.Oggetto, "Interno");
    EXPECT_EQ(loroInt.Oggetto, nostroInterno.Oggetto);
    ASSERT_TRUE(loroInt.Da && nostroInterno.Da);
    EXPECT_EQ(loroInt.Da->Indirizzo, nostroInterno.Da->Indirizzo);
    EXPECT_NE(loroInterno.find("dentro il messaggio"), std::string::npos);
  }
}
