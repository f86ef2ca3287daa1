// The attachment catalogue and its cache on a real archive, and the space lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/OBase64.h"
#include "core/tests/TestUtil.h"
#include "engine/tests/Banco.h"

using namespace vel;
using vel::prova::BancoPosta;
namespace fs = std::filesystem;

namespace {

constexpr const char* kR = "io@prova.test";

// One attachment to be built: its file name and its content before base64.
struct Parte {
  std::string Nome, Dati;
};

// Builds a multipart message with a short text and one base64 attachment for each part, in the
// given order, which becomes the attachment index. A `giorno` of 0 leaves the Date header out.
// Names go into the header unchanged, so a tab in a name reaches the parser.
std::string ConAllegati(const std::string& da, const std::string& oggetto, const std::vector<Parte>& parti,
                        int giorno = 1) {
  std::string data = giorno ? "Date: " + std::to_string(giorno) + " Mar 2030 10:00:00 +0000\r\n" : "";
  std::string m = "From: " + da + "\r\nSubject: " + oggetto + "\r\n" + data +
                  "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                  "--b\r\nContent-Type: text/plain\r\n\r\ntesto\r\n";
  for (const auto& p : parti)
    m += "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" + p.Nome +
         "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64::Codifica(p.Dati) + "\r\n";
  return m + "--b--\r\n";
}

// Opens an empty archive for each test. Messages enter through Salva, which returns the id that
// the catalogue entries are later matched by.
class Catalogo : public ::testing::Test {
 public:
  void SetUp() override { p = &b.Apri(); }
  int32_t Salva(const std::string& m, const std::string& cartella = "INBOX") {
    return p->Archivio().Salva(kR, {cartella}, m, 0, OMailFlags::Letto, false, {}).Id;
  }
  BancoPosta b;
  VelPosta* p = nullptr;
};

// Reduces the entries to id and name, so that one comparison checks both the content and the order
// of a catalogue.
std::vector<std::pair<int32_t, std::string>> Voci(const std::vector<VelVoceAllegato>& v) {
  std::vector<std::pair<int32_t, std::string>> out;
  for (const auto& a : v) out.emplace_back(a.Id, a.Nome);
  return out;
}

}  // namespace

