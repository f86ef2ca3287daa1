// Opening plain messages into the reader's view, and the read cache keyed by folder and file stamp.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/OUtf8.h"
#include "engine/messaggi/VelAllegati.h"
#include "engine/tests/Banco.h"

using namespace vel;
using vel::prova::BancoPosta;
namespace fs = std::filesystem;

namespace {

// Opens stored messages as the reader's view and checks which views the cache keeps. Leggi goes
// through the cache, Precarica fills it ahead of an opening, and ChiaveLettura gives the key under
// which InCache is asked. Several tests rewrite a message's file on disk, so the subject that
// comes back tells whether a kept view or the file was used. The rest covers the parts of a view:
// text, embedded images, attachments with very long names, a follow-up's newsgroups and
// invitations.
constexpr const char* kR = "io@prova.test";

// An HTML body with its inline image, then two real attachments. The empty Subject and the mixed
// case in the sender's address and the Content-ID are there for the fallback and the normalising
// that the test expects.
const std::string kMultiparte =
    "From: \"Anna Rossi\" <Anna.Rossi@Prova.Test>\r\nTo: b@prova.test, c@prova.test\r\nCc: d@prova.test\r\n"
    "Subject: \r\nMessage-ID: <uno@prova.test>\r\nDate: Tue, 05 Mar 2024 09:07:00 +0000\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"E\"\r\n\r\n"
    "--E\r\nContent-Type: multipart/related; boundary=\"R\"\r\n\r\n"
    "--R\r\nContent-Type: text/html\r\n\r\n<p>Ciao <b>Bea</b><img src=\"cid:Logo@X\"></p>\r\n"
    "--R\r\nContent-Type: image/png\r\nContent-ID: <Logo@X>\r\nContent-Disposition: inline\r\n\r\nPNGDATI\r\n"
    "--R--\r\n"
    "--E\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"a.pdf\"\r\n\r\n12345\r\n"
    "--E\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"b.txt\"\r\n\r\nxy\r\n"
    "--E--\r\n";

}  // namespace

TEST(Letture, VistaDiUnMessaggioSemplice) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  int32_t id = p.Archivio().Salva(kR, {"INBOX"}, kMultiparte, 0, OMailFlags::Nessuno, false, {}).Id;
  VelMessaggioVista v = p.Letture().LeggiDalDisco(id);
  EXPECT_EQ(v.Id, id);
  EXPECT_EQ(v.Oggetto, "(senza oggetto)");
  // The bare address is lowercased, while Da keeps the display name as written.
  EXPECT_EQ(v.DaIndirizzo, "anna.rossi@prova.test");
  EXPECT_NE(v.Da.find("Anna Rossi"), std::string::npos) << v.Da;
  EXPECT_NE(v.A.find(", "), std::string::npos) << v.A;
  EXPECT_NE(v.Cc.find("d@prova.test"), std::string::npos);
  ASSERT_TRUE(v.Data);
  // The only text/plain part is an attachment, so the text has to be derived from the HTML.
  EXPECT_NE(v.Testo.find("Ciao Bea"), std::string::npos) << "the HTML as text: " << v.Testo;
  ASSERT_TRUE(v.Html);
  // The lookup ignores case and a trailing blank: "CID:logo@x " finds the part whose Content-ID is
  // "<Logo@X>".
  ASSERT_NE(v.Incorporato("CID:logo@x "), nullptr);
  EXPECT_EQ(std::string(v.Incorporato("cid:logo@x")->begin(), v.Incorporato("cid:logo@x")->end()), "PNGDATI");
  // The image shown inside the HTML is not listed as an attachment, which leaves the PDF and the
  // text file.
  ASSERT_EQ(v.Allegati.size(), 2u);
  // 5 is the size in bytes of "12345" and 0 the position in the list.
  EXPECT_EQ(v.Allegati[0], (VelAllegato{"a.pdf", "application/pdf", 5, 0}));
  EXPECT_EQ(v.Allegati[1].Indice, 1);
  EXPECT_EQ(v.MessageId, "uno@prova.test");
  EXPECT_EQ(v.Sicurezza, std::nullopt);
  EXPECT_THROW(p.Letture().LeggiDalDisco(id + 50), std::exception);
}

