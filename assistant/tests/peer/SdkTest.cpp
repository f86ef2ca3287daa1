// End to end: a test host opens the assistant channel with real VelMcp handlers over an archive
// synced from dovecot; the built `velmaris --mcp`, in a private profile pointing at that archive,
// is driven by the official MCP client, which checks every answer against the protocol's schemas.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "VelPercorsiProva.h"
#include "assistant/VelMcpCanale.h"
#include "assistant/tests/Posta.h"
#include "engine/tests/peer/Spedizione.h"
#include "pdf/reader/tests/Strumenti.h"
#include "protocols/imap/tests/peer/Dovecot.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using prova::Mail;

const std::string kModuli = VELMARIS_BINARY_DIR "/node-tools/mcp/node_modules";

// The 8-byte PNG signature padded with 'p' up to n bytes: enough to carry a type and an exact
// size, but not a decodable picture. An n below 8 would cut the signature itself.
std::string Png(size_t n) {
  std::string b = "\x89PNG\r\n\x1A\n";
  b.resize(n, 'p');
  return b;
}

// SetUp fills the mail server, syncs it into the local archive and writes the profile's settings;
// Apri then opens the channel in this process, and Cliente runs the Node client, which works with
// the built program as a separate process. A test therefore sets its settings and flags, opens the
// channel, runs a plan and reads the output lines with Leggi. googletest builds a new fixture for
// each test, so both servers, and the message counts checked on them, start afresh.
class Sdk : public ::testing::Test, public prova::PostaMcp {
 protected:
  void SetUp() override {
    if (!fs::exists(kModuli + "/@modelcontextprotocol/sdk"))
      GTEST_SKIP() << "MCP SDK not installed (./x test installs it)";
    ASSERT_TRUE(server.Pronto) << server.Log();
    ASSERT_TRUE(smtp.Pronto) << smtp.Log();
    OImapClient c;
    c.TempoLimite = std::chrono::seconds(20);
    c.ConnettiAsync("127.0.0.1", server.Imap, OImapSicurezza::Nessuna, {});
    c.LoginAsync("testuser", "testpass", {});
    c.CreaCartellaAsync("Lavoro", {});
    const std::string pdf = provaPdf();
    auto metti = [&](const std::string& m) {
      c.AggiungiMessaggioAsync("INBOX", std::vector<uint8_t>(m.begin(), m.end()), OMailFlags::Nessuno, {});
    };
    // The messages go in before the sync round below, which is what brings them into the archive;
    // the folder "Lavoro" is created early too, as the move step needs it as a target.
    metti(Mail("Preventivo parolauno", "Il preventivo in allegato.", {{"preventivo.pdf", "application/pdf", pdf}}));
    // The sizes straddle the limit for showing an image: 1 << 20 is 1,048,576 bytes, which is
    // shown, and 6 << 20 is 6,291,456, which is refused as too big.
    metti(Mail("Foto", "Due foto.",
               {{"piccola.png", "image/png", Png(1 << 20)}, {"grande.png", "image/png", Png(6 << 20)}}));
    metti(Mail("Saluti", "Ciao!"));
    VelAccount a = prova::BancoPosta::Account("testuser@prova.test", server.Imap);
    a.Utente = std::string("testuser");
    a.ServerSmtp = std::string("127.0.0.1");
    a.PortaSmtp = smtp.Porta("PLAIN_PORT");
    a.SicurezzaSmtp = OImapSicurezza::Nessuna;
    posta.GestioneAccount().Salva(a, std::string("testpass"));
    posta.Sincronizzazione().GiroAsync(std::nullopt, std::nullopt, {}, false);
    // An ofstream doesn't create missing folders, so this must come before Impostazioni.
    fs::create_directories(banco.dir / "profilo" / "config");
    Impostazioni(true, false);
  }
  // googletest calls this even when SetUp skipped or failed, so Ferma also runs on a channel that
  // was not opened. It must come before the fixture is destroyed, because the factory given to
  // Avvia holds this.
  void TearDown() override { VelMcpCanale::Ferma(); }

