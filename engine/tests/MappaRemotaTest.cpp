// The remote id map and the remote folder map of JMAP and Graph accounts, over their files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/tests/TestUtil.h"
#include "engine/account/VelMappaRemota.h"
#include "engine/tests/Banco.h"
#include "mailstore/archive/OArchivioErrore.h"

using namespace vel;
using Mappa = VelMappeRemote::MappaRemota;
using Cartelle = VelMappeRemote::CartelleRemote;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps every "\n" as written on any platform, and the temporary stream closes at the
// end of the statement, so the bytes are in the file before the next line reads it.
void Scrivi(const fs::path& file, const std::string& testo) { std::ofstream(file, std::ios::binary) << testo; }

// One row of the table: the file's text before the map loads, and the check to run on the loaded
// map. The path is passed too, so that a check can read what Salva wrote or replace the file
// behind the map's back.
struct CasoFile {
  const char* nome;
  std::optional<std::string> file;  // none: no file
  std::function<void(Mappa&, const fs::path&)> verifica;
};

}  // namespace

// The rows show the format: one "uid TAB id" per line, closed by a line feed. A line with an empty
// id is no entry but records the highest uid handed out so far.
TEST(MappaRemota, CasiDelFile) {
  const std::vector<CasoFile> casi{
      {"solo intestazione", "5\t\n",
       [](Mappa& m, const fs::path&) {
         // "5\t\n" holds the mark alone, so the map is empty and yet the next uid is 5 + 1 = 6.
         EXPECT_EQ(m.Dimensione(), 0u);
         EXPECT_EQ(m.Nuovo("a"), 6u);
       }},
      {"file mancante", std::nullopt, [](Mappa& m, const fs::path&) { EXPECT_EQ(m.Nuovo("a"), 1u); }},
      {"numeri che non si leggono", "parola\ta\n-3\tb\n 4\tc\n4294967296\td\n00012\te\n+9\tf\n",
       [](Mappa& m, const fs::path&) {
         // Only "00012" is read, as 12. A word, a sign of either kind, a leading blank and
         // 4294967296, one more than 32 bits can hold, each make their line be skipped.
         EXPECT_EQ(m.Dimensione(), 1u);
         EXPECT_EQ(m.Uid("e"), 12u);
         // The next uid follows the highest one read, 12, even though no mark line is present.
         EXPECT_EQ(m.Nuovo("g"), 13u);
       }},
      {"stesso id su due uid", "7\tx\n8\tx\n",
       [](Mappa& m, const fs::path&) {
         // For the id the later line wins, while both uids still lead back to it.
         EXPECT_EQ(m.Uid("x"), 8u);
         EXPECT_EQ(m.Id(7), "x");
       }},
      {"il tolto non si riusa", "0\t\n",
       [](Mappa& m, const fs::path& f) {
         m.Nuovo("a");
         m.Nuovo("b");
         EXPECT_EQ(m.Nuovo("c"), 3u);
         m.Togli(1);
         m.Togli(2);
         m.Togli(3);
         m.Salva();
         // All three entries are gone but the mark stays at 3. Without it a reload would start
         // again at 1 and give a new message the uid of a removed one.
         EXPECT_EQ(test::LeggiFile(f), "3\t\n");
         EXPECT_EQ(Mappa(f.string()).Nuovo("d"), 4u);
       }},
      {"togliere un assente non scrive", "2\t\n1\ta\n",
       [](Mappa& m, const fs::path& f) {
         // Uid 9 is not in the map, so nothing changes and the map has nothing to save.
         m.Togli(9);
         // A marker text put in the file from outside: if Salva wrote anything, the marker would
         // be gone.
         Scrivi(f, "segno\n");
         m.Salva();
         EXPECT_EQ(test::LeggiFile(f), "segno\n");
       }},
      {"uid zero", "0\tz\n",
       [](Mappa& m, const fs::path&) {
         // Zero stands for "no uid" in these tests' records, so a line carrying it is dropped and
         // its id is numbered from 1 like a new one.
         EXPECT_EQ(m.Id(0), std::nullopt);
         EXPECT_EQ(m.Uid("z"), std::nullopt);
         EXPECT_EQ(m.Nuovo("z"), 1u);
       }},
      {"imposta su un uid con un altro id", "5\tvecchio\n",
       [](Mappa& m, const fs::path&) {
         // Uid 5 changes owner, so the old id must be forgotten in the other direction too.
         // Otherwise two ids would answer with the same uid.
         m.Imposta(5, "nuovo");
         EXPECT_EQ(m.Uid("vecchio"), std::nullopt);
         EXPECT_EQ(m.Uid("nuovo"), 5u);
         EXPECT_EQ(m.Id(5), "nuovo");
       }},
      {"ultima riga troncata", "3\t\n1\ta\n2\tb",
       [](Mappa& m, const fs::path&) {
         EXPECT_EQ(m.Id(1), "a");
         // The last line has no line feed and is taken as cut off, since its id might be
         // incomplete.
         EXPECT_EQ(m.Id(2), std::nullopt);
         // The lost entry had uid 2, but the mark 3 on the first line still puts the next uid at
         // 4.
         EXPECT_EQ(m.Nuovo("c"), 4u);
       }},
      {"uid esauriti", "4294967294\ta\n",
       [](Mappa& m, const fs::path&) {
         // 4294967294 is two below 2^32, which leaves exactly one uid to hand out.
         EXPECT_EQ(m.Nuovo("b"), 4294967295u);
         // Past the last value the map throws instead of wrapping round to 0, and the refused id
         // is not left registered.
         EXPECT_THROW(m.Nuovo("c"), OArchivioException);
         EXPECT_EQ(m.Uid("c"), std::nullopt);
         EXPECT_EQ(m.Uid("b"), 4294967295u);  // a known id still answers
       }},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // A new directory for each row, so that no file of an earlier row is found by the "file
    // mancante" case.
    test::CartellaTemporanea t;
    fs::path f = t.Percorso() / "graph-a.uid";
    if (c.file) Scrivi(f, *c.file);
    // The constructor reads the file, so the row's text has to be on disk before this line.
    Mappa m(f.string());
    c.verifica(m, f);
  }
}

