// Conversation threads over a real archive: base subjects, thread roots and their cache file,
// grouped lists, the messages of a thread and the conversation that follows Message-ID links.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/tests/TestUtil.h"
#include "engine/account/VelAccounts.h"
#include "engine/tests/Banco.h"
#include "mailstore/archive/OFolderName.h"

using namespace vel;
using vel::prova::BancoPosta;
namespace fs = std::filesystem;

namespace {

// Tests fill this with braces in field order: Message-ID, subject, In-Reply-To, References, date.
// The default date applies only when the fifth value is left out; an explicit "" replaces it.
struct Mail {
  std::string id, oggetto, inRisposta, riferimenti, data = "Mon, 1 Jan 2024 10:00:00 +0000";
};

// An empty id or reference leaves its header out altogether, so a test with "" covers a message
// that lacks the header, not one with a blank header. Subject and Date are written even when
// empty.
std::string Eml(const Mail& m) {
  std::string t = "From: a@prova.test\r\nTo: b@prova.test\r\nSubject: " + m.oggetto + "\r\nDate: " + m.data + "\r\n";
  if (!m.id.empty()) t += "Message-ID: " + m.id + "\r\n";
  if (!m.inRisposta.empty()) t += "In-Reply-To: " + m.inRisposta + "\r\n";
  if (!m.riferimenti.empty()) t += "References: " + m.riferimenti + "\r\n";
  return t + "\r\ntesto\r\n";
}

// The engine belongs to b and p only points into it. After b.posta.reset() p dangles, so a test
// that reopens must assign p from b.Apri() before using it again. The archive outlives the engine,
// which is what the reopening tests rely on.
class Fili : public ::testing::Test {
 protected:
  void SetUp() override {
    // The account is stored before the engine is opened, so the engine starts with it already in
    // place.
    VelAccounts::Salva(b.FileAccount(), {BancoPosta::Account("io@prova.test")});
    p = &b.Apri();
    radice = OFolderName::ToFs("io@prova.test");
  }
  int32_t Salva(const std::string& cartella, const Mail& m, bool letto = true) {
    return p->Archivio()
        .Salva(radice, {cartella}, Eml(m), 0, letto ? OMailFlags::Letto : OMailFlags::Nessuno, false, std::nullopt)
        .Id;
  }
  BancoPosta b;
  VelPosta* p = nullptr;
  std::string radice;
};

// The ids of the conversation, ascending.
std::vector<int32_t> Ids(const std::vector<VelVoceConversazione>& filo) {
  // Conversazione returns messages by date, while the reference walk below sorts by id. Sorting
  // here lets the two be compared as sets.
  std::vector<int32_t> out;
  for (const auto& v : filo) out.push_back(v.Id);
  std::sort(out.begin(), out.end());
  return out;
}

// The ids, ascending, of the conversation a walk of every record finds: the reference for the
// indexed lookup.
std::vector<int32_t> ConversazioneIntera(VelPosta& p, int32_t id) {
  const auto tutti = p.Archivio().Tabella().Tutti();
  auto inizio = std::find_if(tutti.begin(), tutti.end(), [&](const OMailRecord& r) { return r.Id == id; });
  // An id not in the table gives an empty result, as Conversazione does, so removed messages can
  // stay in the lists that are compared.
  if (inizio == tutti.end()) return {};
  std::unordered_set<std::string> noti;
  p.Conversazioni().AggiungiRiferimenti(id, noti);
  const std::string base = VelConversazioni::OggettoBase(inizio->Oggetto);
  std::vector<OMailRecord> candidati;
  // Candidates are chosen once, while noti holds only what the starting message contributed. A
  // message linked only through a later member and with another subject is therefore not
  // considered: starting from <p1@x> in the test below, <r1@x> "Altro argomento", which answers
  // <p4@x>, stays out. An empty base subject matches nothing, or all messages titled just "Re:"
  // would become candidates for one another.
  for (const auto& r : tutti)
    if (r.Id != id && ((!r.MessageId.empty() && noti.count(r.MessageId)) ||
                       (!base.empty() && VelConversazioni::OggettoBase(r.Oggetto) == base)))
      candidati.push_back(r);
  // The order decides which candidates survive the cut: the 300 lowest ids. The starting message
  // is not among them, so a conversation has at most 301 messages.
  std::sort(candidati.begin(), candidati.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
  if (candidati.size() > 300) candidati.resize(300);
  std::vector<bool> dentro(candidati.size(), false);
  // Each pass uses ids learned earlier in the same pass, so only links running against id order
  // need another one. Say the start references <b@x>, and candidate a comes before b, which
  // answers <a@x>. Pass one skips a and takes b, learning <a@x>; pass two takes a; pass three adds
  // nothing and ends the loop. Longer backward chains are cut off after three passes.
  for (int passo = 0; passo < 3; ++passo) {
    bool aggiunto = false;
    for (size_t i = 0; i < candidati.size(); ++i) {
      if (dentro[i]) continue;
      auto rif = p.Conversazioni().Riferimenti(candidati[i].Id);
      // A candidate joins if its own Message-ID is known or if it cites a known one. Two replies
      // to the same message that was not archived are thus joined by the shared reference alone.
      if (!(!candidati[i].MessageId.empty() && noti.count(candidati[i].MessageId)) &&
          std::none_of(rif.begin(), rif.end(), [&](const std::string& x) { return noti.count(x) > 0; }))
        continue;
      dentro[i] = aggiunto = true;
      // Both its Message-ID and its references are added, so the search spreads to replies as well
      // as to the messages it answers.
      if (!candidati[i].MessageId.empty()) noti.insert(candidati[i].MessageId);
      noti.insert(rif.begin(), rif.end());
    }
    if (!aggiunto) break;
  }
  std::vector<int32_t> out{id};
  for (size_t i = 0; i < candidati.size(); ++i)
    if (dentro[i]) out.push_back(candidati[i].Id);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(Conversazioni, OggettoBase) {
  struct Caso {
    std::string oggetto, base;
  };
  // In the first case blanks, "RE:", "Fwd:", the short bracketed tag and "R:" are peeled off in
  // turn, and the rest is lowered. An overlong tag stays, and so does a prefix word without its
  // colon. Each byte of a truncated UTF-8 sequence becomes one U+FFFD; when those come first, the
  // "RE:" after them no longer counts as a prefix. A full-width letter is lowered but not matched
  // to its ASCII form.
  for (const auto& c : std::vector<Caso>{
           {"   RE: Fwd: [lista-utenti] R: Riunione di Lunedì", "riunione di lunedì"},
           {"Re:Re:  Ciao", "ciao"},
           {"[un tag davvero troppo lungo per una lista] Ciao", "[un tag davvero troppo lungo per una lista] ciao"},
           {"[] vuoto", "vuoto"},
           {"ОТВЕТ: Привет", "привет"},
           {"回复: 你好", "你好"},
           {"AW: WG: Termin", "termin"},
           {"Re:", ""},
           {"   ", ""},
           {"Resoconto", "resoconto"},
           // A prefix is compared a character at a time after lowering: dotted capital I is "i".
           {"\u0130: Ciao", "ciao"},
           {"Inoltra:Rv: Odp:Tr: 転送: fine", "fine"},
           {"Inoltra", "inoltra"},
           {"RE: \xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
           {"\xE2\x82RE: x", "\xEF\xBF\xBD\xEF\xBF\xBDre: x"},
           {"Ｒe: larga", "ｒe: larga"},
       })
    EXPECT_EQ(VelConversazioni::OggettoBase(c.oggetto), c.base) << c.oggetto;
}

TEST_F(Fili, RadiciRaggruppamentoEFilo) {
  int32_t a = Salva("INBOX", {"<a@x>", "Piano", "", "", "Mon, 1 Jan 2024 10:00:00 +0000"});
  int32_t b2 = Salva("INBOX", {"<b@x>", "Re: Piano", "<a@x>", "", "Tue, 2 Jan 2024 10:00:00 +0000"}, false);
  int32_t c = Salva("INBOX", {"<c@x>", "Re: Piano", "<b@x>", "<a@x> <b@x>", "Wed, 3 Jan 2024 10:00:00 +0000"});
  int32_t solo = Salva("INBOX", {"<d@x>", "Altro", "", "", "Thu, 4 Jan 2024 10:00:00 +0000"});
  int32_t senzaId = Salva("INBOX", {"", "Senza id", "", "", "Fri, 5 Jan 2024 10:00:00 +0000"});
  // It answers a but lies in another folder, so it must not raise the count of three for the INBOX
  // thread.
  int32_t altrove = Salva("Archivio", {"<e@x>", "Re: Piano", "<a@x>", "<a@x>"});
  std::string inbox = radice + "/INBOX";

  auto righe = p->Elenchi().MessaggiPerConversazione(inbox);
  ASSERT_EQ(righe.size(), 3u);
  EXPECT_EQ(righe[0].Id, senzaId);
  EXPECT_EQ(righe[1].Id, solo);
  // A message alone in its thread reports 0, not 1.
  EXPECT_EQ(righe[1].NelFilo, 0);
  EXPECT_EQ(righe[2].Id, c) << "the newest message stands for its conversation";
  EXPECT_EQ(righe[2].NelFilo, 3);
  EXPECT_FALSE(righe[2].Letto) << "one of the three is unread";

  // The message asked for comes first, followed by the others. An unknown id still returns itself,
  // whereas Conversazione returns an empty list for one.
  EXPECT_EQ(p->Conversazioni().MailDelFilo(b2), (std::vector<int32_t>{b2, a, c})) << "other folders are left out";
  EXPECT_EQ(p->Conversazioni().MailDelFilo(altrove), std::vector<int32_t>{altrove});
  EXPECT_EQ(p->Conversazioni().MailDelFilo(99999), std::vector<int32_t>{99999});

  // Each line is the id, a tab and the root without angle brackets. A message without a Message-ID
  // gets "#" and its own id as root, so it cannot fall into a thread with another such message.
  std::string cache = test::LeggiFile(p->Conversazioni().FileFili());
  for (const auto& riga :
       {std::to_string(a) + "\ta@x\n", std::to_string(b2) + "\ta@x\n", std::to_string(c) + "\ta@x\n",
        std::to_string(solo) + "\td@x\n", std::to_string(senzaId) + "\t#" + std::to_string(senzaId) + "\n"})
    EXPECT_NE(cache.find(riga), std::string::npos) << riga << cache;
}

TEST_F(Fili, CacheRovinataERadiciOstili) {
  int32_t a = Salva("INBOX", {"<a@x>", "uno", "", ""});
  int32_t b2 = Salva("INBOX", {"<b@x>", "due", "", ""});
  // Control characters never reach the cache file.
  int32_t c = Salva("INBOX", {"<c\x01"
                              "d\te@x>",
                              "tre", "", ""});
  // Three malformed lines, then a shared root for a and b2. Their subjects differ and nothing
  // links them, so only the cached root can bring them together. c is left out on purpose: its
  // missing root has to be computed, which causes the rewrite checked below.
  std::ofstream(p->Conversazioni().FileFili()) << "abc\tnon un numero\n\tsenza id\nriga senza tab\n"
                                               << a << "\tcomune\n"
                                               << b2 << "\tcomune\n";
  b.posta.reset();
  p = &b.Apri();
  EXPECT_EQ(p->Conversazioni().MailDelFilo(a), (std::vector<int32_t>{a, b2}))
      << "the cached roots are used as they stand";
  std::string cache = test::LeggiFile(p->Conversazioni().FileFili());
  EXPECT_EQ(cache.find("abc"), std::string::npos) << "rewritten whole at the next new root";
  EXPECT_EQ(cache.find("senza id"), std::string::npos);
  size_t righe = std::count(cache.begin(), cache.end(), '\n');
  EXPECT_EQ(righe, 3u) << cache;
  // The control character and the tab are gone from the root; a tab left in would break the
  // id-tab-root layout. The literal above is split after \x01 because the hex escape would
  // otherwise swallow the "d" that follows.
  EXPECT_NE(cache.find(std::to_string(c) + "\tcde@x\n"), std::string::npos) << cache;
}

TEST_F(Fili, IdDaMessageIdEConversazione) {
  int32_t a = Salva("INBOX", {"<a@x>", "Piano", "", "", "Mon, 1 Jan 2024 10:00:00 +0000"});
  int32_t b2 = Salva("Inviata", {"<b@x>", "Re: Piano", "<a@x>", "", "Tue, 2 Jan 2024 10:00:00 +0000"});
  int32_t c = Salva("Archivio", {"<c@x>", "R: piano", "", "<b@x>", "Wed, 3 Jan 2024 10:00:00 +0000"});
  Salva("INBOX", {"<z@x>", "Piano", "", "", "Sun, 31 Dec 2023 10:00:00 +0000"});  // same subject, no link
  int32_t doppio = Salva("Archivio", {"<a@x>", "Piano (copia)", "", "", ""});

  // Surrounding blanks and angle brackets are ignored in the lookup. Two messages carry <a@x>, and
  // the one saved later is returned.
  EXPECT_EQ(p->Conversazioni().IdDaMessageId("  <a@x> "), (std::pair<bool, int32_t>{true, doppio})) << "the highest id";
  EXPECT_EQ(p->Conversazioni().IdDaMessageId("nessuno@x"), (std::pair<bool, int32_t>{false, 0}));

  auto filo = p->Conversazioni().Conversazione(c, {});
  std::vector<int32_t> ids;
  for (const auto& v : filo) ids.push_back(v.Id);
  // c's References name b, b answers a; the unlinked "Piano" stays out, and so does the copy of
  // a, whose subject differs and whose Message-ID was not yet known when candidates were chosen.
  EXPECT_EQ(ids, (std::vector<int32_t>{a, b2, c})) << "oldest first";
  // Corrente marks the message the conversation was asked for; c is last here only because it is
  // the newest.
  EXPECT_TRUE(filo.back().Corrente);
  EXPECT_FALSE(filo[1].Corrente);
  EXPECT_EQ(filo[1].Cartella, radice + "/Inviata");
  EXPECT_TRUE(p->Conversazioni().Conversazione(424242, {}).empty());
}

// Every message's conversation from the index equals the one a walk of the whole table finds, on
// threads with reply and forward prefixes, one subject in unrelated threads, references across
// folders, and after mail is removed, moved, saved anew and the archive opened again.
TEST_F(Fili, ConversazioneDallIndiceComeDaTuttaLaTabella) {
  // Braced initializers are evaluated left to right, so the positions in ids follow the order of
  // saving. The changes below pick messages by position; a new entry belongs at the end.
  std::vector<int32_t> ids = {
      Salva("INBOX", {"<p1@x>", "Preventivo", "", "", "Mon, 1 Jan 2024 10:00:00 +0000"}),
      Salva("Inviata", {"<p2@x>", "Re: Preventivo", "<p1@x>", "<p1@x>", "Tue, 2 Jan 2024 10:00:00 +0000"}),
      Salva("Archivio", {"<p3@x>", "RIS: R: preventivo", "", "<p1@x> <p2@x>", "Wed, 3 Jan 2024 10:00:00 +0000"}),
      Salva("INBOX", {"<p4@x>", "Fwd: [ditta] Preventivo", "<p3@x>", "", "Thu, 4 Jan 2024 10:00:00 +0000"}),
      // The same subject, no link: a candidate that stays out.
      Salva("INBOX", {"<q1@x>", "Preventivo", "", "", "Fri, 5 Jan 2024 10:00:00 +0000"}, false),
      Salva("INBOX", {"<q2@x>", "Re: Preventivo", "<q1@x>", "", "Sat, 6 Jan 2024 10:00:00 +0000"}),
      // Linked by Message-ID under another subject, and a reply to a message not archived.
      Salva("Archivio", {"<r1@x>", "Altro argomento", "<p4@x>", "", "Sun, 7 Jan 2024 10:00:00 +0000"}),
      Salva("INBOX", {"<s1@x>", "Re: Domanda", "<assente@x>", "<assente@x>"}),
      Salva("INBOX", {"<s2@x>", "Domanda", "", "<assente@x>", "Mon, 8 Jan 2024 10:00:00 +0000"}),
      // No Message-ID, a subject of prefixes only, one Message-ID on two messages.
      Salva("INBOX", {"", "Re: Domanda", "<s2@x>", ""}),
      Salva("INBOX", {"<t1@x>", "Re:", "", ""}),
      Salva("Archivio", {"<p1@x>", "Copia", "", ""}),
  };
  // ids and p are captured by reference, so the same lambda covers messages added later and the
  // engine opened again.
  auto confronta = [&](const char* quando) {
    SCOPED_TRACE(quando);
    for (int32_t id : ids) EXPECT_EQ(Ids(p->Conversazioni().Conversazione(id, {})), ConversazioneIntera(*p, id)) << id;
  };
  confronta("all'inizio");
  ASSERT_EQ(p->Conversazioni().Conversazione(ids[0], {}).size(), 3u) << "the fixture has a thread across folders";

  // The removed id stays in ids, and both sides must then give an empty list. <p3@x> still reaches
  // <p1@x> without the removed message, because its References name both.
  p->Archivio().RimuoviMail(ids[1]);
  p->Archivio().Sposta(ids[3], radice + "/Archivio", 0);
  p->Archivio().ImpostaFlag(ids[4], OMailFlags::Letto);
  ids.push_back(Salva("Inviata", {"<p5@x>", "Re: Fwd: Preventivo", "<p4@x>", "<p1@x> <p4@x>"}));
  // Copied now, since the next push_back changes what ids.back() returns.
  const int32_t nuova = ids.back();
  ids.push_back(Salva("INBOX", {"<u1@x>", "Nuovo", "", "<q2@x>"}));
  confronta("dopo le modifiche");
  auto filo = p->Conversazioni().Conversazione(ids[0], {});
  EXPECT_TRUE(std::any_of(filo.begin(), filo.end(), [&](const auto& v) { return v.Id == nuova; }))
      << "a new message joins at once";

  b.posta.reset();
  p = &b.Apri();
  confronta("riaperto");
}

// Of many messages with one subject, the first candidates by id; a removed one makes room for
// the next; more changes than the table remembers bring the whole index back.
TEST_F(Fili, ConversazioneConMoltiCandidati) {
  // All later messages cite <m0@x> and share the base subject "stato". From the last one there are
  // 319 candidates, of which messages 0 to 299 are kept. Once message 5 is removed, message 300
  // takes the free place.
  std::vector<int32_t> ids;
  for (int i = 0; i < 320; ++i)
    ids.push_back(
        Salva("INBOX", {"<m" + std::to_string(i) + "@x>", i % 2 ? "Re: Stato" : "Stato", "", i > 0 ? "<m0@x>" : ""}));
  const int32_t ultimo = ids.back();
  EXPECT_EQ(Ids(p->Conversazioni().Conversazione(ultimo, {})), ConversazioneIntera(*p, ultimo));
  EXPECT_EQ(p->Conversazioni().Conversazione(ultimo, {}).size(), 301u);
  p->Archivio().RimuoviMail(ids[5]);
  EXPECT_EQ(Ids(p->Conversazioni().Conversazione(ultimo, {})), ConversazioneIntera(*p, ultimo));
  EXPECT_EQ(Ids(p->Conversazioni().Conversazione(ids[0], {})), ConversazioneIntera(*p, ids[0]));

  auto& t = p->Archivio().Tabella();
  // r is a copy of the record, written back unchanged: the loop adds to the number of changes
  // without altering any conversation.
  auto r = *t.Trova(ids[7]);
  for (int i = 0; i < 9000; ++i) t.Scrivi(r);
  const int32_t a = Salva("Archivio", {"<n1@x>", "Nuovo filo", "", ""});
  const int32_t b2 = Salva("INBOX", {"<n2@x>", "Fw: NUOVO FILO", "", "<n1@x>"});
  EXPECT_EQ(p->Conversazioni().Conversazione(a, {}).size(), 2u);
  EXPECT_EQ(Ids(p->Conversazioni().Conversazione(a, {})), ConversazioneIntera(*p, a));
  EXPECT_EQ(Ids(p->Conversazioni().Conversazione(b2, {})), ConversazioneIntera(*p, b2));
  // An older message is checked as well, to show that the index covers the whole table again and
  // not just the two messages saved last.
  EXPECT_EQ(Ids(p->Conversazioni().Conversazione(ids[7], {})), ConversazioneIntera(*p, ids[7]));
}
