// The drafting and sending tools over a real engine without servers: how the arguments become a
// draft, which files an assistant may attach, and what a refused confirmation leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "assistant/tests/Posta.h"
#include "core/VelPaths.h"
#include "core/tests/TestUtil.h"
#include "platform/OProtezioneDati.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using prova::Mail;

class BozzaMcp : public ::testing::Test, public prova::PostaMcp {
 protected:
  void SetUp() override {
    VelAccount a = prova::BancoPosta::Account(Radice, 1);
    a.Id = std::string("a1");
    posta.GestioneAccount().Salva(a, std::string("x"));
    VelAccount spento = prova::BancoPosta::Account("spento@prova.test", 1);
    spento.Id = std::string("a2");
    spento.Attivo = false;
    posta.GestioneAccount().Salva(spento, std::string("x"));
    const char* h = std::getenv("HOME");
    casaPrima = h ? h : "";
    ::setenv("HOME", casa.c_str(), 1);
    fs::create_directories(casa / ".ssh");
    test::ScriviFile(casa / ".ssh" / "id_ed25519", "segreto");
    test::ScriviFile(casa / "relazione.txt", "relazione");
  }
  void TearDown() override { ::setenv("HOME", casaPrima.c_str(), 1); }

  VelMcp::Preparata Prepara(const std::string& argomenti) {
    OJsonTool t;
    auto nodo = t.Parse(argomenti);
    return mcp->Prepara(nodo.get());
  }
  static std::string J(const fs::path& p) { return "\"" + p.string() + "\""; }

  fs::path casa = banco.dir / "casa";
  std::string casaPrima;
};

TEST_F(BozzaMcp, ArgomentiCheNonDannoUnaBozza) {
  const int32_t inArrivo = Salva("INBOX", Mail("Ciao", "testo"));
  const fs::path vietata = banco.dir / "config";
  fs::create_directories(vietata);
  test::ScriviFile(vietata / "settings.json", "{}");
  mcp->CartelleVietate = {vietata};
  fs::create_symlink(casa / ".ssh" / "id_ed25519", casa / "innocuo.txt");
  ASSERT_EQ(::mkfifo((casa / "tubo").c_str(), 0600), 0);
  struct Caso {
    std::string argomenti, problema;
  } casi[] = {
      {R"({"body":"hi"})", "to is required for a new email."},
      {R"({"to":"x@example.test","body":"  \n"})", "body is required."},
      {R"({"draft_id":)" + std::to_string(inArrivo) + "}",
       "Email " + std::to_string(inArrivo) + " is not a draft: draft_id takes an email of the Drafts folder."},
      {R"({"to":"x@example.test","body":"hi","account":"spento@prova.test"})",
       "No active account spento@prova.test in Velmaris (velmaris_folders lists them)."},
      {R"({"to":"x@example.test","body":"hi","attachments":["relazione.txt"]})",
       "attachments need absolute paths: relazione.txt"},
      {R"({"to":"x@example.test","body":"hi","attachments":[)" + J(casa / "manca.txt") + "]}",
       "Attachment not found: " + (casa / "manca.txt").string()},
      // The first bad path stops it, even after a good one.
      {R"({"to":"x@example.test","body":"hi","attachments":[)" + J(casa / "relazione.txt") + "," + J(casa) + "]}",
       "Attachment is not a regular file: " + casa.string()},
      {R"({"to":"x@example.test","body":"hi","attachments":[)" + J(casa / "tubo") + "]}",
       "Attachment is not a regular file: " + (casa / "tubo").string()},
      {R"({"to":"x@example.test","body":"hi","attachments":[)" + J(casa / ".ssh" / "id_ed25519") + "]}",
       "Velmaris does not attach files from this folder: " + (casa / ".ssh" / "id_ed25519").string()},
      // A link is judged by where it leads.
      {R"({"to":"x@example.test","body":"hi","attachments":[)" + J(casa / "innocuo.txt") + "]}",
       "Velmaris does not attach files from this folder: " + (casa / "innocuo.txt").string()},
      {R"({"to":"x@example.test","body":"hi","attachments":["/proc/self/environ"]})",
       "Velmaris does not attach files from this folder: /proc/self/environ"},
      {R"({"to":"x@example.test","body":"hi","attachments":[)" + J(vietata / "settings.json") + "]}",
       "Velmaris does not attach files from this folder: " + (vietata / "settings.json").string()},
  };
  for (const auto& c : casi) {
    auto p = Prepara(c.argomenti);
    EXPECT_FALSE(p.Bozza) << c.argomenti;
    EXPECT_EQ(p.Problema, c.problema) << c.argomenti;
  }
}