// Builds the catalogue three times over the same archive: from nothing, from the cache alone, and
// after one message was removed and another added. Each stage needs the cache file left by the one
// before.
TEST_F(Catalogo, CacheRiusataEAggiornata) {
  const int32_t a = Salva(ConAllegati("Anna <anna@x.example>", "foto", {{"uno.jpg", "11111"}, {"due.pdf", "222"}}, 1));
  const int32_t c = Salva(ConAllegati("bea@x.example", "tab", {{"con\ttab.txt", "ccc"}}, 3));
  // Has no attachment, so it must not appear in any of the three lists.
  Salva("From: x@x.example\r\nSubject: niente\r\n\r\nsolo testo\r\n");
  const int32_t senza = Salva(ConAllegati("d@x.example", "senza data", {{"d.bin", "d"}}, 0));
  // Makes sure that the record really has no date; otherwise its last place in the list would
  // prove nothing about undated messages.
  ASSERT_FALSE(p->Archivio().Tabella().Trova(senza)->Data);
  std::vector<std::pair<int32_t, int32_t>> avanzamento;
  auto primo =
      p->CatalogoAllegati().CatalogoAllegati({}, [&](int32_t f, int32_t t) { avanzamento.emplace_back(f, t); });
  // Newest first, then by attachment position.
  ASSERT_EQ(Voci(primo), (std::vector<std::pair<int32_t, std::string>>{
                             {c, "con\ttab.txt"}, {a, "uno.jpg"}, {a, "due.pdf"}, {senza, "d.bin"}}));
  EXPECT_TRUE(avanzamento.empty());  // fewer than 200 messages
  EXPECT_EQ(primo[1].Byte, 5);
  EXPECT_EQ(primo[1].Impronta, "D17F25ECFBCC7857");  // SHA-256 of "11111", first 16 hex digits
  EXPECT_EQ(primo[1].Da, "Anna <anna@x.example>");
  EXPECT_EQ(primo[1].Cartella, std::string(kR) + "/INBOX");
  // The header's time is in UTC and the entry holds local time. Converting the expected value the
  // same way keeps the check independent of the machine's time zone.
  EXPECT_EQ(primo[1].Data, ODataOra::Da(2030, 3, 1, 10, 0, 0, 0, ODataOraTipo::Utc)->Locale());

  // A second build parses nothing: a file changed behind the record's back is not read again,
  // and the cache is not rewritten.
  const std::string cache = p->CatalogoAllegati().FileCatalogo();
  const std::string scritto = test::LeggiFile(cache);
  // A tab separates the fields in the cache file, so the one inside the name is written as a
  // blank.
  EXPECT_NE(scritto.find("\tcon tab.txt\n"), std::string::npos);
  const auto ora = fs::last_write_time(cache);
  {
    // Writes over the message file directly and leaves the table's record alone, so the catalogue
    // has no sign of the change. The inner block closes the stream before the next build.
    std::ofstream f(p->Archivio().PercorsoAssoluto(std::string(kR) + "/INBOX") + "/" + std::to_string(a) + ".eml",
                    std::ios::binary | std::ios::trunc);
    f << ConAllegati("Anna <anna@x.example>", "foto", {{"cambiato.jpg", "x"}}, 1);
  }
  auto secondo = p->CatalogoAllegati().CatalogoAllegati({});
  EXPECT_EQ(secondo.size(), primo.size());
  // Parsing the file again would give a single "cambiato.jpg" for this message; "due.pdf" in third
  // place shows that the entries came from the cache.
  EXPECT_EQ(secondo[2].Nome, "due.pdf");
  EXPECT_EQ(secondo[0].Nome, "con tab.txt");  // read back with the blank
  EXPECT_EQ(fs::last_write_time(cache), ora);

  // A removed message leaves the file; a new one is parsed.
  p->Archivio().RimuoviMail(c);
  const int32_t e = Salva(ConAllegati("e@x.example", "nuovo", {{"e.txt", "eee"}}, 9));
  auto terzo = p->CatalogoAllegati().CatalogoAllegati({});
  EXPECT_EQ(Voci(terzo), (std::vector<std::pair<int32_t, std::string>>{
                             {e, "e.txt"}, {a, "uno.jpg"}, {a, "due.pdf"}, {senza, "d.bin"}}));
  // The cache file itself was rewritten without the removed message, not just the list that was
  // returned.
  EXPECT_EQ(p->CatalogoAllegati().LeggiCatalogo().count(c), 0u);
}