TEST(MappaRemota, SalvaRileggeEScartaIdNonRegistrabili) {
  test::CartellaTemporanea t;
  // The test never creates the ".omail" folder itself; the file must still be readable there after
  // the second Salva.
  fs::path f = t.Percorso() / ".omail" / "jmap-a.uid";
  Mappa m(f.string());
  m.Salva();  // nothing changed: no file
  EXPECT_FALSE(fs::exists(f));
  EXPECT_EQ(m.Nuovo("M1"), 1u);
  // Asking again for a known id returns its uid and uses up no new one.
  EXPECT_EQ(m.Nuovo("M1"), 1u);
  EXPECT_EQ(m.Nuovo("M2"), 2u);
  // TAB and line feed are the file's own separators, so an id holding one could not be read back.
  // The NUL case passes the length 3 explicitly, because a plain C string would end after "a".
  for (std::string cattivo :
       {std::string("a\tb"), std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3), std::string()})
    EXPECT_THROW(m.Nuovo(cattivo), OArchivioException);
  m.Salva();
  Mappa r(f.string());
  EXPECT_EQ(r.Uid("M1"), 1u);
  // The five refused ids consumed no number: after 1 and 2 the next is 3.
  EXPECT_EQ(r.Prossimo(), 3u);
  // The mark is the first line of the file, ahead of the entries.
  EXPECT_EQ(test::LeggiFile(f).substr(0, 3), "2\t\n");
}