TEST(Letture, LaCacheValeFinchéCartellaEFileRestanoGliStessi) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  // Prepares the folder that the message is moved to further down.
  p.Archivio().Cartella(kR, {"Archivio"});
  const std::string primo = "Subject: primo\r\n\r\ntesto\r\n";
  int32_t id = p.Archivio().Salva(kR, {"INBOX"}, primo, 0, OMailFlags::Nessuno, false, {}).Id;
  EXPECT_EQ(p.Letture().Leggi(id).Oggetto, "primo");
  // The file changes behind the record's back: the kept view is what a second opening gets.
  const std::string file =
      p.Archivio().PercorsoAssoluto(std::string(kR) + "/INBOX") + "/" + std::to_string(id) + ".eml";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next opening.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "Subject: secondo\r\n\r\ntesto\r\n";
  EXPECT_EQ(p.Letture().Leggi(id).Oggetto, "primo");
  // Moved: another key, opened afresh.
  p.Operazioni().SpostaSenzaRicordare({id}, std::string(kR) + "/Archivio");
  EXPECT_EQ(p.Letture().Leggi(id).Oggetto, "secondo");
  // Emptied: opened afresh as well.
  const std::string file2 =
      p.Archivio().PercorsoAssoluto(std::string(kR) + "/Archivio") + "/" + std::to_string(id) + ".eml";
  std::ofstream(file2, std::ios::binary | std::ios::trunc) << "Subject: terzo\r\n\r\ntesto\r\n";
  p.Letture().SvuotaLetture();
  EXPECT_EQ(p.Letture().Leggi(id).Oggetto, "terzo");

  // Preparing ahead skips what fails and stops at the token.
  int32_t altro = p.Archivio().Salva(kR, {"INBOX"}, primo, 0, OMailFlags::Nessuno, false, {}).Id;
  // altro keeps its record but loses its file, so preparing it fails; 999, used below, has no
  // record at all.
  fs::remove(p.Archivio().PercorsoAssoluto(std::string(kR) + "/INBOX") + "/" + std::to_string(altro) + ".eml");
  int32_t ultimo = p.Archivio().Salva(kR, {"INBOX"}, primo, 0, OMailFlags::Nessuno, false, {}).Id;
  std::stop_source fermo;
  fermo.request_stop();
  p.Letture().Precarica({ultimo}, fermo.get_token());
  auto chiave = p.Letture().ChiaveLettura(ultimo);
  ASSERT_TRUE(chiave);
  // ultimo stands last, so it is prepared only if the two failures before it are skipped and do
  // not end the run.
  p.Letture().Precarica({altro, 999, ultimo}, {});
  const std::string file3 =
      p.Archivio().PercorsoAssoluto(std::string(kR) + "/INBOX") + "/" + std::to_string(ultimo) + ".eml";
  std::ofstream(file3, std::ios::binary | std::ios::trunc) << "Subject: dopo\r\n\r\ntesto\r\n";
  EXPECT_EQ(p.Letture().Leggi(ultimo).Oggetto, "primo") << "prepared before the change";
  EXPECT_EQ(p.Letture().ChiaveLettura(999), std::nullopt);
}

