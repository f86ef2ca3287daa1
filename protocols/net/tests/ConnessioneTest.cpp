#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <csignal>
#include <functional>
#include <future>
#include <typeinfo>

#include "core/OAnnullamento.h"
#include "protocols/net/ONet.h"
#include "protocols/net/tests/ServerFinto.h"

using namespace vel;
using namespace vel::net;
using namespace std::chrono_literals;

namespace {

uint16_t PortaChiusa() {
  // A port that was free a moment ago and has nobody listening now.
  prova::ServerFinto s([](prova::Canale&) {});
  uint16_t p = s.Porta();
  OConnessione c;
  c.Connetti("127.0.0.1", p, OLimite::Tra(5s));  // lets the script end
  return p;
}

}  // namespace

TEST(Connessione, ScambioConServerERiconnessioneRifiutata) {
  prova::ServerFinto s([](prova::Canale& c) {
    c.Invia("ciao\r\n");
    std::string r = c.LeggiRiga();
    c.Invia("eco " + r + "\n");
  });
  OConnessione c;
  c.Connetti("localhost", s.Porta(), OLimite::Tra(5s));
  OLettoreRighe l(c, "PROVA");
  EXPECT_EQ(l.LeggiRiga(OLimite::Tra(5s), 100), "ciao");
  c.Scrivi("uno\r\n", 5, OLimite::Tra(5s));
  EXPECT_EQ(l.LeggiRiga(OLimite::Tra(5s), 100), "eco uno");
  try {
    l.LeggiRiga(OLimite::Tra(5s), 100);
    FAIL();
  } catch (const ONetException& e) {
    EXPECT_STREQ(e.what(), "connessione chiusa dall'altra parte");
  }

  uint16_t chiusa = PortaChiusa();
  OConnessione d;
  EXPECT_THROW(d.Connetti("127.0.0.1", chiusa, OLimite::Tra(5s)), ONetException);
}

// What each failure of the layer is for a caller that knows no exception type.
TEST(Connessione, GenereDiOgniFallimento) {
  struct Caso {
    const char* nome;
    prova::ServerFinto::Copione copione;
    std::function<void(OConnessione&, OLettoreRighe&)> passo;
    OGenereErrore atteso;
  };
  auto muto = [](prova::Canale& c) { c.AttendiChiusura(5); };
  auto riga = [](OConnessione&, OLettoreRighe& l) { l.LeggiRiga(OLimite::Tra(5s), 100); };
  std::stop_source fermo;
  fermo.request_stop();
  const Caso casi[] = {
      {"chiusa dall'altra parte", [](prova::Canale&) {}, riga, OGenereErrore::Chiusa},
      {"gia' chiusa", muto,
       [](OConnessione& c, OLettoreRighe&) {
         c.Chiudi();
         c.Scrivi("x", 1, OLimite::Tra(5s));
       },
       OGenereErrore::Chiusa},
      {"handshake con chi chiude", [](prova::Canale&) {},
       [](OConnessione& c, OLettoreRighe&) { c.AvviaTls("localhost", {}, OLimite::Tra(5s)); }, OGenereErrore::Chiusa},
      {"handshake con chi non parla TLS",
       [](prova::Canale& c) {
         c.Invia(std::string(200, 'x') + "\r\n");
         c.AttendiChiusura(5);
       },
       [](OConnessione& c, OLettoreRighe&) { c.AvviaTls("localhost", {}, OLimite::Tra(5s)); }, OGenereErrore::Tls},
      {"riga oltre il limite",
       [](prova::Canale& c) {
         c.Invia(std::string(500, 'x'));
         c.AttendiChiusura(5);
       },
       riga, OGenereErrore::Protocollo},
      {"scadenza", muto, [](OConnessione&, OLettoreRighe& l) { l.LeggiRiga(OLimite::Tra(100ms), 100); },
       OGenereErrore::TempoScaduto},
      {"annullamento", muto,
       [&](OConnessione&, OLettoreRighe& l) { l.LeggiRiga(OLimite::Tra(5s, fermo.get_token()), 100); },
       OGenereErrore::Annullato},
      {"connessione rifiutata", muto,
       [](OConnessione& c, OLettoreRighe&) { c.Connetti("127.0.0.1", PortaChiusa(), OLimite::Tra(5s)); },
       OGenereErrore::IO},
  };
  for (const auto& k : casi) {
    SCOPED_TRACE(k.nome);
    prova::ServerFinto s(k.copione);
    OConnessione c;
    c.Connetti("127.0.0.1", s.Porta(), OLimite::Tra(5s));
    OLettoreRighe l(c, "PROVA");
    std::exception_ptr errore;
    try {
      k.passo(c, l);
    } catch (...) {
      errore = std::current_exception();
    }
    ASSERT_TRUE(errore);
    EXPECT_EQ(GenereDi(errore), k.atteso);
    c.Chiudi();
  }
}