TEST_F(BozzaMcp, NuovaRispostaEBozzaRiaperta) {
  const int32_t originale = Salva("INBOX", Mail("Riunione", "Ci vediamo?"));
  const int32_t bozza = Salva("Drafts",
                              "From: io@prova.test\r\nTo: carla@example.test\r\nSubject: Mezza\r\nMIME-Version: 1.0\r\n"
                              "Content-Type: text/plain; charset=utf-8\r\n\r\ntesto della bozza\r\n",
                              OMailFlags::Bozza);

  // New: the body before what the engine prepared, the account picked by address in any case.
  auto n = Prepara(R"({"to":" x@example.test ","cc":"y@example.test","subject":" Ciao ","body":"Salve.  \n",)"
                   R"("account":"IO@prova.test","attachments":[" ", )" +
                   J(casa / "relazione.txt") + "]}");
  ASSERT_TRUE(n.Bozza) << n.Problema;
  EXPECT_EQ(n.Bozza->A, "x@example.test");
  EXPECT_EQ(n.Bozza->Cc, "y@example.test");
  EXPECT_EQ(n.Bozza->Oggetto, "Ciao");
  EXPECT_EQ(n.Bozza->AccountId, "a1");
  EXPECT_TRUE(n.Bozza->Testo.value_or("").starts_with("Salve.")) << *n.Bozza->Testo;
  EXPECT_EQ(n.Bozza->Testo, "Salve." + posta.Scrittura().NuovaBozza(std::nullopt).Testo.value_or(""));
  EXPECT_EQ(n.Bozza->FileAllegati, std::vector<std::string>{(casa / "relazione.txt").string()});
  EXPECT_TRUE(n.FileDalDisco);
  EXPECT_EQ(mcp->Mittente(*n.Bozza), Radice);

  // A reply keeps the engine's recipient and subject when none are given.
  auto r = Prepara(R"({"reply_to_id":)" + std::to_string(originale) + R"(,"forward_id":)" + std::to_string(originale) +
                   R"(,"body":"Sì."})");
  ASSERT_TRUE(r.Bozza) << r.Problema;
  EXPECT_EQ(r.Bozza->A, "Anna <anna@example.test>");
  EXPECT_EQ(r.Bozza->Oggetto, "Re: Riunione");
  EXPECT_EQ(r.Bozza->Risposta, originale) << "the reply id wins over the forward id";
  EXPECT_TRUE(r.Bozza->Testo.value_or("").starts_with("Sì.")) << *r.Bozza->Testo;
  EXPECT_FALSE(r.FileDalDisco);

  // The draft id wins over both; a blank body keeps the draft's text, another replaces it.
  auto d = Prepara(R"({"draft_id":)" + std::to_string(bozza) + R"(,"reply_to_id":)" + std::to_string(originale) + "}");
  ASSERT_TRUE(d.Bozza) << d.Problema;
  EXPECT_EQ(d.Bozza->A, "carla@example.test");
  EXPECT_EQ(d.Bozza->Oggetto, "Mezza");
  EXPECT_NE(d.Bozza->Testo.value_or("").find("testo della bozza"), std::string::npos) << *d.Bozza->Testo;
  EXPECT_EQ(d.Bozza->BozzaId, bozza);
  auto d2 = Prepara(R"({"draft_id":)" + std::to_string(bozza) + R"(,"body":"tutto nuovo\n\n"})");
  ASSERT_TRUE(d2.Bozza);
  EXPECT_EQ(d2.Bozza->Testo, "tutto nuovo");
}

