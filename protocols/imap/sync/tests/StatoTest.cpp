// The state files as text: what a reader makes of hand-written files, and what the writers leave.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "protocols/imap/sync/OImapSync.h"
#include "protocols/net/tests/ServerFinto.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as written, so the comparisons below check the writer's exact bytes.
// A file that cannot be opened gives an empty string.
std::string Leggi(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void Scrivi(const std::string& p, const std::string& t) { std::ofstream(p, std::ios::binary) << t; }

struct CasoLettura {
  const char* nome;
  const char* testo;
  OImapSync::Stato atteso;
};

// Arguments follow the order of the fields in Stato. The defaults match what the reader gives for
// absent keys, so a case spells out only what it expects to be set.
OImapSync::Stato S(std::optional<std::string> nome, std::optional<std::string> uso, std::optional<std::string> delim,
                   uint32_t validita, uint32_t ultimo, uint32_t uidnext = 0, int32_t esistenti = 0, uint64_t modseq = 0,
                   bool etichette = false) {
  return {nome, uso, delim, validita, ultimo, uidnext, esistenti, modseq, etichette};
}

TEST(StatoCartella, LetturaDiFileScrittiAMano) {
  // Each key falls back or is bounded on its own. The count 4294967295 is capped at 2147483647
  // while -5 becomes 0; 4294967296 is one past uint32_t, so ultimo stays 0. Keys are
  // case-sensitive (Nome=X is ignored), and spaces are trimmed from uso and uidvalidity but kept
  // in nome. A lone CR ends a line too: otherwise ultimo=9 and uidvalidity= 12 would run together.
  const CasoLettura casi[] = {
      {"solo uso", "nome=\nuso=\\Sent\ndelim=\nuidvalidity=0\nultimo=0\n", S({}, "\\Sent", {}, 0, 0)},
      {"uso ripulito, nome intatto", "nome=  Posta  \nuso=  \\Trash  \n", S("  Posta  ", "\\Trash", {}, 0, 0)},
      {"esistenti troppo grande", "esistenti=4294967295\n", S({}, {}, {}, 0, 0, 0, 2147483647)},
      {"esistenti negativo", "esistenti=-5\n", S({}, {}, {}, 0, 0)},
      {"righe ignorate", "=nome\nsenza uguale\nNome=X\nultimo=7\n", S({}, {}, {}, 0, 7)},
      {"ultima riga vince, CRLF e CR, BOM",
       "\xEF\xBB\xBFultimo=3\r\nultimo=9\ruidvalidity= 12 \nmodseq=18446744073709551615\netichette=1\n",
       S({}, {}, {}, 12, 9, 0, 0, UINT64_MAX, true)},
      {"numeri illeggibili", "uidvalidity=12a\nultimo=4294967296\nmodseq=-1\netichette=2\n", S({}, {}, {}, 0, 0)},
      {"delimitatore e nome", "nome=Archivio/2024\ndelim=/\n", S("Archivio/2024", {}, "/", 0, 0)},
  };
  test::CartellaTemporanea dir;
  for (const auto& c : casi) {
    std::string p = dir.Percorso().string() + "/.omailimap";
    Scrivi(p, c.testo);
    EXPECT_EQ(OImapSync::LeggiStato(p), c.atteso) << c.nome;
  }
  EXPECT_EQ(OImapSync::LeggiStato(dir.Percorso().string() + "/manca"), OImapSync::Stato{});
}

TEST(StatoCartella, ScritturaCompletaEIncompleta) {
  test::CartellaTemporanea dir;
  std::string p = dir.Percorso().string() + "/.omailimap";
  // The non-zero modseq goes with the full nine-line form. The absent uso is written as an empty
  // value and reads back as absent, so the round trip compares equal.
  auto completo = S("Archivio/2024", {}, "/", 77, 120, 121, 120, 9000, false);
  OImapSync::ScriviStato(p, completo);
  EXPECT_EQ(Leggi(p),
            "nome=Archivio/2024\nuso=\ndelim=/\nuidvalidity=77\nultimo=120\nuidnext=121\nesistenti=120\n"
            "modseq=9000\netichette=0\n");
  EXPECT_EQ(OImapSync::LeggiStato(p), completo);

  // With modseq 0 only the first five lines are written: the uidnext 7, the count 2 and the true
  // label flag are dropped and read back as 0, 0 and false.
  OImapSync::ScriviStato(p, S("INBOX", "\\Inbox", {}, 5, 3, 7, 2, 0, true));
  EXPECT_EQ(Leggi(p), "nome=INBOX\nuso=\\Inbox\ndelim=\nuidvalidity=5\nultimo=3\n");
  EXPECT_EQ(OImapSync::LeggiStato(p), S("INBOX", "\\Inbox", {}, 5, 3));
}

TEST(StatoCartella, UnNomeConACapoNonAggiungeChiavi) {
  test::CartellaTemporanea dir;
  std::string p = dir.Percorso().string() + "/.omailimap";
  OImapSync::ScriviStato(p, S("Buona", {}, "/", 1, 10, 11, 10, 50));
  // Written as it is, each of these would add a line that the reader takes for a key of its own.
  // The lone CR counts too, since the reader ends a line there.
  for (const char* nome : {"x\nmodseq=1", "x\rultimo=999999", "a\r\nuidvalidity=1"}) {
    EXPECT_THROW(OImapSync::ScriviStato(p, S(nome, {}, "/", 1, 10)), OImapException) << nome;
    EXPECT_THROW(OImapSync::ScriviStato(p, S("ok", {}, nome, 1, 10)), OImapException) << nome;
  }
  EXPECT_EQ(OImapSync::LeggiStato(p), S("Buona", {}, "/", 1, 10, 11, 10, 50));  // left as it was
  // The explicit length keeps the NUL inside the string; built from the literal alone it would
  // stop at "a".
  EXPECT_FALSE(OImapSync::NomeRegistrabile(std::string("a\0b", 3)));
  EXPECT_TRUE(OImapSync::NomeRegistrabile("Posta/Città"));
}

TEST(StatoCartella, SegnaCartellaLocaleEInfo) {
  test::CartellaTemporanea dir;
  std::string d = dir.Percorso().string() + "/acc/Inviata";
  OImapSync::SegnaCartellaLocale(d, "\\Sent");
  EXPECT_EQ(OImapSync::InfoCartella(d), (OImapInfoCartella{{}, "\\Sent", {}}));
  OImapSync::SegnaCartellaLocale(d, "\\Trash");  // already marked: unchanged
  EXPECT_EQ(OImapSync::InfoCartella(d), (OImapInfoCartella{{}, "\\Sent", {}}));
  EXPECT_EQ(OImapSync::InfoCartella(dir.Percorso().string() + "/nessuna"), OImapInfoCartella{});
}

TEST(StatoAccount, FileDellAccount) {
  test::CartellaTemporanea dir;
  OMailStore archivio(dir.Percorso().string() + "/arch");
  OImapClient client;
  OImapSync sync(client, archivio, "io@example.org");
  EXPECT_EQ(sync.LeggiStatoAccount(), OImapSync::StatoAccount{});
  std::string f = sync.FileAccount();
  EXPECT_EQ(fs::path(f).filename(), ".omailimap-account");
  EXPECT_TRUE(fs::is_directory(fs::path(f).parent_path()));

  OImapSync::StatoAccount s{123, 638000000000000000, {"INBOX", "Archivio/2024"}};
  sync.ScriviStatoAccount(s);
  EXPECT_EQ(Leggi(f), "modseq=123\ncompleto=638000000000000000\ncartella=INBOX\ncartella=Archivio/2024\n");
  EXPECT_EQ(sync.LeggiStatoAccount(), s);

  // Numbers are read more strictly here than in a folder's file: the space in modseq= 5 makes it
  // 0, where uidvalidity= 12 gave 12. Folder names are kept to the letter, with the leading space
  // and even the empty name.
  Scrivi(f, "modseq= 5\ncompleto=-7\ncartella=A\ncartella= B\ncartella=\nignota=1\n");
  EXPECT_EQ(sync.LeggiStatoAccount(), (OImapSync::StatoAccount{0, 0, {"A", " B", ""}}));

  EXPECT_THROW(sync.ScriviStatoAccount({1, 2, {"x\ncartella=y"}}), OImapException);
}

}  // namespace
}  // namespace vel

