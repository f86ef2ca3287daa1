#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "assistant/OJsonRpc.h"

namespace vel {
namespace {

OJsonRpc::Risposta Gestore(OJsonRpc&, const std::string& metodo, const OJsonTool::Jnode*, OJsonTool&) {
  if (metodo == "ping") return OJsonRpc::Risposta::Ok("{}");
  if (metodo == "fail") throw std::runtime_error("boom");
  if (metodo == "zero") return OJsonRpc::Risposta::Errore(0, "no code");
  return OJsonRpc::Risposta::Errore(-32601, "Method not found: " + metodo);
}

OJsonRpc Server(std::vector<std::string>* righe = nullptr, std::string* uscita = nullptr) {
  auto lettore = [righe, i = size_t(0)]() mutable -> std::optional<std::string> {
    if (!righe || i >= righe->size()) return std::nullopt;
    return (*righe)[i++];
  };
  return OJsonRpc(
      lettore,
      [uscita](std::string_view t) {
        if (uscita) uscita->append(t);
      },
      Gestore);
}

std::string Errore(const std::string& id, int codice, const std::string& messaggio) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":)" + std::to_string(codice) + R"(,"message":")" +
         messaggio + "\"}}";
}

TEST(OJsonRpcTest, LinesGetTheirAnswers) {
  const std::string nessuna = "<none>";
  struct Caso {
    std::string riga, risposta;
  } casi[] = {
      {"hello", Errore("null", -32700, "parse error")},
      {"", Errore("null", -32700, "parse error")},
      {"{\"a\":1}}", Errore("null", -32700, "parse error")},
      {"[]", Errore("null", -32600, "empty batch")},
      {R"({"jsonrpc":"2.0","method":"ping"})", nessuna},
      {R"({"jsonrpc":"2.0","method":"ping","id":1})", R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {R"( {"jsonrpc":2.0,"method":"ping","id":1} )", R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {R"({"jsonrpc":"2.0","method":5,"id":1})", Errore("1", -32600, "invalid request")},
      {R"({"jsonrpc":"1.0","method":"ping","id":1})", Errore("1", -32600, "invalid request")},
      {R"({"method":"ping"})", Errore("null", -32600, "invalid request")},
      {R"({"jsonrpc":"2.0","method":null,"id":3})", Errore("3", -32601, "Method not found: ")},
      {R"({"jsonrpc":"2.0","method":"ping","id":"7"})", R"({"jsonrpc":"2.0","id":"7","result":{}})"},
      {R"({"jsonrpc":"2.0","method":"ping","id":2.5})", R"({"jsonrpc":"2.0","id":2.5,"result":{}})"},
      {R"({"jsonrpc":"2.0","method":"ping","id":null})", R"({"jsonrpc":"2.0","id":null,"result":{}})"},
      {R"({"jsonrpc":"2.0","method":"ping","id":1e20})", R"({"jsonrpc":"2.0","id":1E+20,"result":{}})"},
      {R"({"jsonrpc":"2.0","method":"ping","id":1099511627776})",
       R"({"jsonrpc":"2.0","id":1099511627776,"result":{}})"},
      {R"({"jsonrpc":"2.0","method":"ping","id":-4})", R"({"jsonrpc":"2.0","id":-4,"result":{}})"},
      // A number no double holds is answered with the id as sent.
      {R"({"jsonrpc":"2.0","method":"ping","id":1e400})", R"({"jsonrpc":"2.0","id":1e400,"result":{}})"},
      {R"({"jsonrpc":"2.0","method":"ping","id":-2.5E+999})", R"({"jsonrpc":"2.0","id":-2.5E+999,"result":{}})"},
      {R"({"jsonrpc":"2.0","method":"ping","id":1e-400})", R"({"jsonrpc":"2.0","id":1e-400,"result":{}})"},
      {R"({"jsonrpc":"2.0","method":"ping","id":0.0e-400})", R"({"jsonrpc":"2.0","id":0,"result":{}})"},
      // An id is a string, a number or null; anything else is no request.
      {R"({"jsonrpc":"2.0","method":"ping","id":true})", Errore("null", -32600, "invalid request")},
      {R"({"jsonrpc":"2.0","method":"ping","id":{"x":1}})", Errore("null", -32600, "invalid request")},
      {R"({"jsonrpc":"2.0","method":"ping","id":{}})", Errore("null", -32600, "invalid request")},
      {R"({"jsonrpc":"2.0","method":"ping","id":[1]})", Errore("null", -32600, "invalid request")},
      {R"({"jsonrpc":"2.0","method":"ping","id":Infinity})", R"({"jsonrpc":"2.0","id":null,"result":{}})"},
      // A member named twice, at any depth, is refused rather than guessed.
      {R"({"jsonrpc":"2.0","method":"ping","id":1,"id":2})", Errore("null", -32600, "invalid request")},
      {R"({"jsonrpc":"2.0","method":"ping","method":"fail","id":1})", Errore("null", -32600, "invalid request")},
      {R"({"jsonrpc":"2.0","method":"ping","id":1,"params":{},"params":{}})",
       Errore("null", -32600, "invalid request")},
      {R"({"jsonrpc":"2.0","method":"ping","id":1,"params":{"name":"a","name":"b"}})",
       Errore("null", -32600, "invalid request")},
      {R"({"jsonrpc":"2.0","method":"ping","id":1,"params":{"a":[{"x":1,"x":2}]}})",
       Errore("null", -32600, "invalid request")},
      {R"({"jsonrpc":"2.0","method":"ping","id":1,"params":{"a":{"x":1},"b":{"x":2}}})",
       R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      // Valid JSON that is no object: an invalid request, not a parse error.
      {"42", Errore("null", -32600, "invalid request")},
      {" -0.5e+3 ", Errore("null", -32600, "invalid request")},
      {R"("ciao \u00e8")", Errore("null", -32600, "invalid request")},
      {"true", Errore("null", -32600, "invalid request")},
      {"null", Errore("null", -32600, "invalid request")},
      {"01", Errore("null", -32700, "parse error")},
      {"1.", Errore("null", -32700, "parse error")},
      {"\"aperta", Errore("null", -32700, "parse error")},
      {R"("\q")", Errore("null", -32700, "parse error")},
      {"True", Errore("null", -32700, "parse error")},
      {R"({"jsonrpc":"2.0","method":"fail","id":9})", Errore("9", -32603, "boom")},
      {R"({"jsonrpc":"2.0","method":"zero","id":9})", Errore("9", -32603, "no code")},
      {R"([{"jsonrpc":"2.0","method":"ping"},{"jsonrpc":"2.0","method":"ping"}])", nessuna},
      {R"([{"jsonrpc":"2.0","method":"ping","id":1},{"jsonrpc":"2.0","method":"ping"}])",
       R"([{"jsonrpc":"2.0","id":1,"result":{}}])"},
      {R"([{"jsonrpc":"2.0","method":"ping","id":1},7,{"jsonrpc":"2.0","method":"nope","id":2}])",
       "["
       R"({"jsonrpc":"2.0","id":1,"result":{}},)" +
           Errore("null", -32600, "invalid request") + "," + Errore("2", -32601, "Method not found: nope") + "]"},
      {std::string(10'000, '[') + std::string(10'000, ']'), Errore("null", -32700, "parse error")},
  };
  auto server = Server();
  for (const auto& c : casi) EXPECT_EQ(server.Elabora(c.riga).value_or(nessuna), c.risposta) << c.riga;
}

// A request without an id reaches the handler only for the protocol's notifications: nobody would
// see what a tool call sent that way did.
TEST(OJsonRpcTest, NotificationsRunOnlyAsNotifications) {
  std::vector<std::string> chiamati;
  OJsonRpc server([] { return std::optional<std::string>(); }, [](std::string_view) {},
                  [&](OJsonRpc&, const std::string& metodo, const OJsonTool::Jnode*, OJsonTool&) {
                    chiamati.push_back(metodo);
                    return OJsonRpc::Risposta::Ok("{}");
                  });
  for (const char* riga : {
           R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"velmaris_delete","arguments":{"ids":[1]}}})",
           R"([{"jsonrpc":"2.0","method":"tools/call","params":{"name":"velmaris_send"}}])",
           R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
           R"({"jsonrpc":"2.0","method":"tools/call","id":null,"params":{"name":"velmaris_folders"}})",
       })
    (void)server.Elabora(riga);
  EXPECT_EQ(chiamati, (std::vector<std::string>{"notifications/initialized", "tools/call"}));
}

TEST(OJsonRpcTest, ServesLinesUntilTheEnd) {
  std::vector<std::string> righe = {"  ", R"({"jsonrpc":"2.0","method":"ping","id":1})", "",
                                    R"({"jsonrpc":"2.0","method":"ping"})", "x"};
  std::string uscita;
  auto server = Server(&righe, &uscita);
  server.Servi();
  EXPECT_EQ(uscita, R"({"jsonrpc":"2.0","id":1,"result":{}})"
                    "\n" +
                        Errore("null", -32700, "parse error") + "\n");
}

}  // namespace
}  // namespace vel
