// The outbox without a server: items, their order and names, delayed and scheduled sends on an
// injected clock, withdrawing, and damaged files that every reader skips without deleting them.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/OAtomicFile.h"
#include "core/tests/TestUtil.h"
#include "engine/tests/Banco.h"
#include "tests/peers/Porte.h"

using namespace vel;
using vel::prova::BancoPosta;
namespace fs = std::filesystem;

namespace {

struct Uscita : ::testing::Test {
  void SetUp() override {
    b.opzioni.Tempo.Adesso = [this] { return ora; };
    p = &b.Apri();
    io.ServerSmtp = "127.0.0.1";
    io.PortaSmtp = prova::PortaLibera();  // nobody answers there
    io.SicurezzaSmtp = OImapSicurezza::Nessuna;
    p->GestioneAccount().Salva(io, std::string("x"));
  }
  VelBozza Bozza(const std::string& oggetto) {
    VelBozza d;
    d.AccountId = io.Id;
    d.A = "Anna <a@prova.test>, b@prova.test";
    d.Ccn = "c@prova.test";
    d.Oggetto = oggetto;
    d.Testo = "x";
    d.FileAllegati = std::vector<std::string>{};
    return d;
  }
  std::vector<std::string> File() {
    std::vector<std::string> r;
    for (auto& e : fs::directory_iterator(p->Uscita().CartellaUscita())) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
  }
  BancoPosta b;
  VelPosta* p = nullptr;
  VelAccount io = BancoPosta::Account("io@prova.test");
  std::chrono::system_clock::time_point ora = std::chrono::system_clock::from_time_t(1'700'000'000);
};

}  // namespace

TEST_F(Uscita, RitardoDiDieciSecondiERitiro) {
  prova::Preferisci(*p, [](VelPreferenzePosta& v) { v.RitardoInvioSecondi = 10; });
  auto r = p->Uscita().InviaAsync(Bozza("ritardata"), {});
  ASSERT_EQ(r.Esito, VelEsitoInvio::Programmato) << r;
  EXPECT_EQ(r.Messaggio, "Il messaggio parte tra 10 secondi: puoi ancora annullarlo.");
  ASSERT_TRUE(r.Coda && r.Quando);
  EXPECT_TRUE(r.Coda->starts_with("20231114221320000-")) << *r.Coda;
  EXPECT_EQ(r.Quando->Utc().UnixMs(), 1'700'000'010'000);

  ora += std::chrono::seconds(5);
  EXPECT_EQ(p->Uscita().InviaInUscitaAsync({}, true), 0);  // not due yet: nothing tried
  auto voci = p->Uscita().VociInUscita();
  ASSERT_EQ(voci.size(), 1u);
  EXPECT_EQ(voci[0].Destinatari, "Anna, b@prova.test");
  auto bozza = p->Uscita().Ritira(*r.Coda);
  ASSERT_TRUE(bozza);
  EXPECT_EQ(bozza->Ccn, "c@prova.test");  // the whole draft comes back
  EXPECT_EQ(p->Uscita().InUscita(), 0);
  EXPECT_TRUE(File().empty());
  EXPECT_FALSE(p->Uscita().Ritira(*r.Coda));
}

TEST_F(Uscita, ChatMaiRitardataEProgrammatoNelPassato) {
  prova::Preferisci(*p, [](VelPreferenzePosta& v) { v.RitardoInvioSecondi = 10; });
  VelBozza chat = Bozza("chat");
  chat.Chat = true;
  auto r = p->Uscita().InviaAsync(chat, {});
  EXPECT_EQ(r.Esito, VelEsitoInvio::InCoda) << r;  // tried at once: the server is down, so it waits
  EXPECT_EQ(p->Uscita().InUscita(), 1);

  auto prima = p->Uscita().InviaAsync(Bozza("passato"), ODataOra::DaUnixSecondi(1'600'000'000).Locale(), {});
  EXPECT_EQ(prima.Esito, VelEsitoInvio::Programmato);
  EXPECT_TRUE(prima.Messaggio.starts_with("Il messaggio partirà ")) << prima.Messaggio;
  auto voci = p->Uscita().VociInUscita();
  ASSERT_EQ(voci.size(), 2u);
  EXPECT_EQ(voci[0].Oggetto, "chat");  // no time first, then by time
  EXPECT_EQ(voci[1].Oggetto, "passato");
}

TEST_F(Uscita, DueVociNelloStessoMillisecondo) {
  VelInUscita v;
  v.AccountId = io.Id;
  v.Oggetto = "a";
  const std::string a = p->Uscita().MettiInUscita(v, "x"), c = p->Uscita().MettiInUscita(v, "y");
  EXPECT_NE(a, c);
  EXPECT_EQ(a.substr(0, 18), c.substr(0, 18));
  EXPECT_EQ(p->Uscita().InUscita(), 2);
}

TEST_F(Uscita, FileDanneggiatiSaltatiMaiCancellati) {
  VelInUscita v;
  v.AccountId = io.Id;
  v.Destinatari = std::vector<std::string>{"a@prova.test"};
  v.NonPrima = ODataOra::DaUnixSecondi(1);
  const std::string buona = p->Uscita().MettiInUscita(v, "Subject: s\r\n\r\nx");
  const fs::path c = p->Uscita().CartellaUscita();
  test::ScriviFile(c / "20000101000000000-rotto.json", "{ non json");
  test::ScriviFile(c / "20000101000000000-rotto.eml", "x");
  test::ScriviFile(c / "20000101000000001-solo.eml", "x");
  test::ScriviFile(c / "20000101000000002-altro.json", "{\"AccountId\": \"nessuno\"}");
  test::ScriviFile(c / "20000101000000002-altro.eml", "x");

  EXPECT_EQ(p->Uscita().VociInUscita().size(), 2u);
  EXPECT_EQ(p->Uscita().InviaInUscitaAsync({}, false),
            0);  // the good one fails on the closed port, the others are skipped
  EXPECT_FALSE(p->Uscita().Ritira("20000101000000000-rotto"));
  EXPECT_FALSE(p->Uscita().Ritira("../uscita/" + buona));
  EXPECT_EQ(File().size(), 7u);
  // A network failure takes the time off: the item waits for the next full run.
  auto letta = VelUscita::LeggiVoce((c / (buona + ".json")).string());
  ASSERT_TRUE(letta);
  EXPECT_FALSE(letta->NonPrima);
  EXPECT_FALSE(fs::exists(c / (buona + ".stato")));
}

TEST_F(Uscita, RitiraAttendeIlGiroInCorso) {
  std::atomic<bool> attivo{false}, dentro{false}, via{false};
  b.opzioni.Uscita.StatoScritto = [&](const std::string&, std::string_view stato) {
    if (!attivo || stato != VelUscita::kStatoPronto) return;
    dentro = true;
    while (!via) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  p = &b.Apri();  // the engine again, with the hook
  VelInUscita v;
  v.AccountId = io.Id;
  v.Destinatari = std::vector<std::string>{"a@prova.test"};
  const std::string nome = p->Uscita().MettiInUscita(v, "To: a@prova.test\r\nSubject: s\r\n\r\nx");
  attivo = true;
  std::thread giro([&] { p->Uscita().InviaInUscitaAsync({}, false); });
  while (!dentro) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::atomic<bool> ritirata{false};
  std::optional<VelBozza> esito;
  std::thread ritiro([&] {
    esito = p->Uscita().Ritira(nome);
    ritirata = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(ritirata);                                   // held back by the running pass
  EXPECT_EQ(p->Uscita().InviaInUscitaAsync({}, false), 0);  // a second run gives up at once
  via = true;
  giro.join();
  ritiro.join();
  ASSERT_TRUE(esito);  // the pass failed on the closed port, so the item was still there
  EXPECT_EQ(esito->A, "a@prova.test");
  EXPECT_EQ(p->Uscita().InUscita(), 0);
}

TEST_F(Uscita, BozzaDaUnFileEml) {
  VelInUscita v;
  v.AccountId = io.Id;
  v.Oggetto = "s";
  v.Risposta = 4;
  v.Destinatari = std::vector<std::string>{"a@x.it", "b@x.it"};
  const fs::path eml = b.dir / "m.eml";
  test::ScriviFile(eml, "To: Anna <a@x.it>\r\nCc: b@x.it\r\nIn-Reply-To: <r@x>\r\nSubject: s\r\n\r\ncorpo\r\n");
  VelBozza d = VelUscita::BozzaDa(v, eml.string());
  EXPECT_EQ(d.Cc, "b@x.it");
  EXPECT_EQ(d.InRispostaA, "r@x");
  EXPECT_EQ(d.Risposta, 4);
  EXPECT_NE(d.A->find("a@x.it"), std::string::npos);
  EXPECT_EQ(VelUscita::BozzaDa(v, (b.dir / "manca.eml").string()).A, "a@x.it, b@x.it");
}

// What a removal or a write cut short leaves behind is cleared by the next start; an item still
// whole and a damaged file are left as they are.
TEST_F(Uscita, RimozioniInterrotteConcluseAllAvvio) {
  VelInUscita v;
  v.AccountId = io.Id;
  v.Destinatari = std::vector<std::string>{"a@prova.test"};
  v.NonPrima = ODataOra::DaUnixSecondi(1);
  const std::string json = VelJson::Scrivi(v);
  const fs::path c = p->Uscita().CartellaUscita();
  fs::create_directories(c);
  struct {
    const char* nome;
    std::vector<std::pair<const char*, std::string>> file;  // extension -> content
    bool resta;
  } casi[] = {
      // the message deleted first by an older removal: the record is all that is left
      {"20000101000000000-senzaeml", {{".json", json}, {".stato", "accettato"}}, false},
      {"20000101000000001-soloeml", {{".json", json}}, false},
      {"20000101000000002-marcata", {{".json", json}, {".eml", "x"}, {".stato", "tolto"}}, false},
      {"20000101000000003-senzajson", {{".eml", "x"}, {".stato", "tolto"}}, false},
      {"20000101000000004-solostato", {{".stato", "tolto"}}, false},
      {"20000101000000005-intera", {{".json", json}, {".eml", "x"}, {".stato", "accettato"}}, true},
      {"20000101000000006-dati", {{".json", json}, {".eml", "x"}, {".stato", "dati\navvisato"}}, true},
      {"20000101000000007-emlsolo", {{".eml", "x"}}, true},          // never recorded: not ours to judge
      {"20000101000000008-rotta", {{".json", "{ non json"}}, true},  // damaged: never deleted
      // writes cut short by a kill: the temporary files go, the whole item beside them stays
      {"20000101000000009-scrittura",
       {{".json", json},
        {".eml", "x"},
        {".stato", "pronto"},
        {".stato.tmp-1a2b3c4d", "dat"},
        {".json.tmp-5e6f7a8b", "{"}},
       true},
      {"20000101000000010-nuova", {{".eml.tmp-0badcafe", "x"}}, false},
  };
  std::vector<std::string> attesi;
  for (const auto& k : casi)
    for (const auto& [est, testo] : k.file) {
      test::ScriviFile(c / (std::string(k.nome) + est), testo);
      if (k.resta && !OAtomicFile::ETemporaneo(est)) attesi.push_back(std::string(k.nome) + est);
    }
  std::sort(attesi.begin(), attesi.end());
  p = &b.Apri();
  EXPECT_EQ(File(), attesi);
  EXPECT_EQ(p->Uscita().InUscita(), 4);
  auto righe = b.Righe();
  EXPECT_EQ(
      std::count_if(righe.begin(), righe.end(),
                    [](const std::string& r) { return r.find("senza messaggio, già conclusa") != std::string::npos; }),
      2);
}