namespace vel {
namespace {

OMailAzione Az(OMailTipoAzione t, uint32_t uid, OMailFlags f = OMailFlags::Letto,
               std::optional<std::string> d = std::nullopt) {
  return {t, "a/INBOX", uid, f, d, int32_t(uid)};
}

TEST(AzioniConsecutive, RaggruppaSoloLeUgualiVicine) {
  using T = OMailTipoAzione;
  auto f5 = Az(T::AggiungiFlag, 5), f6 = Az(T::AggiungiFlag, 6), m7 = Az(T::Sposta, 7, OMailFlags::Nessuno, "a/X"),
       f8 = Az(T::AggiungiFlag, 8), r9 = Az(T::AggiungiFlag, 9, OMailFlags::Contrassegnato),
       m10 = Az(T::Sposta, 10, OMailFlags::Nessuno, "a/Y"), m11 = Az(T::Sposta, 11, OMailFlags::Nessuno, "a/Y");
  using R = std::vector<std::vector<OMailAzione>>;
  // f8 has the same kind and flag as f5 and f6, yet stays apart because m7 lies between them:
  // joining them would send it ahead of the move.
  EXPECT_EQ(OImapSync::Consecutive({f5, f6, m7, f8}), (R{{f5, f6}, {m7}, {f8}}));
  // The flag separates r9 from f8, and the destination separates m7 from m10; only m10 and m11,
  // both bound for a/Y, share a group.
  EXPECT_EQ(OImapSync::Consecutive({f8, r9, m7, m10, m11}), (R{{f8}, {r9}, {m7}, {m10, m11}}));
  EXPECT_EQ(OImapSync::Consecutive({}), R{});
}

}  // namespace
}  // namespace vel