// Only small files are prepared ahead, and the cache keeps no view heavier than its share,
// whether the weight is in the body or in a header line.
TEST(Letture, SoloIMessaggiPiccoliSiPreparanoESiTengono) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  struct Caso {
    const char* nome;
    std::string eml;
    // preparato tells whether the view is cached after Precarica, tenuto whether it is cached
    // after a normal opening.
    bool preparato, tenuto;
  } casi[] = {
      {"small", "Subject: breve\r\n\r\ntesto\r\n", true, true},
      {"2 MB body", "Subject: medio\r\n\r\n" + std::string(2 << 20, 'x') + "\r\n", false, true},
      {"10 MB body", "Subject: grande\r\n\r\n" + std::string(10 << 20, 'x') + "\r\n", false, false},
      {"5 MB subject", "Subject: " + std::string(5 << 20, 'x') + "\r\n\r\ntesto\r\n", false, false},
  };
  for (const auto& c : casi) {
    int32_t id = p.Archivio().Salva(kR, {"INBOX"}, c.eml, 0, OMailFlags::Nessuno, false, {}).Id;
    const auto chiave = p.Letture().ChiaveLettura(id);
    ASSERT_TRUE(chiave) << c.nome;
    p.Letture().Precarica({id}, {});
    // Asked before Leggi, which can put the view in the cache by itself and would hide what
    // Precarica did.
    EXPECT_EQ(p.Letture().InCache(*chiave), c.preparato) << c.nome;
    EXPECT_FALSE(p.Letture().Leggi(id).Oggetto.empty()) << c.nome;
    // The 2 MB message shows that the two limits differ: too large to prepare ahead, yet light
    // enough to keep once opened. The 5 MB subject has a tiny body, so only a weight that includes
    // the headers keeps it out.
    EXPECT_EQ(p.Letture().InCache(*chiave), c.tenuto) << c.nome;
  }
}

// A follow-up goes to Followup-To unless it says "poster", else to Newsgroups, else to the
// article's own group; mail outside the newsgroup folders has no groups whatever its headers say.
TEST(Letture, GruppiDiUnSeguito) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  struct Caso {
    std::vector<std::string> cartella;
    const char* intestazioni;
    std::optional<std::string> attesi;
  };
  // "  Poster " counts as "poster" after trimming and ignoring case, so Newsgroups is used, with
  // the blank after its comma removed. An empty Newsgroups is treated like a missing one and gives
  // way to the folder's own group.
  const Caso casi[] = {
      {{"comp.test"}, "Newsgroups: comp.test,it.prova\r\nFollowup-To: it.discussioni\r\n", "it.discussioni"},
      {{"comp.test"}, "Newsgroups: comp.test, it.prova\r\nFollowup-To:  Poster \r\n", "comp.test,it.prova"},
      {{"comp.test"}, "", "comp.test"},
      {{"comp.test"}, "Newsgroups: \r\n", "comp.test"},
  };
  for (const Caso& c : casi) {
    const std::string msg = std::string("Subject: s\r\n") + c.intestazioni + "\r\ntesto\r\n";
    int32_t id = p.Archivio().Salva("News", c.cartella, msg, 0, OMailFlags::Nessuno, false, {}).Id;
    EXPECT_EQ(p.Letture().LeggiDalDisco(id).Gruppi, c.attesi) << c.intestazioni;
  }
  const std::string lista = "Subject: s\r\nNewsgroups: comp.test\r\n\r\ntesto\r\n";
  int32_t id = p.Archivio().Salva(kR, {"INBOX"}, lista, 0, OMailFlags::Nessuno, false, {}).Id;
  EXPECT_EQ(p.Letture().LeggiDalDisco(id).Gruppi, std::nullopt);
}