// Implicit TLS towards a port that speaks plain text is told as such, never as a certificate
// problem, whether the server greets first or answers the client's hello.
TEST(Connessione, PortaInChiaroNonECertificato) {
  struct Caso {
    const char* nome;
    prova::ServerFinto::Copione copione;
  } casi[] = {
      {"IMAP",
       [](prova::Canale& c) {
         c.Invia("* OK IMAP4rev1 pronto\r\n");
         c.AttendiChiusura(5);
       }},
      {"SMTP",
       [](prova::Canale& c) {
         c.Invia("220 posta.prova ESMTP\r\n");
         c.AttendiChiusura(5);
       }},
      {"POP3",
       [](prova::Canale& c) {
         c.Invia("+OK POP3 pronto\r\n");
         c.AttendiChiusura(5);
       }},
      {"HTTP",
       [](prova::Canale& c) {
         c.LeggiByte(5);
         c.Invia("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
         c.AttendiChiusura(5);
       }},
  };
  for (const auto& k : casi) {
    SCOPED_TRACE(k.nome);
    prova::ServerFinto s(k.copione);
    OConnessione c;
    c.Connetti("127.0.0.1", s.Porta(), OLimite::Tra(5s));
    try {
      c.AvviaTls("localhost", {}, OLimite::Tra(5s));
      ADD_FAILURE() << "handshake passed";
    } catch (const OTlsAssente& e) {
      EXPECT_TRUE(std::string_view(e.what()).starts_with("la porta non parla TLS: ")) << e.what();
      EXPECT_EQ(e.Errori(), 0u);
      EXPECT_EQ(e.Genere(), OGenereErrore::Tls);
    } catch (const std::exception& e) {
      ADD_FAILURE() << typeid(e).name() << ": " << e.what();
    }
    EXPECT_FALSE(c.CertificatoServer());
    EXPECT_FALSE(c.Aperta());
  }
}

TEST(Connessione, LaDisposizioneDiSigpipeResta) {
  // The process's signal handling belongs to main: building a connection leaves it as it is.
  struct sigaction dopo {};
  std::signal(SIGPIPE, SIG_DFL);
  { OConnessione c; }
  sigaction(SIGPIPE, nullptr, &dopo);
  std::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(dopo.sa_handler, SIG_DFL);
}

TEST(Connessione, Ipv6) {
  for (const char* host : {"::1", "[::1]"}) {
    prova::ServerFinto s([](prova::Canale& c) { c.Invia("sei\r\n"); }, true);
    if (!s.Pronto()) GTEST_SKIP() << "no IPv6 loopback here";
    OConnessione c;
    c.Connetti(host, s.Porta(), OLimite::Tra(5s));
    OLettoreRighe l(c);
    EXPECT_EQ(l.LeggiRiga(OLimite::Tra(5s), 100), "sei") << host;
  }
}

TEST(Connessione, AnnullamentoEScadenzaSveglianoUnaLetturaBloccata) {
  prova::ServerFinto s([](prova::Canale& c) { c.AttendiChiusura(); });
  OConnessione c;
  c.Connetti("127.0.0.1", s.Porta(), OLimite::Tra(5s));
  std::stop_source stop;
  auto fut = std::async(std::launch::async, [&] {
    char b[16];
    try {
      c.Leggi(b, sizeof b, OLimite::Tra(60s, stop.get_token()));
    } catch (const OperazioneAnnullata&) {
      return Orologio::now();
    }
    return Orologio::time_point{};
  });
  std::this_thread::sleep_for(200ms);
  auto chiesto = Orologio::now();
  stop.request_stop();
  auto finito = fut.get();
  ASSERT_NE(finito, Orologio::time_point{});
  EXPECT_LT(finito - chiesto, 1000ms);  // at once, not after the 60 s limit (loose: the machine may be busy)

  // The deadline of the next step is its own; a stale wake-up does not end it early.
  char b[16];
  auto inizio = Orologio::now();
  EXPECT_THROW(c.Leggi(b, sizeof b, OLimite::Tra(150ms)), ONetTempoScaduto);
  EXPECT_GE(Orologio::now() - inizio, 140ms);
  EXPECT_TRUE(c.Aperta());
  c.Chiudi();
}

TEST(Connessione, RigheEByteDalBuffer) {
  int sp[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sp), 0);
  std::string dati = "a\r\nb\nc\r\r\n0123456789" + std::string(40, 'x') + "\n";
  ASSERT_EQ(write(sp[1], dati.data(), dati.size()), ssize_t(dati.size()));
  close(sp[1]);
  OConnessione c;
  c.Adotta(sp[0]);
  OLettoreRighe l(c, "PROVA", 4);  // a tiny buffer: every read crosses its edge
  int riempimenti = 0;
  l.DopoDati = [&] { ++riempimenti; };
  auto lim = OLimite::Tra(5s);
  EXPECT_EQ(l.LeggiRiga(lim, 100), "a");
  EXPECT_EQ(l.LeggiRiga(lim, 100), "b");
  EXPECT_EQ(l.LeggiRiga(lim, 100), "c\r");  // only one CR before the LF goes
  auto b = l.LeggiByte(10, lim);
  EXPECT_EQ(std::string(b.begin(), b.end()), "0123456789");
  EXPECT_TRUE(l.LeggiByte(0, lim).empty());
  try {
    l.LeggiRiga(lim, 20);
    FAIL();
  } catch (const ONetException& e) {
    EXPECT_STREQ(e.what(), "riga PROVA oltre 20 byte");
  }
  EXPECT_GT(riempimenti, 5);
}