// A part with a Content-ID that no HTML shows ("inline" with a file name, no HTML at all) is an
// attachment in the reader, the catalogue and the search; one the HTML shows by "cid:" is not.
TEST_F(Catalogo, ParteConContentIdCheNessunoMostra) {
  // The same part goes into both messages, so the only thing that decides is whether an HTML body
  // refers to its Content-ID.
  const std::string parte =
      "Content-Type: application/pdf\r\nContent-Disposition: inline; filename=\"report.pdf\"\r\n"
      "Content-ID: <report@x.example>\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      base64::Codifica("%PDF-1.4") + "\r\n";
  const int32_t nascosta = Salva(
      "From: a@x.example\r\nSubject: trimestre\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nin allegato\r\n"
      "--b\r\n" +
      parte + "--b--\r\n");
  const int32_t mostrata = Salva(
      "From: a@x.example\r\nSubject: logo\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/html\r\n\r\n"
      "<p>vedi</p><img src=\"cid:report@x.example\">\r\n--b\r\n" +
      parte + "--b--\r\n");

  const VelMessaggioVista v = p->Letture().Leggi(nascosta);
  // The size is that of the decoded data, 8 bytes for "%PDF-1.4", and 0 is the index that
  // DatiAllegato takes to fetch it.
  EXPECT_EQ(v.Allegati, (std::vector<VelAllegato>{{"report.pdf", "application/pdf", 8, 0}}));
  EXPECT_EQ(p->FileMessaggi().DatiAllegato(nascosta, 0), "%PDF-1.4");
  const VelMessaggioVista w = p->Letture().Leggi(mostrata);
  EXPECT_TRUE(w.Allegati.empty());
  EXPECT_NE(w.Incorporato("cid:report@x.example"), nullptr);

  EXPECT_EQ(Voci(p->CatalogoAllegati().CatalogoAllegati({})),
            (std::vector<std::pair<int32_t, std::string>>{{nascosta, "report.pdf"}}));
  // The word "report" is in neither the subject nor the text of the first message, so it can only
  // be found through the file name. The second message has it in the image's cid address and must
  // still not be found.
  for (const char* ricerca : {"report", "report.pdf", "ha:allegato"}) {
    const auto e = p->Elenchi().Cerca(ricerca, 10, {});
    ASSERT_EQ(e.Righe.size(), 1u) << ricerca;
    EXPECT_EQ(e.Righe[0].Id, nascosta) << ricerca;
    EXPECT_TRUE(e.Righe[0].Allegati) << ricerca;
  }
}

TEST_F(Catalogo, FileDellaCacheDanneggiato) {
  const int32_t a = Salva(ConAllegati("a@x.example", "s", {{"a.txt", "aaa"}}));
  // No catalogue has been built yet in this test, so the directory of the cache file may not
  // exist.
  fs::create_directories(fs::path(p->CatalogoAllegati().FileCatalogo()).parent_path());
  // The third line of the file needs the record's own stamp; with another one the entry would
  // count as out of date and the message would be parsed.
  const std::string t = std::to_string(p->Archivio().Tabella().Trova(a)->ModificaTick);
  // The fields are message id and stamp, then index, size, fingerprint and name for an attachment.
  // A bad line is skipped by itself, without giving up the rest of the file.
  std::ofstream(p->CatalogoAllegati().FileCatalogo(), std::ios::binary)
      << "solo\n"                                                // one field: skipped
      << "x\t1\n"                                                // id not a number: skipped
      << " " << a << " \t+" << t << "\t0\t3\tFINTA\tdal file\n"  // blanks and sign allowed
      << a << "\t" << t << "\tuno\t3\tX\tindice non numerico\n"  // attachment skipped
      << "77\t5\t0\t1\n";                                        // too few fields: no attachment
  auto m = p->CatalogoAllegati().LeggiCatalogo();
  // Checked before the lookups below, because operator[] would add a missing id and hide its
  // absence.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[a].second, (std::vector<VoceCatalogo>{{"dal file", "FINTA", 3, 0}}));
  EXPECT_TRUE(m[77].second.empty());
  // The stamp matches: the cache's entry is taken as it stands.
  auto c = p->CatalogoAllegati().CatalogoAllegati({});
  ASSERT_EQ(c.size(), 1u);
  // The message really holds "a.txt". The invented name shows that a matching stamp is enough for
  // the cached entry to be used without opening the message.
  EXPECT_EQ(c[0].Nome, "dal file");
  EXPECT_EQ(p->CatalogoAllegati().LeggiCatalogo().count(77), 0u);  // message 77 does not exist: dropped
}

