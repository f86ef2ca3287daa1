// The sync reducer on small answers: names and aliases, message kinds, members, invites, leaves,
// the next token, timestamps, display names that would pose as someone else, bad structures.
#include <gtest/gtest.h>

#include "chat/matrix/OMatrixException.h"
#include "chat/matrix/OMatrixSync.h"

using namespace vel;

namespace {

// JSON text goes into the reducer and the resulting value is checked, with no engine or network.
// The user, the previous token and the present time are passed in, so results do not depend on the
// clock. The cases separate three outcomes: data that is used, single events or groups that are
// skipped, and structures that make the whole answer throw OMatrixException.
const ODataOra kAdesso = *ODataOra::Da(2024, 5, 1, 10, 0, 0, 0, ODataOraTipo::Utc);
const std::string kIo = "@io:hs.example";

// Fixes the user and the time for the cases below. Without since, an answer lacking a usable
// next_batch has nothing to fall back on and Prossimo is empty.
OMatrixSync Leggi(const std::string& testo, std::optional<std::string> since = std::nullopt) {
  return OMatrixSync::Leggi(testo, since, kIo, kAdesso);
}

// One joined room "!r" whose timeline holds `eventi`.
OMatrixSync Linea(const std::string& eventi) {
  // The events are pasted in as raw text, so the caller must pass valid JSON: one event, or
  // several with commas between them.
  return Leggi(R"({"next_batch":"n","rooms":{"join":{"!r":{"timeline":{"events":[)" + eventi + "]}}}}}");
}

// A missing token keeps the previous one, so the next request resumes from the same place. The
// number 5 is not turned into text.
TEST(MatrixSync, ProssimoToken) {
  EXPECT_EQ(Leggi(R"({"next_batch":"s9"})", "s1").Prossimo, "s9");
  EXPECT_EQ(Leggi(R"({})", "s1").Prossimo, "s1");
  EXPECT_EQ(Leggi(R"({"next_batch":5})").Prossimo, "");
}

TEST(MatrixSync, NomiDelleStanze) {
  // A name beats an alias whichever comes first, and an alias serves when it is alone, even from
  // the timeline. An empty name and a name event without content both count as no name.
  const auto s = Leggi(R"({"rooms":{"join":{
    "!nome":{"state":{"events":[{"type":"m.room.canonical_alias","content":{"alias":"#a:x"}},
                                 {"type":"m.room.name","content":{"name":"Nome"}}]}},
    "!prima":{"state":{"events":[{"type":"m.room.name","content":{"name":"Nome"}},
                                  {"type":"m.room.canonical_alias","content":{"alias":"#a:x"}}]}},
    "!alias":{"timeline":{"events":[{"type":"m.room.canonical_alias","content":{"alias":"#solo:x"}}]}},
    "!vuota":{"state":{"events":[{"type":"m.room.name","content":{"name":""}},{"type":"m.room.name"}]}}}}})");
  EXPECT_EQ(s.Nomi.at("!nome"), "Nome");
  EXPECT_EQ(s.Nomi.at("!prima"), "Nome");
  EXPECT_EQ(s.Nomi.at("!alias"), "#solo:x");
  // The state is applied before the timeline wherever the answer puts it.
  const auto dopo = Leggi(R"({"rooms":{"join":{"!r":{
    "timeline":{"events":[{"type":"m.room.canonical_alias","content":{"alias":"#a:x"}},
                          {"type":"m.room.member","state_key":"@t:x","content":{"membership":"join"}}]},
    "state":{"events":[{"type":"m.room.name","content":{"name":"Stato"}},
                       {"type":"m.room.member","state_key":"@s:x","content":{"membership":"join"}}]}}}}})");
  EXPECT_EQ(dopo.Nomi.at("!r"), "Stato");
  // This is the check that proves the order: the name would beat the alias either way, but reading
  // the timeline first would put "@t:x" before "@s:x".
  EXPECT_EQ(dopo.Membri.at("!r"), (std::vector<std::string>{"@s:x", "@t:x"}));
  // The room must be present with an empty value rather than absent: that is how the engine learns
  // of a room while keeping the name it had. The count comes first because at() throws on a
  // missing key.
  ASSERT_EQ(s.Nomi.count("!vuota"), 1u);
  EXPECT_FALSE(s.Nomi.at("!vuota"));
}

