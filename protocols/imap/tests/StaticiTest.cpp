/*
 * Covers the pure helpers of the IMAP client, which need no connection. They turn UID lists into
 * set strings and back, translate flags and keywords between server names and OMailFlags, read
 * COPYUID codes and STATUS answers, quote arguments, and interpret folder attributes. Much of the
 * input is deliberately odd, since such text comes from a server: mixed case, duplicates, reversed
 * or huge ranges and missing values. The expected results therefore fix what is dropped, what is
 * merged and what is capped.
 */
#include <gtest/gtest.h>

#include "protocols/imap/OImap.h"

using namespace vel;
using C = OImapClient;

TEST(ImapStatici, InsiemiDiUid) {
  // The input is sorted and stripped of duplicates before runs are joined: 5,1,2,3,9,3 becomes
  // 1,2,3,5,9 and then 1:3,5,9.
  EXPECT_EQ(C::InsiemeUid({5, 1, 2, 3, 9, 3}), "1:3,5,9");
  EXPECT_EQ(C::InsiemeUid({7, 8, 9, 11, 8}), "7:9,11");
  EXPECT_EQ(C::InsiemeUid({}), "");
  // The run ends at the largest 32-bit value, where adding one to look for a neighbour would wrap
  // to 0.
  EXPECT_EQ(C::InsiemeUid({4294967295u, 4294967294u}), "4294967294:4294967295");
  // A reversed range is read upwards, and a part that is not a number is skipped without spoiling
  // the rest.
  EXPECT_EQ(C::EspandiInsieme("9:7,x,12"), (std::vector<uint32_t>{7, 8, 9, 12}));
  // The star stands for a highest UID not known here, so just the lower end is kept.
  EXPECT_EQ(C::EspandiInsieme("5:*"), (std::vector<uint32_t>{5}));
  EXPECT_EQ(C::EspandiInsieme(",,3,"), (std::vector<uint32_t>{3}));
  // Expansion stops at 100000 entries for the whole string, so a few characters of input cannot
  // demand billions of numbers.
  EXPECT_EQ(C::EspandiInsieme("1:200000").size(), 100000u);
  EXPECT_EQ(C::EspandiInsieme("1:4294967295,1:5").size(), 100000u);
}

TEST(ImapStatici, FlagEParoleChiave) {
  std::vector<std::string> f = {"\\Seen", "\\Flagged", "$Forwarded", "$Label1", "\\Recent"};
  EXPECT_EQ(C::Flag(f), OMailFlags::Letto | OMailFlags::Contrassegnato | OMailFlags::Inoltrato);
  EXPECT_EQ(C::Etichette(f), (std::vector<std::string>{"$Label1"}));
  // Labels that differ by case alone count as one and the first spelling wins. The junk markers
  // and the empty name are not user labels.
  EXPECT_EQ(C::Etichette({"Work", "work", "$Junk", "NonJunk", ""}), (std::vector<std::string>{"Work"}));
  EXPECT_EQ(C::Flag({"\\SEEN", "\\deleted", "\\Draft", "\\answered"}),
            OMailFlags::Letto | OMailFlags::Eliminato | OMailFlags::Bozza | OMailFlags::Risposto);
  // Bits with no IMAP name here yield nothing. Eliminato is one of them, so setting flags through
  // this list cannot mark a message \Deleted.
  EXPECT_EQ(C::FlagImap(OMailFlags(127)),
            (std::vector<std::string>{"\\Seen", "\\Answered", "\\Flagged", "\\Draft", "$Forwarded"}));
  EXPECT_TRUE(C::FlagImap(OMailFlags::Eliminato | OMailFlags::Allegati).empty());
  // A keyword travels unquoted inside a command, so it has to be a plain ASCII atom. A blank or a
  // parenthesis would split or close the flag list, and a line break would end the command early.
  for (auto [p, ok] : std::vector<std::pair<std::string, bool>>{{"Lavoro", true},
                                                                {"$Etichetta", true},
                                                                {"", false},
                                                                {"con spazio", false},
                                                                {"a(b", false},
                                                                {"a*", false},
                                                                {"a%", false},
                                                                {"a\"", false},
                                                                {"a\\b", false},
                                                                {"a]", false},
                                                                {"a{", false},
                                                                {"à", false},
                                                                {"a\r\n", false}})
    EXPECT_EQ(C::ParolaChiaveValida(p), ok) << p;

  OImapToken nil;
  nil.Tipo = OImapToken::kNil;
  OImapToken lit;
  lit.Tipo = OImapToken::kLiteral;
  lit.Dati = {'L', 'i', 't'};
  auto tok = [](std::string s) {
    OImapToken t;
    t.Testo = std::move(s);
    return t;
  };
  // The system label, NIL and the empty name are dropped. "Pi&APk-" decodes to "Più", which makes
  // "più" a duplicate, and the literal "Lit" likewise beats the later "lit".
  EXPECT_EQ(C::EtichetteGmail({tok("\\Inbox"), nil, tok(""), tok("Pi&APk-"), tok("più"), lit, tok("lit")}),
            (std::vector<std::string>{"Più", "Lit"}));
}

