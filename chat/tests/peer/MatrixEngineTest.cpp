// The Matrix engine against the scripted home server of the HTTP fake (tests/peers/http/matrix.py):
// saving with sign-in and discovery, the sync loop filling the history, writing, invitations,
// direct chats, joining and leaving, restarts with the since file, and an expired token.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "chat/matrix/VelMatrix.h"
#include "chat/tests/Banco.h"
#include "chat/tests/peer/ServerMatrixFinto.h"
#include "tests/peers/Attese.h"

using namespace vel;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

// Fixture for the whole engine, with its own directory, secret store and log from BancoChat.
// Building a second engine on the same directory plays a restart of the program.
class MotoreMatrixFinto : public prova::ServerMatrixFinto {
 protected:
  static void Scrive(const std::string& stanza, const std::string& da, const std::string& testo) {
    Comanda("evento",
            {{"stanza", stanza},
             {"evento",
              {{"type", "m.room.message"}, {"sender", da}, {"content", {{"msgtype", "m.text"}, {"body", testo}}}}}});
  }

  std::unique_ptr<VelMatrix> Motore() {
    auto m = std::make_unique<VelMatrix>(cartella_, b_.segreti);
    // The engine makes its own HTTP client, so it needs the fake's certificate separately from
    // `http_`.
    m->Http.FileCa = server_->Cartella() + "/cert.pem";
    m->AttesaSync = 2000ms;
    // Stands in for the pause between reconnections: it notes the seconds asked for, then waits 20
    // ms. From the sixth call on it waits an hour, so the loop parks and `attese_` stays at six
    // entries while a test reads it.
    m->Orologio = [this](std::chrono::seconds d, std::stop_token t) {
      size_t n = 0;
      {
        // The engine calls this from its own thread while the test reads the list. The count is
        // copied out so that the lock is not held during the wait.
        std::lock_guard lk(mx_);
        attese_.push_back(d.count());
        n = attese_.size();
      }
      return AttendiDavvero(n >= 6 ? std::chrono::milliseconds(1h) : 20ms, t);
    };
    return m;
  }
  // Saves alice with her password on the fake's plain-HTTP address.
  VelAccountMatrix Alice(VelMatrix& m) {
    VelAccountMatrix a;
    a.Utente = std::string("@alice:localhost");
    a.Server = server_->Url("");
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one to
    // return. Saving also starts the sync loop: the tests get messages afterwards without calling
    // AvviaTutti.
    EXPECT_EQ(m.SalvaAccountAsync(a, std::string("segreta"), {}), std::nullopt);
    return *m.DaId(a.Id.value_or(""));
  }
  static std::optional<VelChat> ChatDi(const VelMatrix& m, const std::string& stanza) {
    for (auto& c : m.ComeChat())
      if (c.Chiave.ends_with("|" + stanza)) return c;
    return std::nullopt;
  }
  // Asks the server through a separate client, leaving the engine alone. Only OMatrixException
  // counts as "not valid"; an exception of an unrelated type would fail the test.
  bool TokenValido(const std::string& token) {
    OMatrixClient c(http_);
    try {
      c.UsaTokenAsync(server_->Url(""), token);
      return true;
    } catch (const OMatrixException&) {
      return false;
    }
  }

  prova::BancoChat b_;
  // Its initial value reads `b_.dir`, so it must stay declared after `b_`.
  std::filesystem::path cartella_ = b_.dir / "matrix";
  net::OClienteHttp http_;
  std::mutex mx_;
  std::vector<int64_t> attese_;
};

