// TuttiAsync and ModificheAsync against a loopback cyrus seeded once with 10,000 messages, in
// summaries per second; beside each, libcurl posting the same request bodies and reading the
// answers without looking at them (the server-bound floor).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "protocols/jmap/OJmapClient.h"
#include "tests/peers/Peer.h"

using namespace vel;
using ojson = nlohmann::ordered_json;

namespace {

// Measures a JMAP client's full listing and its change listing against raw HTTP posts of
// equivalent requests. The Cyrus constructor does the slow part once: it connects, notes the
// account's state, delivers the messages, then prepares both lists of request bodies. Env shares
// that one instance among the benchmarks, which report its errore instead of running when the
// setup failed. The client benchmarks call TuttiAsync and ModificheAsync, while Rigioca sends the
// prepared bodies through libcurl and discards what comes back.
constexpr int kMessaggi = 10000;

// Wraps a list of method calls in the request object JMAP expects. The ordered JSON type keeps
// insertion order, so "using" is written ahead of "methodCalls".
std::string Busta(ojson chiamate) {
  ojson b = ojson::object();
  b["using"] = ojson::array({"urn:ietf:params:jmap:core", "urn:ietf:params:jmap:mail"});
  b["methodCalls"] = std::move(chiamate);
  return b.dump();
}

// The members are built in declaration order: the server first, then the HTTP client, then the
// JMAP client that is constructed from it. Moving client above http would hand it an object not
// yet built.
struct Cyrus {
  prova::Peer peer{"cyrus-jmap.sh", {"HTTP_PORT", "HTTPS_PORT", "LMTP_PORT", "SINK_PORT"}};
  net::OClienteHttp http;
  OJmapClient client{http};
  std::string statoIniziale;
  std::string errore;
  std::vector<std::string> corpiTutti, corpiModifiche;  // what the two operations post, in order

