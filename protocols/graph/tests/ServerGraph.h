#pragma once
// The Graph stand-in of the HTTP fake (tests/peers/http/graph.py), one per test program, and the
// requests it received since the test began.
#include <gtest/gtest.h>

#include "protocols/net/OClienteHttp.h"
#include "tests/peers/HttpFinto.h"

namespace vel::prova {

class ServerGraph : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new HttpFinto("graph");
    ASSERT_TRUE(server_->Pronto()) << server_->Log();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { gia_ = server_->Richieste().size(); }

  std::vector<nlohmann::json> Nuove() const {
    auto v = server_->Richieste();
    return {v.begin() + static_cast<long>(gia_), v.end()};
  }
  static std::string Intestazione(const nlohmann::json& r, const std::string& nome) {
    for (const auto& h : r["intestazioni"])
      if (h[0] == nome) return h[1];
    return "";
  }

  static inline HttpFinto* server_ = nullptr;
  net::OClienteHttp http_;
  size_t gia_ = 0;
};

}  // namespace vel::prova