TEST(ImapStatici, CopyUidEQuota) {
  C::OImapEsito e;
  e.Risposte.emplace_back(std::vector<OImapPezzo>{std::string("* OK [COPYUID 9 1:3 10:12] Moved")});
  e.Risposte.emplace_back(std::vector<OImapPezzo>{std::string("* NO [COPYUID 9 4 99] ignorata")});
  e.Codice = "copyuid 9 3,5 20,21";
  // Both sets are expanded and paired by position. The untagged OK gives 1 to 10, 2 to 11 and 3 to
  // 12; the code in `Codice` then gives 3 to 20 and 5 to 21, replacing the earlier entry for 3.
  // The pair in the NO response is ignored.
  auto m = C::CopyUid(e);
  EXPECT_EQ(m, (std::map<uint32_t, uint32_t>{{1, 10}, {2, 11}, {3, 20}, {5, 21}}));
  e.Risposte.clear();
  e.Codice = "COPYUID 9";
  EXPECT_TRUE(C::CopyUid(e).empty());

  EXPECT_EQ(std::get<std::string>(C::Quota("pa\"ss\\w")), "\"pa\\\"ss\\\\w\"");
  EXPECT_EQ(std::get<std::string>(C::Quota("")), "\"\"");
  // Text outside ASCII or holding a line break cannot go in a quoted string, so the variant
  // switches to raw bytes, which are sent as a literal.
  EXPECT_EQ(std::get<std::vector<uint8_t>>(C::Quota("ùtente")),
            (std::vector<uint8_t>{0xC3, 0xB9, 't', 'e', 'n', 't', 'e'}));
  EXPECT_TRUE(std::holds_alternative<std::vector<uint8_t>>(C::Quota("a\r\nb")));
  EXPECT_EQ(C::QuotaAscii("a\"b\\"), "\"a\\\"b\\\\\"");
  // INBOX is the one name that IMAP compares without regard to case.
  EXPECT_TRUE(C::StessaCartella("inbox", "INBOX"));
  EXPECT_FALSE(C::StessaCartella("Sent", "sent"));
}

TEST(ImapStatici, CartelleEStato) {
  OImapCartella a{"a//b", "/", {"\\HasNoChildren"}};
  EXPECT_EQ(a.Livelli(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ((OImapCartella{"a/b/", "/", {}}.Livelli()), (std::vector<std::string>{"a", "b"}));
  // A delimiter that is absent or empty means a flat name, which stays a single level whatever
  // characters it contains.
  EXPECT_EQ((OImapCartella{"a/b", std::nullopt, {}}.Livelli()), (std::vector<std::string>{"a/b"}));
  EXPECT_EQ((OImapCartella{"a.b", "", {}}.Livelli()), (std::vector<std::string>{"a.b"}));
  EXPECT_FALSE((OImapCartella{"x", "/", {"\\NOSELECT"}}.Selezionabile()));
  EXPECT_FALSE((OImapCartella{"x", "/", {"\\nonexistent"}}.Selezionabile()));
  EXPECT_TRUE(a.Selezionabile());
  // Unlike the selectability check above, the special use is matched with its exact case.
  EXPECT_FALSE((OImapCartella{"x", "/", {"\\junk"}}.UsoSpeciale()));
  EXPECT_EQ((OImapCartella{"x", "/", {"\\Junk"}}.UsoSpeciale()), "\\Junk");
  EXPECT_EQ((OImapCartella{"x", "/", {"\\HasChildren", "\\Sent", "\\Archive"}}.UsoSpeciale()), "\\Sent");
  EXPECT_EQ(a, (OImapCartella{"a//b", "/", {"\\HasNoChildren"}}));
  EXPECT_EQ(std::hash<OImapCartella>()(a), std::hash<OImapCartella>()(OImapCartella{"a//b", "/", {"\\HasNoChildren"}}));
  EXPECT_EQ(a.ToString(), "OImapCartella { Nome = a//b, Delimitatore = /, Attributi = [\\HasNoChildren] }");

  auto el = OImapToken::Analizza(std::vector<OImapPezzo>{
      std::string("MESSAGES 12 UIDNEXT 44 UIDVALIDITY +9 HIGHESTMODSEQ 18446744073709551615 ALTRO 1 SOLO")});
  auto s = C::LeggiStatus("INBOX", el);
  EXPECT_EQ(s.Nome, "INBOX");
  EXPECT_EQ(s.Esistenti, 12);
  EXPECT_EQ(s.UidNext, 44u);
  // "+9" is refused for its sign and the field keeps 0, yet the pairs after it are still read. The
  // unknown ALTRO is passed over with its value, and SOLO, which has no value, ends the list
  // without harm.
  EXPECT_EQ(s.Validita, 0u);  // digits only
  EXPECT_EQ(s.ModSeq, 18446744073709551615ull);
  EXPECT_TRUE(s.SolaLettura);
}