TEST(Traccia, FormeDelleRighe) {
  EXPECT_EQ(traccia::Inviata("A0001 LOGIN ***"), "C: A0001 LOGIN ***");
  EXPECT_EQ(traccia::Ricevuta("* OK"), "S: * OK");
  std::string lunga(2000, 'x');
  EXPECT_EQ(traccia::Ricevuta(lunga, 300), "S: " + std::string(300, 'x') + "...");
  EXPECT_EQ(traccia::Ricevuta(std::string(300, 'y'), 300), "S: " + std::string(300, 'y'));
  // Multi-byte characters are never split; a four-byte one counts twice (two UTF-16 units).
  EXPECT_EQ(traccia::Ricevuta("àèì", 2), "S: àè...");
  EXPECT_EQ(traccia::Ricevuta("a\xF0\x9F\x98\x80z", 2), "S: a...");
  EXPECT_EQ(traccia::Corpo(true, 1234), "C: <1234 byte>");
}

TEST(XOAuth2, RispostaIniziale) {
  EXPECT_EQ(XOAuth2("someuser@example.com", "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg"),
            "dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52YjNSbGNrQmhkSFJoZG1semRHRXVZMj"
            "l0Q2cBAQ==");
}

// TLS against an in-process server: flags from OpenSSL's results, the callback decides.
class Tls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::CartellaTemporanea();
    ASSERT_TRUE(prova::CreaCertificato(dir_->Percorso(), "localhost", "DNS:localhost,IP:127.0.0.1"));
    pem_ = test::LeggiFile(dir_->Percorso().string() + "/cert.pem");
  }
  static void TearDownTestSuite() { delete dir_; }
  static prova::ServerFinto Server() {
    return prova::ServerFinto([](prova::Canale& c) {
      if (!c.AvviaTls(dir_->Percorso().string() + "/cert.pem", dir_->Percorso().string() + "/key.pem")) return;
      c.Invia("segreto\r\n");
      c.AttendiChiusura(5);
    });
  }
  static inline test::CartellaTemporanea* dir_ = nullptr;
  static inline std::string pem_;
};

TEST_F(Tls, SenzaCallbackUnCertificatoAutofirmatoERifiutato) {
  auto s = Server();
  OConnessione c;
  c.Connetti("127.0.0.1", s.Porta(), OLimite::Tra(5s));
  try {
    c.AvviaTls("localhost", {}, OLimite::Tra(5s));
    FAIL();
  } catch (const OTlsException& e) {
    EXPECT_EQ(e.Errori(), unsigned(RemoteCertificateChainErrors));
  }
  EXPECT_FALSE(c.Aperta());
}

