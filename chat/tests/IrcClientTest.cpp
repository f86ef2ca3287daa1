// The IRC client: the line parser, the cutting of texts, and registration against scripted
// servers for what real servers never send.
#include <gtest/gtest.h>

#include <mutex>

#include "chat/irc/OIrcClient.h"
#include "chat/irc/OIrcException.h"
#include "core/OUtf8.h"
#include "protocols/net/ONetException.h"
#include "protocols/net/tests/ServerFinto.h"

using namespace vel;
using prova::Canale;
using prova::ServerFinto;

namespace {

TEST(OIrcMessaggio, Analizza) {
  struct Caso {
    std::string riga, origine, comando;
    std::vector<std::string> parametri;
    std::string nick;
  };
  const Caso casi[] = {
      {"@time=2024-01-02T03:04:05.678Z :bob!u@h PRIVMSG #c :due parole",
       "bob!u@h",
       "PRIVMSG",
       {"#c", "due parole"},
       "bob"},
      {"ping :abc", "", "PING", {"abc"}, ""},
      {":srv 001 me :Welcome  here", "srv", "001", {"me", "Welcome  here"}, "srv"},
      {"  :a   CMD   x   y  ", "a", "CMD", {"x", "y"}, "a"},
      {"CMD x :", "", "CMD", {"x", ""}, ""},
      {":!odd CMD", "!odd", "CMD", {}, "!odd"},
      {"@a=1;b", "", "", {}, ""},
      {":sorgente", "", "", {}, ""},
      {":sorgente ", "", "", {}, ""},
      {"", "", "", {}, ""},
  };
  for (const auto& k : casi) {
    auto m = OIrcMessaggio::Analizza(k.riga);
    EXPECT_EQ(m.Origine, k.origine) << k.riga;
    EXPECT_EQ(m.Comando, k.comando) << k.riga;
    EXPECT_EQ(m.Parametri, k.parametri) << k.riga;
    EXPECT_EQ(m.Nick(), k.nick) << k.riga;
  }
  auto m = OIrcMessaggio::Analizza(casi[0].riga);
  ASSERT_TRUE(m.Ora());
  EXPECT_EQ(m.Ora()->Utc(), *ODataOra::Da(2024, 1, 2, 3, 4, 5, 678, ODataOraTipo::Utc));
  EXPECT_EQ(OIrcMessaggio::Analizza("@time=2024-01-02T03:04:05 X").Ora()->Utc(),
            *ODataOra::Da(2024, 1, 2, 3, 4, 5, 0, ODataOraTipo::Utc));
  EXPECT_FALSE(OIrcMessaggio::Analizza("@time=ieri X").Ora());
  EXPECT_FALSE(OIrcMessaggio::Analizza("X").Ora());
  auto t = OIrcMessaggio::Analizza("@k=1;;k=2;vuoto;x=a\\sb X");
  EXPECT_EQ(t.Tag, (std::map<std::string, std::string>{{"k", "2"}, {"vuoto", ""}, {"x", "a b"}}));
}

TEST(OIrcMessaggio, SvelaNumeroTesto) {
  EXPECT_EQ(OIrcMessaggio::Svela("a\\sb\\:c\\\\d\\"), "a b;c\\d\\");
  EXPECT_EQ(OIrcMessaggio::Svela("\\r\\n\\x"), "\r\nx");
  EXPECT_EQ(OIrcMessaggio::Svela("semplice"), "semplice");
  const std::pair<const char*, int> numeri[] = {{"001", 1}, {"433", 433}, {"PRIVMSG", 0}, {"1a2", 0},
                                                {"01", 0},  {"0001", 0},  {"-01", 0}};
  for (auto [c, n] : numeri) {
    OIrcMessaggio m;
    m.Comando = c;
    EXPECT_EQ(m.Numero(), n) << c;
  }
  EXPECT_EQ(OIrcClient::Testo("\xE8"), "è");
  EXPECT_EQ(OIrcClient::Testo("caf\xC3\xA9"), "café");
  EXPECT_EQ(OIrcClient::Testo("\xC3"), "Ã");
}

TEST(OIrcClient, Pezzi) {
  auto lunghezze = [](const std::vector<std::string>& p) {
    std::vector<size_t> l;
    for (auto& x : p) l.push_back(x.size());
    return l;
  };
  EXPECT_EQ(lunghezze(OIrcClient::Pezzi(std::string(1000, 'a'), 400)), (std::vector<size_t>{400, 400, 200}));
  EXPECT_EQ(OIrcClient::Pezzi("", 400), std::vector<std::string>{""});
  EXPECT_EQ(OIrcClient::Pezzi("corto", 400), std::vector<std::string>{"corto"});
  // Cuts fall on the last blank past the middle, and pieces lose their leading blanks.
  EXPECT_EQ(OIrcClient::Pezzi("aaaa bbbb cc", 10), (std::vector<std::string>{"aaaa bbbb", "cc"}));
  EXPECT_EQ(OIrcClient::Pezzi("a bbbbbbbbbbbb", 10), (std::vector<std::string>{"a bbbbbbbb", "bbbb"}));
  EXPECT_EQ(OIrcClient::Pezzi("aaaaaaaa      bb", 10), (std::vector<std::string>{"aaaaaaaa ", "bb"}));
  // Four-byte characters are never split.
  std::string emoji;
  for (int i = 0; i < 150; ++i) emoji += "\xF0\x9F\x98\x80";
  auto p = OIrcClient::Pezzi(emoji, 400);
  EXPECT_EQ(lunghezze(p), (std::vector<size_t>{400, 200}));
  std::string dispari = "a" + emoji;
  for (auto& x : OIrcClient::Pezzi(dispari, 400)) EXPECT_TRUE(utf8::Valido(x));
}

TEST(OIrcClient, Parametri) {
  const std::tuple<std::string, bool, bool> casi[] = {
      {"#canale", true, true}, {"bob", true, true},    {"", false, true},      {":x", false, true},
      {"a b", false, true},    {"a\rb", false, false}, {"a\nb", false, false}, {std::string("a\0b", 3), false, false}};
  for (const auto& [s, medio, finale] : casi) {
    EXPECT_EQ(OIrcClient::ParametroMedio(s), medio) << s;
    EXPECT_EQ(OIrcClient::ParametroFinale(s), finale) << s;
  }
}

// A scripted server: sends its greeting lines, then answers each received line by the rules
// given; records every line received.
struct Copione {
  std::vector<std::string> ricevute;
  std::mutex m;
  std::function<std::string(const std::string&)> risposta;
  bool finito = false;
  ServerFinto::Copione Funzione() {
    return [this](Canale& c) {
      for (;;) {
        std::string l = c.LeggiRiga();
        if (c.Chiuso()) break;
        std::string r;
        {
          std::lock_guard lk(m);
          ricevute.push_back(l);
          r = risposta(l);
        }
        if (r == "CHIUDI") break;
        if (!r.empty()) c.Invia(r);
      }
    };
  }
  std::vector<std::string> Ricevute() {
    std::lock_guard lk(m);
    return ricevute;
  }
};

std::unique_ptr<OIrcClient> Client(ServerFinto& s, std::vector<std::string>* traccia = nullptr) {
  auto c = std::make_unique<OIrcClient>();
  c->Timeout = std::chrono::seconds(5);
  if (traccia) c->Traccia = [traccia](const std::string& r) { traccia->push_back(r); };
  c->ConnettiAsync("127.0.0.1", s.Porta(), 2, {});
  return c;
}

TEST(OIrcClient, CapacitaSuPiuRigheESasl) {
  Copione k;
  k.risposta = [](const std::string& l) -> std::string {
    if (l == "USER io 0 * :Io Vero")
      return ":s CAP * LS * :multi-prefix server-time=x\r\n:s CAP * LS :sasl=PLAIN,EXTERNAL away-notify\r\n";
    if (l == "CAP REQ :server-time sasl") return ":s CAP io ACK :server-time sasl\r\n";
    if (l == "AUTHENTICATE PLAIN") return "AUTHENTICATE +\r\n";
    if (l.starts_with("AUTHENTICATE ")) return ":s 900 io :logged in\r\n:s 903 io :ok\r\n";
    if (l == "CAP END")
      return "PING :tok\r\n:bob!u@h PRIVMSG io :presto\r\n:s NOTICE * :server\r\n:s 001 io_ :Welcome\r\n";
    return "";
  };
  ServerFinto s(k.Funzione());
  std::vector<std::string> traccia;
  auto c = Client(s, &traccia);
  c->AccediAsync("io", "Io Vero", std::nullopt, "utente", std::string("segreta"), {});
  EXPECT_EQ(c->Nick(), "io_");
  EXPECT_TRUE(c->Capacita().contains("SASL"));
  auto m = c->LeggiAsync({});
  EXPECT_EQ(m.Ultimo(), "presto");
  EXPECT_EQ(c->LeggiAsync({}).Comando, "NOTICE");
  for (auto& t : traccia) EXPECT_EQ(t.find("dXRlbnRl"), std::string::npos) << t;
  EXPECT_NE(std::find(traccia.begin(), traccia.end(), "C: AUTHENTICATE ***"), traccia.end());
  c->Dispose();
  s.Attendi();
  auto r = k.Ricevute();
  ASSERT_GE(r.size(), 8u);
  EXPECT_EQ(r[0], "CAP LS 302");
  EXPECT_EQ(r[1], "NICK io");
  EXPECT_EQ(r[5], "AUTHENTICATE dXRlbnRlAHV0ZW50ZQBzZWdyZXRh");
  EXPECT_EQ(r[6], "CAP END");
  EXPECT_EQ(r[7], "PONG :tok");
}

TEST(OIrcClient, Registrazioni) {
  // What the server answers to each line, and how registration ends.
  struct Caso {
    const char* nome;
    std::function<std::string(const std::string&)> risposta;
    std::optional<std::string> password;
    std::string utenteSasl;
    std::string errore;  // "" = registered
    int numero;
    std::vector<std::string> attese;  // lines the client must have sent, in order
  };
  auto nessunaCap = [](const std::string& l) -> std::string {
    return l.starts_with("USER") ? ":s 001 io :hi\r\n" : "";
  };
  const Caso casi[] = {
      {"senza CAP", nessunaCap, std::nullopt, "", "", 0, {"CAP LS 302", "NICK io", "USER io 0 * :io", "CAP END"}},
      {"nick occupato poi rifiutato",
       [](const std::string& l) -> std::string {
         if (l == "NICK io") return ":s 433 * io :in uso\r\n";
         if (l == "NICK io_") return ":s 436 * io_ :collisione\r\n";
         if (l == "NICK io__") return ":s 432 * io__ :Erroneous nickname\r\n";
         return "";
       },
       std::nullopt,
       "",
       "nick non accettato: Erroneous nickname",
       432,
       {"NICK io", "NICK io_", "NICK io__"}},
      {"432 senza suffisso riprova",
       [](const std::string& l) -> std::string {
         if (l == "NICK io") return ":s 432 * io :no\r\n";
         if (l == "NICK io_") return ":s 001 io_ :ok\r\n";
         return "";
       },
       std::nullopt,
       "",
       "",
       0,
       {"NICK io", "NICK io_"}},
      {"NAK",
       [](const std::string& l) -> std::string {
         if (l.starts_with("USER")) return ":s CAP * LS :server-time\r\n";
         if (l == "CAP REQ :server-time") return ":s CAP * NAK :server-time\r\n";
         if (l == "CAP END") return ":s 001 io :ok\r\n";
         return "";
       },
       std::nullopt,
       "",
       "",
       0,
       {"CAP REQ :server-time", "CAP END"}},
      {"SASL voluto ma non offerto",
       [](const std::string& l) -> std::string {
         if (l.starts_with("USER")) return ":s CAP * LS :multi-prefix\r\n";
         if (l == "CAP END") return ":s 001 io :ok\r\n";
         return "";
       },
       std::nullopt,
       "io",
       "",
       0,
       {"USER io 0 * :io", "CAP END"}},
      {"password sbagliata",
       [](const std::string& l) -> std::string {
         return l.starts_with("USER") ? ":s 464 io :Password incorrect\r\n" : "";
       },
       std::string("pw"),
       "",
       "password del server sbagliata: Password incorrect",
       464,
       {"PASS pw"}},
      {"bandito",
       [](const std::string& l) -> std::string { return l.starts_with("USER") ? ":s 465 io :banned\r\n" : ""; },
       std::nullopt,
       "",
       "accesso vietato dal server: banned",
       465,
       {}},
      {"SASL fallito",
       [](const std::string& l) -> std::string {
         if (l.starts_with("USER")) return ":s CAP * LS :sasl\r\n";
         if (l == "CAP REQ :sasl") return ":s CAP * ACK :sasl\r\n";
         if (l == "AUTHENTICATE PLAIN") return "AUTHENTICATE +\r\n";
         if (l.starts_with("AUTHENTICATE ")) return ":s 904 io :SASL authentication failed\r\n";
         return "";
       },
       std::string("pw"),
       "io",
       "accesso SASL rifiutato: SASL authentication failed",
       904,
       {"AUTHENTICATE PLAIN"}},
      {"ERROR",
       [](const std::string& l) -> std::string {
         return l.starts_with("USER") ? "ERROR :Closing link (troppi)\r\n" : "";
       },
       std::nullopt,
       "",
       "il server ha chiuso: Closing link (troppi)",
       0,
       {}},
  };
  for (const auto& k : casi) {
    SCOPED_TRACE(k.nome);
    Copione cop;
    cop.risposta = k.risposta;
    ServerFinto s(cop.Funzione());
    auto c = Client(s);
    const bool sasl = !k.utenteSasl.empty();
    try {
      c->AccediAsync("io", "", sasl ? std::nullopt : k.password, k.utenteSasl,
                     sasl ? std::optional<std::string>(k.password.value_or("x")) : std::nullopt, {});
      EXPECT_EQ(k.errore, "");
    } catch (const OIrcException& e) {
      EXPECT_EQ(e.what(), k.errore);
      EXPECT_EQ(e.Numero(), k.numero);
    }
    c->Dispose();
    s.Attendi();
    auto r = cop.Ricevute();
    size_t da = 0;
    for (const auto& a : k.attese) {
      auto it = std::find(r.begin() + std::ptrdiff_t(da), r.end(), a);
      ASSERT_NE(it, r.end()) << a;
      da = size_t(it - r.begin()) + 1;
    }
  }
}

TEST(OIrcClient, CapLsSenzaFineFinisceConUnErrore) {
  Copione k;
  k.risposta = [](const std::string& l) -> std::string {
    if (!l.starts_with("USER")) return "";
    std::string s;
    for (int i = 0; i < 200; ++i) s += ":s CAP * LS * :cap" + std::to_string(i) + "\r\n";
    return s;
  };
  ServerFinto s(k.Funzione());
  auto c = Client(s);
  EXPECT_THROW(c->AccediAsync("io", "", std::nullopt, "", std::nullopt, {}), OIrcException);
  c->Dispose();
}

TEST(OIrcClient, RigaLunghissimaEUtf8NonValido) {
  ServerFinto s([](Canale& c) {
    c.LeggiRiga();
    c.Invia(std::string(16384, 'x') +
            "yyy :a PRIVMSG #c :dopo\r\n:b!u@h PRIVMSG #c :\xE8"
            "\r\n");
    c.AttendiChiusura(5);
  });
  auto c = Client(s);
  c->InviaAsync("VIA", {});
  auto m = c->LeggiAsync({});
  EXPECT_EQ(m.Comando, "YYY") << "the rest of the over-long line arrives as a line of its own";
  m = c->LeggiAsync({});
  EXPECT_EQ(m.Ultimo(), "è");
  c->Dispose();
}

TEST(OIrcClient, IniezioniNonScrivonoNulla) {
  Copione k;
  k.risposta = [](const std::string&) { return std::string(); };
  ServerFinto s(k.Funzione());
  auto c = Client(s);
  const std::string cr = "a\r\nQUIT :x";
  EXPECT_THROW(c->AccediAsync(cr, "", std::nullopt, "", std::nullopt, {}), OIrcException);
  EXPECT_THROW(c->AccediAsync("io", "nome\nQUIT", std::nullopt, "", std::nullopt, {}), OIrcException);
  EXPECT_THROW(c->AccediAsync("io", "", std::string("pw\r\nQUIT"), "", std::nullopt, {}), OIrcException);
  EXPECT_THROW(c->AccediAsync("io", "", std::nullopt, "u\nQUIT", std::string("p"), {}), OIrcException);
  EXPECT_THROW(c->AccediAsync("io io", "", std::nullopt, "", std::nullopt, {}), OIrcException);
  EXPECT_THROW(c->AccediAsync(":io", "", std::nullopt, "", std::nullopt, {}), OIrcException);
  EXPECT_THROW(c->EntraAsync("#a\r\nQUIT", std::nullopt, {}), OIrcException);
  EXPECT_THROW(c->EntraAsync("#a", std::string("k k"), {}), OIrcException);
  EXPECT_THROW(c->EntraAsync("", std::nullopt, {}), OIrcException);
  EXPECT_THROW(c->ScriviAsync("#a b", "ciao", {}), OIrcException);
  EXPECT_THROW(c->ScriviAsync("#a\n", "ciao", {}), OIrcException);
  EXPECT_THROW(c->InviaAsync("PRIVMSG #a :x\r\nQUIT", {}), OIrcException);
  // In text a lone CR splits like LF and NUL is dropped.
  c->ScriviAsync("#a", std::string("uno\rdue\r\n\r\ntre\0!", 17), {});
  c->EsciDalServerAsync("", {});
  s.Attendi();
  EXPECT_EQ(k.Ricevute(), (std::vector<std::string>{"PRIVMSG #a :uno", "PRIVMSG #a :due",
                                                    "PRIVMSG #a : ", "PRIVMSG #a :tre!", "QUIT :"}));
}

TEST(OIrcClient, PasswordInChiaroSoloInLocale) {
  // The scripted server is on 127.0.0.1, which counts as this machine; a name that does not is refused
  // before anything is sent.
  Copione k;
  k.risposta = [](const std::string& l) -> std::string { return l.starts_with("USER") ? ":s 001 io :ok\r\n" : ""; };
  ServerFinto s(k.Funzione());
  auto c = Client(s);
  c->AccediAsync("io", "", std::string("pw"), "", std::nullopt, {});
  c->Dispose();
  s.Attendi();
  EXPECT_EQ(k.Ricevute()[1], "PASS pw");

  // An IPv4-mapped literal reaches the same server but is no name of this machine's loopback.
  Copione k2;
  k2.risposta = [](const std::string&) { return std::string(); };
  ServerFinto s2(k2.Funzione());
  auto c2 = std::make_unique<OIrcClient>();
  c2->ConnettiAsync("::ffff:127.0.0.1", s2.Porta(), 2, {});
  EXPECT_THROW(c2->AccediAsync("io", "", std::string("pw"), "", std::nullopt, {}), OIrcException);
  EXPECT_THROW(c2->AccediAsync("io", "", std::nullopt, "io", std::string("pw"), {}), OIrcException);
  c2->Dispose();
  s2.Attendi();
  EXPECT_TRUE(k2.Ricevute().empty());
}

}  // namespace
