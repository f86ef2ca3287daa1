// The streaming reader of a JMAP listing page (Email/query + Email/get of 500 emails) beside a
// full tree of the same bytes (the bounded reader the other answers take).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/comune/LetturaPagina.h"
#include "protocols/jmap/OJmapPagina.h"

using namespace vel;

namespace {

std::string Pagina() {
  std::string ids, lista;
  for (int i = 0; i < 500; ++i) {
    std::string id = "M" + std::to_string(100000 + i) + "a1b2c3d4e5f6";
    ids += (i ? ",\"" : "\"") + id + "\"";
    lista += std::string(i ? "," : "") + "{\"id\":\"" + id + "\",\"blobId\":\"G" + std::to_string(7000000 + i) +
             "f0e1d2c3b4a5968778695a4b3c2d1e0f\",\"mailboxIds\":{\"P2F\":true" + (i % 7 ? "" : ",\"P3A\":true") +
             "},\"keywords\":{\"$seen\":true" + (i % 3 ? "" : ",\"$flagged\":true") + "}}";
  }
  return "{\"methodResponses\":[[\"Email/"
         "query\",{\"accountId\":\"ufoo\",\"queryState\":\"123\",\"canCalculateChanges\":"
         "true,\"position\":0,\"total\":1200,\"ids\":[" +
         ids + "]},\"q\"],[\"Email/get\",{\"accountId\":\"ufoo\",\"state\":\"456\",\"list\":[" + lista +
         "],\"notFound\":[]},\"g\"]],\"sessionState\":\"789\"}";
}

void Sax(benchmark::State& stato) {
  bench::MisuraLettura(stato, Pagina(), [](std::string_view c) { return OJmapPagina::Leggi(c); });
}
BENCHMARK(Sax);

void Albero(benchmark::State& stato) { bench::MisuraLettura(stato, Pagina(), bench::LetturaAlbero()); }
BENCHMARK(Albero);

}  // namespace