TEST_F(Tls, LaCallbackAccettaSoloQuelCertificato) {
  struct Caso {
    const char* host;
    unsigned attesi;
  };
  for (auto caso : {Caso{"localhost", RemoteCertificateChainErrors}, Caso{"127.0.0.1", RemoteCertificateChainErrors},
                    Caso{"altro.test", RemoteCertificateChainErrors | RemoteCertificateNameMismatch}}) {
    auto s = Server();
    OConnessione c;
    c.Connetti("127.0.0.1", s.Porta(), OLimite::Tra(5s));
    unsigned visti = 99;
    auto atteso = OCertificato::DaPem(pem_);
    ASSERT_FALSE(atteso.Der.empty());
    c.AvviaTls(
        caso.host,
        [&](const OCertificato& cert, const std::vector<OCertificato>& catena, unsigned errori) {
          visti = errori;
          EXPECT_FALSE(catena.empty());
          return cert.Der == atteso.Der;
        },
        OLimite::Tra(5s));
    EXPECT_EQ(visti, caso.attesi) << caso.host;
    EXPECT_EQ(c.CertificatoServer()->ImprontaSha1().size(), 40u);
    OLettoreRighe l(c);
    EXPECT_EQ(l.LeggiRiga(OLimite::Tra(5s), 100), "segreto");
  }
  // A callback that says no closes the connection.
  auto s = Server();
  OConnessione c;
  c.Connetti("127.0.0.1", s.Porta(), OLimite::Tra(5s));
  EXPECT_THROW(c.AvviaTls(
                   "localhost", [](auto&, auto&, unsigned) { return false; }, OLimite::Tra(5s)),
               OTlsException);
  EXPECT_FALSE(c.Aperta());
}

// Exact byte counts in records and segments of every size, the connection left open after them (a
// wait for bytes that never come would run into the limit); a peer that trickles the bytes slowly
// still restarts the inactivity timer at each piece.
TEST_F(Tls, ByteEsattiAPezziDiOgniMisura) {
  struct Caso {
    const char* nome;
    bool tls;
    size_t byte, pezzo;
    int pausaMs;
  };
  const Caso casi[] = {
      {"record pieni", true, 3'000'000, 16384, 0},
      {"record piccoli", true, 300'000, 1000, 0},
      {"un record esatto", true, 16384, 16384, 0},
      {"un byte oltre un record", true, 16385, 16385, 0},
      {"un byte", true, 1, 1, 0},
      {"gocce lente", true, 200'000, 2000, 20},
      {"in chiaro a pezzi", false, 3'000'000, 4096, 0},
      {"in chiaro a gocce lente", false, 200'000, 2000, 20},
  };
  for (const auto& caso : casi) {
    std::string dati(caso.byte, '\0');
    for (size_t i = 0; i < dati.size(); ++i) dati[i] = char((i * 7 + i / 251) & 0xFF);
    prova::ServerFinto s([&](prova::Canale& k) {
      if (caso.tls && !k.AvviaTls(dir_->Percorso().string() + "/cert.pem", dir_->Percorso().string() + "/key.pem"))
        return;
      for (size_t i = 0; i < dati.size(); i += caso.pezzo) {
        k.Invia(dati.substr(i, caso.pezzo));
        if (caso.pausaMs) std::this_thread::sleep_for(std::chrono::milliseconds(caso.pausaMs));
      }
      k.Invia("fine\r\n");
      k.AttendiChiusura(20);
    });
    OConnessione c;
    c.Connetti("127.0.0.1", s.Porta(), OLimite::Tra(5s));
    if (caso.tls)
      c.AvviaTls(
          "localhost", [](auto&, auto&, unsigned) { return true; }, OLimite::Tra(5s));
    OLettoreRighe l(c, "PROVA");
    auto limite = OLimite::Tra(1s);
    l.DopoDati = [&] { limite.Rinnova(1s); };
    try {
      auto b = l.LeggiByte(caso.byte, limite);
      EXPECT_TRUE(std::string(b.begin(), b.end()) == dati) << caso.nome;
      EXPECT_EQ(l.LeggiRiga(limite, 100), "fine") << caso.nome;
    } catch (const std::exception& e) {
      ADD_FAILURE() << caso.nome << ": " << e.what();
    }
    c.Chiudi();
  }
}