TEST(MappaRemota, UidOltreQuelliInArchivio) {
  // A lost file must not hand out uids the archive's records of the account still carry.
  prova::BancoPosta b;
  VelPosta& p = b.Apri();
  VelAccount a = prova::BancoPosta::Account("r@prova.test");
  // This id, not the address, goes into the file names checked below.
  a.Id = std::string("r1");
  a.Protocollo = VelProtocollo::Graph;
  // No map file exists for the account, but its archive already holds a message with uid 41.
  p.Archivio().Salva("r@prova.test", {"INBOX"}, "Subject: x\r\n\r\ny\r\n", 41, OMailFlags::Nessuno, false,
                     std::nullopt);
  p.Archivio().Salva("altro@prova.test", {"INBOX"}, "Subject: x\r\n\r\ny\r\n", 900, OMailFlags::Nessuno, false,
                     std::nullopt);
  auto m = p.MappeRemote().Mappa(a);
  // Both calls must give the same object. Two maps over one file would each count on their own and
  // could hand out the same uid twice.
  EXPECT_EQ(m.get(), p.MappeRemote().Mappa(a).get());
  // 41 + 1 = 42: the start comes from the account's own records, and the 900 of the other account
  // does not count.
  EXPECT_EQ(m->Nuovo("nuovo"), 42u);
  EXPECT_EQ(fs::path(m->Percorso()).filename(), "graph-r1.uid");
  // The protocol is part of the file name, so the same account id gets separate files under Graph
  // and JMAP.
  a.Protocollo = VelProtocollo::Jmap;
  EXPECT_EQ(fs::path(p.MappeRemote().Cartelle(a).Percorso).filename(), "jmap-r1.cartelle");
  EXPECT_EQ(fs::path(p.Jmap().FileStatoJmap(a)).filename(), "jmap-r1.stato");
}

TEST(CartelleRemote, FileRinominaESalva) {
  test::CartellaTemporanea t;
  fs::path f = t.Percorso() / "graph-a.cartelle";
  // Fields are id, folder path and link, split by TAB. The row "X" has a fourth field, which must
  // not end up in the link.
  Scrivi(f,
         "A\tacct/A\t\nX\tacct/A/x\thttps://l/1\tin piu\nAB\tacct/AB\t\n\tacct/senza-id\t\nsenzatab\n"
         "due\tacct/due\nB\tacct/B");
  Cartelle c(f.string());
  EXPECT_EQ(c.Voci.size(), 4u);  // the cut last line, the one without TAB and the one with no id skipped
  EXPECT_EQ(c.Link("X"), "https://l/1");
  // A line with only id and path is accepted; it simply has no link, the same answer as for an id
  // that is not in the map.
  EXPECT_EQ(c.Link("due"), std::nullopt);
  EXPECT_EQ(c.Link("nessuno"), std::nullopt);
  EXPECT_EQ(c.IdDi("acct/AB"), "AB");
  // The rename covers the folder itself and what lies below it: "acct/A/x" becomes "acct/B/x".
  // "acct/AB" only begins with the same letters and stays, because the match has to end at a "/".
  c.Rinomina("acct/A", "acct/B");
  EXPECT_EQ(c.Voci.at("A").Relativo, "acct/B");
  EXPECT_EQ(c.Voci.at("X").Relativo, "acct/B/x");
  EXPECT_EQ(c.Voci.at("X").Link, "https://l/1");
  EXPECT_EQ(c.Voci.at("AB").Relativo, "acct/AB");
  // A line feed inside the link would split the entry over two lines, so Salva must leave it out.
  // Five entries in memory become four in the file.
  c.Voci["rotto"] = {"acct/rotto", std::string("https://l/\n2")};
  c.Salva();
  Cartelle r(f.string());
  EXPECT_EQ(r.Voci.size(), 4u);
  EXPECT_FALSE(r.Voci.count("rotto"));
  EXPECT_EQ(r.Voci.at("X"), (Cartelle::Voce{"acct/B/x", "https://l/1"}));

  // Saved even when nothing changed; an empty map writes an empty file.
  Scrivi(f, "segno\n");
  // A missing file gives an empty map rather than an error; the path is then pointed at a file
  // that has content.
  Cartelle vuota((t.Percorso() / "nessuno").string());
  vuota.Percorso = f.string();
  vuota.Salva();
  // Unlike MappaRemota, this map has no "unchanged" shortcut: the marker is overwritten with
  // nothing.
  EXPECT_EQ(test::LeggiFile(f), "");
}