TEST_F(MotoreMatrixFinto, SalvareConAccessoEScoperta) {
  auto m = Motore();
  const std::string tls = server_->UrlTls("");  // https://localhost:port
  const std::string nome = tls.substr(std::string("https://").size());
  // The well-known entry points from the TLS name to the fake's plain address on loopback, with a
  // trailing slash that the saved server must not keep.
  Comanda("wellknown", {{"stato", 200}, {"corpo", Json{{"m.homeserver", {{"base_url", server_->Url("/")}}}}.dump()}});
  struct Caso {
    std::string utente, server;
    std::optional<std::string> password;
    // Empty optional: the save succeeds. Empty string: it is refused with the general message,
    // whose end varies with the network error. Any other text is the exact refusal.
    std::optional<std::string> esito;
    std::string salvato;  // Server afterwards
  };
  const std::string irraggiungibile = "http://127.0.0.1:1";
  // The cases run on one account and build on each other: the second replaces the token of the
  // first, the third has no password and so needs the token the second left, and the last two must
  // not disturb it.
  const Caso casi[] = {
      {"alice:" + nome, "", "segreta", std::nullopt, server_->Url("")},  // "@" added, well-known followed
      {"@alice:localhost", nome, "segreta", std::nullopt, tls},          // a bare host gets https://
      {"@alice:localhost", server_->Url(""), std::nullopt, std::nullopt, server_->Url("")},  // stored token
      {"@alice:localhost", server_->Url(""), "sbagliata", "Utente o password non corretti.", ""},
      {"@alice:localhost", irraggiungibile, "segreta", "", ""},
  };
  VelAccountMatrix a;
  a.Attivo = false;
  const std::string id = a.Id.value_or("");
  for (const auto& k : casi) {
    SCOPED_TRACE(k.utente + " " + k.server);
    a.Utente = k.utente;
    a.Server = k.server;
    const std::string prima = b_.segreti->Leggi(a.ChiaveSegreto()).value_or("");
    const auto esito = m->SalvaAccountAsync(a, k.password, {});
    if (k.esito && k.esito->empty()) {
      ASSERT_TRUE(esito);
      EXPECT_TRUE(esito->starts_with("Il server Matrix di @alice:localhost non risponde o rifiuta l'accesso: "))
          << *esito;
    } else {
      EXPECT_EQ(esito, k.esito);
    }
    const std::string dopo = b_.segreti->Leggi(a.ChiaveSegreto()).value_or("");
    if (esito) {
      // A refused save leaves the working token where it was, so a mistyped password does not cost
      // the user the session.
      EXPECT_EQ(dopo, prima);
      continue;
    }
    auto salvato = m->DaId(id);
    ASSERT_TRUE(salvato);
    // The stored id is the server's own, even when "alice:localhost:port" was typed.
    EXPECT_EQ(salvato->Utente, "@alice:localhost");
    EXPECT_EQ(salvato->Server, k.salvato);
    EXPECT_TRUE(TokenValido(dopo));
    // A new sign-in logs the replaced token out; keeping the stored one keeps it.
    if (k.password && !prima.empty()) {
      EXPECT_FALSE(TokenValido(prima));
    }
    if (!k.password) {
      EXPECT_EQ(dopo, prima);
    }
  }
  const std::string token = b_.segreti->Leggi(a.ChiaveSegreto()).value_or("-");
  const std::string file = prova::BancoChat::Leggi(cartella_ / "matrix.json");
  // The settings file holds the name under which the secret is stored, not the token, which must
  // appear neither there nor in the log.
  EXPECT_NE(file.find("\"ChiaveSegreto\": \"matrix-" + id + "\""), std::string::npos) << file;
  EXPECT_EQ(file.find("tok-"), std::string::npos) << file;
  EXPECT_EQ(b_.Log().find("tok-"), std::string::npos);
  // Without password and without a stored token there is nothing to sign in with.
  VelAccountMatrix nuovo;
  nuovo.Utente = std::string("@bob:localhost");
  nuovo.Server = server_->Url("");
  EXPECT_EQ(m->SalvaAccountAsync(nuovo, std::nullopt, {}), "Scrivi la password.");
}