TEST_F(BozzaMcp, ConfermeRifiutateNonLascianoNulla) {
  invio = true;
  std::vector<bool> chieste;
  std::mutex mu;
  mcp = std::make_unique<VelMcp>(
      VelMcp::Parti::Di(posta), coda,
      [&](const VelBozza& b, const std::string& mittente, const std::string&, bool bozza) {
        std::lock_guard l(mu);
        EXPECT_EQ(mittente, Radice);
        EXPECT_EQ(b.A, "x@example.test");
        chieste.push_back(bozza);
        return false;
      },
      [](const std::vector<VelMcp::Definitivo>&, const std::string&) { return false; }, [] { return true; },
      [] { return true; });
  const size_t prima = posta.Archivio().Tabella().Tutti().size();
  auto s = Chiama("velmaris_send", R"({"to":"x@example.test","body":"hi"})");
  EXPECT_TRUE(s.Errore);
  EXPECT_EQ(s.Testo, "The user did not confirm: the email was NOT sent. Do not retry unless the user asks.");
  // A draft with a file of this computer goes to the server: the same question first.
  auto b = Chiama("velmaris_draft",
                  R"({"to":"x@example.test","body":"hi","attachments":[)" + J(casa / "relazione.txt") + "]}");
  EXPECT_TRUE(b.Errore);
  EXPECT_EQ(b.Testo, "The user did not confirm: the draft was NOT saved. Do not retry unless the user asks.");
  EXPECT_EQ(chieste, (std::vector<bool>{false, true}));
  EXPECT_EQ(posta.Uscita().InUscita(), 0);
  EXPECT_EQ(posta.Archivio().Tabella().Tutti().size(), prima);
  // Without files, no question: the draft is kept (in the archive, as this server has no Drafts folder).
  auto senza = Chiama("velmaris_draft", R"({"to":"x@example.test","body":"hi"})");
  EXPECT_FALSE(senza.Errore) << senza.Testo;
  EXPECT_TRUE(senza.Testo.starts_with("Draft saved")) << senza.Testo;
  EXPECT_EQ(chieste.size(), 2u);
}

// The program's own files, in a profile: configuration, data, archive and the secrets' key, which
// lives apart from them. Each is refused before any question is asked.
TEST_F(BozzaMcp, FileDelProgrammaMaiAllegati) {
  int domande = 0;
  mcp = std::make_unique<VelMcp>(
      VelMcp::Parti::Di(posta), coda,
      [&](const VelBozza&, const std::string&, const std::string&, bool) { return ++domande, true; },
      [](const std::vector<VelMcp::Definitivo>&, const std::string&) { return false; }, [] { return true; },
      [] { return true; });
  mcp->CartelleVietate = VelMcp::CartelleDelProgramma("");
  const fs::path profilo = *VelPaths::Profilo();
  ASSERT_TRUE(profilo.string().starts_with(banco.dir.string())) << profilo;
  const fs::path chiave = OProtezioneDati::FileChiave();
  EXPECT_EQ(chiave, profilo / "stato" / "chiave-segreti");
  for (const fs::path& f : {chiave, profilo / "config" / "settings.json", profilo / "dati" / "posta" / "indice"}) {
    fs::create_directories(f.parent_path());
    if (!fs::exists(f)) test::ScriviFile(f, "privato");  // the key may be there already
    auto r = Chiama("velmaris_draft", R"({"to":"x@example.test","body":"hi","attachments":[)" + J(f) + "]}");
    EXPECT_TRUE(r.Errore) << f;
    EXPECT_EQ(r.Testo, "Velmaris does not attach files from this folder: " + f.string());
  }
  EXPECT_EQ(domande, 0);
}

}  // namespace
}  // namespace vel