TEST(MatrixSync, GeneriDiMessaggio) {
  struct Caso {
    std::string Evento;
    std::optional<std::string> Testo;  // none: skipped
    bool Cifrato = false;
    bool Azione = false;
  };
  // The url is appended for an image but not for a notice, and msgtype is case sensitive, so
  // "M.EMOTE" is an ordinary message. An encrypted event is kept without any content. Dropped are
  // events with no id or sender, with a body that is missing or not text, or of another type.
  const std::vector<Caso> casi = {
      {R"({"type":"m.room.message","event_id":"$1","sender":"@a:x","content":{"body":"ciao"}})", "ciao"},
      {R"({"type":"m.room.message","event_id":"$1","sender":"@a:x","content":{"msgtype":"m.image","body":"foto.png","url":"mxc://x/y"}})",
       "foto.png (mxc://x/y)"},
      {R"({"type":"m.room.message","event_id":"$1","sender":"@a:x","content":{"msgtype":"m.file","body":"a.pdf"}})",
       "a.pdf"},
      {R"({"type":"m.room.message","event_id":"$1","sender":"@a:x","content":{"msgtype":"m.notice","body":"n","url":"mxc://x/y"}})",
       "n"},
      {R"({"type":"m.room.message","event_id":"$1","sender":"@a:x","content":{"msgtype":"m.emote","body":"ride"}})",
       "ride", false, true},
      {R"({"type":"m.room.message","event_id":"$1","sender":"@a:x","content":{"msgtype":"M.EMOTE","body":"b"}})", "b"},
      {R"({"type":"m.room.encrypted","event_id":"$1","sender":"@a:x"})", "", true},
      {R"({"type":"m.room.message","sender":"@a:x","content":{"body":"b"}})", std::nullopt},
      {R"({"type":"m.room.message","event_id":"$1","content":{"body":"b"}})", std::nullopt},
      {R"({"type":"m.room.message","event_id":"$1","sender":"@a:x","content":{"body":7}})", std::nullopt},
      {R"({"type":"m.room.message","event_id":"$1","sender":"@a:x"})", std::nullopt},
      {R"({"type":"m.reaction","event_id":"$1","sender":"@a:x","content":{"body":"b"}})", std::nullopt},
  };
  for (const auto& caso : casi) {
    const auto s = Linea(caso.Evento);
    // A skipped event must not throw: the answer is still read and only the message is absent.
    if (!caso.Testo) {
      EXPECT_TRUE(s.Messaggi.empty()) << caso.Evento;
      continue;
    }
    ASSERT_EQ(s.Messaggi.size(), 1u) << caso.Evento;
    const auto& m = s.Messaggi[0];
    EXPECT_EQ(m.Testo, *caso.Testo) << caso.Evento;
    EXPECT_EQ(m.Cifrato, caso.Cifrato) << caso.Evento;
    EXPECT_EQ(m.Azione, caso.Azione) << caso.Evento;
    EXPECT_EQ(m.Stanza, "!r");
    EXPECT_EQ(m.Id, "$1");
    EXPECT_EQ(m.Mittente, "@a:x");
  }
}

TEST(MatrixSync, OraDelServerSoloSePlausibile) {
  // In milliseconds: 2023-11-14T22:13:20Z, earlier than kAdesso and so plausible.
  const int64_t buono = 1'700'000'000'000;
  // Anything but a whole, non-negative number that is not too far ahead gives the present time.
  // Refused here are a number in quotes, a negative one, one two days ahead (172,800,000 ms), one
  // beyond a signed 64-bit integer, and 1.5e12, which would be a believable moment but is written
  // as a floating-point number.
  const std::vector<std::pair<std::string, int64_t>> casi = {
      {std::to_string(buono), ODataOra::DaUnixMs(buono).Ticks},
      {"\"1700000000000\"", kAdesso.Ticks},
      {"-5", kAdesso.Ticks},
      {std::to_string(kAdesso.UnixMs() + 2 * 86'400'000LL), kAdesso.Ticks},
      {"18446744073709551615", kAdesso.Ticks},
      {"1.5e12", kAdesso.Ticks},
  };
  for (const auto& [ts, ticks] : casi) {
    const auto s = Linea(R"({"type":"m.room.message","event_id":"$1","sender":"@a:x","origin_server_ts":)" + ts +
                         R"(,"content":{"body":"b"}})");
    ASSERT_EQ(s.Messaggi.size(), 1u);
    EXPECT_EQ(s.Messaggi[0].Ora.Ticks, ticks) << ts;
    // The time is kept in UTC, whether it came from the server or from kAdesso.
    EXPECT_EQ(s.Messaggi[0].Ora.OffsetMinuti, 0);
  }
}