TEST_F(MotoreMatrixFinto, CicloStanzeEScrittura) {
  Comanda("stanza", {{"id", "!a:localhost"}, {"membri", {"@alice:localhost", "@bob:localhost"}}});
  Scrive("!a:localhost", "@bob:localhost", "vecchio");
  std::string id;
  {
    // The engine lives only in this block; its end is the shutdown that the restart further down
    // depends on.
    auto m = Motore();
    const auto a = Alice(*m);
    id = a.Id.value_or("");
    ASSERT_TRUE(prova::Finche([&] { return m->Cronologia().Messaggi(id, "!a:localhost", 5).size() == 1; }));
    EXPECT_TRUE(m->Stato(id).Collegato);
    EXPECT_EQ(m->Stato(id).Nick, "@alice:localhost");
    auto chat = ChatDi(*m, "!a:localhost");
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->Nome, "bob");   // no room name: the other member
    EXPECT_EQ(chat->DaLeggere, 0);  // the first sync marks nothing unread

    Scrive("!a:localhost", "@bob:localhost", "nuovo");
    ASSERT_TRUE(prova::Finche([&] { return m->Cronologia().DaLeggere(id, "!a:localhost") == 1; }));
    EXPECT_EQ(m->ScriviAsync(chat->Chiave, "mio", {}), std::nullopt);
    EXPECT_EQ(m->ScriviAsync(chat->Chiave, "/me saluta", {}), std::nullopt);
    // "/me" with nothing after it is sent as ordinary text, while "/me saluta" becomes an action,
    // shown as "* alice saluta".
    EXPECT_EQ(m->ScriviAsync(chat->Chiave, "/me", {}), std::nullopt);
    // Five lines: "vecchio", "nuovo" and our three, so ours are at indexes 2 to 4.
    ASSERT_TRUE(prova::Finche([&] { return m->Cronologia().Messaggi(id, "!a:localhost", 10).size() == 5; }));
    auto righe = m->Cronologia().Messaggi(id, "!a:localhost", 10);
    EXPECT_TRUE(righe[2].Mio);
    EXPECT_EQ(righe[3].Testo, "* alice saluta");
    EXPECT_EQ(righe[4].Testo, "/me");
    EXPECT_EQ(m->Cronologia().DaLeggere(id, "!a:localhost"), 1);  // our own count for nothing
  }
  // Down for a while: the restart resumes from the since file and counts what came meanwhile
  // (unread counts live in memory: the new start counts from zero).
  const std::string since = prova::BancoChat::Leggi(cartella_ / (id + ".since"));
  EXPECT_TRUE(since.starts_with("s")) << since;
  // Written while no engine runs. Only the saved position can tell the next one that this message
  // is new and the five before it are not.
  Scrive("!a:localhost", "@bob:localhost", "mentre eri via");
  auto m = Motore();
  m->AvviaTutti();
  ASSERT_TRUE(prova::Finche([&] { return m->Cronologia().DaLeggere(id, "!a:localhost") == 1; }));
  EXPECT_EQ(m->Cronologia().Messaggi(id, "!a:localhost", 10).size(), 6u);

  // Bob invites: listed as an invitation; writing joins first.
  OMatrixClient bob(http_);
  bob.AccediAsync(server_->Url(""), "bob", "altra", "prova");
  const std::string diretta = bob.ConversazioneAsync("@alice:localhost");
  ASSERT_TRUE(prova::Finche([&] { return ChatDi(*m, diretta).has_value(); }));
  auto invito = ChatDi(*m, diretta);
  EXPECT_EQ(invito->Nome, "Invito di bob");
  EXPECT_EQ(invito->DaLeggere, 1);
  // Writing to an invitation joins the room first and records it among the account's rooms, so the
  // name changes from "Invito di bob" to "bob".
  EXPECT_EQ(m->ScriviAsync(invito->Chiave, "accetto", {}), std::nullopt);
  EXPECT_TRUE(m->DaId(id)->Stanze->Contiene(diretta));
  ASSERT_TRUE(prova::Finche([&] { return m->Cronologia().Messaggi(id, diretta, 5).size() == 1; }));
  EXPECT_EQ(ChatDi(*m, diretta)->Nome, "bob");

  // A direct chat from here: no group, named after the person.
  EXPECT_EQ(m->ScriviAPersonaAsync(id, "  @carl:localhost ", {}), std::nullopt);
  EXPECT_EQ(m->ScriviAPersonaAsync(id, "carl", {}), "Scrivi l'utente completo, per esempio @nome:example.org.");
  const auto a = *m->DaId(id);
  // Only the chat opened from this side is listed in `Dirette`; the one Bob started is not
  // counted.
  ASSERT_EQ(a.Dirette->size(), 1u);
  const auto persona = ChatDi(*m, a.Dirette->front());
  EXPECT_EQ(persona->Nome, "carl");
  EXPECT_FALSE(persona->Gruppo);

  // Join by alias, then leave: the room goes with its history.
  Comanda("stanza", {{"id", "!pub:localhost"}, {"alias", "#pub:localhost"}, {"membri", {"@bob:localhost"}}});
  EXPECT_EQ(m->EntraAsync(id, "#pub:localhost", {}), std::nullopt);
  // The room is stored under its real id, with the alias that was typed as its value.
  EXPECT_EQ(*m->DaId(id)->Stanze->Trova("!pub:localhost"), "#pub:localhost");
  // `rfind` from position 0 is a prefix test. A join that wrongly succeeds gives "" here, which
  // does not match either.
  EXPECT_EQ(m->EntraAsync(id, "#nessuna:localhost", {}).value_or("").rfind("Il server ha risposto: POST 404", 0), 0u);
  Scrive("!pub:localhost", "@bob:localhost", "benvenuta");
  ASSERT_TRUE(prova::Finche([&] { return m->Cronologia().Messaggi(id, "!pub:localhost", 5).size() == 1; }));
  m->EsciAsync(id, "!pub:localhost", {});
  EXPECT_FALSE(ChatDi(*m, "!pub:localhost"));
  EXPECT_FALSE(std::filesystem::exists(m->Cronologia().File(id, "!pub:localhost")));

  // If the secret were missing, the search below would look for "-", which matrix.json contains in
  // "matrix-" + id. The check would then fail and not pass for want of a token.
  const std::string token = b_.segreti->Leggi("matrix-" + id).value_or("-");
  // The engine is stopped before its files and log are read, so nothing is still writing them.
  m->Dispose();
  for (const auto& f : {cartella_ / "matrix.json", cartella_ / (id + ".since")})
    EXPECT_EQ(prova::BancoChat::Leggi(f).find(token), std::string::npos) << f;
  const std::string log = b_.Log();
  EXPECT_NE(log.find("Matrix @alice:localhost: collegato"), std::string::npos) << log;
  EXPECT_EQ(log.find(token), std::string::npos);
}