TEST(RemotoStatico, ParoleChiaveUsiLivelliEOrdine) {
  // The system keywords match in any case and become flags. "$junk" turns into neither a flag nor
  // a label, and only "lavoro" is left as a label.
  auto [etichette, flag] = VelAccountJmap::DaParoleChiave({"$Seen", "$flagged", "lavoro", "$junk", "$ANSWERED"});
  EXPECT_EQ(etichette, std::vector<std::string>{"lavoro"});
  EXPECT_EQ(flag, OMailFlags::Letto | OMailFlags::Contrassegnato | OMailFlags::Risposto);
  EXPECT_EQ(VelMappeRemote::UsoGraph("sentitems"), "\\Sent");
  // Here the case does count, unlike for the keywords above.
  EXPECT_EQ(VelMappeRemote::UsoGraph("SentItems"), std::nullopt);
  EXPECT_EQ(VelMappeRemote::UsoJmap("trash"), "\\Trash");
  // Each service has its own set of names: "deleteditems" is one of Graph's and means nothing in
  // the JMAP table.
  EXPECT_EQ(VelMappeRemote::UsoJmap("deleteditems"), std::nullopt);

  using CR = VelMappeRemote::CartellaRemota;
  std::unordered_map<std::string, CR> perId;
  perId["in"] = {"in", "Posta in arrivo", std::nullopt, "\\Inbox"};
  perId["sub"] = {"sub", "Sotto", "in", std::nullopt};
  perId["orfano"] = {"orfano", "Orfano", "manca", std::nullopt};
  perId["c1"] = {"c1", "Uno", "c2", std::nullopt};  // a cycle
  perId["c2"] = {"c2", "Due", "c1", std::nullopt};
  // A chain of 60 folders, p0 at the top and each next one inside the previous, to go past the
  // depth limit.
  for (int i = 0; i < 60; ++i)
    perId["p" + std::to_string(i)] = {"p" + std::to_string(i), "L" + std::to_string(i),
                                      i ? std::optional<std::string>("p" + std::to_string(i - 1)) : std::nullopt,
                                      std::nullopt};
  // The server calls this folder "Posta in arrivo", but its use "\\Inbox" makes the local level
  // "INBOX".
  EXPECT_EQ(VelMappeRemote::Livelli(perId["sub"], perId), (std::vector<std::string>{"INBOX", "Sotto"}));
  // A parent that is not in the table ends the climb, and the folder is placed at the top level.
  EXPECT_EQ(VelMappeRemote::Livelli(perId["orfano"], perId), std::vector<std::string>{"Orfano"});
  // From c1 the climb reaches c2, whose parent is c1 again. It stops there, so each name appears
  // once and the walk ends.
  EXPECT_EQ(VelMappeRemote::Livelli(perId["c1"], perId), (std::vector<std::string>{"Due", "Uno"}));
  auto profondo = VelMappeRemote::Livelli(perId["p59"], perId);
  // The climb starts at the leaf and stops after 50 levels, so the upper ten are lost: L10 to L59
  // remain.
  ASSERT_EQ(profondo.size(), 50u);
  EXPECT_EQ(profondo.front(), "L10");
  EXPECT_EQ(profondo.back(), "L59");

  VelMappeRemote::CartellaLocale inbox{"s", "acct/INBOX/Sotto", {"INBOX", "Sotto"}},
      archivio{"a", "acct/Archivio", {"Archivio"}};
  // Folders under INBOX come before the others, although "Archivio" is first in the alphabet. The
  // reverse call must be false, as a sort needs a strict order.
  EXPECT_TRUE(VelMappeRemote::OrdineCartelle(inbox, archivio));
  EXPECT_FALSE(VelMappeRemote::OrdineCartelle(archivio, inbox));
}

