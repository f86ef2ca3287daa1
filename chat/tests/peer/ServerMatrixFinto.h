#pragma once
// The scripted home server of the HTTP fake (tests/peers/http/matrix.py), started once per suite
// and reset before every test, with its scripting commands.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "protocols/net/OHttp.h"
#include "tests/peers/HttpFinto.h"

namespace vel::prova {

class ServerMatrixFinto : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new HttpFinto("matrix");
    ASSERT_TRUE(server_->Pronto()) << server_->Log();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { Comanda("azzera", nlohmann::json::object()); }

  static void Comanda(const std::string& comando, const nlohmann::json& corpo) {
    net::ORichiestaHttp r;
    r.Metodo = "POST";
    r.Url = server_->Url("/_prova/" + comando);
    r.Corpo = corpo.dump();
    ASSERT_EQ(net::OHttp::Esegui(r).Stato, 200);
  }

  static inline HttpFinto* server_ = nullptr;
};

}  // namespace vel::prova