TEST_F(MotoreMatrixFinto, SalvataggioFallitoNonLasciaUnaSessione) {
  // A directory with something inside stands where the settings file belongs, so it can neither be
  // opened as a file nor replaced by one.
  std::filesystem::create_directories(cartella_ / "matrix.json" / "occupato");  // the file cannot be written
  auto m = Motore();
  VelAccountMatrix a;
  a.Utente = std::string("@alice:localhost");
  a.Server = server_->Url("");
  const size_t prima = server_->Richieste().size();
  // Signing in succeeds and storing the account fails. The exception must leave no trace: no
  // account in memory, no secret, and no open session on the server.
  EXPECT_ANY_THROW(m->SalvaAccountAsync(a, std::string("segreta"), {}));
  EXPECT_TRUE(m->Account().empty());
  EXPECT_FALSE(b_.segreti->Leggi(a.ChiaveSegreto()));
  std::vector<std::string> percorsi;
  const auto r = server_->Richieste();
  // The whole list is compared, so a sync request would show that a loop had been started for an
  // account that was not saved.
  for (size_t i = prima; i < r.size(); ++i) percorsi.push_back(r[i]["percorso"]);
  // Login, then the new session logged out again.
  EXPECT_EQ(percorsi, (std::vector<std::string>{"/_matrix/client/v3/login", "/_matrix/client/v3/account/whoami",
                                                "/_matrix/client/v3/logout"}));
}

