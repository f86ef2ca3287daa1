// The client's pure helpers: addresses, patch paths, answers and /set outcomes.
#include <gtest/gtest.h>

#include "protocols/jmap/OJmapClient.h"

using namespace vel;
using json = nlohmann::ordered_json;

TEST(JmapIndirizzi, UrlSessione) {
  const std::pair<const char*, const char*> casi[] = {
      {"  HTTPS://Posta.example/jmap  ", "HTTPS://Posta.example/jmap"},
      {"posta.example/", "https://posta.example/.well-known/jmap"},
      {"/posta.example:8443//", "https://posta.example:8443/.well-known/jmap"},
      {"posta.example/percorso", "https://posta.example/percorso/.well-known/jmap"},
      {"http://", "http://"},
      {"http:/", "https://http:/.well-known/jmap"},
      {"Http://127.0.0.1:80/s", "Http://127.0.0.1:80/s"},
  };
  for (const auto& [dato, atteso] : casi) EXPECT_EQ(OJmapClient::UrlSessione(dato), atteso) << dato;
}

TEST(JmapIndirizzi, Assoluto) {
  const std::string s = "https://posta.example:8443/.well-known/jmap";
  const std::tuple<std::string, std::string, std::string> casi[] = {
      {s, "/jmap/api/", "https://posta.example:8443/jmap/api/"},
      {s, "jmap/api/", "https://posta.example:8443/jmap/api/"},
      {s, "https://altro.example/api", "https://altro.example/api"},
      {s, "HTTP://altro.example/api", "HTTP://altro.example/api"},
      {s, "", ""},
      {"https://posta.example:443/s", "/api", "https://posta.example/api"},
      {"http://[::1]:8080/s", "/api", "http://[::1]:8080/api"},
  };
  for (const auto& [sessione, url, atteso] : casi) EXPECT_EQ(OJmapClient::Assoluto(sessione, url), atteso) << url;
}

TEST(JmapRichieste, PuntatoreEChiamata) {
  EXPECT_EQ(OJmapClient::Puntatore("a/b~c"), "a~1b~0c");
  EXPECT_EQ(OJmapClient::Puntatore("~1/"), "~01~1");
  // Members keep the order they were written in.
  const auto c = OJmapClient::Chiamata(
      "Email/get", {{"accountId", "A"}, {"ids", nullptr}, {"properties", OJmapClient::Elenco({"id", "size"})}}, "g");
  EXPECT_EQ(c.dump(), R"(["Email/get",{"accountId":"A","ids":null,"properties":["id","size"]},"g"])");
}

TEST(JmapRisposte, JsonIllegibile) {
  for (const std::string& corpo : {std::string(), std::string("<html>"), std::string("{\"a\":"),
                                   std::string(100000, '['), std::string(65, '[') + std::string(65, ']')}) {
    try {
      OJmapClient::Json(corpo);
      ADD_FAILURE() << corpo.substr(0, 20);
    } catch (const OJmapException& e) {
      EXPECT_EQ(std::string(e.what()).rfind("risposta JMAP non leggibile: ", 0), 0u) << e.what();
      EXPECT_FALSE(e.Tipo());
      EXPECT_FALSE(e.Stato());
    }
  }
  EXPECT_NO_THROW(OJmapClient::Json(std::string(64, '[') + std::string(64, ']')));
  EXPECT_NO_THROW(OJmapClient::Json(std::string(63, '[') + "{\"a\":1}" + std::string(63, ']')));
}

TEST(JmapRisposte, RispostaTestoLista) {
  const json r = json::parse(R"({"methodResponses": [7, ["x"], ["Email/get", {"n": 1}, 5],
      ["Email/get", {"list": [{"id": "a"}, 3], "s": "t", "k": 2}, "g"], ["Altro", {"n": 2}, "g"]]})");
  const json& g = OJmapClient::Risposta(r, "g");
  EXPECT_EQ(OJmapClient::Testo(g, "s"), "t");
  EXPECT_FALSE(OJmapClient::Testo(g, "k"));
  EXPECT_FALSE(OJmapClient::Testo(json::array(), "s"));
  EXPECT_EQ(OJmapClient::Lista(g, "list").size(), 2u);
  EXPECT_TRUE(OJmapClient::Lista(g, "s").empty());
  EXPECT_TRUE(OJmapClient::Lista(json("x"), "list").empty());
  for (const char* id : {"G", "q"}) {
    try {
      OJmapClient::Risposta(r, id);
      ADD_FAILURE() << id;
    } catch (const OJmapException& e) {
      EXPECT_EQ(std::string(e.what()), std::string("risposta JMAP senza il metodo ") + id);
    }
  }
  EXPECT_THROW(OJmapClient::Risposta(json::parse("[1]"), "g"), OJmapException);
}

TEST(JmapRisposte, ControllaSet) {
  const json a = json::parse(R"({"notDestroyed": {"m1": {"type": "notFound"},
      "m2": {"type": "forbidden", "description": "sola lettura"}, "m3": {}}, "notUpdated": null})");
  struct Caso {
    const char* mappa;
    const char* id;
    std::optional<std::string> tollerato;
    const char* errore;  // nullptr: counts as done
  };
  const Caso casi[] = {
      {"notDestroyed", "m1", "notFound", nullptr},
      {"notDestroyed", "m1", std::nullopt, "JMAP: notFound"},
      {"notDestroyed", "m2", "notFound", "JMAP: forbidden (sola lettura)"},
      {"notDestroyed", "m3", std::nullopt, "JMAP: error"},
      {"notDestroyed", "m4", std::nullopt, nullptr},
      {"notUpdated", "m1", std::nullopt, nullptr},
      {"notCreated", "m1", std::nullopt, nullptr},
  };
  for (const auto& c : casi) {
    try {
      OJmapClient::ControllaSet(a, c.mappa, c.id, c.tollerato);
      EXPECT_EQ(c.errore, nullptr) << c.id;
    } catch (const OJmapException& e) {
      ASSERT_NE(c.errore, nullptr) << c.id << ": " << e.what();
      EXPECT_EQ(std::string(e.what()), c.errore);
      EXPECT_EQ(e.Tipo(), std::string(c.errore).substr(6, std::string(c.errore).find(' ', 6) - 6));
      EXPECT_FALSE(e.Stato());
    }
  }
}

TEST(JmapRisposte, Motivo) {
  const json a = json::parse(R"({"notCreated": {"e": {"type": "invalidEmail"}, "f": {"type": "tooLarge",
      "description": "oltre 10 MB"}}})");
  EXPECT_EQ(OJmapClient::Motivo(a, "notCreated", "e"), "invalidEmail ");
  EXPECT_EQ(OJmapClient::Motivo(a, "notCreated", "f"), "tooLarge oltre 10 MB");
  EXPECT_EQ(OJmapClient::Motivo(a, "notCreated", "g"), "?");
  EXPECT_EQ(OJmapClient::Motivo(json::parse(R"({"notCreated": null})"), "notCreated", "e"), "?");
}