TEST(AllineaCartelle, NienteSiPerdePerUnaCartellaSparita) {
  prova::BancoPosta b;
  VelPosta& p = b.Apri();
  VelAccount a = prova::BancoPosta::Account("r@prova.test");
  a.Id = std::string("r1");
  a.Protocollo = VelProtocollo::Jmap;
  const std::string msg = "Subject: x\r\n\r\ny\r\n";
  using CR = VelMappeRemote::CartellaRemota;
  // Eight folders, two of them unusable. The pair that name each other as parent is kept.
  std::vector<CR> server{{"in", "Inbox", std::nullopt, "\\Inbox"},    {"a", "Mappata", std::nullopt, std::nullopt},
                         {"b", "Locale", std::nullopt, std::nullopt}, {"c", "InCoda", std::nullopt, std::nullopt},
                         {"vuota", " ", std::nullopt, std::nullopt},  {"ciclo1", "Uno", "ciclo2", std::nullopt},
                         {"ciclo2", "Due", "ciclo1", std::nullopt},   {"rotto\t", "Rotto", std::nullopt, std::nullopt}};
  auto cartelle = p.MappeRemote().Cartelle(a);
  auto locali = p.MappeRemote().AllineaCartelle(a, server, cartelle);
  ASSERT_EQ(locali.size(), 6u);  // the blank name and the id with a TAB skipped
  // INBOX leads the result, and its local name comes from the use, not from the server's "Inbox".
  EXPECT_EQ(locali[0].Relativo, "r@prova.test/INBOX");
  EXPECT_EQ(cartelle.Voci.size(), 6u);

  auto mappa = p.MappeRemote().Mappa(a);
  // Mail the server knows, mail only here, and a message with a change waiting to be pushed.
  p.Archivio().Salva("r@prova.test", {"Mappata"}, msg, mappa->Nuovo("m1"), OMailFlags::Nessuno, false, std::nullopt);
  // Uid 0 marks a message the server has no copy of, so losing it here would lose it for good.
  p.Archivio().Salva("r@prova.test", {"Locale"}, msg, 0, OMailFlags::Nessuno, false, std::nullopt);
  auto r =
      p.Archivio().Salva("r@prova.test", {"InCoda"}, msg, mappa->Nuovo("m2"), OMailFlags::Nessuno, false, std::nullopt);
  p.Operazioni().CambiaFlag({r.Id}, OMailFlags::Letto, true, std::nullopt);
  // Makes sure the change is really queued; without it the later check on InCoda would prove
  // nothing.
  ASSERT_EQ(p.Archivio().Azioni().Conteggio(), 1);

  int32_t tolti = 0;
  // Now the server lists only the inbox, so the other five mappings have to go.
  locali = p.MappeRemote().AllineaCartelle(a, {server[0]}, cartelle, &tolti);
  EXPECT_EQ(locali.size(), 1u);
  EXPECT_EQ(cartelle.Voci.size(), 1u);
  // Only the message in Mappata is removed: the server knew it and no change of it was waiting.
  EXPECT_EQ(tolti, 1);
  auto esiste = [&](const std::string& nome) {
    return std::filesystem::exists(p.Archivio().PercorsoAssoluto("r@prova.test/" + nome));
  };
  // A folder disappears from disk only when nothing in it needs keeping. Locale holds mail found
  // nowhere else, and InCoda holds a change not yet sent.
  EXPECT_FALSE(esiste("Mappata"));
  EXPECT_TRUE(esiste("Locale"));
  EXPECT_TRUE(esiste("InCoda"));
  EXPECT_EQ(p.Archivio().Tabella().Tutti().size(), 2u);
}

