// Reading feeds: 1,000 generated documents (RSS 2.0, Atom and RDF in turn, 20 items of about 1 KB
// of HTML each), or the files of VELMARIS_BENCH_CORPUS; and each item made into its message.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/feed/OFeed.h"

namespace {

std::string Html(int i) {
  std::string s = "<p>Paragrafo " + std::to_string(i) + " con <a href=\"https://sito.test/" + std::to_string(i) +
                  "\">un link</a> e &amp; qualche entità.</p>";
  while (s.size() < 1024) s += "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.</p>";
  return s;
}

std::string Documento(int n) {
  std::string s;
  switch (n % 3) {
    case 0:
      s = "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">"
          "<channel><title>Canale " +
          std::to_string(n) + "</title><link>https://sito.test/</link>";
      for (int i = 0; i < 20; ++i)
        s += "<item><title>Voce " + std::to_string(i) + "</title><link>https://sito.test/" + std::to_string(i) +
             "</link><guid>g" + std::to_string(n) + "-" + std::to_string(i) +
             "</guid><pubDate>Tue, 10 Jun 2025 04:00:00 GMT</pubDate><content:encoded><![CDATA[" + Html(i) +
             "]]></content:encoded></item>";
      return s + "</channel></rss>";
    case 1:
      s = "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Diario</title>"
          "<link href=\"https://sito.test/\"/>";
      for (int i = 0; i < 20; ++i)
        s += "<entry><id>urn:" + std::to_string(n) + ":" + std::to_string(i) +
             "</id><title>Voce</title>"
             "<link rel=\"alternate\" href=\"https://sito.test/" +
             std::to_string(i) + "\"/><updated>2025-06-10T04:00:00Z</updated><content type=\"html\"><![CDATA[" +
             Html(i) + "]]></content></entry>";
      return s + "</feed>";
    default:
      s = "<?xml version=\"1.0\"?><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
          "xmlns=\"http://purl.org/rss/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel>"
          "<title>RDF</title></channel>";
      for (int i = 0; i < 20; ++i)
        s += "<item><title>Voce</title><link>https://sito.test/" + std::to_string(n) + "/" + std::to_string(i) +
             "</link><dc:date>2025-06-10T04:00:00Z</dc:date><description><![CDATA[" + Html(i) +
             "]]></description></item>";
      return s + "</rdf:RDF>";
  }
}

const std::vector<std::string>& Corpus() {
  static const std::vector<std::string> docs = [] {
    std::vector<std::string> v;
    if (const char* dir = std::getenv("VELMARIS_BENCH_CORPUS")) {
      for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        v.push_back(s.str());
      }
    } else {
      for (int n = 0; n < 1000; ++n) v.push_back(Documento(n));
    }
    return v;
  }();
  return docs;
}

void BM_Analizza(benchmark::State& state) {
  const auto& docs = Corpus();
  int64_t byte = 0;
  for (const auto& d : docs) byte += int64_t(d.size());
  for (auto _ : state)
    for (const auto& d : docs) {
      try {
        benchmark::DoNotOptimize(vel::OFeed::Analizza(d));
      } catch (const vel::OFeedException&) {
      }
    }
  state.SetItemsProcessed(state.iterations() * int64_t(docs.size()));
  state.SetBytesProcessed(state.iterations() * byte);
}
BENCHMARK(BM_Analizza)->Unit(benchmark::kMillisecond);

void BM_Eml(benchmark::State& state) {
  std::vector<vel::OFeed> letti;
  for (const auto& d : Corpus()) {
    try {
      letti.push_back(vel::OFeed::Analizza(d));
    } catch (const vel::OFeedException&) {
    }
  }
  int64_t voci = 0;
  for (auto _ : state)
    for (const auto& f : letti)
      for (const auto& v : f.Voci) {
        benchmark::DoNotOptimize(vel::OFeed::Eml(f, v, ""));
        ++voci;
      }
  state.SetItemsProcessed(voci);
}
BENCHMARK(BM_Eml)->Unit(benchmark::kMillisecond);

}  // namespace
