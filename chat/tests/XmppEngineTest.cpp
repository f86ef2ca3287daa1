// The XMPP engine without a server: its account file, validation, and how it files what arrives.
#include <gtest/gtest.h>

#include "chat/tests/Banco.h"
#include "chat/xmpp/VelXmpp.h"

using namespace vel;

namespace {

// The bench is declared before cartella because cartella is built from its directory, and members
// are initialised in order of declaration.
struct MotoreXmpp : ::testing::Test {
  prova::BancoChat b;
  std::filesystem::path cartella = b.dir / "xmpp";
};

TEST_F(MotoreXmpp, FileIllegibileEValidazione) {
  // The broken file must exist before the engine is built. It leads to an empty account list and a
  // log line, not to an exception.
  prova::BancoChat::Scrivi(cartella / "xmpp.json", "{non json");
  VelXmpp x(cartella, b.segreti);
  EXPECT_TRUE(x.Account().empty());
  // Spaces are trimmed before the check: "  nome@  " becomes "nome@" and fails for want of a
  // domain. The last address passes and stops at the next check, since no password is given.
  const std::pair<const char*, const char*> casi[] = {
      {"senzachiocciola", "Scrivi l'indirizzo completo, per esempio nome@esempio.org."},
      {"@dominio", "Scrivi l'indirizzo completo, per esempio nome@esempio.org."},
      {"  nome@  ", "Scrivi l'indirizzo completo, per esempio nome@esempio.org."},
      {" Nome@Dominio.ORG ", "Scrivi la password."}};
  for (auto [jid, atteso] : casi) {
    VelAccountXmpp a;
    a.Jid = std::string(jid);
    EXPECT_EQ(x.SalvaAccountAsync(a, std::nullopt, {}), atteso) << jid;
  }
  // An unknown account and a key with another prefix get the same answer, returned as text instead
  // of thrown.
  EXPECT_EQ(x.ScriviAsync(std::string_view("xmpp|nessuno|a@b"), "x", {}),
            "L'account XMPP non è collegato in questo momento: riprova tra poco.");
  EXPECT_EQ(x.ScriviAsync(std::string_view("irc|a|b"), "x", {}),
            "L'account XMPP non è collegato in questo momento: riprova tra poco.");
  std::string log = b.Log();
  EXPECT_NE(log.find("xmpp.json illeggibile: si riparte vuoti (VelJsonErrore)"), std::string::npos) << log;
}

TEST_F(MotoreXmpp, CosaArrivaEDoveFinisce) {
  VelAccountXmpp a;
  a.Jid = std::string("io@esempio.org");
  a.Stanze = std::vector<std::string>{"sala@muc.esempio.org"};
  a.Attivo = false;
  // DaId(id) finds the account through this file, so it has to be written before the engine reads
  // it.
  prova::BancoChat::Scrivi(cartella / "xmpp.json", VelJson::Scrivi(std::vector<VelAccountXmpp>{a}));
  VelXmpp x(cartella, b.segreti);
  const std::string id = a.Id.value_or("");
  OXmppClient c;  // not connected: no bound address, no roster
  // Shared by the delayed rows: a second message with the same sender, text and time is recognised
  // as already saved.
  auto ora = ODataOraOffset::DaIso("2024-03-01T10:00:00Z");
  // When tenuto is false the loop stops after checking the return value, so the later fields of
  // such a row are not compared.
  struct Caso {
    const char* nome;
    OXmppMessaggio m;
    bool tenuto;
    std::string conversazione, mittente;
    bool mio;
    int daLeggere;  // the conversation's counter afterwards
  };
  // The rows run in order on one engine and build on each other. In the room, ann's live line
  // brings the counter to 1; our own echo and the delayed history are kept but leave it at 1. A
  // delayed message from a person does count: carl goes to 1. Our nick is recognised as "io", the
  // part before the @, in whatever case the room returns it.
  const Caso casi[] = {
      {"stanza, altro",
       {"sala@muc.esempio.org/ann", "io@esempio.org", "groupchat", "ciao", std::nullopt, false},
       true,
       "sala@muc.esempio.org",
       "ann",
       false,
       1},
      {"stanza, io in altre maiuscole",
       {"Sala@muc.esempio.org/IO", "", "groupchat", "eco", std::nullopt, false},
       true,
       "sala@muc.esempio.org",
       "IO",
       true,
       1},
      {"stanza, storia nuova",
       {"sala@muc.esempio.org/ann", "", "groupchat", "vecchio", ora, false},
       true,
       "sala@muc.esempio.org",
       "ann",
       false,
       1},
      {"stanza, storia già salvata",
       {"sala@muc.esempio.org/ann", "", "groupchat", "vecchio", ora, false},
       false,
       "",
       "",
       false,
       1},
      {"stanza, dalla stanza stessa",
       {"sala@muc.esempio.org", "", "groupchat", "argomento", std::nullopt, false},
       false,
       "",
       "",
       false,
       1},
      {"stanza non nostra",
       {"finta@muc.esempio.org/x", "", "groupchat", "spam", std::nullopt, false},
       false,
       "",
       "",
       false,
       0},
      {"persona",
       {"Bob@Esempio.org/tel", "io@esempio.org", "chat", "ehi", std::nullopt, false},
       true,
       "bob@esempio.org",
       "bob",
       false,
       1},
      {"copia inviata",
       {"io@esempio.org/pc", "bob@esempio.org/tel", "chat", "risposta", std::nullopt, true},
       true,
       "bob@esempio.org",
       "io",
       true,
       1},
      {"offline ritardato",
       {"carl@esempio.org", "", "normal", "dopo", ora, false},
       true,
       "carl@esempio.org",
       "carl",
       false,
       1},
      {"offline già salvato", {"carl@esempio.org", "", "normal", "dopo", ora, false}, false, "", "", false, 1},
      {"senza mittente", {"", "", "chat", "?", std::nullopt, false}, false, "", "", false, 0},
  };
  for (const auto& k : casi) {
    SCOPED_TRACE(k.nome);
    EXPECT_EQ(x.Arrivato(*x.DaId(id), c, k.m), k.tenuto);
    if (!k.tenuto) continue;
    auto ultimo = x.Cronologia().Messaggi(id, k.conversazione, 1);
    ASSERT_EQ(ultimo.size(), 1u);
    EXPECT_EQ(ultimo[0].Da, k.mittente);
    EXPECT_EQ(ultimo[0].Mio, k.mio);
    EXPECT_EQ(ultimo[0].Testo, k.m.Testo);
    EXPECT_EQ(x.Cronologia().DaLeggere(id, k.conversazione), k.daLeggere);
  }
  // A message from a room that is not in Stanze leaves no conversation behind.
  EXPECT_TRUE(x.Cronologia().Messaggi(id, "finta@muc.esempio.org", 5).empty());
  auto chat = x.ComeChat();
  // The room, bob and carl: three conversations out of eleven rows, of which only the room has a
  // Gruppo.
  ASSERT_EQ(chat.size(), 3u);
  for (const auto& v : chat) {
    EXPECT_EQ(v.Partecipanti, std::vector<std::string>{"io@esempio.org"});
    EXPECT_EQ(v.Gruppo.has_value(), v.Nome == "sala@muc.esempio.org") << v.Nome;
  }
}

}  // namespace
