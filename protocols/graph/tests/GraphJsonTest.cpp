// Addresses, JSON helpers, error details and retry waits of the Graph access layer.
#include <gtest/gtest.h>

#include "protocols/graph/OGraphHttp.h"

using namespace vel;
using json = nlohmann::ordered_json;

TEST(GraphJson, Stringa) {
  const std::pair<std::optional<std::string_view>, std::string> casi[] = {
      {std::nullopt, "null"},
      {"", R"("")"},
      {"a \"b\" \\ c", R"("a \"b\" \\ c")"},
      {"perché", R"("perch\u00e9")"},
      {"\n\t\x01\x7f", R"("\n\t\u0001\u007f")"},
      {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},  // beyond U+FFFF: a surrogate pair
  };
  for (const auto& [testo, atteso] : casi) {
    const std::string s = OGraphHttp::Stringa(testo);
    EXPECT_EQ(s, atteso);
    if (testo) {
      EXPECT_EQ(json::parse(s).get<std::string>(), *testo);  // what a JSON reader gets back
    }
  }
}

TEST(GraphJson, LetturaETestoEValori) {
  EXPECT_TRUE(OGraphHttp::Json("").is_object());
  EXPECT_FALSE(OGraphHttp::Testo(OGraphHttp::Json(""), "id"));
  const json p = OGraphHttp::Json(R"({"id": "a", "n": 1, "value": [{"id": 1}, {"id": 2}]})");
  EXPECT_EQ(OGraphHttp::Testo(p, "id"), "a");
  EXPECT_FALSE(OGraphHttp::Testo(p, "n"));
  EXPECT_FALSE(OGraphHttp::Testo(p, "ID"));
  EXPECT_EQ(OGraphHttp::Valori(p).size(), 2u);
  EXPECT_TRUE(OGraphHttp::Valori(OGraphHttp::Json(R"({"value": {"a": 1}})")).empty());
  EXPECT_TRUE(OGraphHttp::Valori(OGraphHttp::Json(R"([1])")).empty());
  for (const std::string& corpo : {std::string("<html>"), std::string(65, '['), std::string("{\"a\":")}) {
    try {
      OGraphHttp::Json(corpo);
      ADD_FAILURE() << corpo;
    } catch (const OGraphException& e) {
      EXPECT_EQ(std::string(e.what()).rfind("risposta di Graph non leggibile: ", 0), 0u);
      EXPECT_FALSE(e.Stato());
    }
  }
}

TEST(GraphJson, Dettaglio) {
  const std::pair<std::string, std::string> casi[] = {
      {R"({"error": {"code": "X", "message": "Y"}})", ": X Y"},
      {R"({"error": {"message": "Y"}})", ":  Y"},
      {R"({"error": "x"})", ":  "},
      {R"({"errore": {}})", ""},
      {"non json", ""},
      {"[1]", ""},
      {"", ""},
      {std::string(100, '[') + std::string(100, ']'), ""},
      {R"({"error": {"code": "C", "message": ")" + std::string(300, 'm') + "\"}}", ": C " + std::string(198, 'm')},
  };
  for (const auto& [corpo, atteso] : casi) EXPECT_EQ(OGraphHttp::Dettaglio(corpo), atteso) << corpo.substr(0, 40);
}

TEST(GraphJson, Url) {
  net::OClienteHttp http;
  const OGraphHttp g(http, "https://graph.example/v1.0//");
  EXPECT_EQ(g.Url("/me"), "https://graph.example/v1.0/me");
  EXPECT_EQ(g.Url("https://graph.example/v1.0/x?$skiptoken=1"), "https://graph.example/v1.0/x?$skiptoken=1");
  EXPECT_EQ(g.Url("HTTP://altro/x"), "HTTP://altro/x");
  EXPECT_EQ(g.Url("htt"), "https://graph.example/v1.0htt");
}

TEST(GraphJson, Attesa) {
  const auto adesso = std::chrono::system_clock::from_time_t(1700000000);  // Tue, 14 Nov 2023 22:13:20 GMT
  const std::pair<const char*, double> casi[] = {
      {nullptr, 5},
      {"0", 1},
      {"7", 7},
      {" 30 ", 30},
      {"120", 60},
      {"99999999999999999999", 60},
      {"Tue, 14 Nov 2023 22:13:30 GMT", 10},
      {"Tue, 14 Nov 2023 22:00:00 GMT", 1},
      {"Wed, 15 Nov 2023 22:13:20 GMT", 60},
      {"domani", 5},
      {"-5", 5},
      {"1.5", 5},
  };
  for (const auto& [valore, secondi] : casi) {
    net::ORispostaHttp r;
    r.Stato = 429;
    if (valore) r.Intestazioni.emplace_back("retry-after", valore);
    EXPECT_DOUBLE_EQ(OGraphHttp::Attesa(r, adesso).count(), secondi) << (valore ? valore : "(none)");
  }
}
