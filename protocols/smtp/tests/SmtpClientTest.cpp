// The client against scripted servers: the cases no real server produces on demand.
#include <gtest/gtest.h>

#include <mutex>

#include "protocols/net/ONetException.h"
#include "protocols/net/tests/ServerFinto.h"
#include "protocols/smtp/OSmtpClient.h"

using namespace vel;
using prova::Canale;
using prova::ServerFinto;

namespace {

const char* kEhlo = "250-server.example\r\n250-SIZE 1000\r\n250-8BITMIME\r\n250 AUTH PLAIN LOGIN\r\n";

// Greets, answers EHLO with `ehlo`, then each further line by the script (expected prefix, reply).
struct Conversazione {
  std::vector<std::pair<std::string, std::string>> passi;
  std::string ehlo = kEhlo;
  std::vector<std::string> ricevute;
  std::string dati;
  std::mutex m;

  ServerFinto::Copione Copione() {
    return [this](Canale& c) {
      c.Invia("220 pronto\r\n");
      Nota(c.LeggiRiga());
      c.Invia(ehlo);
      for (auto& [atteso, risposta] : passi) {
        std::string l = c.LeggiRiga();
        if (c.Chiuso()) return;
        Nota(l);
        if (l.rfind(atteso, 0) != 0) {
          c.Invia("500 inatteso: " + l + "\r\n");
          return;
        }
        if (atteso == "DATA") {
          c.Invia("354 vai\r\n");
          std::string corpo;
          for (;;) {
            std::string r = c.LeggiRiga();
            if (c.Chiuso() || r == ".") break;
            corpo += r + "\n";
          }
          std::lock_guard lk(m);
          dati = corpo;
        }
        if (!risposta.empty()) c.Invia(risposta);
      }
      c.AttendiChiusura(3);
    };
  }
  void Nota(const std::string& l) {
    std::lock_guard lk(m);
    ricevute.push_back(l);
  }
  std::vector<std::string> Ricevute() {
    std::lock_guard lk(m);
    return ricevute;
  }
};

std::unique_ptr<OSmtpClient> Connesso(ServerFinto& s, std::vector<std::string>* traccia = nullptr,
                                      OImapSicurezza sic = OImapSicurezza::Nessuna) {
  auto c = std::make_unique<OSmtpClient>();
  c->TempoLimite = std::chrono::seconds(5);
  if (traccia) c->Registro = [traccia](const std::string& r) { traccia->push_back(r); };
  c->ConnettiAsync("127.0.0.1", s.Porta(), sic);
  return c;
}

template <typename E, typename F>
E Cattura(F f) {
  try {
    f();
  } catch (const E& e) {
    return e;
  }
  ADD_FAILURE() << "nessuna eccezione";
  return E("", 0);
}

TEST(OSmtpClient, EstensioniDallaRispostaEhlo) {
  Conversazione cv;
  cv.ehlo = "250-server.example ciao\r\n250-SIZE 1000\r\n250-size 2000\r\n250-\r\n250 AUTH PLAIN LOGIN\r\n";
  ServerFinto s(cv.Copione());
  auto c = Connesso(s);
  EXPECT_EQ(c->Estensioni.size(), 2u);
  EXPECT_EQ(c->Estensioni.at("Size"), "2000");  // a later line wins, keys without regard to case
  EXPECT_EQ(c->Estensioni.at("AUTH"), "PLAIN LOGIN");
  EXPECT_EQ(c->MetodiAuth(), (std::vector<std::string>{"PLAIN", "LOGIN"}));
  c->Chiudi();
}

TEST(OSmtpClient, InvioConRifiutoParzialeEDotStuffing) {
  Conversazione cv;
  cv.passi = {{"MAIL FROM:<io@example.org> BODY=8BITMIME", "250\r\n"},
              {"RCPT TO:<uno@example.org>", "250-quasi\r\n250 ok\r\n"},
              {"RCPT TO:<due@example.org>", "550 no such user\r\n"},
              {"DATA", "250 accodato\r\n"}};
  ServerFinto s(cv.Copione());
  std::vector<std::string> tr;
  auto c = Connesso(s, &tr);
  std::string msg = "Subject: x\r\n.inizia con punto\r\n..due\r\nsenza fine";
  try {
    c->InviaAsync("io@example.org", {"uno@example.org", "due@example.org"}, msg);
    FAIL();
  } catch (const OSmtpParziale& p) {
    ASSERT_EQ(p.Rifiutati().size(), 1u);
    EXPECT_EQ(p.Rifiutati()[0], "due@example.org (no such user)");
    EXPECT_STREQ(p.what(), "alcuni destinatari sono stati rifiutati: due@example.org (no such user)");
  }
  c->Chiudi();
  s.Attendi();
  EXPECT_EQ(cv.dati, "Subject: x\n..inizia con punto\n...due\nsenza fine\n");
  EXPECT_NE(std::find(tr.begin(), tr.end(), "C: <" + std::to_string(msg.size()) + " byte>"), tr.end());
  for (auto& r : tr) EXPECT_EQ(r.find("inizia con punto"), std::string::npos) << r;  // bodies never traced
}

TEST(OSmtpClient, ControlliLocaliPrimaDiOgniComando) {
  Conversazione cv;
  cv.passi = {{"RSET", "250\r\n"}};
  ServerFinto s(cv.Copione());
  auto c = Connesso(s);
  auto e = Cattura<OSmtpException>([&] { c->InviaAsync("a@b", {}, "x"); });
  EXPECT_STREQ(e.what(), "nessun destinatario");
  EXPECT_EQ(e.Codice(), 0);
  e = Cattura<OSmtpException>([&] { c->InviaAsync("a@b", {"c@d"}, std::string(1500, 'x')); });
  EXPECT_STREQ(e.what(), "messaggio troppo grande per il server (1 KB, massimo 0 KB)");
  EXPECT_EQ(e.Codice(), 552);
  EXPECT_TRUE(e.Permanente());
  // A recipient that would smuggle a second command onto the wire never reaches it.
  e = Cattura<OSmtpException>([&] { c->InviaAsync("a@b", {"c@d>\r\nRCPT TO:<spia@x"}, "x"); });
  EXPECT_EQ(e.Codice(), 0);
  e = Cattura<OSmtpException>([&] { c->InviaAsync("a@b>", {"c@d"}, "x"); });
  EXPECT_EQ(std::string(e.what()).rfind("indirizzo non valido", 0), 0u);
  c->QuitAsync();
  for (auto& r : cv.Ricevute()) EXPECT_EQ(r.find("MAIL"), std::string::npos) << r;
}

TEST(OSmtpClient, TuttiRifiutatiDiventaPermanente) {
  Conversazione cv;
  cv.passi = {{"MAIL", "250 ok\r\n"}, {"RCPT", "450 dopo\r\n"}, {"RCPT", "450 dopo\r\n"}, {"RSET", "250 ok\r\n"}};
  ServerFinto s(cv.Copione());
  auto c = Connesso(s);
  auto e = Cattura<OSmtpException>([&] { c->InviaAsync("a@b", {"x@y", "z@w"}, "m\r\n"); });
  EXPECT_STREQ(e.what(), "destinatari rifiutati: x@y (dopo); z@w (dopo)");
  EXPECT_EQ(e.Codice(), 550);
  EXPECT_TRUE(e.Permanente());
}

TEST(OSmtpClient, RispostaNonValidaEComandoRifiutato) {
  Conversazione cv;
  cv.passi = {{"MAIL", "2x0 male\r\n"}};
  ServerFinto s(cv.Copione());
  auto c = Connesso(s);
  auto e = Cattura<OSmtpException>([&] { c->InviaAsync("a@b", {"c@d"}, "m"); });
  EXPECT_STREQ(e.what(), "risposta non valida: 2x0 male");
  EXPECT_EQ(e.Codice(), 0);

  Conversazione cv2;
  cv2.passi = {{"MAIL", "553 mittente non ammesso\r\n"}};
  ServerFinto s2(cv2.Copione());
  auto c2 = Connesso(s2);
  e = Cattura<OSmtpException>([&] { c2->InviaAsync("a@b", {"c@d"}, "m"); });
  EXPECT_STREQ(e.what(), "MAIL: 553 mittente non ammesso");
  EXPECT_EQ(e.Codice(), 553);
}

TEST(OSmtpClient, AccessoConPassword) {
  struct Caso {
    std::string ehlo;
    std::vector<std::pair<std::string, std::string>> passi;
    std::string errore;
  };
  const Caso casi[] = {
      {"250-s\r\n250 AUTH CRAM-MD5\r\n", {}, "il server non offre un metodo di accesso con password (CRAM-MD5)"},
      {"250-s\r\n250 AUTH LOGIN\r\n", {{"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"}, {"", "535 no\r\n"}}, "***: 535 no"},
      {"250-s\r\n250 AUTH LOGIN\r\n",
       {{"AUTH LOGIN", "334 x\r\n"}, {"dXRlbnRl", "334 y\r\n"}, {"c2VncmV0YQ==", "235 ok\r\n"}},
       ""},
      {"250-s\r\n250 AUTH LOGIN PLAIN\r\n", {{"AUTH PLAIN AHV0ZW50ZQBzZWdyZXRh", "235 ok\r\n"}}, ""},
      // No AUTH at all over a connection without TLS: no password goes out.
      {"250 s\r\n", {}, "il server non offre un metodo di accesso con password ()"},
  };
  for (const auto& k : casi) {
    Conversazione cv;
    cv.ehlo = k.ehlo;
    cv.passi = k.passi;
    ServerFinto s(cv.Copione());
    std::vector<std::string> tr;
    auto c = Connesso(s, &tr);
    if (k.errore.empty()) {
      EXPECT_NO_THROW(c->AutenticaAsync("utente", "segreta")) << k.ehlo;
    } else {
      auto e = Cattura<OSmtpException>([&] { c->AutenticaAsync("utente", "segreta"); });
      EXPECT_EQ(e.what(), k.errore);
    }
    c->Chiudi();
    for (auto& r : tr) {
      EXPECT_EQ(r.find("dXRlbnRl"), std::string::npos) << r;
      EXPECT_EQ(r.find("c2VncmV0YQ"), std::string::npos) << r;
      EXPECT_EQ(r.find("AHV0ZW50ZQ"), std::string::npos) << r;
    }
  }
}

TEST(OSmtpClient, XOAuth2ConSfidaDiErrore) {
  Conversazione cv;
  cv.passi = {{"AUTH XOAUTH2 ", "334 eyJzdGF0dXMiOiI0MDEifQ==\r\n"}, {"", "535 5.7.8 token scaduto\r\n"}};
  ServerFinto s(cv.Copione());
  std::vector<std::string> tr;
  auto c = Connesso(s, &tr);
  auto e = Cattura<OSmtpException>([&] { c->AutenticaXOAuth2Async("u@x", "tok-segreto"); });
  EXPECT_STREQ(e.what(), "accesso rifiutato: 5.7.8 token scaduto");
  EXPECT_EQ(e.Codice(), 535);
  c->Chiudi();
  s.Attendi();
  auto r = cv.Ricevute();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2], "");  // the empty line answering the error challenge
  EXPECT_NE(std::find(tr.begin(), tr.end(), "C: AUTH XOAUTH2 ***"), tr.end());
}

