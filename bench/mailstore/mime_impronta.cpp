// Two aids for work on the MIME parser's speed. BM_MimeImpronta writes one fingerprint per input
// of every field the parse gives (generated mail, the test messages, truncated and byte-flipped
// copies), so that two builds are compared line by line: a faster parse must read the same.
//   VEL_IMPRONTA=<file> [VEL_RADICE=<source folder>] ./bench_mailstore --benchmark_filter=Impronta
// BM_MimeProfilo runs the full parse alone over one batch kept in memory, for a profiler.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bench/mailstore/corpus.h"
#include "mailstore/mime/OMime.h"

namespace {

struct H {
  uint64_t h = 1469598103934665603ull;
  void B(std::string_view s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    h = (h ^ 0xFF) * 1099511628211ull;
    h = (h ^ s.size()) * 1099511628211ull;
  }
  void N(uint64_t v) { B(std::string_view(reinterpret_cast<const char*>(&v), 8)); }
  void O(const std::optional<std::string>& s) {
    N(s.has_value());
    if (s) B(*s);
  }
};

void Parte(H& h, const vel::OMimePart& p, std::string_view base) {
  for (const auto& [k, v] : p.Intestazioni.Voci) {
    h.B(k);
    h.B(v);
    h.B(vel::OMimeHeaders::DecodificaParole(v));
    vel::OMimeParametri t;
    h.B(vel::OMimeHeaders::Parametri(v, t));
    for (const auto& [a, b] : t) {
      h.B(a);
      h.B(b);
    }
  }
  h.B(p.Tipo);
  for (const auto& [a, b] : p.ParametriTipo) {
    h.B(a);
    h.B(b);
  }
  h.O(p.Disposizione);
  for (const auto& [a, b] : p.ParametriDisposizione) {
    h.B(a);
    h.B(b);
  }
  h.B(p.Codifica);
  h.N(size_t(p.Corpo.data() - base.data()));
  h.N(p.Corpo.size());
  h.N(size_t(p.Grezzo.data() - base.data()));
  h.N(p.Grezzo.size());
  h.O(p.Charset());
  h.O(p.NomeFile());
  h.O(p.ContentId());
  if (!p.Multipart()) {
    h.B(p.CorpoDecodificato());
    h.B(p.Testo());
  }
  h.N(p.Parti.size());
  for (const auto& f : p.Parti) Parte(h, f, base);
}

void Indirizzi(H& h, const std::vector<vel::OMailAddress>& v) {
  h.N(v.size());
  for (const auto& a : v) {
    h.B(a.Nome);
    h.B(a.Indirizzo);
  }
}

void Allegati(H& h, const std::vector<vel::OMailAllegato>& v) {
  h.N(v.size());
  for (const auto& a : v) {
    h.B(a.Nome);
    h.B(a.Tipo);
    h.O(a.ContentId);
    h.B(a.Dati);
  }
}

void Messaggio(H& h, const vel::OMailMessage& m) {
  h.N(m.Da.has_value());
  if (m.Da) Indirizzi(h, {*m.Da});
  Indirizzi(h, m.A);
  Indirizzi(h, m.Cc);
  Indirizzi(h, m.Ccn);
  Indirizzi(h, m.RispondiA);
  h.B(m.Oggetto);
  h.N(m.Data.has_value());
  if (m.Data) {
    h.N(uint64_t(m.Data->Ticks));
    h.N(uint64_t(m.Data->OffsetMinuti));
  }
  h.O(m.MessageId);
  h.O(m.InRispostaA);
  h.N(m.Riferimenti.size());
  for (const auto& r : m.Riferimenti) h.B(r);
  h.O(m.Testo);
  h.O(m.Html);
  Allegati(h, m.Allegati);
  Allegati(h, m.Inline);
  h.N(m.Errori.size());
  for (const auto& e : m.Errori) h.B(e);
  h.N(m.SoloGrezzo);
  h.N(m.Radice != nullptr);
}

uint64_t Impronta(const std::string& b) {
  H h;
  auto m = vel::OMailMessage::Analizza(std::string_view(b));
  Messaggio(h, m);
  if (m.Radice) Parte(h, *m.Radice, m.Radice->Grezzo);
  auto s = vel::OMailMessage::AnalizzaSenzaDati(b);
  Messaggio(h, s);
  h.B(s.TestoPerIndice());
  Messaggio(h, vel::OMailMessage::AnalizzaIntestazioni(b));
  auto f = vel::OMimeParser::FineIntestazioni(b);
  h.N(f.Lunghezza);
  h.N(f.InizioCorpo);
  // The header block alone, as a value too.
  vel::OMimeParametri t;
  h.B(vel::OMimeHeaders::Parametri(b.substr(0, std::min<size_t>(b.size(), 4000)), t));
  for (const auto& [a, v] : t) {
    h.B(a);
    h.B(v);
  }
  return h.h;
}

std::vector<std::string> Ingressi() {
  std::vector<std::string> v;
  const std::filesystem::path radice = std::getenv("VEL_RADICE") ? std::getenv("VEL_RADICE") : ".";
  for (const char* d :
       {"mailstore/tests/data/mime", "security/smime/fuzz/corpus/fuzz_smime_apri", "mailstore/fuzz/corpus"})
    if (std::filesystem::exists(radice / d))
      for (const auto& e : std::filesystem::recursive_directory_iterator(radice / d))
        if (e.is_regular_file()) {
          std::ifstream f(e.path(), std::ios::binary);
          v.emplace_back((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        }
  std::sort(v.begin(), v.end());
  // Hand-made header values that the generated mail does not hold.
  const char* casi[] = {
      "Content-Type: text/plain; title*0*=us-ascii'en'This%20is%20; title*1*=%2A%2A%2Afun; title*2=\"isn't "
      "it!\"\r\n\r\nx",
      "Content-Type: application/x; name*=utf-8''a%E2%82%AC; name=b; NAME*1=c; name*0=d\r\n\r\nx",
      "Content-Type: multipart/mixed; boundary=\"a\\\"b\"; boundary=c\r\n\r\n--c\r\n\r\nuno\r\n--c--\r\n",
      "Subject: =?utf-8?q?a_b?= =?utf-8?Q?c?=  =?iso-8859-1?b?6Q==?= x =?koi8-r?B?8NLJ?=\r\n\r\n",
      "Subject: =?utf-8?B?4oKs?==?utf-8?B?4o?= =?utf-8?B?KC?= =?bogus?Q?z?= =?utf-8?X?y?= =?\r\n\r\n",
      "Content-Type: multipart/alternative; boundary=x\r\n\r\n--x\r\nContent-Type: multipart/mixed; "
      "boundary=x\r\n\r\n--x\r\n\r\nin\r\n--x--\r\n--x--\r\n",
      "Content-Type: multipart/digest; boundary=d\r\n\r\n--d\r\n\r\nSubject: s\r\n\r\nb\r\n--d\r\nContent-Type: "
      "text/plain\r\n\r\nt\r\n--d--",
      "Content-Type: text/plain; charset=\"utf-8\"; format=flowed; delsp=yes;;; =x; y=\r\n\r\nx",
      "Content-Disposition: attachment; filename*0*=utf-8''%C3; filename*1*=%A0.txt\r\nContent-Type: "
      "text/plain\r\n\r\n",
      "Content-Type: Multipart/Mixed; Boundary=\"\xC3\xA0\"\"b\"\r\n\r\n--\xC3\xA0\"\"b\r\n\r\nz\r\n--?b--\r\n",
  };
  for (const char* c : casi) v.emplace_back(c);
  vel::benchcorpus::Lotti lotti(12000);
  std::vector<std::string> lotto;
  while (lotti.Prossimo(lotto))
    for (auto& m : lotto) v.push_back(std::move(m));
  // Truncated and byte-flipped copies of some of them.
  vel::benchcorpus::Generatore g(7);
  const size_t n = v.size();
  static constexpr char speciali[] = "-\n\r=?;\"*'\\:% \t_<>/";
  for (size_t i = 0; i < n; i += (i < 40 ? 1 : 23)) {
    const std::string& m = v[i];
    if (m.empty()) continue;
    for (int k = 0; k < 3; ++k) v.push_back(m.substr(0, g.Numero(uint32_t(m.size()))));
    for (int k = 0; k < 4; ++k) {
      std::string c = m;
      for (int j = 0, q = 1 + int(g.Numero(6)); j < q; ++j) {
        // Mostly in the header blocks, where the structure is.
        const size_t pos =
            g.Numero(2) ? g.Numero(uint32_t(std::min<size_t>(c.size(), 1500))) : g.Numero(uint32_t(c.size()));
        c[pos] = g.Numero(2) ? speciali[g.Numero(sizeof speciali - 1)] : char(g.Numero(256));
      }
      v.push_back(std::move(c));
    }
  }
  return v;
}

void BM_MimeImpronta(benchmark::State& state) {
  const char* dove = std::getenv("VEL_IMPRONTA");
  for (auto _ : state) {
    if (!dove) continue;
    const auto v = Ingressi();
    FILE* f = std::fopen(dove, "w");
    uint64_t tutto = 0;
    for (size_t i = 0; i < v.size(); ++i) {
      const uint64_t h = Impronta(v[i]);
      tutto = tutto * 31 + h;
      std::fprintf(f, "%zu %016llx\n", i, static_cast<unsigned long long>(h));
    }
    std::fclose(f);
    state.SetLabel(std::to_string(v.size()) + " ingressi, " + std::to_string(tutto));
  }
}
BENCHMARK(BM_MimeImpronta)->Iterations(1);

}  // namespace

namespace {

// The full parse alone, for a profiler: one batch generated once, copied afresh each round.
void BM_MimeProfilo(benchmark::State& state) {
  const auto c = vel::benchcorpus::Genera(2000);
  std::vector<std::string> copie;
  size_t n = 0;
  for (auto _ : state) {
    for (int giro = 0; giro < 20; ++giro) {
      state.PauseTiming();
      copie = c.Messaggi;
      state.ResumeTiming();
      for (auto& m : copie) {
        auto msg = vel::OMailMessage::Analizza(std::move(m));
        benchmark::DoNotOptimize(msg.Testo.value_or("").size() + msg.Allegati.size());
      }
      n += copie.size();
    }
  }
  state.SetItemsProcessed(int64_t(n));
}
BENCHMARK(BM_MimeProfilo)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
