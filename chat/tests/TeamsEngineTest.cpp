// The Teams client's readers and the engine's rules without a server: chat and message elements,
// chat names, the state file, the waits between polls, what is refused before any request.
#include <gtest/gtest.h>

#include "chat/teams/VelTeams.h"
#include "chat/tests/Banco.h"

using namespace vel;
using Json = nlohmann::ordered_json;

namespace {

// Graph answers are parsed and given to static readers, then the naming and waiting rules are
// called directly, and only the last test builds an engine. That engine finds its account and chat
// state in files written beforehand and gets no registration, so its calls end in a refusal text.
// The fixed time stands in for the clock when a message has no date of its own.
const ODataOraOffset kAdesso = ODataOraOffset::DaIso("2024-05-01T10:00:00Z").value();

TEST(GraphTeams, LetturaDelleChat) {
  struct Caso {
    const char* nome;
    const char* json;
    std::optional<OTeamsChat> atteso;
  };
  // Without an id, or when the element is no object, the chat is dropped; other bad fields only
  // lose themselves. A missing type becomes "group", a "members" value that is no list gives no
  // members, and an unreadable time stays empty. A time without a zone is read as UTC.
  const Caso casi[] = {
      {"senza id", R"({"topic":"x"})", std::nullopt},
      {"non oggetto", R"([1])", std::nullopt},
      {"senza tipo ne membri", R"({"id":"c1"})", OTeamsChat{"c1", std::nullopt, "group", {}, std::nullopt}},
      {"membri non lista", R"({"id":"c1","chatType":"meeting","members":{"a":1}})",
       OTeamsChat{"c1", std::nullopt, "meeting", {}, std::nullopt}},
      {"membri senza nome esclusi",
       R"({"id":"c1","chatType":"oneOnOne","topic":"T","members":[{"userId":"u1","displayName":"Ann"},)"
       R"({"userId":"u2","displayName":""},{"userId":"u3"},7],"lastUpdatedDateTime":"2024-03-01T10:00:00"})",
       OTeamsChat{"c1", "T", "oneOnOne", {{"u1", "Ann"}}, ODataOraOffset::DaIso("2024-03-01T10:00:00Z")}},
      {"ora illeggibile", R"({"id":"c1","lastUpdatedDateTime":"ieri"})",
       OTeamsChat{"c1", std::nullopt, "group", {}, std::nullopt}},
  };
  // Whole values are compared, so a wrong topic, type, member or time fails the case, and a
  // dropped chat equals only an empty optional.
  for (const auto& k : casi) EXPECT_EQ(OGraphTeams::LeggiChat(Json::parse(k.json)), k.atteso) << k.nome;
}

TEST(GraphTeams, LetturaDeiMessaggi) {
  struct Caso {
    const char* nome;
    const char* json;
    bool tenuto;
    std::string autore, autoreId, testo;
  };
  // A missing messageType is accepted, but one that is present must be "message", so the number 5
  // drops the element. A deletion date drops it too. Text bodies stay exactly as written, tags and
  // spaces included, with contentType compared without regard to case; html loses its tags and
  // outer spaces. A picture alone leaves an empty text but the message is kept, as is one from an
  // application, without an author.
  const Caso casi[] = {
      {"senza id", R"({"body":{"content":"x"}})", false, "", "", ""},
      {"evento di sistema", R"({"id":"1","messageType":"systemEventMessage"})", false, "", "", ""},
      {"tipo non testo", R"({"id":"1","messageType":5})", false, "", "", ""},
      {"cancellato", R"({"id":"1","deletedDateTime":"2024-01-01T00:00:00Z","body":{"content":"x"}})", false, "", "",
       ""},
      {"senza tipo resta", R"({"id":"1","body":{"contentType":"TEXT","content":" <b>x</b> "}})", true, "", "",
       " <b>x</b> "},
      {"html in testo",
       R"({"id":"1","messageType":"message","from":{"user":{"id":"u1","displayName":"Ann"}},)"
       R"("body":{"contentType":"html","content":"<p> ciao <b>a</b> tutti </p>"}})",
       true, "Ann", "u1", "ciao a tutti"},
      {"solo immagine", R"({"id":"1","body":{"contentType":"html","content":"<img src='x.png'>"}})", true, "", "", ""},
      {"mittente applicazione",
       R"({"id":"1","from":{"application":{"id":"a"}},"body":{"contentType":"text","content":"bot"}})", true, "", "",
       "bot"},
      {"senza corpo", R"({"id":"1","from":null})", true, "", "", ""},
  };
  for (const auto& k : casi) {
    SCOPED_TRACE(k.nome);
    auto m = OGraphTeams::LeggiMessaggio(Json::parse(k.json), kAdesso);
    ASSERT_EQ(m.has_value(), k.tenuto);
    // A dropped element has no fields to compare, and reading them would be undefined.
    if (!m) continue;
    EXPECT_EQ(m->Autore, k.autore);
    EXPECT_EQ(m->AutoreId, k.autoreId);
    EXPECT_EQ(m->Testo, k.testo);
    EXPECT_EQ(m->Ora, kAdesso);  // no createdDateTime: now
  }
  auto m = OGraphTeams::LeggiMessaggio(Json::parse(R"({"id":"1","createdDateTime":"2024-03-01T10:00:00.5+02:00"})"),
                                       kAdesso);
  // The offset and the fraction both count: 10:00:00.5 at +02:00 is 08:00:00.5 UTC.
  EXPECT_EQ(m->Ora.Utc(), ODataOraOffset::DaIso("2024-03-01T08:00:00.5Z")->Utc());
}

TEST(GraphTeams, IndirizziSemplici) {
  // Refused are the empty text, blanks, control characters including 0x7f, and / ? # %, which have
  // a meaning of their own in a URL. A plain apostrophe passes, its encoded form %27 does not. In
  // "\x7f@" the escape ends at "@"; a hex digit there would be taken into it.
  const std::pair<const char*, bool> casi[] = {
      {"ann@example.org", true}, {"o'brien@example.org", true}, {"", false},         {"a b@x.org", false},
      {"a/b@x.org", false},      {"a?@x.org", false},           {"a#@x.org", false}, {"a%27@x.org", false},
      {"a\n@x.org", false},      {"a\x7f@x.org", false},
  };
  for (auto [a, atteso] : casi) EXPECT_EQ(OGraphTeams::IndirizzoSemplice(a), atteso) << a;
}

TEST(MotoreTeams, NomiDelleChat) {
  VelAccountTeams io;
  io.IdUtente = std::string("u1");
  const OTeamsMembro me{"u1", "Io"}, ann{"u2", "Ann"}, bob{"u3", "Bob"};
  // The topic wins unless it is missing or empty. Otherwise the members are joined in their given
  // order, leaving out the one whose id is the account's, so {ann, me} gives "Ann". When nobody is
  // left the chat id is shown, so the name is never blank.
  const std::pair<OTeamsChat, std::string> casi[] = {
      {{"c1", "Progetto", "group", {me, ann}, std::nullopt}, "Progetto"},
      {{"c1", "", "group", {me, ann, bob}, std::nullopt}, "Ann, Bob"},
      {{"c1", std::nullopt, "oneOnOne", {ann, me}, std::nullopt}, "Ann"},
      {{"c1", std::nullopt, "meeting", {me}, std::nullopt}, "c1"},
      {{"c1", std::nullopt, "group", {}, std::nullopt}, "c1"},
  };
  for (const auto& [chat, atteso] : casi) EXPECT_EQ(VelTeams::Nome(chat, io), atteso);
}

TEST(MotoreTeams, AtteseTraIGiri) {
  using std::chrono::milliseconds;
  // The wait doubles from the second failure on: 15 x 2 = 30 after two, 15 x 16 = 240 after five.
  // Six would give 480 and is held at 300. The 1000 case makes sure that a long outage does not
  // overflow the doubling into a tiny or negative wait.
  const std::pair<int, int64_t> casi[] = {{0, 15},  {1, 15},  {2, 30},  {3, 60},
                                          {4, 120}, {5, 240}, {6, 300}, {1000, 300}};
  for (auto [falliti, atteso] : casi)
    EXPECT_EQ(VelTeams::ProssimaAttesa(falliti, milliseconds(15), milliseconds(300)).count(), atteso) << falliti;
}

TEST(MotoreTeams, FileDiStatoDanneggiato) {
  prova::BancoChat b;
  const auto cartella = b.dir / "teams";
  VelAccountTeams a;
  a.Indirizzo = std::string("io@example.org");
  prova::BancoChat::Scrivi(cartella / "teams.json", VelJson::Scrivi(std::vector<VelAccountTeams>{a}));
  const std::string id = a.Id.value_or("");
  // The state file holds the time as UTC ticks in decimal, so the expected text is built the same
  // way.
  const std::string buono = std::to_string(ODataOraOffset::DaIso("2024-03-01T10:00:00Z")->Utc().Ticks);
  // The fields are chat id, ticks, group flag and name, parted by tabs. Only c1 and c7 are usable:
  // c2 does not fit in 64 bits, c3 lies past the end of the range, c4 is negative, c5 has a blank
  // before the number, and c6 lacks the name. Zero ticks are allowed, and c7's extra field is
  // ignored.
  prova::BancoChat::Scrivi(cartella / (id + ".stato"), "c1\t" + buono +
                                                           "\t1\tProgetto\n"
                                                           "c2\t99999999999999999999\t0\ttroppo\n"
                                                           "c3\t3155378976000000000\t0\toltre la fine\n"
                                                           "c4\t-5\t0\tnegativo\n"
                                                           "c5\t 5\t0\tspazio\n"
                                                           "c6\t5\t0\n"
                                                           "\n"
                                                           "c7\t0\t0\tdi più\textra\n");
  VelTeams t(cartella, b.segreti, std::nullopt);
  const auto stati = t.StatiDi(id);
  // Bad lines are dropped one at a time, so damage to one chat does not cost the others their
  // state.
  ASSERT_EQ(stati.size(), 2u);
  EXPECT_EQ(stati.at("c1").Nome, "Progetto");
  EXPECT_TRUE(stati.at("c1").Gruppo);
  EXPECT_EQ(std::to_string(stati.at("c1").Ultimo.Ticks), buono);
  EXPECT_EQ(stati.at("c7").Nome, "di più");
  // The list comes from the saved state alone, without any connection.
  auto lista = t.ComeChat();
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[0].Chiave, "teams|" + id + "|c1");
  // For a group this field repeats the chat id; for c7, whose flag is 0, it stays empty.
  EXPECT_EQ(lista[0].Gruppo, "c1");
  EXPECT_EQ(lista[0].Partecipanti, std::vector<std::string>{"io@example.org"});
  EXPECT_FALSE(lista[1].Gruppo);

  // Without a registration nothing is asked of anyone.
  EXPECT_EQ(t.AccediAsync("io@example.org", {}),
            "\"Accedi con Microsoft\" non è attivo in questa versione di Velmaris");
  const std::string nonCollegato = "L'account di Teams non è collegato in questo momento: riprova tra poco.";
  // The address here is well formed, so it is the unknown account that decides the answer.
  EXPECT_EQ(t.ScriviAPersonaAsync("nessuno", "a@b.org", {}), nonCollegato);
  EXPECT_EQ(t.ScriviAsync(std::string_view("xmpp|a|b"), "x", {}), nonCollegato);
  // The account exists this time, so the address is what gets refused, with its own text instead
  // of the one about the connection. "persona" has no "@"; the other two contain a blank and a
  // slash, which IndirizzoSemplice turns down.
  for (const char* indirizzo : {"persona", "a b@x.org", "a/b@x.org"})
    EXPECT_EQ(t.ScriviAPersonaAsync(id, indirizzo, {}), "Inserisci il tuo indirizzo email.") << indirizzo;
}

}  // namespace