TEST(OSmtpClient, HeloSenzaEstensioniEStartTlsMancante) {
  ServerFinto s([](Canale& c) {
    c.Invia("220 pronto\r\n");
    c.LeggiRiga();
    c.Invia("502 EHLO no\r\n");
    c.LeggiRiga();
    c.Invia("250 ciao\r\n");
    c.AttendiChiusura(3);
  });
  OSmtpClient c;
  auto e = Cattura<OSmtpException>([&] { c.ConnettiAsync("127.0.0.1", s.Porta(), OImapSicurezza::StartTls); });
  EXPECT_STREQ(e.what(), "il server non offre STARTTLS");
  EXPECT_TRUE(c.Estensioni.empty());
  c.Chiudi();
  c.QuitAsync();  // already closed: sends nothing, succeeds
}

TEST(OSmtpClient, SalutoSbagliatoEServerMuto) {
  {
    ServerFinto s([](Canale& c) {
      c.Invia("554 vattene\r\n");
      c.AttendiChiusura(3);
    });
    OSmtpClient c;
    auto e = Cattura<OSmtpException>([&] { c.ConnettiAsync("127.0.0.1", s.Porta(), OImapSicurezza::Nessuna); });
    EXPECT_STREQ(e.what(), "il server non e' pronto: vattene");
    EXPECT_EQ(e.Codice(), 554);
  }
  {
    ServerFinto s([](Canale& c) {
      c.Invia("220 pronto\r\n");
      c.LeggiRiga();  // EHLO, never answered
      c.AttendiChiusura(5);
    });
    OSmtpClient c;
    c.TempoLimite = std::chrono::milliseconds(300);
    try {
      c.ConnettiAsync("127.0.0.1", s.Porta(), OImapSicurezza::Nessuna);
      FAIL();
    } catch (const ONetTempoScaduto& t) {
      EXPECT_STREQ(t.what(), "il server SMTP non risponde");
    }
    EXPECT_THROW(c.InviaAsync("a@b", {"c@d"}, "x"), std::logic_error);  // closed by the time-out
  }
}

