#pragma once
// The scripted JMAP server of the HTTP fake (tests/peers/http/jmap.py), one per test program, and
// a client connected to one of its scenarios.
#include <gtest/gtest.h>

#include "protocols/jmap/OJmapClient.h"
#include "tests/peers/HttpFinto.h"

namespace vel::prova {

using json = nlohmann::ordered_json;
using ojson = nlohmann::ordered_json;

inline const std::string kBasic = "Basic dXRlbnRlOnNlZ3JldG8=";  // utente:segreto

class ServerJmap : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new prova::HttpFinto("jmap");
    ASSERT_TRUE(server_->Pronto()) << server_->Log();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { gia_ = server_->Richieste().size(); }

  static std::string Server(const std::string& scenario) { return server_->Url("/" + scenario + "/.well-known/jmap"); }
  // Requests received since the test began.
  std::vector<nlohmann::json> Nuove() const {
    auto v = server_->Richieste();
    return {v.begin() + static_cast<long>(gia_), v.end()};
  }
  // The first call of each API request since the test began.
  std::vector<json> Chiamate() const {
    std::vector<json> v;
    for (const auto& r : Nuove())
      if (r["metodo"] == "POST" && r["percorso"].get<std::string>().ends_with("/api/"))
        v.push_back(json::parse(r["corpo"].get<std::string>())["methodCalls"][0]);
    return v;
  }
  static std::string Intestazione(const nlohmann::json& r, const std::string& nome) {
    for (const auto& h : r["intestazioni"])
      if (h[0] == nome) return h[1];
    return "";
  }
  // A client connected to a scenario.
  OJmapClient Connesso(const std::string& scenario = "basico") {
    OJmapClient c(http_);
    c.ConnettiAsync(Server(scenario), "utente", "segreto");
    gia_ = server_->Richieste().size();
    return c;
  }

  static inline prova::HttpFinto* server_ = nullptr;
  static net::OClienteHttp Cliente() {
    net::OClienteHttp h;
    h.MaxRedirect = 5;
    return h;
  }

  net::OClienteHttp http_ = Cliente();
  size_t gia_ = 0;
};

}  // namespace vel::prova
