/*
 * Tests the assistant protocol at two levels. The Mcp fixture sends whole JSON-RPC lines through a
 * fresh OJsonRpc into the handler it inherits from PostaMcp and compares the reply text. The
 * McpArgomenti and McpTesti tests call static helpers of VelMcp directly and need no mail engine.
 * The client's name lives in the handler, so it carries over between the lines of one test, and a
 * consent switch flipped in the fixture shows in the same handler's next answer.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "assistant/OJsonRpc.h"
#include "assistant/tests/Posta.h"
#include "core/OUtf8.h"

namespace vel {
namespace {

using prova::PostaMcp;

// Joins the engine and handler of PostaMcp to the protocol layer, so a test speaks in request
// lines instead of calling the handler.
class Mcp : public ::testing::Test, public PostaMcp {
 protected:
  std::string Riga(const std::string& riga) {
    OJsonRpc rpc([]() -> std::optional<std::string> { return std::nullopt; }, [](std::string_view) {},
                 [this](OJsonRpc& s, const std::string& m, const OJsonTool::Jnode* p, OJsonTool& t) {
                   return mcp->Gestisci(s, m, p, t);
                 });
    return rpc.Elabora(riga).value_or("<none>");
  }
  // Counts the tools offered at this moment by the inputSchema key, which appears once for each
  // tool.
  size_t Strumenti() {
    auto r = Riga(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    size_t n = 0;
    for (size_t i = r.find("\"inputSchema\""); i != std::string::npos; i = r.find("\"inputSchema\"", i + 1)) ++n;
    return n;
  }
};

TEST_F(Mcp, InitializeEchoesKnownVersionsAndNamesTheClient) {
  auto r = Riga(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05",)"
                R"("clientInfo":{"name":"X"}}})");
  EXPECT_TRUE(r.starts_with(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2024-11-05",)"
                            R"("capabilities":{"tools":{"listChanged":false}},"serverInfo":{"name":"velmaris",)"))
      << r;
  EXPECT_NE(r.find("\"instructions\":\"Velmaris is the user's email client."), std::string::npos);
  EXPECT_EQ(mcp->Cliente(), "X");
  // A version the handler does not know, or an empty one, is answered with 2025-06-18; the known
  // 2025-03-26 comes back unchanged.
  for (auto [chiesta, data] :
       {std::pair{"1999-01-01", "2025-06-18"}, {"", "2025-06-18"}, {"2025-03-26", "2025-03-26"}}) {
    r = Riga(std::string(R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":")") + chiesta +
             "\"}}");
    EXPECT_NE(r.find(std::string("\"protocolVersion\":\"") + data + "\""), std::string::npos) << chiesta;
  }
  // The requests in the loop carried no clientInfo, so the earlier name must survive them.
  EXPECT_EQ(mcp->Cliente(), "X") << "a name only replaces the name";
  // The raw string sends \r\n as JSON escapes, so the parsed name holds a real CR and LF. Both are
  // dropped and the rest is cut to 60 characters: "ab" and 58 of the 80 c's.
  Riga(R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"clientInfo":{"name":"a\r\nb)" +
       std::string(80, 'c') + "\"}}}");
  EXPECT_EQ(mcp->Cliente(), "ab" + std::string(58, 'c'));
  // A tool call is needed here because the log line checked below is written under the client's
  // current name.
  Chiama("velmaris_folders");
  auto righe = banco.Righe();
  EXPECT_NE(std::find(righe.begin(), righe.end(), "MCP: collegato X"), righe.end());
  EXPECT_NE(std::find(righe.begin(), righe.end(), "MCP ab" + std::string(58, 'c') + ": velmaris_folders ok"),
            righe.end());
}

TEST_F(Mcp, ListAndConsent) {
  EXPECT_EQ(Strumenti(), 9u);
  invio = true;
  EXPECT_EQ(Strumenti(), 10u);
  auto lista = Riga(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  // Cuts one tool's schema out of the list text. The end is the brace before the next tool's name,
  // or for the last tool the brace before the list's closing "]}". Both cuts leave out the tool's
  // own closing brace, so schemas compare equal wherever the tools stand.
  auto schema = [&](const std::string& nome) {
    auto i = lista.find("\"name\":\"" + nome + "\"");
    auto s = lista.find("\"inputSchema\":", i);
    auto e = lista.find("},{\"name\"", s);
    return lista.substr(s, (e == std::string::npos ? lista.rfind("}]}") : e) - s);
  };
  // Drafting and sending take the same arguments, so a change to one schema has to reach the
  // other.
  EXPECT_EQ(schema("velmaris_send"), schema("velmaris_draft"));
  EXPECT_NE(lista.find(R"({"name":"velmaris_list","description":"The most recent emails of a folder: id, date, from, )"
                       R"(to, subject, read, attachments.","inputSchema":{"type":"object","properties":{"folder":)"
                       R"({"type":"string","description":"folder path from velmaris_folders"},"limit":{"type":)"
                       R"("integer","description":"default 30, max 200"},"unread_only":{"type":"boolean"}},)"
                       R"("required":["folder"]}})"),
            std::string::npos);
  EXPECT_NE(lista.find(R"("ids":{"type":"array","items":{"type":"integer"},"description":"email ids from )"),
            std::string::npos);

  // Missing params and an unknown tool are protocol errors with code -32602. Refusals by a tool,
  // further down, arrive instead as a normal result marked as an error.
  EXPECT_EQ(Riga(R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})"),
            R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"tools/call needs params"}})");
  EXPECT_EQ(Riga(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"nope"}})"),
            R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"Unknown tool: nope"}})");
  // An id makes this notification a request that gets an answer, here an empty result.
  EXPECT_EQ(Riga(R"({"jsonrpc":"2.0","id":5,"method":"notifications/initialized"})"),
            R"({"jsonrpc":"2.0","id":5,"result":{}})");
  EXPECT_EQ(Riga(R"({"jsonrpc":"2.0","id":5,"method":"resources/list"})"),
            R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"Method not found: resources/list"}})");

  // The same refusal must come back for a normal tool, for send and for a name that does not
  // exist, which shows that consent is checked before the name is looked up.
  const std::string spenti =
      "Velmaris does not allow AI assistants right now. The user can switch them on in Velmaris: Settings, AI "
      "assistants.";
  assistenti = false;
  // Sending is still on in the fixture, but its send switch also requires the assistants switch,
  // so the count falls from 10 to 9.
  EXPECT_EQ(Strumenti(), 9u) << "the list stays";
  for (std::string nome : {"velmaris_folders", "velmaris_send", "nope"}) {
    auto r = Chiama(nome);
    EXPECT_TRUE(r.Errore);
    EXPECT_EQ(r.Testo, spenti) << nome;
  }
  // A client that listed the tools with sending on still calls send after the user turned it off.
  assistenti = true;
  invio = false;
  auto r = Chiama("velmaris_send", R"({"to":"x@example.test","body":"hi"})");
  EXPECT_TRUE(r.Errore);
  EXPECT_TRUE(r.Testo.starts_with("Sending is switched off in Velmaris (Settings, AI assistants)."));
  // Nothing in the arguments switches consent on.
  assistenti = false;
  r = Chiama("velmaris_folders", R"({"AssistentiAi":true,"consent":true})");
  EXPECT_EQ(r.Testo, spenti);
  // Each request of a batch passes the consent check by itself, so the refusal is counted twice.
  auto batch = Riga(R"([{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"velmaris_folders"}},)"
                    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"velmaris_folders"}}])");
  EXPECT_EQ(prova::Conta(batch, "does not allow AI assistants"), 2u) << batch;
}

// Intero drops a fraction (2.5 gives 2), reads a word as 0 and stops at the largest int32. Limite
// falls back to 30 for what is not written as an integer, even 42.0, and holds the rest to 1
// through 200. Ids keeps positive whole numbers in first-seen order without duplicates; when ids
// yields none it turns to id, as in the row that ends with 9.
TEST(McpArgomenti, Readers) {
  struct Caso {
    std::string argomenti;
    int32_t intero, limite;
    std::vector<int32_t> ids;
  } casi[] = {
      {R"({"id":"42","limit":"42"})", 42, 42, {42}},
      {R"({"id":42.0,"limit":42.0})", 42, 30, {42}},
      {R"({"id":"7,7, 8","limit":0})", 0, 1, {7, 8}},
      {R"({"id":-3,"limit":500})", 0, 200, {}},
      {R"({"id":"word","limit":"word"})", 0, 30, {}},
      {R"({"id":2.5,"limit":30.5})", 2, 30, {}},
      {R"({"id":1099511627776,"limit":" 12 "})", 2147483647, 12, {2147483647}},
      {R"({"ids":[3,"4,5",3],"id":9})", 9, 30, {3, 4, 5}},
      {R"({"ids":"0, -3, 2.5, word","id":"9"})", 9, 30, {9}},
      {R"({"ids":3.0})", 0, 30, {3}},
      {"{}", 0, 30, {}},
  };
  for (const auto& c : casi) {
    OJsonTool t;
    auto a = t.Parse(c.argomenti);
    ASSERT_TRUE(a) << c.argomenti;
    EXPECT_EQ(VelMcp::Intero(a.get(), "id"), c.intero) << c.argomenti;
    EXPECT_EQ(VelMcp::Limite(a.get()), c.limite) << c.argomenti;
    EXPECT_EQ(VelMcp::Ids(a.get()), c.ids) << c.argomenti;
  }
}

// An empty error means that the arguments pass. Numbers and booleans may come as strings, null
// counts as absent and unknown names are skipped. A required argument that is missing also passes
// here, as folder null does, and is left to the tool itself.
TEST(McpArgomenti, SchemaChecks) {
  // One element over the bound in each case: 1001 ids against 1000, 21 attachments against 20, and
  // a body of 1,048,577 bytes against 1 MB.
  std::string mille = "[";
  for (int i = 1; i <= 1001; ++i) mille += std::to_string(i) + (i < 1001 ? "," : "]");
  std::string venti = "[";
  for (int i = 0; i < 21; ++i) venti += std::string(i ? "," : "") + "\"/tmp/a\"";
  venti += "]";
  struct Caso {
    std::string strumento, argomenti, errore;
  } casi[] = {
      {"velmaris_list", R"({"folder":"a/INBOX","limit":"5","unread_only":"true"})", ""},
      {"velmaris_list", R"({"folder":{"x":1}})", "Invalid argument folder: expected a string."},
      {"velmaris_list", R"({"folder":"a","limit":"many"})", "Invalid argument limit: expected an integer."},
      {"velmaris_list", R"({"folder":"a","unread_only":1})", "Invalid argument unread_only: expected true or false."},
      {"velmaris_list", R"({"folder":null,"limit":null})", ""},
      {"velmaris_read", R"({"id":[1]})", "Invalid argument id: expected an integer."},
      {"velmaris_delete", R"({"ids":"7,7, 8"})", ""},
      {"velmaris_delete", R"({"ids":[[1]]})", "Invalid argument ids: expected an array of integers."},
      {"velmaris_delete", R"({"ids":{"a":1}})", "Invalid argument ids: expected an array of integers."},
      {"velmaris_delete", R"({"ids":)" + mille + "}", "Too many values in ids (at most 1000)."},
      {"velmaris_draft", R"({"attachments":)" + venti + "}", "Too many values in attachments (at most 20)."},
      {"velmaris_draft", R"({"body":")" + std::string((1u << 20) + 1, 'x') + "\"}",
       "Argument body is too long (at most 1 MB)."},
      {"velmaris_draft", R"({"unknown":{"deep":[1]}})", ""},
  };
  for (const auto& c : casi) {
    OJsonTool t;
    auto a = t.Parse(c.argomenti);
    ASSERT_TRUE(a) << c.argomenti.substr(0, 80);
    EXPECT_EQ(VelMcp::VerificaArgomenti(c.strumento, a.get()).value_or(""), c.errore) << c.argomenti.substr(0, 80);
  }
}

// The limit is 60,000 UTF-16 code units, and the note is added beyond it. With 59,999 letters the
// pair would end at unit 60,001, so the text stops at 59,999; with 59,998 it ends exactly on the
// limit and nothing is cut.
TEST(McpTesti, CutsAtTheLimitWithoutSplittingAPair) {
  const std::string nota = "\n[cut]";
  EXPECT_EQ(VelMcp::Taglia(std::string(60000, 'a'), nota), std::string(60000, 'a'));
  EXPECT_EQ(VelMcp::Taglia(std::string(60001, 'a'), nota), std::string(60000, 'a') + nota);
  // U+1F600 takes two code units: at units 59999-60000 it does not fit and goes whole.
  std::string coppia = std::string(59999, 'a') + "\xF0\x9F\x98\x80";
  EXPECT_EQ(VelMcp::Taglia(coppia, nota), std::string(59999, 'a') + nota);
  std::string entra = std::string(59998, 'a') + "\xF0\x9F\x98\x80";
  EXPECT_EQ(VelMcp::Taglia(entra, nota), entra);
  EXPECT_TRUE(utf8::Valido(VelMcp::Contenuto(VelMcp::Taglia(coppia, nota), false)));
}

// The declared type decides first, and the extension helps when the type is empty or generic:
// octet-stream with .png is an image, with .yaml it is text. Types are matched by exact case, so
// image/PNG and Text/plain match nothing, and image/jpg is turned into image/jpeg.
TEST(McpTesti, KindsOfAttachments) {
  struct Caso {
    std::string tipo, estensione, immagine;
    bool testo;
  } casi[] = {
      {"image/png", "", "image/png", false},
      {"application/octet-stream", ".png", "image/png", false},
      {"image/jpg", "", "image/jpeg", false},
      {"", ".jpeg", "image/jpeg", false},
      {"image/gif", "", "image/gif", false},
      {"", ".webp", "image/webp", false},
      {"image/PNG", ".bmp", "", false},
      {"text/plain", "", "", true},
      {"Text/plain", "", "", false},
      {"application/json", "", "", true},
      {"message/rfc822", "", "", true},
      {"application/octet-stream", ".yaml", "", true},
      {"application/octet-stream", ".docx", "", false},
  };
  for (const auto& c : casi) {
    EXPECT_EQ(VelMcp::TipoImmagine(c.tipo, c.estensione).value_or(""), c.immagine) << c.tipo << c.estensione;
    EXPECT_EQ(VelMcp::ETesto(c.tipo, c.estensione), c.testo) << c.tipo << c.estensione;
  }
  // The leading bytes must agree with the declared type, so markup labelled as a PNG is no image.
  EXPECT_TRUE(VelMcp::SembraImmagine("image/png", "\x89PNG\r\n\x1A\n...."));
  EXPECT_FALSE(VelMcp::SembraImmagine("image/png", "<script>"));
  EXPECT_TRUE(VelMcp::SembraImmagine("image/jpeg", "\xFF\xD8\xFF\xE0"));
  // A byte order mark is removed. Bytes that are not valid UTF-8 are read as a single-byte
  // charset, where E9 is é.
  EXPECT_EQ(VelMcp::Decodifica("\xEF\xBB\xBFok \xC3\xA9"), "ok \xC3\xA9");
  EXPECT_EQ(VelMcp::Decodifica("caf\xE9"), "caf\xC3\xA9");
  // The image follows the text part, and without a type it is announced as image/png.
  EXPECT_EQ(
      VelMcp::Contenuto("t", true, std::string("AAAA"), std::nullopt),
      R"({"content":[{"type":"text","text":"t"},{"type":"image","data":"AAAA","mimeType":"image/png"}],"isError":true})");
}

}  // namespace
}  // namespace vel