// One message with 1000 attachments and 399 with one each make 400 messages and 1399 entries.
TEST_F(Catalogo, MoltiAllegatiEAvanzamentoEAnnullamento) {
  std::vector<Parte> mille;
  for (int i = 0; i < 1000; ++i) mille.push_back({"f" + std::to_string(i), std::to_string(i)});
  Salva(ConAllegati("a@x.example", "mille", mille));
  for (int i = 0; i < 399; ++i) Salva(ConAllegati("a@x.example", "s", {{"a.txt", "a"}}));
  std::vector<std::pair<int32_t, int32_t>> avanzamento;
  auto c = p->CatalogoAllegati().CatalogoAllegati({}, [&](int32_t f, int32_t t) { avanzamento.emplace_back(f, t); });
  EXPECT_EQ(c.size(), 1399u);
  // Progress counts messages and not attachments, and is reported every 200: twice here, the
  // second time at the end.
  EXPECT_EQ(avanzamento, (std::vector<std::pair<int32_t, int32_t>>{{200, 400}, {400, 400}}));
  std::stop_source fermo;
  // The stop is requested before the call, and the cache is already up to date from the build
  // above. The call must throw even with no message left to parse.
  fermo.request_stop();
  EXPECT_THROW(p->CatalogoAllegati().CatalogoAllegati(fermo.get_token()), OperazioneAnnullata);
}

// The filter splits the text at blanks and keeps an entry when each word occurs in its name,
// sender or subject, ignoring case and accents. With "fattura elise" the third entry matches by
// subject and address, while the second has no "elise" anywhere. An empty or blank filter keeps
// the whole list, and the order does not change.
TEST_F(Catalogo, Filtro) {
  auto v = [](std::string nome, std::string da, std::string oggetto) {
    VelVoceAllegato a;
    a.Nome = std::move(nome);
    a.Da = std::move(da);
    a.Oggetto = std::move(oggetto);
    return a;
  };
  const std::vector<VelVoceAllegato> elenco = {v("Fattura.pdf", "Élise <e@x.example>", "marzo"),
                                               v("fattura.xml", "Bob <b@x.example>", "aprile"),
                                               v("foto.jpg", "elise@y.example", "Fattura vacanze")};
  struct Caso {
    const char* filtro;
    std::vector<std::string> nomi;
  };
  for (const Caso& caso :
       std::vector<Caso>{{"", {"Fattura.pdf", "fattura.xml", "foto.jpg"}},
                         {"   ", {"Fattura.pdf", "fattura.xml", "foto.jpg"}},
                         {"FATTURA", {"Fattura.pdf", "fattura.xml", "foto.jpg"}},
                         {"fattura elise", {"Fattura.pdf", "foto.jpg"}},  // words in different fields
                         {"fattura  élise", {"Fattura.pdf", "foto.jpg"}},
                         {"xml bob", {"fattura.xml"}},
                         {"xml elise", {}}}) {
    SCOPED_TRACE(caso.filtro);
    std::vector<std::string> nomi;
    for (const auto& a : VelCatalogoAllegati::FiltraAllegati(elenco, caso.filtro)) nomi.push_back(a.Nome);
    EXPECT_EQ(nomi, caso.nomi);
  }
}

// Copies are entries with the same fingerprint and the same size in at least two different
// messages. The waste is the size times the number of messages beyond the first: 1 MiB in messages
// 3, 2 and 1 wastes 2 MiB. The name shown is that of the first entry in the catalogue.
TEST_F(Catalogo, Doppi) {
  auto v = [](int32_t id, int32_t indice, std::string impronta, int64_t byte, std::string nome = "x") {
    VelVoceAllegato a;
    a.Id = id;
    a.Indice = indice;
    a.Impronta = std::move(impronta);
    a.Byte = byte;
    a.Nome = std::move(nome);
    return a;
  };
  struct Caso {
    const char* nome;
    std::vector<VelVoceAllegato> catalogo;
    std::vector<VelAllegatoDoppio> attesi;
  };
  const int64_t mb = 1 << 20;
  // In the third case message 1 holds the file twice but is listed once, so the waste is 10 and
  // not 20. In the last case "BB" comes second in the catalogue and first in the result, since 100
  // bytes wasted outweigh 10.
  const std::vector<Caso> casi = {
      {"one file in three messages",
       {v(3, 0, "AA", mb, "primo.pdf"), v(2, 0, "AA", mb, "altro.pdf"), v(1, 1, "AA", mb)},
       {{"primo.pdf", mb, {3, 2, 1}, 2 * mb}}},
      {"twice in one message only", {v(1, 0, "AA", mb), v(1, 1, "AA", mb)}, {}},
      {"twice in one message and once elsewhere",
       {v(1, 0, "AA", 10), v(1, 1, "AA", 10), v(2, 0, "AA", 10)},
       {{"x", 10, {1, 2}, 10}}},
      {"same size, other content", {v(1, 0, "AA", 10), v(2, 0, "BB", 10)}, {}},
      {"same fingerprint, other size", {v(1, 0, "AA", 10), v(2, 0, "AA", 11)}, {}},
      {"empty files are never copies", {v(1, 0, "E3B0", 0), v(2, 0, "E3B0", 0)}, {}},
      {"largest waste first",
       {v(1, 0, "AA", 10), v(2, 0, "AA", 10), v(1, 1, "BB", 100), v(2, 1, "BB", 100)},
       {{"x", 100, {1, 2}, 100}, {"x", 10, {1, 2}, 10}}},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    EXPECT_EQ(VelCatalogoAllegati::AllegatiDoppi(caso.catalogo), caso.attesi);
  }
}

