// Cross-check with an independent reader: Python's email package (Debian's /usr/bin/python3) reads
// the corpus and must find the same addresses, subjects, dates, identifiers and part tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "VelPercorsiProva.h"
#include "core/OTesto.h"
#include "core/tests/TestUtil.h"
#include "mailstore/mime/OMailComposer.h"
#include "mailstore/mime/OMailMessage.h"
#include "mailstore/mime/OMimeCharset.h"

using namespace vel;
namespace fs = std::filesystem;

namespace {

const fs::path kCorpus = fs::path(VELMARIS_TEST_DATA) / "mime";
const char* kPython = "/usr/bin/python3";

// Records are split by line and tab, so neither may appear raw in a value. Doubling the backslash
// keeps a real newline (written \n) apart from a backslash followed by an n (written \\n).
std::string Esc(std::string_view s) {
  std::string r;
  for (char c : s) {
    if (c == '\\') r += "\\\\";
    else if (c == '\r') r += "\\r";
    else if (c == '\n') r += "\\n";
    else if (c == '\t') r += "\\t";
    else r += c;
  }
  return r;
}

// Line ends become LF and the final ones go, so "Ciao\r\n" and "Ciao" compare equal. Trailing
// blanks stay and still count.
std::string Norm(std::string t) {
  t = testo::Sostituisci(t, "\r\n", "\n");
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}

std::string Indirizzi(const std::vector<OMailAddress>& l) {
  std::vector<std::string> p;
  for (const auto& a : l) p.push_back(a.Nome + "|" + a.Indirizzo);
  return Esc(testo::Unisci(p, " ; "));
}

// Strict decoding as the reference does it; none where our fallbacks differ by design.
std::optional<std::string> TestoStretto(const OMimePart& p) {
  const std::string dati = p.CorpoDecodificato();
  auto cs = p.Charset();
  // A part that declares no charset is held to us-ascii, so a single byte from 0x80 up leaves it
  // without a text to compare.
  auto cv = OMimeCharset::Trova(cs.value_or("us-ascii"));
  if (!cv) return std::nullopt;
  if (cv->Utf8 || cv->Nome == "US-ASCII") {
    for (unsigned char c : dati)
      if (cv->Nome == "US-ASCII" && c >= 0x80) return std::nullopt;
    // An empty guess, or one equal to the bytes, lets the text be compared; a different one drops
    // it. Other known charsets skip these checks.
    if (!OMimeCharset::Indovina(dati).empty() && OMimeCharset::Indovina(dati) != dati) return std::nullopt;
  }
  return p.Testo();
}

// Lists the tree depth first, parent before children, so line order and level together fix its
// shape. A plain root holding "Ciao\r\n" gives the fields part, 0, text/plain, an empty name, 6,
// Ciao.
void Parti(const OMimePart& p, int livello, std::vector<std::string>& out) {
  std::string riga = "part\t" + std::to_string(livello) + "\t" + p.Tipo + "\t" + Esc(p.NomeFile().value_or(""));
  // Containers get no size, and an attached message is one too: its own parts follow one level
  // deeper.
  if (p.Multipart() || p.Tipo == "message/rfc822") {
    out.push_back(riga);
    for (const auto& f : p.Parti) Parti(f, livello + 1, out);
    return;
  }
  // Counted on the decoded bytes before any charset conversion, so a part is still checked by size
  // when its text is left out.
  riga += "\t" + std::to_string(p.CorpoDecodificato().size());
  if ((p.Tipo == "text/plain" || p.Tipo == "text/html") && !p.NomeFile() && p.Disposizione != "attachment")
    if (auto t = TestoStretto(p)) riga += "\t" + Esc(Norm(*t));
  out.push_back(riga);
}

// The record is compared as one string, so the order of the lines matters, and a missing header
// keeps its label with an empty value.
std::string Nostro(const std::string& file, const std::string& byte) {
  const OMailMessage m = OMailMessage::Analizza(byte);
  std::vector<std::string> out{"FILE\t" + file};
  out.push_back("subject\t" + Esc(m.Oggetto));
  out.push_back("from\t" + (m.Da ? Indirizzi({*m.Da}) : std::string()));
  out.push_back("to\t" + Indirizzi(m.A));
  out.push_back("cc\t" + Indirizzi(m.Cc));
  out.push_back("date\t" + (m.Data ? m.Data->Iso() : std::string()));
  out.push_back("message-id\t" + Esc(m.MessageId.value_or("")));
  Parti(*m.Radice, 0, out);
  return testo::Unisci(out, "\n");
}

// Runs the script once for the whole folder and cuts its output into one record per file name. The
// map is empty if the command cannot start or exits with an error.
std::map<std::string, std::string> Riferimento(const fs::path& cartella, bool difetti = false) {
  std::map<std::string, std::string> r;
  const std::string cmd = std::string(kPython) + " '" +
                          (fs::path(VELMARIS_SOURCE_DIR) / "mailstore/tests/MimePython.py").string() + "' '" +
                          cartella.string() + "'" + (difetti ? " difetti" : "");
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return r;
  std::string tutto;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) tutto.append(buf, n);
  // A non-zero exit discards everything, so half an output is never compared.
  if (pclose(f) != 0) return {};
  std::string corrente, blocco;
  std::istringstream in(tutto);
  std::string riga;
  while (std::getline(in, riga)) {
    if (riga.starts_with("FILE\t")) {
      // Each line got its newline back, but Nostro joins without a final one, so the last is cut
      // here and again after the loop for the final record.
      if (!corrente.empty()) r[corrente] = blocco.substr(0, blocco.size() - 1);
      corrente = riga.substr(5);
      // Cleared before the FILE line is appended: the record starts with that line, and output
      // ahead of the first one is dropped.
      blocco.clear();
    }
    blocco += riga + "\n";
  }
  if (!corrente.empty()) r[corrente] = blocco.substr(0, blocco.size() - 1);
  return r;
}

}  // namespace

