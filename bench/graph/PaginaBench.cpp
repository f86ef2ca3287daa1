// The streaming reader of a Graph message delta page (200 elements, some removed) beside a full
// tree of the same bytes (the bounded reader the other answers take).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/comune/LetturaPagina.h"
#include "protocols/graph/OGraphPagina.h"

using namespace vel;

namespace {

std::string Pagina() {
  std::string valori;
  for (int i = 0; i < 200; ++i) {
    std::string id = "AAMkAGI2TG93AAA" + std::to_string(100000 + i) + "BGAAAAAAAGh3BQAAAAABJBwBtAAAAAA=";
    valori += i ? "," : "";
    if (i % 10 == 9)
      valori +=
          "{\"@odata.type\":\"#microsoft.graph.message\",\"id\":\"" + id + "\",\"@removed\":{\"reason\":\"deleted\"}}";
    else
      valori += "{\"@odata.type\":\"#microsoft.graph.message\",\"@odata.etag\":\"W/\\\"CQAAABYAAAC\\\"\",\"id\":\"" +
                id + "\",\"isRead\":" + (i % 2 ? "true" : "false") + ",\"flag\":{\"flagStatus\":\"" +
                (i % 5 ? "notFlagged" : "flagged") + "\"}}";
  }
  return "{\"@odata.context\":\"https://graph.microsoft.com/v1.0/$metadata#Collection(message)\",\"value\":[" + valori +
         "],\"@odata.nextLink\":\"https://graph.microsoft.com/v1.0/me/mailFolders/inbox/messages/"
         "delta?$skiptoken=ABCDEFGHIJKLMNOP\"}";
}

void Sax(benchmark::State& stato) {
  bench::MisuraLettura(stato, Pagina(), [](std::string_view c) { return OGraphPagina::Leggi(c); });
}
BENCHMARK(Sax);

void Albero(benchmark::State& stato) { bench::MisuraLettura(stato, Pagina(), bench::LetturaAlbero()); }
BENCHMARK(Albero);

}  // namespace