// The synchronisations' view of an account's mail: only its messages with a uid, by uid, with
// their ids and folders; the server's state applied moves the message and the view follows.
TEST(MailPerUid, IdECartelleDellAccountEUnoSpostamento) {
  prova::BancoPosta b;
  VelPosta& p = b.Apri();
  VelAccount a = prova::BancoPosta::Account("r@prova.test");
  a.Id = std::string("r1");
  a.Protocollo = VelProtocollo::Jmap;
  auto mappa = p.MappeRemote().Mappa(a);
  const std::string msg = "Subject: x\r\n\r\ny\r\n";
  auto salva = [&](const std::string& account, const std::string& cartella, uint32_t uid) {
    return p.Archivio().Salva(account, {cartella}, msg, uid, OMailFlags::Nessuno, false, std::nullopt);
  };
  auto uno = salva("r@prova.test", "INBOX", mappa->Nuovo("m1"));
  auto due = salva("r@prova.test", "Archivio", mappa->Nuovo("m2"));
  auto tre = salva("r@prova.test", "INBOX", mappa->Nuovo("m3"));
  // This one without a uid and the next one from another account must both stay out of the view:
  // five messages saved, three seen.
  salva("r@prova.test", "INBOX", 0);
  salva("altro@prova.test", "INBOX", 4242);

  auto mail = p.MappeRemote().MailPerUid(a);
  ASSERT_EQ(mail.size(), 3u);
  for (const auto& r : {uno, due, tre}) {
    const auto* v = mail.Trova(r.Uid);
    ASSERT_TRUE(v) << r.Uid;
    EXPECT_EQ(v->Id, r.Id);
    // An entry of the view refers to its folder by number, and the view turns that number back
    // into the path.
    EXPECT_EQ(mail.Cartella(*v), r.Cartella);
  }
  EXPECT_EQ(mail.Trova(4242), nullptr) << "another account's mail";
  // Messages in the same folder share its number, so folders can be compared without comparing
  // paths.
  EXPECT_EQ(mail.Numero(uno.Cartella), mail.Trova(tre.Uid)->Cartella);
  EXPECT_NE(mail.Numero(uno.Cartella), mail.Numero(due.Cartella));

  // The server has m1 in the archive folder, read: moved there, and the view says so.
  ASSERT_TRUE(p.MappeRemote().AggiornaNota(*mappa, mail, "m1", due.Cartella, OMailFlags::Letto, OMailFlags::Letto,
                                           std::nullopt));
  EXPECT_EQ(p.Archivio().Tabella().Trova(uno.Id)->Cartella, due.Cartella);
  EXPECT_EQ(p.Archivio().Tabella().Trova(uno.Id)->Flag, OMailFlags::Letto);
  // The view taken before the move already shows the new folder, so a synchronisation can go on
  // using it without building it again.
  EXPECT_EQ(mail.Cartella(*mail.Trova(uno.Uid)), due.Cartella);
  EXPECT_EQ(mail.Trova(uno.Uid)->Id, uno.Id);
  // "m9" was never given a uid, so there is nothing to update and the answer is false.
  EXPECT_FALSE(p.MappeRemote().AggiornaNota(*mappa, mail, "m9", due.Cartella, OMailFlags::Letto, OMailFlags::Letto,
                                            std::nullopt));
  // A message stays in its folder when the server lists it there among others.
  std::unordered_map<std::string, VelMappeRemote::CartellaLocale> perCasella{
      {"in", {"in", uno.Cartella, {"INBOX"}}}, {"ar", {"ar", due.Cartella, {"Archivio"}}}};
  // The order of preference, INBOX first, is used when the message is not already in one of the
  // listed folders.
  std::vector<VelMappeRemote::CartellaLocale> ordine{perCasella["in"], perCasella["ar"]};
  // m1 was moved to Archivio above and the server lists it there, so it stays, although "in" comes
  // first in both lists.
  EXPECT_EQ(VelMappeRemote::Destinazione("m1", {"in", "ar"}, *mappa, mail, perCasella, ordine)->Id, "ar");
  EXPECT_EQ(VelMappeRemote::Destinazione("m3", {"in", "ar"}, *mappa, mail, perCasella, ordine)->Id, "in");
  // An id unknown to the map has no present folder, so the choice falls on the one the server
  // names.
  EXPECT_EQ(VelMappeRemote::Destinazione("nuovo", {"ar"}, *mappa, mail, perCasella, ordine)->Id, "ar");
}