TEST_F(MotoreMatrixFinto, SinceDanneggiatoRipartiDaCapo) {
  Comanda("stanza", {{"id", "!a:localhost"}, {"membri", {"@alice:localhost", "@bob:localhost"}}});
  Scrive("!a:localhost", "@bob:localhost", "una volta");
  std::string id;
  {
    auto m = Motore();
    id = Alice(*m).Id.value_or("");
    ASSERT_TRUE(prova::Finche([&] { return m->Cronologia().Messaggi(id, "!a:localhost", 5).size() == 1; }));
  }
  // A tab inside, 5000 characters and control characters. The first two even begin with "s" like a
  // real token, so the first letter alone does not make one acceptable.
  for (const std::string& danno : {std::string("s1\tx"), std::string(5000, 's'), std::string("\x01\x02")}) {
    // Written while no engine is alive, otherwise its loop could overwrite the damage before the
    // new one reads it.
    prova::BancoChat::Scrivi(cartella_ / (id + ".since"), danno);
    const size_t prima = server_->Richieste().size();
    auto m = Motore();
    m->AvviaTutti();
    // An initial sync (no since token) goes out; a late-logged request of the engine before may precede it.
    EXPECT_TRUE(prova::Finche([&] {
      auto r = server_->Richieste();
      for (size_t i = prima; i < r.size(); ++i) {
        const std::string percorso = r[i]["percorso"];
        if (percorso.find("/sync?") != std::string::npos && percorso.find("since=") == std::string::npos) return true;
      }
      return false;
    }));
    // A changed file shows that the initial sync was completed and its token saved. Only then do
    // the counts below mean anything.
    ASSERT_TRUE(prova::Finche([&] { return prova::BancoChat::Leggi(cartella_ / (id + ".since")) != danno; }));
    // Starting over brings the old message again; the history must recognise it, and it must not
    // count as unread.
    EXPECT_EQ(m->Cronologia().Messaggi(id, "!a:localhost", 5).size(), 1u);  // nothing filed twice
    EXPECT_EQ(m->Cronologia().DaLeggere(id, "!a:localhost"), 0);
  }
}

TEST_F(MotoreMatrixFinto, TokenScadutoRiprovaConAttesaCrescente) {
  VelAccountMatrix a;
  a.Utente = std::string("@alice:localhost");
  a.Server = server_->Url("");
  // Writes the settings by hand with a token the fake never gave out, so the engine starts as it
  // would after its session ended elsewhere.
  prova::BancoChat::Scrivi(cartella_ / "matrix.json", VelJson::Scrivi(std::vector<VelAccountMatrix>{a}));
  b_.segreti->Salva(a.ChiaveSegreto(), "tok-dimenticato");
  auto m = Motore();
  const std::string id = a.Id.value_or("");
  m->AvviaTutti();
  ASSERT_TRUE(prova::Finche([&] {
    std::lock_guard lk(mx_);
    return attese_.size() >= 6;
  }));
  {
    std::lock_guard lk(mx_);
    // Each pause doubles from 5 s up to a ceiling: after 80 the next would be 160 and is held at
    // 120.
    EXPECT_EQ(attese_, (std::vector<int64_t>{5, 10, 20, 40, 80, 120}));
  }
  EXPECT_FALSE(m->Stato(id).Collegato);
  EXPECT_EQ(m->Stato(id).Problema,
            "La sessione di Velmaris su Matrix non vale più: scrivi di nuovo la password e "
            "«Salva e prova».");
  m->Dispose();
  // Stopping the engine clears the problem as well, back to a default state.
  EXPECT_EQ(m->Stato(id), VelStatoIrc{});
  const std::string log = b_.Log();
  // The log gives the type of the exception and the pause, without the token.
  EXPECT_NE(log.find("Matrix " + id + ": scollegato (OMatrixException), nuovo tentativo tra 5 s"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("tok-dimenticato"), std::string::npos);
}

}  // namespace