namespace vel {
namespace {

// A server that hangs up, or says it is busy, in the middle of the queued changes refused none of
// them: what it carried out leaves the queue, the rest stays for the next call.
TEST(AzioniInCoda, InterruzioneDelServerNonLeScarta) {
  const std::pair<const char*, OGenereErrore> casi[] = {
      {"* BYE arrivederci\r\n", OGenereErrore::Chiusa},
      {"{tag} NO [UNAVAILABLE] riprova dopo\r\n", OGenereErrore::Temporaneo},
      {"", OGenereErrore::Chiusa},  // the connection drops without a word
  };
  for (auto [risposta, genere] : casi) {
    SCOPED_TRACE(risposta);
    test::CartellaTemporanea dir;
    OMailStore archivio(dir.Percorso().string() + "/arch");
    const std::string account = "io@example.org";
    const std::string inbox = archivio.Cartella(account, {"INBOX"});
    fs::create_directories(archivio.PercorsoAssoluto(inbox));
    OImapSync::Stato stato;
    // The name ties the local directory to a folder of the server. Without it the queued changes
    // would be given up as belonging to an unknown folder instead of being sent.
    stato.Nome = "INBOX";
    OImapSync::ScriviStato(archivio.PercorsoAssoluto(inbox) + "/.omailimap", stato);
    // The two flags differ so that the changes go out as separate commands. With equal flags they
    // would form one group, and the server could not accept the first and break off at the second.
    OMailAzione fatta{OMailTipoAzione::AggiungiFlag, inbox, 1, OMailFlags::Letto, std::nullopt, 1};
    OMailAzione interrotta{OMailTipoAzione::AggiungiFlag, inbox, 2, OMailFlags::Contrassegnato, std::nullopt, 2};
    archivio.Azioni().Aggiungi({fatta, interrotta});

    prova::ServerFinto s([&](prova::Canale& c) {
      // The greeting already carries the capabilities and the test never logs in, so the first
      // command the script has to answer is SELECT.
      c.Invia("* OK [CAPABILITY IMAP4rev1] pronto\r\n");
      auto tag = [&] {
        std::string l = c.LeggiRiga();
        return l.substr(0, l.find(' '));
      };
      // The argument is built first, so tag() reads the command before any of this answer is sent.
      c.Invia("* 2 EXISTS\r\n" + tag() + " OK [READ-WRITE] aperta\r\n");  // SELECT
      c.Invia(tag() + " OK fatto\r\n");                                   // the first change
      // The second command is read even in the silent case, so the connection drops with that
      // change sent but unanswered.
      std::string r = risposta, t = tag();
      if (auto k = r.find("{tag}"); k != std::string::npos) r.replace(k, 5, t);
      if (r.empty()) return;
      c.Invia(r);  // the second
      c.AttendiChiusura(2);
    });
    OImapClient client;
    client.ConnettiAsync("127.0.0.1", s.Porta(), OImapSicurezza::Nessuna, {});
    OImapSync sync(client, archivio, account);
    std::vector<std::string> scartate;
    auto iscrizione = sync.AzioneScartata.Iscrivi([&](const std::string& t) { scartate.push_back(t); });
    try {
      sync.ApplicaAzioniAsync({});
      ADD_FAILURE();
    } catch (const OErrore& e) {
      EXPECT_EQ(e.Genere(), genere);
    }
    EXPECT_TRUE(scartate.empty());
    EXPECT_EQ(archivio.Azioni().Tutte(), std::vector<OMailAzione>{interrotta});
    client.Chiudi();
  }
}

}  // namespace
}  // namespace vel