TEST(OSmtpClient, DotStuffing) {
  EXPECT_EQ(OSmtpClient::DotStuffing(""), "");
  EXPECT_EQ(OSmtpClient::DotStuffing(".a\r\n.b\n\r.c"), "..a\r\n..b\n\r.c\r\n");
  EXPECT_EQ(OSmtpClient::DotStuffing("a\r\n"), "a\r\n");
  EXPECT_EQ(OSmtpClient::DotStuffing("a\n"), "a\n\r\n");  // the end-of-data line always follows CR LF
}

}  // namespace

// What a caller that knows no exception type learns from each way a send can fail.
TEST(OSmtpClient, GenereDiOgniFallimento) {
  struct Caso {
    const char* risposta;  // to MAIL FROM
    OGenereErrore atteso;
  };
  const Caso casi[] = {
      {"451 riprova piu' tardi\r\n", OGenereErrore::Temporaneo},
      {"553 mittente non ammesso\r\n", OGenereErrore::Permanente},
      {"530 prima l'accesso\r\n", OGenereErrore::Accesso},
      {"354 fuori luogo\r\n", OGenereErrore::Protocollo},
      {"2x0 male\r\n", OGenereErrore::Protocollo},
  };
  for (const auto& k : casi) {
    SCOPED_TRACE(k.risposta);
    Conversazione cv;
    cv.passi = {{"MAIL", k.risposta}};
    ServerFinto s(cv.Copione());
    auto c = Connesso(s);
    auto e = Cattura<OSmtpException>([&] { c->InviaAsync("a@b", {"c@d"}, "m"); });
    EXPECT_EQ(GenereDi(e), k.atteso);
    c->Chiudi();
  }

  // A server that hangs up instead of answering: the client's own words, and the closed kind.
  ServerFinto s([](Canale& c) {
    c.Invia("220 pronto\r\n");
    c.LeggiRiga();
    c.Invia(kEhlo);
    c.LeggiRiga();  // MAIL, never answered
  });
  auto c = Connesso(s);
  try {
    c->InviaAsync("a@b", {"c@d"}, "m");
    FAIL();
  } catch (const ONetException& e) {
    EXPECT_STREQ(e.what(), "connessione chiusa dal server SMTP");
    EXPECT_EQ(GenereDi(e), OGenereErrore::Chiusa);
  }
}

TEST(OSmtpClient, QuitAnnullatoChiudeComunque) {
  Conversazione cv;
  ServerFinto s(cv.Copione());
  auto c = Connesso(s);
  std::stop_source annulla;
  annulla.request_stop();
  EXPECT_NO_THROW(c->QuitAsync(annulla.get_token()));  // the closing exchange swallows it by name
  EXPECT_THROW(c->InviaAsync("a@b", {"c@d"}, "x"), std::logic_error);
}