TEST_F(Catalogo, SpazioGrandiEMittenti) {
  const int32_t a = Salva("From: Anna <Anna@X.example>\r\nSubject: a\r\n\r\n" + std::string(3000, 'a') + "\r\n");
  const int32_t b2 = Salva("From: anna@x.example\r\nSubject: b\r\n\r\n" + std::string(3007, 'b') + "\r\n");
  const int32_t c = Salva("From: Carlo <c@x.example>\r\nSubject: c\r\n\r\n" + std::string(5000, 'c') + "\r\n");
  // Has no From header: it counts towards the archive's space and the largest messages, but not in
  // the list of senders.
  Salva("Subject: senza mittente\r\n\r\nx\r\n");
  const auto [byte, mail] = p->CatalogoAllegati().SpazioArchivio();
  EXPECT_EQ(mail, 4);
  int64_t somma = 0;
  for (const auto& r : p->Archivio().Tabella().Tutti()) somma += r.Dimensione;
  EXPECT_EQ(byte, somma);

  // Guards the setup: if the sizes differed, the order below would come from the size and not from
  // the id.
  ASSERT_EQ(p->Archivio().Tabella().Trova(a)->Dimensione, p->Archivio().Tabella().Trova(b2)->Dimensione);
  auto grandi = p->CatalogoAllegati().MailPiuGrandi(3);
  ASSERT_EQ(grandi.size(), 3u);
  EXPECT_EQ(grandi[0].Id, c);
  EXPECT_EQ(grandi[1].Id, std::max(a, b2));  // equal sizes: the higher id first
  EXPECT_EQ(grandi[2].Id, std::min(a, b2));
  // A limit above the number of messages returns them all, and a limit of 0 returns an empty list.
  EXPECT_EQ(p->CatalogoAllegati().MailPiuGrandi(100).size(), 4u);
  EXPECT_TRUE(p->CatalogoAllegati().MailPiuGrandi(0).empty());

  // Senders are ordered by the sum of their messages. Carlo has the largest single one, a little
  // over 5000 bytes, but Anna's two come to more than 6000 and put her first.
  auto mittenti = p->CatalogoAllegati().MittentiPiuPesanti(10);
  ASSERT_EQ(mittenti.size(), 2u);                      // the record without a sender is skipped
  EXPECT_EQ(mittenti[0].Indirizzo, "Anna@X.example");  // two cases, one sender, first spelling
  EXPECT_EQ(mittenti[0].Nome, "Anna");
  EXPECT_EQ(mittenti[0].Mail, 2);
  EXPECT_EQ(mittenti[1].Indirizzo, "c@x.example");
  EXPECT_EQ(p->CatalogoAllegati().MittentiPiuPesanti(1).size(), 1u);
}
