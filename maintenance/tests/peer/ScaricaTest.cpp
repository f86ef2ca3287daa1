#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/OErrore.h"
#include "core/tests/TestUtil.h"
#include "maintenance/OAggiornamento.h"
#include "tests/peers/HttpFinto.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

TEST(Scarica, DimensioneEImpronta) {
  prova::HttpFinto http("file");
  ASSERT_TRUE(http.Pronto()) << http.Log();
  test::CartellaTemporanea dir;
  std::string dati(300000, '\0');
  for (size_t i = 0; i < dati.size(); ++i) dati[i] = char(i * 7);
  std::ofstream(http.Cartella() + "/file-p.tar.gz", std::ios::binary) << dati;
  std::ofstream(dir.Percorso().string() + "/locale.tar.gz", std::ios::binary) << dati;
  std::ofstream(dir.Percorso().string() + "/dati.bin", std::ios::binary) << dati;
  const std::string sha = OAggiornamento::Sha256(dir.Percorso().string() + "/dati.bin");
  ASSERT_EQ(sha.size(), 64u);
  struct Caso {
    const char* nome;
    std::string url;
    int64_t byte;
    std::string sha;
    const char* errore;
  } casi[] = {
      {"esatto", http.Url("/file/p.tar.gz"), 300000, sha, nullptr},
      {"locale", "file://" + dir.Percorso().string() + "/locale.tar.gz", 300000, sha, nullptr},
      {"più lungo", http.Url("/file/p.tar.gz"), 299000, sha, "(300000 byte invece di 299000, o SHA256 diverso)"},
      {"più corto", http.Url("/file/p.tar.gz"), 300001, sha, "(300000 byte invece di 300001, o SHA256 diverso)"},
      {"impronta", http.Url("/file/p.tar.gz"), 300000, std::string(64, '0'), "(300000 byte invece di 300000"},
      {"locale lungo", "file://" + dir.Percorso().string() + "/locale.tar.gz", 1000, sha, "invece di 1000"},
      {"assente", http.Url("/file/manca"), 10, sha, "HTTP 404"},
  };
  int i = 0;
  for (const auto& c : casi) {
    std::string dest = dir.Percorso().string() + "/aggiornamenti/" + std::to_string(i++) + "/p.tar.gz";
    OPacchettoAggiornamento p{"linux-x64", c.url, c.sha, c.byte};
    std::vector<int64_t> visti;
    try {
      OAggiornamento::ScaricaAsync(net::OClienteHttp{}, p, dest, [&](int64_t n) { visti.push_back(n); });
      EXPECT_EQ(c.errore, nullptr) << c.nome;
      EXPECT_EQ(OAggiornamento::Sha256(dest), sha) << c.nome;
      EXPECT_FALSE(visti.empty()) << c.nome;
    } catch (const std::exception& e) {
      ASSERT_NE(c.errore, nullptr) << c.nome << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.errore), std::string::npos) << c.nome << ": " << e.what();
      EXPECT_FALSE(fs::exists(dest)) << c.nome;
      if (std::string(c.errore).find("HTTP") == std::string::npos) {
        EXPECT_FALSE(fs::exists(dest + ".parziale")) << c.nome;
      }
    }
    if (!c.errore) {
      EXPECT_FALSE(fs::exists(dest + ".parziale")) << c.nome;
    }
  }
}

}  // namespace
}  // namespace vel