TEST(MatrixSync, MembriInvitiELasciate) {
  const auto s = Leggi(R"({"rooms":{
    "join":{"!r":{"state":{"events":[
        {"type":"m.room.member","state_key":"@io:hs.example","content":{"membership":"join","displayname":"Io"}},
        {"type":"m.room.member","state_key":"@b:x","content":{"membership":"join","displayname":"Bob\u202e\n"}},
        {"type":"m.room.member","state_key":"@c:x","content":{"membership":"invite"}},
        {"type":"m.room.member","content":{"membership":"join"}}]},
      "timeline":{"events":[{"type":"m.room.member","state_key":"@b:x","content":{"membership":"join"}},
                            {"type":"m.room.member","state_key":"@d:x","content":{"membership":"join"}}]}}},
    "invite":{"!i":{"invite_state":{"events":[
        {"type":"m.room.member","state_key":"@altro:x","sender":"@no:x"},
        {"type":"m.room.member","state_key":"@io:hs.example","sender":"@b:x"}]}},
      "!senza":{"invite_state":{"events":[{"type":"m.room.name","content":{"name":"n"}}]}}},
    "leave":{"!z":{},"!a":{}}}})");
  // Our own user is left out, "@c:x" is only invited, and an event without state_key names nobody.
  // "@b:x" joins twice but is listed once.
  EXPECT_EQ(s.Membri.at("!r"), (std::vector<std::string>{"@b:x", "@d:x"}));
  EXPECT_EQ(s.NomiUtenti.at("@io:hs.example"), "Io");
  // The second join of "@b:x" has no displayname and must not erase the name already read.
  EXPECT_EQ(s.NomiUtenti.at("@b:x"), "Bob");
  // The inviter is the sender of the member event whose state_key is our user, so "@no:x", who
  // invited someone else, is ignored.
  EXPECT_EQ(s.Inviti.at("!i"), "@b:x");
  // An invitation whose sender cannot be found is still reported, with an empty inviter.
  EXPECT_EQ(s.Inviti.at("!senza"), "");
  // Rooms come in the order of the answer; a JSON object that sorts its keys would put "!a" first.
  EXPECT_EQ(s.Lasciate, (std::vector<std::string>{"!z", "!a"}));
}

// The level decides: an answer, a "rooms" value, a room, a section or an event of the wrong kind
// throws, while a wrong "join", "invite" or "leave" group is passed over.
TEST(MatrixSync, StruttureInattese) {
  for (const char* testo :
       {R"([])", "5", "{", "<html>", R"({"rooms":null})", R"({"rooms":{"join":{"!r":5}}})", R"({"rooms":[]})",
        R"({"rooms":{"join":{"!r":[]}}})", R"({"rooms":{"join":{"!r":{"timeline":[]}}}})",
        R"({"rooms":{"join":{"!r":{"state":5}}}})", R"({"rooms":{"join":{"!r":{"timeline":{"events":[5]}}}}})",
        R"({"rooms":{"invite":{"!r":"x"}}})"})
    EXPECT_THROW(Leggi(testo), OMatrixException) << testo;
  // Groups of the wrong kind and event lists that are no arrays are skipped.
  const auto s = Leggi(R"({"next_batch":"n","rooms":{"join":[],"invite":5,"leave":"x"}})");
  EXPECT_TRUE(s.Nomi.empty() && s.Inviti.empty() && s.Lasciate.empty());
  // An "events" value that is no array is skipped, whereas a timeline that is itself an array
  // throws.
  EXPECT_TRUE(Leggi(R"({"rooms":{"join":{"!r":{"timeline":{"events":{}}}}}})").Messaggi.empty());
  // Empty text is read as an answer with nothing in it, unlike the cut-off "{" above, which
  // throws.
  EXPECT_EQ(Leggi("").Prossimo, "");
  // Nesting beyond the reader's bound is refused, not followed.
  EXPECT_THROW(Leggi(R"({"rooms":{"join":{"!r":{"timeline":{"events":[{"content":)" + std::string(100, '[') +
                     std::string(100, ']') + "}]}}}}}"),
               OMatrixException);
}

TEST(MatrixSync, NomePulito) {
  // Control characters, line separators and direction marks are removed, not replaced by a space:
  // "A\r\nB\tC" gives "ABC". U+202E would make the letters after it show in reverse. Accented and
  // Japanese letters must come through untouched.
  const std::vector<std::pair<std::string, std::string>> casi = {
      {"Alice", "Alice"},       {"Ali\u202Eecila", "Aliecila"}, {"A\r\nB\tC", "ABC"}, {"x\u2028y\u2066z\u200F", "xyz"},
      {"Zoë 日本", "Zoë 日本"},
  };
  for (const auto& [nome, atteso] : casi) EXPECT_EQ(OMatrixSync::NomePulito(nome), atteso) << nome;
}

}  // namespace
