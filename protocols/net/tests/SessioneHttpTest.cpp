/*
 * Exercises OSessioneHttp, the client that keeps connections between requests, against local
 * scripted servers in clear and over TLS. The tests cover how certificates are judged, connection
 * reuse, the masked trace, large transfers from and to files, time limits, cancellation and the
 * address filter. Many of them check both sides: the answer or exception the client gets, and the
 * list of requests the server recorded. That list grows through the whole suite, so a test notes
 * its length first and then looks only at what came after. OHttp::Esegui serves as the counterpart
 * that has neither a callback nor a shared connection.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>

#include "core/OAnnullamento.h"
#include "core/OHex.h"
#include "protocols/net/ONet.h"
#include "tests/peers/CaProva.h"
#include "tests/peers/HttpFinto.h"

using namespace vel;
using namespace vel::net;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The server is shared by the suite, while dir_ belongs to the fixture object and is therefore new
// for each test. FileRispostaSostituitoSoloACorpoCompleto relies on that when it counts the
// entries of the folder.
class SessioneHttp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new prova::HttpFinto("rete");
    ASSERT_TRUE(server_->Pronto()) << server_->Log();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static ORichiestaHttp Richiesta(const std::string& url) {
    ORichiestaHttp r;
    r.Url = url;
    return r;
  }
  // The requests the server received since `da`.
  static std::vector<nlohmann::json> Dopo(size_t da) {
    auto v = server_->Richieste();
    // The start is clamped to the size, so a `da` beyond the end gives an empty list instead of an
    // invalid range.
    return {v.begin() + long(std::min(da, v.size())), v.end()};
  }

  static inline prova::HttpFinto* server_ = nullptr;
  test::CartellaTemporanea dir_;
};

std::string Sha256File(const fs::path& p) {
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  EVP_DigestInit_ex(c, EVP_sha256(), nullptr);
  std::ifstream f(p, std::ios::binary);
  // The file is hashed in blocks of 1 MiB and never held whole in memory. A short last block makes
  // read fail, yet gcount is above zero, so the loop still hashes it and stops at the next, empty
  // read.
  std::vector<char> buf(1 << 20);
  while (f.read(buf.data(), long(buf.size())) || f.gcount() > 0) EVP_DigestUpdate(c, buf.data(), size_t(f.gcount()));
  unsigned char h[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_DigestFinal_ex(c, h, &n);
  EVP_MD_CTX_free(c);
  return OHex::Testo(h, n);
}

// Peak resident memory since the last reset, in bytes.
uint64_t PiccoMemoria() {
  // The kernel gives the value in kB, as in "VmHWM:   5120 kB". stoull skips the blanks and stops
  // at the unit, and 5120 * 1024 gives 5242880 bytes.
  std::ifstream f("/proc/self/status");
  for (std::string riga; std::getline(f, riga);)
    if (riga.rfind("VmHWM:", 0) == 0) return std::stoull(riga.substr(6)) * 1024;
  // Reached only when the file has no such line.
  return 0;
}
// Writing 5 to this file makes the kernel set the peak back to the current resident size. Without
// it an earlier, larger peak would hide the growth of the transfer being measured.
void AzzeraPicco() { std::ofstream("/proc/self/clear_refs") << "5"; }

constexpr uint64_t k100Mb = uint64_t(100) << 20;
// 24 MiB against a body of 100 MiB: a client that held the whole body in memory would go well past
// it.
constexpr uint64_t kCrescitaMassima = uint64_t(24) << 20;

}  // namespace

TEST_F(SessioneHttp, CertificatoGiudicatoDallaRegolaEDalProprietario) {
  // Three servers give three different certificates: the owner's, another one for the same names,
  // and one issued for altro.example only.
  prova::HttpFinto altro("rete");  // same routes, another self-signed certificate
  prova::HttpFinto altroNome("rete", "DNS:altro.example");
  ASSERT_TRUE(altro.Pronto()) << altro.Log();
  ASSERT_TRUE(altroNome.Pronto()) << altroNome.Log();
  const auto mio = OCertificato::DaPem(server_->CertificatoPem());
  const auto diAltroNome = OCertificato::DaPem(altroNome.CertificatoPem());
  constexpr unsigned kCatena = RemoteCertificateChainErrors;
  constexpr unsigned kNome = RemoteCertificateNameMismatch;
  struct Caso {
    const char* nome;
    const OCertificato* fidato;  // the certificate the owner accepts; none = no callback
    std::string url;
    bool accettato;
    unsigned errori;  // the flags computed for the certificate
  };
  // Accepting a certificate does not clear its flags: they describe what was found, the callback
  // decides. Hence rows that are accepted and still expect kCatena, or kCatena | kNome when the
  // host is not in the certificate.
  for (const auto& c :
       {Caso{"no callback: a self-signed certificate is refused", nullptr, server_->UrlTls("/eco"), false, kCatena},
        Caso{"the owner accepts its certificate", &mio, server_->UrlTls("/eco"), true, kCatena},
        Caso{"by literal address", &mio, server_->UrlTls("/eco", "127.0.0.1"), true, kCatena},
        Caso{"a changed certificate is refused", &mio, altro.UrlTls("/eco"), false, kCatena},
        Caso{"a certificate for another name", &diAltroNome, altroNome.UrlTls("/eco"), true, kCatena | kNome},
        Caso{"... by literal address", &diAltroNome, altroNome.UrlTls("/eco", "127.0.0.1"), true, kCatena | kNome}}) {
    std::vector<unsigned> visti;
    // Left empty when the row has no trusted certificate, which is the case without a callback.
    OConvalida convalida;
    if (c.fidato)
      convalida = [&](const OCertificato& cert, const std::vector<OCertificato>& catena, unsigned errori) {
        visti.push_back(errori);
        EXPECT_FALSE(catena.empty());
        // Compares the whole encoded certificate, so the one of `altro` is refused although it
        // raises the same flags as the owner's.
        return cert.Der == c.fidato->Der;
      };
    OSessioneHttp s(convalida);
    try {
      auto risp = s.Esegui(Richiesta(c.url));
      // Getting here means that no exception was thrown, so the row must be an accepted one; the
      // catch below checks the opposite.
      EXPECT_TRUE(c.accettato) << c.nome;
      EXPECT_EQ(risp.Stato, 200) << c.nome;
    } catch (const OTlsException& e) {
      EXPECT_FALSE(c.accettato) << c.nome << ": " << e.what();
      EXPECT_STREQ(e.what(), "certificato del server rifiutato") << c.nome;
      EXPECT_EQ(e.Errori(), c.errori) << c.nome;
    }
    if (c.fidato) {
      // One element means that the callback ran exactly once for the request, with the expected
      // flags.
      EXPECT_EQ(visti, std::vector<unsigned>{c.errori}) << c.nome;
    }
  }
  // The one-shot call has no callback to accept the self-signed certificate.
  EXPECT_THROW(OHttp::Esegui(Richiesta(server_->UrlTls("/eco"))), OTlsException);

  // After a redirect the name judged is the new hop's.
  std::vector<unsigned> visti;
  OSessioneHttp s([&](const OCertificato&, const std::vector<OCertificato>&, unsigned errori) {
    visti.push_back(errori);
    return true;
  });
  // The first hop goes to the shared server, whose name matches, and gives kCatena. The second
  // goes to altroNome by address and adds kNome. The order in `visti` is the order of the hops.
  auto r = Richiesta(server_->UrlTls("/rimanda-a?url=" + altroNome.UrlTls("/eco", "127.0.0.1")));
  r.MaxRedirect = 1;
  EXPECT_EQ(s.Esegui(r).Stato, 200);
  EXPECT_EQ(visti, (std::vector<unsigned>{kCatena, kCatena | kNome}));
}

TEST_F(SessioneHttp, CatenaFidataSenzaCallback) {
  // A CA of the test stands for the system's trust store (OpenSSL reads SSL_CERT_FILE for it).
  const std::string ca = dir_.Percorso();
  ASSERT_TRUE(prova::CreaCa(ca));
  // Both certificates are signed by the test's CA, so the chain is good in every row and only the
  // name can be wrong.
  prova::HttpFinto fidato("rete", "", ca);
  prova::HttpFinto altroNome("rete", "DNS:altro.example", ca);
  ASSERT_TRUE(fidato.Pronto()) << fidato.Log();
  ASSERT_TRUE(altroNome.Pronto()) << altroNome.Log();
  ::setenv("SSL_CERT_FILE", (ca + "/ca.pem").c_str(), 1);
  struct Caso {
    std::string url;
    unsigned errori;  // 0: a flawless certificate passes without any callback
  };
  for (const auto& c : {Caso{fidato.UrlTls("/eco"), 0}, Caso{fidato.UrlTls("/eco", "127.0.0.1"), 0},
                        Caso{altroNome.UrlTls("/eco"), RemoteCertificateNameMismatch}}) {
    try {
      EXPECT_EQ(OHttp::Esegui(Richiesta(c.url)).Stato, 200) << c.url;
      // Together with the check in the catch this ties the outcome to the flags: 0 must succeed,
      // anything else must throw.
      EXPECT_EQ(c.errori, 0u) << c.url;
    } catch (const OTlsException& e) {
      EXPECT_EQ(e.Errori(), c.errori) << c.url;
      EXPECT_NE(c.errori, 0u) << c.url;
    }
  }
  ::unsetenv("SSL_CERT_FILE");
}

TEST_F(SessioneHttp, ConnessioneRiusataTraRichieste) {
  int giudizi = 0;
  // Accepts every certificate and counts the calls, since the incremented counter is always above
  // zero.
  OSessioneHttp s([&](const OCertificato&, const std::vector<OCertificato>&, unsigned) { return ++giudizi > 0; });
  for (const bool tls : {false, true}) {
    size_t da = server_->Richieste().size();
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(s.Esegui(Richiesta(tls ? server_->UrlTls("/eco") : server_->Url("/eco"))).Stato, 200);
    // The server records which client connection a request came from. Three requests over one
    // connection leave a single value in the set; a new connection would add another.
    std::set<std::string> clienti;
    for (const auto& r : Dopo(da)) clienti.insert(r["cliente"].get<std::string>());
    EXPECT_EQ(clienti.size(), 1u) << "tls " << tls;
  }
  // The requests in clear have no certificate and the three over TLS share one handshake, so one
  // call is expected in all.
  EXPECT_EQ(giudizi, 1);  // the reused TLS connection is not judged again

  size_t da = server_->Richieste().size();
  OHttp::Esegui(Richiesta(server_->Url("/eco")));
  OHttp::Esegui(Richiesta(server_->Url("/eco")));
  auto r = Dopo(da);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_NE(r[0]["cliente"], r[1]["cliente"]);  // one-shot requests share nothing
}

TEST_F(SessioneHttp, TracciaConCredenzialiMascherate) {
  std::vector<std::string> righe;
  OSessioneHttp s(prova::SoloCertificato(server_->CertificatoPem()), [&](const std::string& r) { righe.push_back(r); });
  auto r = Richiesta(server_->UrlTls("/eco"));
  r.Metodo = "POST";
  r.Corpo = "abc";
  // Both credentials contain "segreto", so the single search in the loop below finds either of
  // them wherever it might appear in the trace.
  r.Intestazioni = {{"Authorization", "Bearer segreto-1"}, {"Cookie", "sessione=segreto-2"}, {"X-Prova", "visibile"}};
  auto risp = s.Esegui(r);
  ASSERT_EQ(risp.Stato, 200);
  // Looks for a whole line, not for a part of one, so the exact format of the trace is checked
  // too.
  auto c = [&](const std::string& riga) { return std::find(righe.begin(), righe.end(), riga) != righe.end(); };
  EXPECT_TRUE(c("C: POST /eco HTTP/1.1"));
  EXPECT_TRUE(c("C: Authorization: ***"));
  EXPECT_TRUE(c("C: Cookie: ***"));
  EXPECT_TRUE(c("C: X-Prova: visibile"));
  // Bodies are traced by their length only: "abc" gives 3.
  EXPECT_TRUE(c("C: <3 byte>"));
  EXPECT_TRUE(c("S: HTTP/1.1 200 OK"));
  EXPECT_TRUE(c("S: Set-Cookie: ***"));
  EXPECT_TRUE(c("S: <" + std::to_string(risp.Corpo.size()) + " byte>"));
  for (const auto& riga : righe) {
    EXPECT_EQ(riga.find("segreto"), std::string::npos) << riga;
    // This is the value of the cookie that /eco sets, so answers are checked for leaks as well as
    // requests.
    EXPECT_EQ(riga.find("a=1"), std::string::npos) << riga;
    // rfind with position 0 can match only at the start, so this asks for one of the two prefixes.
    EXPECT_TRUE(riga.rfind("C: ", 0) == 0 || riga.rfind("S: ", 0) == 0) << riga;
  }
}

TEST_F(SessioneHttp, Scarica100MbSuFileConMemoriaLimitata) {
  OSessioneHttp s(prova::SoloCertificato(server_->CertificatoPem()));
  fs::path file = fs::path(dir_.Percorso()) / "scaricato.bin";
  auto r = Richiesta(server_->UrlTls("/dati/" + std::to_string(k100Mb)));
  // With a file set, the body of a successful answer goes there and Corpo stays empty, as checked
  // below.
  r.FileRisposta = file;
  OProgressoHttp ultimo;
  int chiamate = 0;
  r.Progresso = [&](const OProgressoHttp& p) {
    // The count may stand still between two calls but must not go back.
    EXPECT_GE(p.Ricevuti, ultimo.Ricevuti);
    ultimo = p;
    ++chiamate;
  };
  // Order matters: reset the peak, read the starting value, then transfer. From there the peak can
  // only rise, so the unsigned subtraction below cannot wrap.
  AzzeraPicco();
  uint64_t prima = PiccoMemoria();
  auto risp = s.Esegui(r);
  // Taken before Sha256File runs, so its buffer does not count as growth of the transfer.
  uint64_t crescita = PiccoMemoria() - prima;
  ASSERT_EQ(risp.Stato, 200);
  EXPECT_TRUE(risp.Corpo.empty());
  EXPECT_EQ(fs::file_size(file), k100Mb);
  // The size alone would not reveal damaged content; the digest sent by the server does.
  EXPECT_EQ(Sha256File(file), risp.Intestazione("X-Sha256"));
  EXPECT_LT(crescita, kCrescitaMassima) << crescita;
  // More than one call shows that progress is reported during the transfer and not just at its
  // end.
  EXPECT_GT(chiamate, 1);
  EXPECT_EQ(ultimo.Ricevuti, k100Mb);
  EXPECT_EQ(ultimo.DaRicevere, k100Mb);
}

TEST_F(SessioneHttp, Carica100MbDaFileConMemoriaLimitata) {
  fs::path file = fs::path(dir_.Percorso()) / "dacaricare.bin";
  {
    std::ofstream f(file, std::ios::binary);
    std::string blocco(1 << 20, '\0');
    for (uint64_t i = 0; i < k100Mb >> 20; ++i) {
      // The block number shifts the pattern: block 0 starts with 0, 7, 14 and block 1 with 1, 8,
      // 15. The 100 blocks all differ, so a lost, repeated or swapped one changes the digest. The
      // inner scope closes the file, and so flushes it, before the upload.
      for (size_t k = 0; k < blocco.size(); ++k) blocco[k] = char((k * 7 + i) & 0xFF);
      f.write(blocco.data(), long(blocco.size()));
    }
  }
  OSessioneHttp s(prova::SoloCertificato(server_->CertificatoPem()));
  for (const char* metodo : {"PUT", "POST"}) {
    auto r = Richiesta(server_->UrlTls("/carica"));
    r.Metodo = metodo;
    r.FileCorpo = file;
    uint64_t inviati = 0;
    // Each call overwrites the value, so after the request it holds the last count reported, which
    // must be the full size.
    r.Progresso = [&](const OProgressoHttp& p) { inviati = p.Inviati; };
    size_t da = server_->Richieste().size();
    AzzeraPicco();
    uint64_t prima = PiccoMemoria();
    EXPECT_EQ(s.Esegui(r).Stato, 201) << metodo;
    uint64_t crescita = PiccoMemoria() - prima;
    EXPECT_LT(crescita, kCrescitaMassima) << metodo << " " << crescita;
    EXPECT_EQ(inviati, k100Mb) << metodo;
    auto ricevute = Dopo(da);
    // Exactly one request: the body was not sent a second time.
    ASSERT_EQ(ricevute.size(), 1u) << metodo;
    EXPECT_EQ(ricevute[0]["metodo"], metodo);
    EXPECT_EQ(ricevute[0]["lunghezza"], k100Mb) << metodo;
    EXPECT_EQ(ricevute[0]["sha256"], Sha256File(file)) << metodo;
  }
  auto r = Richiesta(server_->Url("/carica"));
  // This file was never created, and the request must fail with an exception instead of sending an
  // empty body.
  r.FileCorpo = fs::path(dir_.Percorso()) / "assente.bin";
  EXPECT_THROW(s.Esegui(r), ONetException);
}

TEST_F(SessioneHttp, FileRispostaSostituitoSoloACorpoCompleto) {
  fs::path file = fs::path(dir_.Percorso()) / "destinazione.bin";
  OSessioneHttp s;
  struct Caso {
    const char* nome;
    std::string percorso;
    bool annulla;
  };
  // Two ways in which no complete good body arrives: a 404, and a download stopped halfway. In
  // both the file must keep its previous content.
  for (const auto& c : {Caso{"an error answer keeps its body in memory", "/stato/404", false},
                        Caso{"a cancelled download", "/dati/" + std::to_string(k100Mb), true}}) {
    { std::ofstream(file) << "contenuto precedente"; }
    auto r = Richiesta(server_->Url(c.percorso));
    r.FileRisposta = file;
    std::stop_source stop;
    if (c.annulla)
      r.Progresso = [&](const OProgressoHttp& p) {
        // Stops only after more than 1 MiB has arrived, so the cancellation falls in the middle of
        // the body, when part of it has already been received.
        if (p.Ricevuti > (uint64_t(1) << 20)) stop.request_stop();
      };
    try {
      auto risp = s.Esegui(r, stop.get_token());
      EXPECT_FALSE(c.annulla) << c.nome;
      EXPECT_EQ(risp.Stato, 404) << c.nome;
      EXPECT_EQ(risp.Corpo, "x") << c.nome;
    } catch (const OperazioneAnnullata&) {
      EXPECT_TRUE(c.annulla) << c.nome;
    }
    EXPECT_EQ(test::LeggiFile(file.string()), "contenuto precedente") << c.nome;
    // The destination is the only entry of the folder, so no partial file was left next to it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Percorso()), fs::directory_iterator()), 1) << c.nome;
  }
  // The session goes on after a cancelled transfer.
  EXPECT_EQ(s.Esegui(Richiesta(server_->Url("/eco"))).Stato, 200);
}

TEST_F(SessioneHttp, TempiLimiteDiConnessioneERisposta) {
  // A socket that listens but never accepts: the kernel completes the TCP handshake, the TLS
  // handshake never comes.
  int muto = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(muto, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(muto, 8), 0);
  socklen_t l = sizeof a;
  ::getsockname(muto, reinterpret_cast<sockaddr*>(&a), &l);
  struct Caso {
    std::string url;
    std::chrono::milliseconds connessione, totale;
    const char* messaggio;
  };
  OSessioneHttp s;
  // Each row has one short limit and one of 60 s, so the message tells which of them expired. The
  // first row gets stuck in the TLS handshake and hits the connection limit of 300 ms; the second
  // connects at once and hits the total limit of 500 ms while waiting for the answer.
  for (const auto& c : {Caso{"https://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/", 300ms, 60s,
                             "il server HTTP non e' raggiungibile"},
                        Caso{server_->Url("/lento"), 60s, 500ms, "il server HTTP non risponde"}}) {
    auto r = Richiesta(c.url);
    r.TempoConnessione = c.connessione;
    r.TempoLimite = c.totale;
    try {
      s.Esegui(r);
      // Reached only if no exception was thrown. ADD_FAILURE lets the loop go on to the next row.
      ADD_FAILURE() << c.url;
    } catch (const ONetTempoScaduto& e) {
      EXPECT_STREQ(e.what(), c.messaggio) << c.url;
    }
  }
  ::close(muto);
}

TEST_F(SessioneHttp, AnnullamentoDuranteLAttesa) {
  OSessioneHttp s;
  std::stop_source stop;
  // Read before the request starts, so the wait below cannot miss it. That wait lasts at most 500
  // * 20 ms = 10 s.
  const size_t da = server_->Richieste().size();
  auto fut =
      std::async(std::launch::async, [&] { return s.Esegui(Richiesta(server_->Url("/lento")), stop.get_token()); });
  // Cancelled once the server holds the request, not before it was sent.
  for (int i = 0; i < 500 && Dopo(da).empty(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(Dopo(da).size(), 1u);
  stop.request_stop();
  // get() rethrows what the request threw on the other thread. Until then this thread does not
  // touch the session.
  EXPECT_THROW(fut.get(), OperazioneAnnullata);
  EXPECT_EQ(s.Esegui(Richiesta(server_->Url("/eco"))).Stato, 200);
}

TEST_F(SessioneHttp, IndirizziLocaliRifiutatiAOgniPasso) {
  const std::string porta = server_->Url("").substr(server_->Url("").rfind(':') + 1);
  OSessioneHttp s;
  // Refused before anything is sent, whatever the name: the address connected is what counts.
  for (const std::string& url : {server_->Url("/eco"), "http://localhost:" + porta + "/eco"}) {
    size_t da = server_->Richieste().size();
    auto r = Richiesta(url);
    r.Indirizzi = IndirizzoPubblico;
    try {
      s.Esegui(r);
      ADD_FAILURE() << url;
    } catch (const ONetException& e) {
      EXPECT_EQ(std::string(e.what()).rfind("indirizzo non consentito: ", 0), 0u) << e.what();
      // Marked as permanent: the same address would be refused again on another attempt.
      EXPECT_EQ(e.Genere(), OGenereErrore::Permanente);
    }
    // The server recorded nothing, so the refusal came before the request was sent.
    EXPECT_TRUE(Dopo(da).empty()) << url;
  }
  // A trusted first hop, then a redirect to a local address: every hop is checked.
  auto fidato = [](const std::string& ip) { return ip == "127.0.0.1" || IndirizzoPubblico(ip); };
  struct Caso {
    std::string destinazione, rifiutato;
  };
  for (const auto& c :
       {Caso{"http://[::1]:" + porta + "/eco", "::1"}, Caso{"http://0.0.0.0:" + porta + "/eco", "0.0.0.0"},
        Caso{"http://127.0.0.2:" + porta + "/eco", "127.0.0.2"},
        Caso{"http://[::ffff:127.0.0.1]:" + porta + "/eco", "::ffff:127.0.0.1"}}) {
    size_t da = server_->Richieste().size();
    auto r = Richiesta(server_->Url("/rimanda-a?url=" + c.destinazione));
    // Leaves room for the redirect, so the failure comes from the filter and not from the hop
    // limit.
    r.MaxRedirect = 3;
    r.Indirizzi = fidato;
    try {
      s.Esegui(r);
      ADD_FAILURE() << c.destinazione;
    } catch (const ONetException& e) {
      // The message carries the bare address, without the port or the brackets of the URL.
      EXPECT_EQ(e.what(), "indirizzo non consentito: " + c.rifiutato);
    }
    EXPECT_EQ(Dopo(da).size(), 1u) << c.destinazione;  // only the first hop arrived
  }
  // A connection opened for a trusted request is not reused past the filter.
  EXPECT_EQ(s.Esegui(Richiesta(server_->Url("/eco"))).Stato, 200);
  // Same URL as the request just made, whose connection the session could reuse. The filter must
  // apply to that one as well.
  auto r = Richiesta(server_->Url("/eco"));
  r.Indirizzi = IndirizzoPubblico;
  EXPECT_THROW(s.Esegui(r), ONetException);
}

TEST(IndirizzoPubblico, SoloIndirizziPubblici) {
  struct Caso {
    const char* ip;
    bool pubblico;
  };
  for (const auto& c : {Caso{"8.8.8.8", true},
                        Caso{"93.184.216.34", true},
                        Caso{"172.32.0.1", true},
                        Caso{"100.128.0.1", true},
                        Caso{"2a00:1450:4001::1", true},
                        Caso{"::ffff:8.8.8.8", true},
                        Caso{"127.0.0.1", false},
                        Caso{"127.255.0.9", false},
                        Caso{"0.0.0.0", false},
                        Caso{"0.1.2.3", false},
                        Caso{"10.1.2.3", false},
                        Caso{"172.16.0.1", false},
                        Caso{"172.31.255.255", false},
                        Caso{"192.168.1.1", false},
                        Caso{"100.64.0.1", false},
                        Caso{"169.254.169.254", false},
                        Caso{"224.0.0.1", false},
                        Caso{"255.255.255.255", false},
                        Caso{"::1", false},
                        Caso{"::", false},
                        Caso{"fe80::1", false},
                        Caso{"fc00::1", false},
                        Caso{"fd12:3456::1", false},
                        Caso{"ff02::1", false},
                        Caso{"::ffff:127.0.0.1", false},
                        Caso{"::ffff:10.0.0.1", false},
                        Caso{"::127.0.0.1", false},
                        Caso{"64:ff9b::a00:1", false},
                        Caso{"2002:c0a8:101::1", false},
                        Caso{"fe80::1%eth0", false},
                        Caso{"localhost", false},
                        Caso{"", false},
                        Caso{"1.2.3", false}}) {
    EXPECT_EQ(IndirizzoPubblico(c.ip), c.pubblico) << c.ip;
  }
}
