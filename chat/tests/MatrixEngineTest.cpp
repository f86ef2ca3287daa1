// The Matrix engine without a server: validation, how sync answers change rooms, names,
// invitations and the history, and the conversation list it gives the chat view.
#include <gtest/gtest.h>

#include <atomic>

#include "chat/matrix/VelMatrix.h"
#include "chat/tests/Banco.h"

using namespace vel;

namespace {

// Hand-built sync answers go straight into Arrivato, and the effects are read back through the
// account list, the history, the conversation list and the files on disk. Where an account has to
// exist, matrix.json is written before the VelMatrix is built, and the account's id then ties
// together the calls, the history and the conversation keys. The last two arguments of Arrivato
// matter throughout: the first marks the account's first sync, the second the first answer after a
// start, when messages are compared with the stored history.
const std::string kIo = "@io:example.org";

// GoogleTest builds a new fixture for each test, so no files or accounts carry over. cartella is
// initialised from b.dir, so b must stay declared before it.
struct MotoreMatrix : ::testing::Test {
  prova::BancoChat b;
  std::filesystem::path cartella = b.dir / "matrix";

  // An inactive account with these rooms, written to matrix.json before the engine starts.
  std::string Prepara(std::vector<std::pair<std::string, std::string>> stanze, std::vector<std::string> dirette = {}) {
    // No id is set here, yet the tests need one: it comes with the new account. Returning it from
    // the same object that was serialised keeps it equal to the one in the file.
    VelAccountMatrix a;
    a.Utente = kIo;
    a.Server = std::string("https://example.org");
    a.Attivo = false;
    for (auto& [k, v] : stanze) a.Stanze->Imposta(k, v);
    a.Dirette = dirette;
    prova::BancoChat::Scrivi(cartella / "matrix.json", VelJson::Scrivi(std::vector<VelAccountMatrix>{a}));
    return a.Id.value_or("");
  }
  // Two calls with equal arguments give equal messages, which the repeat check in the history test
  // depends on. The event id stays unset.
  static OMatrixMessaggio Msg(std::string stanza, std::string da, std::string testo, int secondo) {
    OMatrixMessaggio m;
    m.Stanza = std::move(stanza);
    m.Mittente = std::move(da);
    m.Testo = std::move(testo);
    // One digit is padded because the ISO form wants two: 3 gives 10:00:03Z. Keep secondo between
    // 0 and 59, since value() throws when the text is no valid time.
    m.Ora = ODataOraOffset::DaIso("2024-03-01T10:00:" + std::string(secondo < 10 ? "0" : "") + std::to_string(secondo) +
                                  "Z")
                .value();
    return m;
  }
};

TEST_F(MotoreMatrix, ValidazioneSenzaCollegamento) {
  // Id is text, so the number 3 makes the list unreadable. The engine must still start, with no
  // accounts, and leave the reason in the log that is checked at the end.
  prova::BancoChat::Scrivi(cartella / "matrix.json", "[{\"Id\": 3}]");
  VelMatrix m(cartella, b.segreti);
  EXPECT_TRUE(m.Account().empty());
  const std::string nonValido = "Scrivi l'utente completo, per esempio @nome:example.org.";
  // The text returned shows how far validation got. The first four stop at the address: no server,
  // no name, a second "@" in the server part, a path after the server. The last one is trimmed and
  // completed, so it gets as far as the missing password.
  const std::pair<const char*, std::string> casi[] = {
      {"senzaserver", nonValido},
      {"@:example.org", nonValido},
      {"@a:good.test@evil.test", nonValido},
      {"@a:evil.test/percorso", nonValido},
      {"  nome:example.org  ", "Scrivi la password."},  // "@" put in front, then no token
  };
  for (const auto& [utente, atteso] : casi) {
    VelAccountMatrix a;
    a.Utente = std::string(utente);
    a.Server = std::string("https://example.org");
    EXPECT_EQ(m.SalvaAccountAsync(a, std::nullopt, {}), atteso) << utente;
  }
  // A refused save must not leave a half-made account behind.
  EXPECT_TRUE(m.Account().empty());
  // An unknown account and a key of another protocol get the same answer as a lost connection.
  // Messaggi has no error text to give, so a foreign key yields an empty list.
  const std::string nonCollegato = "L'account Matrix non è collegato in questo momento: riprova tra poco.";
  EXPECT_EQ(m.ScriviAsync(std::string_view("matrix|nessuno|!s:x"), "x", {}), nonCollegato);
  EXPECT_EQ(m.ScriviAsync(std::string_view("xmpp|a|b"), "x", {}), nonCollegato);
  EXPECT_EQ(m.EntraAsync("nessuno", "#s:x", {}), nonCollegato);
  EXPECT_EQ(m.ScriviAPersonaAsync("nessuno", "@b:x", {}), nonCollegato);
  EXPECT_TRUE(m.Messaggi("irc|a|b").empty());
  const std::string log = b.Log();
  EXPECT_NE(log.find("matrix.json illeggibile: si riparte vuoti (VelJsonErrore)"), std::string::npos) << log;
}

// A display name is used alone only while one person holds it; when shared, the id is added.
// Without a name the part between "@" and ":" is used, so "@bob:a.org" gives "bob". If that part
// is empty or there is no colon, the id comes back unchanged.
TEST_F(MotoreMatrix, NomiDellePersone) {
  VelMatrix m(cartella, b.segreti);
  OMatrixSync s;
  s.NomiUtenti = {{"@ann:a.org", "Ann"}, {"@alice:a.org", "Alice"}, {"@finta:b.org", "Alice"}, {"@v:a.org", ""}};
  m.Arrivato("x", kIo, s, false, false);
  const std::pair<const char*, const char*> casi[] = {
      {"@ann:a.org", "Ann"},
      {"@alice:a.org", "Alice (@alice:a.org)"},  // two people called Alice: both shown with the id
      {"@finta:b.org", "Alice (@finta:b.org)"},
      {"@v:a.org", "v"},
      {"@bob:a.org", "bob"},
      {"@:a.org", "@:a.org"},
      {"senzaserver", "senzaserver"},
      {"", ""},
  };
  for (auto [id, atteso] : casi) EXPECT_EQ(m.NomeDi(id), atteso) << id;
  // The impostor renames: Alice is one again.
  s.NomiUtenti = {{"@finta:b.org", "Bea"}};
  // Only the changed name is in this answer. Alice's name from the earlier one must be kept, and
  // the clash worked out again from the current names.
  m.Arrivato("x", kIo, s, false, false);
  EXPECT_EQ(m.NomeDi("@alice:a.org"), "Alice");
  EXPECT_EQ(m.NomeDi("@finta:b.org"), "Bea");
}

TEST_F(MotoreMatrix, MessaggiNellaCronologia) {
  const std::string id = Prepara({{"!s:x", "Sala"}});
  VelMatrix m(cartella, b.segreti);
  // The handler refers to this counter; being atomic, it counts right whichever thread notifies.
  std::atomic<int> eventi = 0;
  auto iscr = m.Cambiato().Iscrivi([&] { ++eventi; });
  OMatrixMessaggio cifrato = Msg("!s:x", "@bob:x", "", 3);
  cifrato.Cifrato = true;
  OMatrixMessaggio emote = Msg("!s:x", "@bob:x", "saluta", 4);
  emote.Azione = true;
  OMatrixSync primo;
  primo.Messaggi = {Msg("!s:x", "@bob:x", "ciao", 1), Msg("!s:x", kIo, "mio", 2), cifrato, emote};
  primo.Prossimo = "s1";
  // The first sync of an account: history filled, nothing unread.
  m.Arrivato(id, kIo, primo, true, true);
  auto righe = m.Cronologia().Messaggi(id, "!s:x", 10);
  ASSERT_EQ(righe.size(), 4u);
  // No display name has arrived for @bob:x, so the author is the local part of the id.
  EXPECT_EQ(righe[0].Da, "bob");
  EXPECT_TRUE(righe[1].Mio);
  // The message came in with empty text; the notice takes its place so that the line is not blank.
  EXPECT_EQ(righe[2].Testo, "🔒 Messaggio cifrato: Velmaris non legge ancora le stanze cifrate di Matrix.");
  EXPECT_EQ(righe[3].Testo, "* bob saluta");
  EXPECT_EQ(m.Cronologia().DaLeggere(id, "!s:x"), 0);
  // Four messages in one answer raise one notification, not four.
  EXPECT_EQ(eventi, 1);

  // After a restart with since: repeats dropped, the new one of another person unread, ours not.
  OMatrixSync dopo;
  dopo.Messaggi = {Msg("!s:x", "@bob:x", "ciao", 1), Msg("!s:x", "@bob:x", "nuovo", 5), Msg("!s:x", kIo, "eco", 6)};
  m.Arrivato(id, kIo, dopo, false, true);
  // 4 stored + 3 received - 1 repeat = 6: "ciao" at second 1 is already there, "nuovo" and "eco"
  // are added.
  EXPECT_EQ(m.Cronologia().Messaggi(id, "!s:x", 10).size(), 6u);
  EXPECT_EQ(m.Cronologia().DaLeggere(id, "!s:x"), 1);
  // Later answers are not compared: the same text at the same second is a new message.
  OMatrixSync ancora;
  ancora.Messaggi = {Msg("!s:x", "@bob:x", "nuovo", 5)};
  m.Arrivato(id, kIo, ancora, false, false);
  EXPECT_EQ(m.Cronologia().DaLeggere(id, "!s:x"), 2);
  // Reset so that the next checks count from zero: the empty answer adds nothing, SegnaLetta adds
  // one.
  eventi = 0;
  m.Arrivato(id, kIo, OMatrixSync{}, false, false);
  EXPECT_EQ(eventi, 0);  // a quiet answer says nothing

  auto lista = m.ComeChat();
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_EQ(lista[0].Nome, "Sala");
  // The preview is the line that arrived last, although our "eco" carries the later second 6.
  EXPECT_EQ(lista[0].Anteprima, "bob: nuovo");
  EXPECT_EQ(lista[0].DaLeggere, 2);
  m.SegnaLetta(lista[0].Chiave);
  EXPECT_EQ(eventi, 1);
  EXPECT_EQ(m.ComeChat()[0].DaLeggere, 0);
  EXPECT_EQ(m.Messaggi(lista[0].Chiave).size(), 7u);
}

TEST_F(MotoreMatrix, StanzeNomiInvitiEUscite) {
  const std::string id = Prepara({{"!nominata:x", "Vecchio"}, {"!diretta:x", ""}, {"!vuota:x", ""}}, {"!diretta:x"});
  VelMatrix m(cartella, b.segreti);
  // Gives "!vuota:x" a history file, so that its disappearance further down proves something.
  m.Cronologia().Aggiungi(id, "!vuota:x", ODataOra::AdessoUtc(), "bob", false, "prima", false);
  OMatrixSync s;
  s.NomiUtenti = {{"@ann:x", "Ann"}};
  // A room listed with no name means the answer did not give one, not that the name was removed.
  s.Nomi = {{"!nominata:x", std::nullopt}, {"!due:x", std::nullopt}, {"!nuova:x", "Nuova"}};
  s.Membri = {{"!diretta:x", {"@ann:x"}}, {"!due:x", {"@ann:x", "@carl:x"}}};
  s.Inviti = {{"!invito:x", "@ann:x"}};
  m.Arrivato(id, kIo, s, false, false);

  struct Atteso {
    std::string stanza, nome;
    bool gruppo;
    int daLeggere;
  };
  // Order counts: stored rooms, then the new ones, then invitations. A nameless room is called
  // after its members, "Ann" or "Ann, carl", and falls back to its id when no member is known.
  const Atteso attesi[] = {
      {"!nominata:x", "Vecchio", true, 0},  // listed without a name: keeps the stored one
      {"!diretta:x", "Ann", false, 0},     {"!vuota:x", "!vuota:x", true, 0},       {"!due:x", "Ann, carl", true, 0},
      {"!nuova:x", "Nuova", true, 0},      {"!invito:x", "Invito di Ann", true, 1},
  };
  auto lista = m.ComeChat();
  ASSERT_EQ(lista.size(), std::size(attesi));
  for (size_t i = 0; i < lista.size(); ++i) {
    SCOPED_TRACE(attesi[i].stanza);
    EXPECT_EQ(lista[i].Chiave, "matrix|" + id + "|" + attesi[i].stanza);
    EXPECT_EQ(lista[i].Nome, attesi[i].nome);
    // Gruppo is filled for rooms and invitations and empty for the direct chat, so its presence is
    // what gets compared.
    EXPECT_EQ(lista[i].Gruppo.has_value(), attesi[i].gruppo);
    EXPECT_EQ(lista[i].DaLeggere, attesi[i].daLeggere);
    EXPECT_EQ(lista[i].Partecipanti, std::vector<std::string>{kIo});
  }
  EXPECT_EQ(lista.back().Anteprima, "Invito di Ann");
  // An invitation counts as one unread but has no message behind it, hence no last time.
  EXPECT_FALSE(lista.back().Ultima);

  // The file holds the new rooms; the server's left list takes rooms away with their history.
  auto letto = VelJson::Leggi<std::vector<VelAccountMatrix>>(prova::BancoChat::Leggi(cartella / "matrix.json"));
  ASSERT_TRUE(letto && letto->size() == 1u);
  // 3 prepared rooms + "!due:x" + "!nuova:x" = 5; the invitation is listed but not saved as a
  // room.
  EXPECT_EQ((*letto)[0].Stanze->size(), 5u);
  OMatrixSync via;
  // One list removes a direct chat, a plain room and an invitation; "!mai:x" was never known and
  // must be harmless.
  via.Lasciate = {"!diretta:x", "!vuota:x", "!invito:x", "!mai:x"};
  m.Arrivato(id, kIo, via, false, false);
  auto a = m.DaId(id);
  EXPECT_FALSE(a->Stanze->Contiene("!diretta:x"));
  EXPECT_TRUE(a->Dirette->empty());
  // Left are "!nominata:x", "!due:x" and "!nuova:x".
  EXPECT_EQ(m.ComeChat().size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(m.Cronologia().File(id, "!vuota:x")));

  // Leaving while not connected still forgets the room.
  m.EsciAsync(id, "!nuova:x", {});
  EXPECT_FALSE(m.DaId(id)->Stanze->Contiene("!nuova:x"));
  letto = VelJson::Leggi<std::vector<VelAccountMatrix>>(prova::BancoChat::Leggi(cartella / "matrix.json"));
  EXPECT_EQ((*letto)[0].Stanze->size(), 2u);
}

TEST_F(MotoreMatrix, TogliereConIlServerSpento) {
  VelAccountMatrix a;
  a.Utente = kIo;
  // Port 1 on the local machine, where no server is expected, makes the logout request fail
  // without leaving the computer.
  a.Server = std::string("http://127.0.0.1:1");
  a.Attivo = false;
  prova::BancoChat::Scrivi(cartella / "matrix.json", VelJson::Scrivi(std::vector<VelAccountMatrix>{a}));
  const std::string id = a.Id.value_or("");
  b.segreti->Salva(a.ChiaveSegreto(), "tok-segreto");
  VelMatrix m(cartella, b.segreti);
  prova::BancoChat::Scrivi(m.FileSince(id), "s42");
  m.Cronologia().Aggiungi(id, "!s:x", ODataOra::AdessoUtc(), "bob", false, "resta", false);
  m.TogliAccountAsync(id, {});
  EXPECT_TRUE(m.Account().empty());
  // The failed logout must not stop the local cleanup: the secret and the saved sync position go
  // even though the server never answered.
  EXPECT_FALSE(b.segreti->Leggi(a.ChiaveSegreto()));
  EXPECT_FALSE(std::filesystem::exists(m.FileSince(id)));
  EXPECT_EQ(m.Cronologia().Messaggi(id, "!s:x", 5).size(), 1u);  // the history stays
  const std::string log = b.Log();
  EXPECT_NE(log.find("Matrix: uscita dalla sessione non riuscita (ONetException), il token si dimentica lo stesso"),
            std::string::npos)
      << log;
  // The log names the kind of exception and must never contain the token.
  EXPECT_EQ(log.find("tok-segreto"), std::string::npos);
}

}  // namespace