  static std::string provaPdf() {
    return provapdf::Pagina("BT /F1 12 Tf 72 700 Td (Hello from the PDF) Tj ET", "/Font << /F1 5 0 R >>",
                            {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  }

  // Replaces the whole settings file. The stream is a temporary, so the file is flushed and closed
  // by the end of the statement, before a client can be started.
  void Impostazioni(bool ai, bool invio) {
    std::ofstream(banco.dir / "profilo" / "config" / "settings.json")
        << "{\"AssistentiAi\":" << (ai ? "true" : "false") << ",\"AssistentiAiInvio\":" << (invio ? "true" : "false")
        << ",\"CartellaArchivio\":\"" << (banco.dir / "archivio").string() << "\"}";
  }
  // With pronto false the factory returns null: the channel is up but has no handlers to give, the
  // state of a program whose mail isn't loaded.
  void Apri(bool pronto = true) {
    VelMcpCanale::Avvia(banco.dir / "archivio",
                        [this, pronto]() -> std::unique_ptr<VelMcp> { return pronto ? Nuovo() : nullptr; });
  }

  // Runs the SDK client over the plan (a JSON array of {name, arguments}); its output lines.
  std::vector<std::string> Cliente(const std::string& piano, const std::string& nome = "piano") {
    // nome keeps the plan, output and error files of one run apart from another's; two clients
    // running at once must be given different names or they would overwrite each other.
    const fs::path file = banco.dir / (nome + ".json"), uscita = banco.dir / (nome + ".out");
    std::ofstream(file) << piano;
    std::string cmd = "env HOME='" + (banco.dir / "profilo").string() +
                      "' node '" VELMARIS_SOURCE_DIR "/assistant/tests/peer/cliente_sdk.mjs' '" + kModuli +
                      "' '" VELMARIS_ESEGUIBILE "' '" + file.string() + "' > '" + uscita.string() + "' 2> '" +
                      uscita.string() + ".err'";
    // A failed run is recorded with the client's error output, yet the lines read so far are still
    // returned, so callers check their number before indexing.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << test::LeggiFile(uscita.string() + ".err");
    std::vector<std::string> righe;
    std::ifstream in(uscita);
    for (std::string r; std::getline(in, r);) righe.push_back(r);
    return righe;
  }

  // The text of a step's result, its error flag and whether it carried an image.
  struct Passo {
    std::string Testo;
    // Errore covers both a tool result flagged isError and a call that gave no result; Fallito
    // marks just the second, a top-level error or a line that doesn't parse. A refused image is
    // thus Errore without Fallito.
    bool Errore = false, Immagine = false, Fallito = false;
  };
  static Passo Leggi(const std::string& riga) {
    OJsonTool t;
    auto r = t.Parse(riga);
    Passo p;
    if (!r) return {"<unreadable>", true, false, true};
    if (auto* e = VelMcp::Figlio(r.get(), "error")) return {e->value, true, false, true};
    auto* res = VelMcp::Figlio(r.get(), "result");
    p.Errore = VelMcp::Testo(res, "isError") == "true";
    if (auto* c = VelMcp::Figlio(res, "content"); c && c->array)
      for (const auto& parte : *c->array) {
        // With several text parts the last one wins.
        if (VelMcp::Testo(&parte, "type") == "text") p.Testo = VelMcp::Testo(&parte, "text");
        // The image data is base64, four characters for three bytes: the 1 MiB picture gives
        // 1,398,104 characters, over the threshold, so a truncated one would not count.
        if (VelMcp::Testo(&parte, "type") == "image") p.Immagine = VelMcp::Testo(&parte, "data").size() > 1'000'000;
      }
    return p;
  }

  // How many messages the server's folder holds.
  size_t SulServer(const std::string& cartella) {
    // Asks the server through a connection of its own, so the count shows what really reached it
    // and not what the local archive believes.
    OImapClient c;
    c.ConnettiAsync("127.0.0.1", server.Imap, OImapSicurezza::Nessuna, {});
    c.LoginAsync("testuser", "testpass", {});
    c.SelezionaAsync(cartella, true, {});
    const size_t n = c.CercaUidAsync("ALL", {}).size();
    c.LogoutAsync({});
    return n;
  }

  prova::Dovecot server;
  prova::Aiosmtpd smtp;
};

TEST_F(Sdk, NineToolsOverTheSyncedArchive) {
  Apri();
  auto righe = posta.Elenchi().Messaggi("testuser@prova.test/INBOX");
  ASSERT_EQ(righe.size(), 3u);
  // Finds a message by its subject in the synced list. The fallback "0" keeps the plan valid JSON,
  // so a missing message shows up as a failed step.
  auto id = [&](const std::string& oggetto) {
    for (const auto& r : righe)
      if (r.Oggetto == oggetto) return std::to_string(r.Id);
    return std::string("0");
  };
  const std::string foto = id("Foto"), pdf = id("Preventivo parolauno"), saluti = id("Saluti");
  // The order matters: folders and list are read while the three messages are still unread and in
  // place, and the attachments of "Foto" before it is deleted. Attachments are named by position,
  // from 1, or by file name, and ids are given both as an array and as a string.
  auto out = Cliente(R"([
    {"name":"velmaris_folders"},
    {"name":"velmaris_list","arguments":{"folder":"testuser@prova.test/INBOX","limit":2}},
    {"name":"velmaris_search","arguments":{"query":"parolauno"}},
    {"name":"velmaris_read","arguments":{"id":)" +
                     pdf + R"(}},
    {"name":"velmaris_attachment","arguments":{"id":)" +
                     pdf + R"(,"attachment":"1"}},
    {"name":"velmaris_attachment","arguments":{"id":)" +
                     foto + R"(,"attachment":"piccola.png"}},
    {"name":"velmaris_attachment","arguments":{"id":)" +
                     foto + R"(,"attachment":"2"}},
    {"name":"velmaris_mark","arguments":{"ids":[)" +
                     saluti + R"(],"read":true,"starred":true}},
    {"name":"velmaris_move","arguments":{"ids":")" +
                     saluti + R"(","folder":"testuser@prova.test/Lavoro"}},
    {"name":"velmaris_delete","arguments":{"ids":[)" +
                     foto + R"(]}},
    {"name":"velmaris_draft","arguments":{"to":"x@example.test","body":"hi"}}
  ])");
  // One line for the tool list plus one for each of the 11 steps.
  ASSERT_EQ(out.size(), 12u) << (out.empty() ? "" : out.back());
  // Counts the prefix over the whole line, so a description naming another tool would raise the
  // figure too.
  EXPECT_EQ(prova::Conta(out[0], "velmaris_"), 9u) << out[0];
  EXPECT_EQ(out[0].find("velmaris_send"), std::string::npos);
  std::vector<Passo> p;
  // Skipping the tool list shifts the index by one: p[k] answers step k of the plan, counted from
  // 0.
  for (size_t i = 1; i < out.size(); ++i) p.push_back(Leggi(out[i]));
  EXPECT_NE(p[0].Testo.find("  INBOX  path=testuser@prova.test/INBOX emails=3 unread=3"), std::string::npos)
      << p[0].Testo;
  EXPECT_EQ(prova::Conta(p[1].Testo, "id="), 2u);
  EXPECT_TRUE(p[1].Testo.ends_with("(2 of 3 shown)")) << p[1].Testo;
  EXPECT_NE(p[2].Testo.find("| Preventivo parolauno |"), std::string::npos) << p[2].Testo;
  EXPECT_NE(p[3].Testo.find("  1. preventivo.pdf (application/pdf, "), std::string::npos) << p[3].Testo;
  EXPECT_NE(p[4].Testo.find("--- page 1 of 1 ---\nHello from the PDF"), std::string::npos) << p[4].Testo;
  EXPECT_TRUE(p[5].Immagine && !p[5].Errore) << p[5].Testo;
  EXPECT_TRUE(p[6].Errore && !p[6].Immagine);
  EXPECT_NE(p[6].Testo.find("The image is too big to show ("), std::string::npos);
  EXPECT_EQ(p[7].Testo, "Done on 1 email(s), read=true, starred=true.");
  EXPECT_EQ(p[8].Testo, "Moved 1 email(s) to testuser@prova.test/Lavoro.");
  EXPECT_EQ(p[9].Testo, "1 moved to the Trash, 0 deleted forever.") << "dovecot's Trash";
  EXPECT_FALSE(p[10].Errore) << p[10].Testo;
  EXPECT_EQ(p[10].Testo,
            "Draft saved in the Drafts folder of testuser@prova.test: the user can review and send it from Velmaris.");
  // Polled, since the copy on the server may arrive after the tool has answered.
  EXPECT_TRUE(prova::Finche([&] { return SulServer("Drafts") == 1; }));
  for (const auto& x : p) EXPECT_FALSE(x.Fallito) << x.Testo;
}

TEST_F(Sdk, SendOnlyWhenTheUserConfirms) {
  Impostazioni(true, true);
  // Sending is switched on twice, in the settings file and in the fixture's flag, before the
  // channel opens.
  invio = true;
  Apri();
  confermaInvio = false;
  auto no = Cliente(R"([{"name":"velmaris_send","arguments":{"to":"anna@prova.test","subject":"No","body":"Resta."}}])",
                    "no");
  ASSERT_EQ(no.size(), 2u);
  EXPECT_EQ(prova::Conta(no[0], "velmaris_"), 10u) << no[0];
  auto r = Leggi(no[1]);
  EXPECT_TRUE(r.Errore);
  EXPECT_EQ(r.Testo, "The user did not confirm: the email was NOT sent. Do not retry unless the user asks.");
  // The refusal text alone wouldn't prove it: the empty spool shows that nothing reached the SMTP
  // server.
  EXPECT_TRUE(smtp.Spool().empty());

  // The channel stays open; the new answer applies to the next call.
  confermaInvio = true;
  auto si = Cliente(R"([{"name":"velmaris_send","arguments":{"to":"anna@prova.test","subject":"Confermata",)"
                    R"("body":"Parte davvero."}}])",
                    "si");
  ASSERT_EQ(si.size(), 2u);
  r = Leggi(si[1]);
  EXPECT_FALSE(r.Errore) << r.Testo;
  EXPECT_EQ(r.Testo, "Sent from testuser@prova.test.");
  auto spool = smtp.Spool();
  ASSERT_EQ(spool.size(), 1u);
  EXPECT_NE(spool[0].find("Subject: Confermata"), std::string::npos) << spool[0];
  EXPECT_NE(spool[0].find("Parte davvero."), std::string::npos);
  // The envelope is checked as well as the text, as it is what decides the delivery.
  EXPECT_NE(smtp.Busta(1).find("anna@prova.test"), std::string::npos);
  EXPECT_TRUE(prova::Finche([&] { return SulServer("Sent") == 1; }));
}

TEST_F(Sdk, ConsentNotReadyAndTwoClientsAtOnce) {
  Impostazioni(false, false);
  Apri();
  auto spento = Cliente(R"([{"name":"velmaris_folders"}])");
  ASSERT_EQ(spento.size(), 2u);
  EXPECT_TRUE(Leggi(spento[1]).Testo.starts_with("Velmaris does not allow AI assistants right now."));

  // Consent is given by rewriting the file, without reopening the channel, and the next clients
  // must see it.
  Impostazioni(true, false);
  std::vector<std::string> a, b;
  std::thread ta([&] {
    a = Cliente(R"([{"name":"velmaris_folders"},{"name":"velmaris_search","arguments":{"query":"Foto"}}])", "a");
  });
  // The two plans hold the same kinds of call in opposite order, so the searches are at a[2] and
  // b[1]. Each thread fills its own vector, read here after the joins.
  std::thread tb([&] {
    b = Cliente(R"([{"name":"velmaris_search","arguments":{"query":"Saluti"}},{"name":"velmaris_folders"}])", "b");
  });
  ta.join();
  tb.join();
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_NE(Leggi(a[2]).Testo.find("| Foto |"), std::string::npos);
  EXPECT_NE(Leggi(b[1]).Testo.find("| Saluti |"), std::string::npos);

  // The program up but its mail not loaded: the call fails as a protocol error the client reports.
  VelMcpCanale::Ferma();
  Apri(false);
  auto nonPronto = Cliente(R"([{"name":"velmaris_folders"}])");
  ASSERT_EQ(nonPronto.size(), 2u);
  auto r = Leggi(nonPronto[1]);
  // A top-level error, not a tool result with isError set.
  EXPECT_TRUE(r.Fallito);
  EXPECT_NE(r.Testo.find("Velmaris is not open: ask the user to open it."), std::string::npos) << r.Testo;
}

}  // namespace
}  // namespace vel