TEST(Letture, InvitiMaiInCacheEGruppiSoloPerGliArticoli) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  const std::string ics =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//prova//prova//IT\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\n"
      "UID:ev1@prova.test\r\nDTSTAMP:20240301T100000Z\r\nDTSTART:20240305T090000Z\r\nDTEND:20240305T103000Z\r\n"
      "SUMMARY:Riunione\r\nORGANIZER;CN=Olga:mailto:olga@prova.test\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  // Rebuilds the whole message with another subject, so a rewritten file is still a valid
  // invitation and differs only in what the check reads.
  auto invito = [&](const std::string& oggetto) {
    return "From: Olga <olga@prova.test>\r\nSubject: " + oggetto +
           "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"E\"\r\n\r\n--E\r\nContent-Type: "
           "text/plain\r\n\r\nvieni\r\n--E\r\nContent-Type: text/calendar; method=REQUEST\r\n\r\n" +
           ics + "\r\n--E--\r\n";
  };
  int32_t id = p.Archivio().Salva(kR, {"INBOX"}, invito("primo"), 0, OMailFlags::Nessuno, false, {}).Id;
  auto v = p.Letture().Leggi(id);
  ASSERT_TRUE(v.Invito);
  EXPECT_EQ(v.Invito->Titolo, "Riunione");
  EXPECT_EQ(v.Invito->Metodo, "REQUEST");
  // Neither the opening above nor this call may leave the invitation in the cache; otherwise the
  // rewritten subject below would not show.
  p.Letture().Precarica({id}, {});
  // Its state follows the calendar: every opening reads the file again.
  const std::string file =
      p.Archivio().PercorsoAssoluto(std::string(kR) + "/INBOX") + "/" + std::to_string(id) + ".eml";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << invito("secondo");
  EXPECT_EQ(p.Letture().Leggi(id).Oggetto, "secondo");

  const std::string articolo =
      "From: a@prova.test\r\nSubject: domanda\r\nNewsgroups: comp.prova, comp.altro\r\nFollowup-To: "
      "comp.prova\r\n\r\nx\r\n";
  const std::string senza = "From: a@prova.test\r\nSubject: domanda\r\n\r\nx\r\n";
  // The second article has no group headers and falls back on its folder's name. The mail sample
  // has the headers but lies outside "News", so it gets no groups.
  struct Caso {
    std::string radice;
    std::vector<std::string> livelli;
    std::string eml;
    std::optional<std::string> gruppi;
  } casi[] = {
      {"News", {"comp.prova"}, articolo, "comp.prova"},
      {"News", {"comp.prova"}, senza, "comp.prova"},
      {kR, {"INBOX"}, articolo, std::nullopt},  // a mail that names groups is no article
  };
  for (const auto& c : casi) {
    int32_t n = p.Archivio().Salva(c.radice, c.livelli, c.eml, 0, OMailFlags::Nessuno, false, {}).Id;
    auto g = p.Letture().Leggi(n);
    EXPECT_EQ(g.Gruppi, c.gruppi) << c.radice;
    EXPECT_FALSE(g.Invito);
  }
}

// A name of several megabytes must come out at no more than 255 bytes, as valid UTF-8 and with its
// extension intact.
TEST(Letture, UnNomeDAllegatoEnormeÈTagliatoTenendoLEstensione) {
  // Each of these two characters takes three bytes, so 600,000 pairs make 3.6 million bytes, and a
  // cut at an arbitrary byte could fall inside a character.
  const std::string mega5(5 << 20, 'x'), cinese = [] {
    std::string s;
    for (int i = 0; i < 600'000; ++i) s += "報告";
    return s;
  }();
  struct Caso {
    // The expected extension is lowercase and ignores trailing dots and blanks: ".EXE. ." counts
    // as ".exe". It is empty when the name has no dot.
    std::string nome, estensione;
    bool pericoloso;
  } casi[] = {
      {mega5 + ".txt", ".txt", false},
      {mega5 + ".exe", ".exe", true},
      {cinese + ".EXE. .", ".exe", true},
      {"cartella/" + mega5 + "/" + mega5 + ".sh", ".sh", true},
      {mega5, "", false},
  };
  for (const auto& c : casi) {
    BancoPosta b;
    VelPosta& p = b.Apri();
    const std::string m =
        "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
        "filename=\"" +
        c.nome + "\"\r\n\r\nAB\r\n--b--\r\n";
    int32_t id = p.Archivio().Salva(kR, {"INBOX"}, m, 0, OMailFlags::Nessuno, false, {}).Id;
    VelMessaggioVista v = p.Letture().LeggiDalDisco(id);
    ASSERT_EQ(v.Allegati.size(), 1u);
    const std::string& nome = v.Allegati[0].Nome;
    // The limit is in bytes, not characters, so the Chinese name keeps fewer characters than the
    // others.
    EXPECT_LE(nome.size(), 255u) << c.estensione;
    EXPECT_TRUE(utf8::Valido(nome)) << c.estensione;
    // Both questions are put to the shortened name: a cut that dropped the ending would make an
    // executable look harmless.
    EXPECT_EQ(VelAllegati::Estensione(nome), c.estensione) << c.estensione;
    EXPECT_EQ(VelAllegati::Pericoloso(nome), c.pericoloso) << c.estensione;
  }
}