TEST(MimePython, StessaLetturaDelCorpus) {
  if (!fs::exists(kPython)) GTEST_SKIP() << "python3 di Debian assente";
  auto rif = Riferimento(kCorpus);
  ASSERT_FALSE(rif.empty());
  size_t confrontati = 0;
  for (const auto& e : fs::directory_iterator(kCorpus)) {
    if (e.path().extension() != ".eml") continue;
    std::ifstream f(e.path(), std::ios::binary);
    std::string byte((std::istreambuf_iterator<char>(f)), {});
    const std::string nome = e.path().filename().string();
    // Must come before rif[nome], which would insert a missing name and upset the size compared at
    // the end.
    ASSERT_TRUE(rif.count(nome)) << nome;
    EXPECT_EQ(Nostro(nome, byte), rif[nome]);
    ++confrontati;
  }
  // Also fails if Python reported a file this loop did not see.
  EXPECT_EQ(confrontati, rif.size());
}

TEST(MimePython, MessaggiCompostiAccettati) {
  if (!fs::exists(kPython)) GTEST_SKIP() << "python3 di Debian assente";
  test::CartellaTemporanea dir;
  auto base = [] {
    OMailComposer c;
    // The literal is split because the "a" would otherwise be taken as one more hex digit of \xAD.
    c.Da = OMailAddress(
        "Jos\xC3\xA9 \"Pepe\" Garc\xC3\xAD"
        "a",
        "jose@example.es");
    c.A = {OMailAddress("Rossi, Mario", "mario@example.org"), OMailAddress("", "anna@example.net")};
    c.Cc = {OMailAddress("\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "ivan@example.ru")};
    c.Oggetto = "Riunione di luned\xC3\xAC: ordine del giorno, verbale e allegati \xE2\x82\xAC 100 \xF0\x9F\x98\x80";
    c.Data = ODataOraOffset{ODataOra::Da(2024, 2, 29, 23, 5, 9)->Ticks, -330};
    return c;
  };
  std::vector<OMailComposer> casi;
  {
    auto c = base();
    // Awkward lines for a mail body: a lone dot, one starting with "From ", one of 200 characters
    // and one ending in a blank.
    c.Testo = "Ciao,\nprima riga.\n.\nFrom here\n" + std::string(200, 'x') + "\nfine con blank \n";
    casi.push_back(c);
  }
  {
    auto c = base();
    c.Html = "<p>Testo <b>ricco</b> \xC3\xA8</p><img src=\"cid:logo@x\">";
    // Covers an image the HTML refers to by its content id, a name with quotes and an accent, an
    // attachment with neither name nor bytes, and a whole message.
    c.Allegati = {{"logo.png", "image/png", std::string("\x89PNG\r\n\x1a\n", 8), "logo@x"},
                  {"Relazione citt\xC3\xA0 \"finale\".pdf", "application/pdf", std::string(3000, '\xAB'), std::nullopt},
                  {"", "application/octet-stream", "", std::nullopt},
                  {"inoltro.eml", "message/rfc822", "From: a@b.example\r\nSubject: x\r\n\r\ncorpo\r\n", std::nullopt}};
    // One identifier is given bare and the other in angle brackets; Nostro's record has no line
    // for either.
    c.InRispostaA = "prec@example.org";
    c.Riferimenti = {"<r1@example.org>"};
    casi.push_back(c);
  }
  {
    auto c = base();
    c.Testo = "Invito";
    c.Calendario = std::pair<std::string, std::string>{"BEGIN:VCALENDAR\nEND:VCALENDAR\n", "REQUEST"};
    casi.push_back(c);
  }
  std::map<std::string, std::string> nostri;
  std::vector<std::string> testi;
  for (size_t i = 0; i < casi.size(); ++i) {
    const std::string nome = "composto-" + std::to_string(i) + ".eml";
    testi.push_back(casi[i].Componi());
    // The temporary stream closes at the end of the statement, so the file is complete before
    // Python reads the folder.
    std::ofstream(dir / nome, std::ios::binary) << testi.back();
    // With "difetti" the reference must end each record with this line, so any other defect count
    // fails the comparison.
    nostri[nome] = Nostro(nome, testi.back()) + "\ndefects\t0";
  }
  auto rif = Riferimento(dir.Percorso(), true);
  ASSERT_EQ(rif.size(), casi.size());
  for (const auto& [nome, atteso] : nostri) EXPECT_EQ(rif[nome], atteso) << nome;
  // And what Python reads is what we meant to write.
  const OMailMessage m = OMailMessage::Analizza(testi[1]);
  EXPECT_EQ(m.Da->Nome,
            "Jos\xC3\xA9 \"Pepe\" Garc\xC3\xAD"
            "a");
  EXPECT_EQ(m.Oggetto, casi[1].Oggetto);
  // The PDF was added second but is expected first here: the logo, which has a content id, must
  // not come ahead of it.
  EXPECT_EQ(m.Allegati[0].Nome, "Relazione citt\xC3\xA0 \"finale\".pdf");
}