  Cyrus() {
    // Every early return leaves the body lists empty, so callers must look at errore before using
    // anything else.
    if (!peer.Pronto) {
      errore = "cyrus non parte: " + peer.Log();
      return;
    }
    http.MaxRedirect = 5;
    http.TempoLimite = std::chrono::seconds(100);
    client.ConnettiAsync("http://localhost:" + std::to_string(peer.Porta("HTTP_PORT")) + "/.well-known/jmap",
                         "testuser", "testpass");
    // Taken before the delivery on purpose: asking for changes since this state later yields the
    // delivered messages. Taken afterwards, it would leave the change benchmarks with nothing to
    // fetch.
    statoIniziale = client.TuttiAsync().second;
    // One LMTP session for all of them.
    const std::string consegna =
        "/usr/bin/python3 -c 'import smtplib, sys\n"
        "l = smtplib.LMTP(\"127.0.0.1\", int(sys.argv[1]), local_hostname=\"localhost\")\n"
        "for i in range(int(sys.argv[2])):\n"
        "    l.sendmail(\"a@example.test\", [\"testuser\"], (\"From: a@example.test\\r\\nTo: "
        "testuser@example.test\\r\\n"
        "Subject: messaggio %d\\r\\nMessage-ID: <m%d@example.test>\\r\\n\\r\\n\" % (i, i) + \"riga di testo\\r\\n\" * "
        "(i % 40 + 1)).encode())\n"
        "l.quit()' " +
        std::to_string(peer.Porta("LMTP_PORT")) + " " + std::to_string(kMessaggi);
    // The call blocks until the script ends, so the requests below are built after the delivery.
    // Body lengths cycle with the index: message 0 has one line of text, message 39 has forty, and
    // message 40 has one again.
    if (std::system(consegna.c_str()) != 0) {
      errore = "consegna LMTP non riuscita";
      return;
    }
    // The bodies TuttiAsync and ModificheAsync send, in the client's own shape.
    const ojson proprieta = OJmapClient::Elenco({"id", "blobId", "mailboxIds", "keywords"});
    // The bound allows for one message beyond those delivered. With a page of 500, for example,
    // positions run from 0 to 10000 and give 21 bodies, the last one there for that single extra
    // message.
    for (int posizione = 0; posizione < kMessaggi + 1; posizione += client.Pagina) {
      ojson c = ojson::array();
      c.push_back(OJmapClient::Chiamata(
          "Email/query",
          ojson{{"accountId", client.IdAccount},
                {"position", posizione},
                {"limit", client.Pagina},
                {"calculateTotal", true},
                {"sort", ojson::array({ojson{{"property", "receivedAt"}, {"isAscending", false}}})}},
          "q"));
      // "#ids" refers to the result of the call tagged "q" in the same request, so the server
      // feeds the query's ids to the get and one round trip covers the page.
      c.push_back(
          OJmapClient::Chiamata("Email/get",
                                ojson{{"accountId", client.IdAccount},
                                      {"properties", proprieta},
                                      {"#ids", ojson{{"resultOf", "q"}, {"name", "Email/query"}, {"path", "/ids"}}}},
                                "g"));
      corpiTutti.push_back(Busta(std::move(c)));
    }
    std::string stato = statoIniziale;
    std::vector<std::string> ids;
    // These requests must really be sent while preparing, because each sinceState comes from the
    // previous answer. The limit of 1000 rounds ends the setup even if the server keeps announcing
    // more changes.
    for (int i = 0; i < 1000; ++i) {
      ojson c = ojson::array();
      c.push_back(OJmapClient::Chiamata(
          "Email/changes", ojson{{"accountId", client.IdAccount}, {"sinceState", stato}, {"maxChanges", client.Pagina}},
          "c"));
      auto r = client.ChiamaAsync(c);
      corpiModifiche.push_back(Busta(std::move(c)));
      const auto& a = OJmapClient::Risposta(r, "c");
      for (const auto& id : OJmapClient::Lista(a, "created")) ids.push_back(id.get<std::string>());
      // An answer without a new state keeps the old one, and a missing hasMoreChanges counts as
      // false and ends the walk.
      stato = OJmapClient::Testo(a, "newState").value_or(stato);
      if (!a.value("hasMoreChanges", false)) break;
    }
    // The ids are fetched in groups of at most one page, the last possibly shorter: 1200 ids with
    // a page of 500 would make groups of 500, 500 and 200. These bodies follow all the change
    // requests in the replay.
    for (size_t i = 0; i < ids.size(); i += size_t(client.Pagina)) {
      ojson lotto = ojson::array();
      for (size_t k = i; k < ids.size() && k < i + size_t(client.Pagina); ++k) lotto.push_back(ids[k]);
      ojson c = ojson::array();
      c.push_back(OJmapClient::Chiamata(
          "Email/get", ojson{{"accountId", client.IdAccount}, {"ids", std::move(lotto)}, {"properties", proprieta}},
          "g"));
      corpiModifiche.push_back(Busta(std::move(c)));
    }
  }
};

// The first caller pays for starting and filling the server. The benchmarks call this before their
// timed loop, so that cost stays out of the figures.
Cyrus& Env() {
  static Cyrus c;
  return c;
}

// libcurl treats any return value other than the number of bytes offered as a write error and
// aborts the transfer.
size_t Accumula(char* p, size_t n, size_t k, void* ud) {
  static_cast<std::string*>(ud)->append(p, n * k);
  return n * k;
}

// The bodies posted one after the other on one kept-alive connection; the bytes read.
void Rigioca(benchmark::State& state, const std::vector<std::string>& corpi) {
  auto& env = Env();
  if (!env.errore.empty()) {
    state.SkipWithError(env.errore.c_str());
    return;
  }
  // One handle serves all the posts, which lets libcurl reuse the connection. The header list is
  // only referenced by the handle, so it is freed after the last transfer.
  CURL* h = curl_easy_init();
  curl_slist* intestazioni = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
  intestazioni = curl_slist_append(intestazioni, ("Authorization: " + env.client.Autorizzazione->Valore()).c_str());
  intestazioni = curl_slist_append(intestazioni, "Expect:");  // no wait for a 100 before the body
  std::string risposta;
  curl_easy_setopt(h, CURLOPT_URL, env.client.UrlApi.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, intestazioni);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Accumula);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &risposta);
  for (auto _ : state)
    for (const auto& corpo : corpi) {
      risposta.clear();
      // libcurl does not copy this buffer; the string in corpi outlives the transfer. The explicit
      // size below spares it from measuring the text.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, corpo.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(corpo.size()));
      if (curl_easy_perform(h) != CURLE_OK) state.SkipWithError("curl non riuscito");
      benchmark::DoNotOptimize(risposta.data());
    }
  // Nothing parses the answers, so the count is fixed: one pass over the bodies stands for one
  // whole listing, and 3 iterations report 30,003 items.
  state.SetItemsProcessed(int64_t(state.iterations()) * (kMessaggi + 1));
  curl_slist_free_all(intestazioni);
  curl_easy_cleanup(h);
}

void BM_JmapTuttiAsync(benchmark::State& state) {
  auto& env = Env();
  if (!env.errore.empty()) {
    state.SkipWithError(env.errore.c_str());
    return;
  }
  int64_t n = 0;
  for (auto _ : state) n += int64_t(env.client.TuttiAsync().first.size());
  state.SetItemsProcessed(n);
}
void BM_JmapModificheAsync(benchmark::State& state) {
  auto& env = Env();
  if (!env.errore.empty()) {
    state.SkipWithError(env.errore.c_str());
    return;
  }
  int64_t n = 0;
  // Each iteration starts from the same saved state, so the same changes are fetched again, and
  // the count comes from what the client returned.
  for (auto _ : state) n += int64_t(env.client.ModificheAsync(env.statoIniziale).Cambiate.size());
  state.SetItemsProcessed(n);
}
void BM_CurlTutti(benchmark::State& state) { Rigioca(state, Env().corpiTutti); }
void BM_CurlModifiche(benchmark::State& state) { Rigioca(state, Env().corpiModifiche); }

// Real time matters here because much of each iteration is spent waiting for the server, which
// this process's CPU time would not show.
BENCHMARK(BM_JmapTuttiAsync)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_CurlTutti)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_JmapModificheAsync)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(BM_CurlModifiche)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

}  // namespace
