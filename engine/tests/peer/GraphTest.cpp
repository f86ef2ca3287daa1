// Microsoft Graph accounts against the Graph mailbox of the HTTP fake (tests/peers/http/
// casella_graph.py) and its token endpoint: synchronisation by delta links, their refusal and
// failure, doubtful folder lists, the 401 that forgets the token, queued changes pushed, folder
// operations, sending and drafts.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "core/tests/TestUtil.h"
#include "engine/account/VelAzioniRemote.h"
#include "engine/account/VelMappaRemota.h"
#include "engine/tests/Banco.h"
#include "protocols/net/ONetException.h"
#include "protocols/smtp/OSmtpClient.h"
#include "tests/peers/Attese.h"
#include "tests/peers/HttpFinto.h"

using namespace vel;
using vel::prova::BancoPosta;
using vel::prova::Conta;
using Json = nlohmann::json;

namespace {

const std::string kInd = "utente@esempio.it";
const std::string kRifiuto =
    "Microsoft ha rifiutato l'accesso alla casella: ripeti \"Accedi con Microsoft\". Per un account di lavoro può "
    "darsi che l'amministratore non abbia ancora approvato Velmaris.";

std::string Mime(const std::string& oggetto, size_t corpo = 10) {
  return "From: a@example.test\r\nTo: " + kInd + "\r\nSubject: " + oggetto + "\r\n\r\n" + std::string(corpo, 'x') +
         "\r\n";
}

Json Msg(const std::string& id, const std::string& cartella, bool letto = false, bool contrassegnato = false) {
  return {{"id", id}, {"cartella", cartella}, {"letto", letto}, {"contrassegnato", contrassegnato}, {"mime", Mime(id)}};
}

class GraphPosta : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new prova::HttpFinto("oauth:casella_graph");
    ASSERT_TRUE(server_->Pronto()) << server_->Log();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    b.opzioni.Connessioni.FornitoreMicrosoft = oauth2::OOAuth2Fornitore::Microsoft("id-prova", "common", "login.test");
    b.opzioni.Connessioni.FornitoreMicrosoft->UrlToken = server_->Url("/token/graph");
    b.opzioni.Graph.IndirizzoGraph = server_->Url("/v1.0");
    b.opzioni.Graph.PausaGraph = [](std::chrono::duration<double>, std::stop_token) {};
    p = &b.Apri();
    Token("tok-1");
    a.Id = std::string("g1");
    a.Indirizzo = kInd;
    a.Protocollo = VelProtocollo::Graph;
    a.Autenticazione = VelAutenticazione::Microsoft;
    p->GestioneAccount().Salva(a, std::string("rinnovo"));
    Prova("imposta", {{"cartelle",
                       {{{"id", "F-in"}, {"nome", "Posta in arrivo"}, {"nota", "inbox"}},
                        {{"id", "F-sent"}, {"nome", "Posta inviata"}, {"nota", "sentitems"}},
                        {{"id", "F-dr"}, {"nome", "Bozze"}, {"nota", "drafts"}},
                        {{"id", "F-pro"}, {"nome", "Progetti"}, {"padre", "F-in"}}}},
                      {"messaggi",
                       {Msg("m1", "F-in", true, true), Msg("m2", "F-in"), Msg("m3", "F-in"), Msg("m4", "F-pro"),
                        Msg("m5", "F-in")}}});
    gia_ = server_->Richieste().size();
  }
  // The access token the token endpoint gives from now on.
  static void Token(const std::string& t) {
    std::ofstream(server_->Cartella() + "/token-graph.txt", std::ios::binary)
        << "200\n{\"access_token\":\"" << t << "\",\"expires_in\":3600,\"refresh_token\":\"rinnovo\"}";
  }
  static Json Prova(const std::string& azione, const Json& corpo = Json::object()) {
    net::OClienteHttp http;
    net::ORichiestaHttp r;
    r.Metodo = azione == "stato" ? "GET" : "POST";
    r.Url = server_->Url("/prova/" + azione);
    if (r.Metodo == "POST") r.Corpo = corpo.dump();
    auto risposta = http.Esegui(r);
    EXPECT_EQ(risposta.Stato, 200) << azione << ": " << risposta.Corpo;
    return Json::parse(risposta.Corpo);
  }
  static void Guasto(const std::string& metodo, const std::string& percorso, int stato, int volte = 1) {
    Prova("guasto", {{"metodo", metodo}, {"percorso", percorso}, {"stato", stato}, {"volte", volte}});
  }
  // The requests since the test began whose path starts so.
  size_t Chieste(const std::string& metodo, const std::string& inizio) const {
    auto v = server_->Richieste();
    size_t n = 0;
    for (size_t i = gia_; i < v.size(); ++i)
      if (v[i]["metodo"] == metodo && std::string(v[i]["percorso"]).starts_with(inizio)) ++n;
    return n;
  }
  std::map<std::string, OMailRecord> PerOggetto() {
    std::map<std::string, OMailRecord> m;
    for (auto& r : p->Archivio().Tabella().Tutti()) m[r.Oggetto] = r;
    return m;
  }
  void Sincronizza() { p->Sincronizzazione().SincronizzaAsync(a, {}, std::nullopt); }
  std::string Cartella(const std::vector<std::string>& livelli) { return p->Archivio().Cartella(kInd, livelli); }
  std::string LogFinale() {
    std::string s;
    for (const auto& r : b.Righe()) s += r + "\n";
    return s;
  }

  static inline prova::HttpFinto* server_ = nullptr;
  BancoPosta b;
  VelPosta* p = nullptr;
  VelAccount a;
  size_t gia_ = 0;
};

}  // namespace

TEST_F(GraphPosta, SincronizzaPerDeltaERimedia) {
  Sincronizza();
  ASSERT_FALSE(p->StatoAccount().Problema("g1")) << *p->StatoAccount().Problema("g1");
  auto m = PerOggetto();
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m["m1"].Flag, OMailFlags::Letto | OMailFlags::Contrassegnato);
  EXPECT_EQ(m["m1"].Cartella, Cartella({"INBOX"}));
  EXPECT_EQ(m["m4"].Cartella, Cartella({"INBOX", "Progetti"}));
  EXPECT_EQ(OImapSync::InfoCartella(p->Archivio().PercorsoAssoluto(Cartella({"Posta inviata"}))).Uso, "\\Sent");
  auto cartelle = p->MappeRemote().Cartelle(a);
  ASSERT_TRUE(cartelle.Link("F-in"));
  EXPECT_NE(cartelle.Link("F-in")->find("$deltatoken="), std::string::npos);
  EXPECT_EQ(Chieste("POST", "/token/graph"), 1u);

  // On the server: a flag, a move, a removal, a new message; a local bit Graph does not own stays.
  Prova("messaggio", {{"id", "m2"}, {"letto", true}});
  Prova("messaggio", {{"id", "m3"}, {"cartella", "F-pro"}});
  Prova("elimina", {{"id", "m5"}});
  Prova("messaggio", Msg("m6", "F-in"));
  p->Archivio().ImpostaFlag(m["m2"].Id, OMailFlags::Risposto);
  Sincronizza();
  ASSERT_FALSE(p->StatoAccount().Problema("g1")) << *p->StatoAccount().Problema("g1");
  m = PerOggetto();
  EXPECT_EQ(m.size(), 5u);
  EXPECT_FALSE(m.count("m5"));
  EXPECT_EQ(m["m2"].Flag, OMailFlags::Letto | OMailFlags::Risposto);
  EXPECT_EQ(m["m3"].Cartella, Cartella({"INBOX", "Progetti"}));  // moved, not deleted
  EXPECT_EQ(Chieste("GET", "/v1.0/me/messages/m3/$value"), 1u);  // and not downloaded again
  EXPECT_TRUE(m.count("m6"));

  // A refused link (410) gives a full listing: what the server lost without a trace goes.
  Prova("dimentica", {{"id", "m1"}});
  {
    auto c = p->MappeRemote().Cartelle(a);
    c.Voci["F-in"].Link = server_->Url("/v1.0/me/mailFolders/F-in/messages/delta?$deltatoken=scaduto");
    c.Salva();
  }
  Sincronizza();
  ASSERT_FALSE(p->StatoAccount().Problema("g1")) << *p->StatoAccount().Problema("g1");
  m = PerOggetto();
  EXPECT_FALSE(m.count("m1"));
  EXPECT_EQ(m.size(), 4u);

  // A 500 fails the run: the folder keeps its link, nothing is removed, the problem is shown.
  const auto linkProgetti = p->MappeRemote().Cartelle(a).Link("F-pro");
  Prova("elimina", {{"id", "m6"}});
  Guasto("GET", "/v1\\.0/me/mailFolders/F-pro/messages/delta", 500);
  Sincronizza();
  ASSERT_TRUE(p->StatoAccount().Problema("g1"));
  EXPECT_EQ(*p->StatoAccount().Problema("g1"), "Il server ha risposto: GET 500: Prova errore di prova");
  EXPECT_EQ(p->MappeRemote().Cartelle(a).Link("F-pro"), linkProgetti);
  EXPECT_TRUE(PerOggetto().count("m6"));
  // The inbox's link went back with the failed run: the removal it skipped is reported again.
  Sincronizza();
  EXPECT_FALSE(p->StatoAccount().Problema("g1"));
  EXPECT_FALSE(PerOggetto().count("m6"));
}

TEST_F(GraphPosta, ElenchiDubbiNonTolgonoNulla) {
  Sincronizza();
  ASSERT_EQ(PerOggetto().size(), 5u);
  struct Caso {
    const char* nome;
    std::function<void()> guasto;
  } casi[] = {
      {"nessuna cartella", [] { Guasto("GET", "/v1\\.0/me/mailFolders/inbox", 404, 1); }},
      {"link ad altro host",
       [] {
         Prova("guasto", {{"metodo", "GET"}, {"percorso", "/v1\\.0/me/mailFolders"}, {"altrove", true}, {"volte", 1}});
       }},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    c.guasto();
    Sincronizza();
    ASSERT_TRUE(p->StatoAccount().Problema("g1"));
    EXPECT_EQ(PerOggetto().size(), 5u);
    EXPECT_TRUE(std::filesystem::exists(p->Archivio().PercorsoAssoluto(Cartella({"INBOX", "Progetti"}))));
  }
  // The server's mailbox emptied of folders: not believed either.
  Prova("imposta", {{"cartelle", Json::array()}});
  Sincronizza();
  ASSERT_TRUE(p->StatoAccount().Problema("g1"));
  EXPECT_EQ(PerOggetto().size(), 5u);
}

TEST_F(GraphPosta, LinkAltroveScartatoE401DimenticaIlToken) {
  Sincronizza();
  ASSERT_FALSE(p->StatoAccount().Problema("g1"));
  // A stored link off the service's origin would fail every run: a full listing instead.
  {
    auto c = p->MappeRemote().Cartelle(a);
    c.Voci["F-in"].Link = "http://localhost:1/v1.0/me/mailFolders/F-in/messages/delta?$deltatoken=1";
    c.Salva();
  }
  Sincronizza();
  ASSERT_FALSE(p->StatoAccount().Problema("g1")) << *p->StatoAccount().Problema("g1");
  EXPECT_EQ(PerOggetto().size(), 5u);
  EXPECT_EQ(p->MappeRemote().Cartelle(a).Link("F-in")->rfind(server_->Url("/"), 0), 0u);

  // The service stops taking the token: the run fails and forgets it; the next one asks anew.
  Prova("token", {{"token", "tok-2"}});
  Sincronizza();
  EXPECT_EQ(p->StatoAccount().Problema("g1"), kRifiuto);
  Token("tok-2");
  Sincronizza();
  EXPECT_FALSE(p->StatoAccount().Problema("g1"));
  EXPECT_EQ(Chieste("POST", "/token/graph"), 2u);

  // The check: the mailbox's address, or the reason with the token forgotten.
  EXPECT_EQ(p->GestioneAccount().VerificaAsync(a, "rinnovo", {}), std::nullopt);
  Prova("token", {{"token", "tok-3"}});
  EXPECT_EQ(p->GestioneAccount().VerificaAsync(a, "rinnovo", {}), kRifiuto);
  EXPECT_EQ(Chieste("POST", "/token/graph"), 2u);
  EXPECT_EQ(p->GestioneAccount().VerificaAsync(a, "rinnovo", {}), kRifiuto);  // forgotten: asked anew
  EXPECT_EQ(Chieste("POST", "/token/graph"), 3u);
  std::string log = LogFinale();
  EXPECT_EQ(Conta(log, "verifica Graph di utente@esempio.it riuscita (casella utente@esempio.it)"), 1u) << log;
  EXPECT_EQ(Conta(log, "tok-"), 0u) << log;
  EXPECT_EQ(Conta(log, "Bearer"), 0u) << log;
}

TEST_F(GraphPosta, ModificheInCodaPortateSulServer) {
  Sincronizza();
  auto m = PerOggetto();
  ASSERT_EQ(m.size(), 5u);
  // A read mark, a replied mark Graph has no field for, a label, and a move into a folder only
  // the archive has (two levels the server must create first); then a flag on the moved message.
  p->Operazioni().CambiaFlag({m["m2"].Id}, OMailFlags::Letto, true, std::nullopt);
  p->Operazioni().CambiaFlag({m["m3"].Id}, OMailFlags::Risposto, true, std::nullopt);
  p->EtichettePosta().Etichetta({m["m5"].Id}, "$label1", true, "Importante");
  const std::string sotto = Cartella({"INBOX", "Nuova", "Sotto"});
  ASSERT_EQ(p->Operazioni().Sposta({m["m4"].Id}, sotto), 1);
  p->Operazioni().CambiaFlag({m["m4"].Id}, OMailFlags::Contrassegnato, true, std::nullopt);
  // Without a remote id: off the queue, nothing sent. Queued before its message had a uid: it waits.
  auto solo = p->Archivio().Salva(kInd, {"INBOX"}, Mime("solo qui"), 0, OMailFlags::Nessuno, true, std::nullopt);
  const OMailAzione senzaId{
      OMailTipoAzione::AggiungiFlag, Cartella({"INBOX"}), 999, OMailFlags::Letto, std::nullopt, 0};
  const OMailAzione senzaUid{
      OMailTipoAzione::AggiungiFlag, Cartella({"INBOX"}), 0, OMailFlags::Letto, std::nullopt, solo.Id};
  p->Archivio().Azioni().Aggiungi(std::vector<OMailAzione>{senzaId, senzaUid});
  const size_t patchPrima = Chieste("PATCH", "/v1.0/me/messages/m3");
  const size_t richiestePrima = server_->Richieste().size();
  p->Ascolto().InviaAzioniAsync({});
  EXPECT_EQ(p->Archivio().Azioni().Tutte(), std::vector<OMailAzione>{senzaUid});
  p->Archivio().Azioni().Completate({senzaUid});
  const auto richieste = server_->Richieste();
  for (size_t i = richiestePrima; i < richieste.size(); ++i)
    EXPECT_EQ(std::string(richieste[i]["percorso"]).find("999"), std::string::npos);
  Json s = Prova("stato");
  EXPECT_TRUE(s["messaggi"]["m2"]["letto"]);
  EXPECT_EQ(Chieste("PATCH", "/v1.0/me/messages/m3"), patchPrima);
  EXPECT_EQ(s["messaggi"]["m5"]["categorie"], Json::array({"$label1"}));
  ASSERT_TRUE(s["messaggi"].contains("m4.m"));
  EXPECT_TRUE(s["messaggi"]["m4.m"]["contrassegnato"]);
  std::map<std::string, Json> perNome;
  for (const auto& c : s["cartelle"]) perNome[c["nome"]] = c;
  ASSERT_TRUE(perNome.count("Nuova") && perNome.count("Sotto"));
  EXPECT_EQ(perNome["Nuova"]["padre"], "F-in");
  EXPECT_EQ(perNome["Sotto"]["padre"], perNome["Nuova"]["id"]);
  EXPECT_EQ(s["messaggi"]["m4.m"]["cartella"], perNome["Sotto"]["id"]);
  auto r4 = p->Archivio().Tabella().Trova(m["m4"].Id);
  ASSERT_TRUE(r4);
  EXPECT_NE(r4->Uid, 0u);
  EXPECT_EQ(p->MappeRemote().Mappa(a)->Id(r4->Uid), "m4.m");
  EXPECT_EQ(p->MappeRemote().Cartelle(a).IdDi(sotto), perNome["Sotto"]["id"]);

  // Refused (404: gone from the server): dropped with a line. A 503 that outlasts the retries
  // stops the push: what came before is done, the rest waits in order.
  Prova("dimentica", {{"id", "m1"}});
  p->Operazioni().CambiaFlag({m["m1"].Id}, OMailFlags::Letto, false, std::nullopt);
  p->Ascolto().InviaAzioniAsync({});
  EXPECT_EQ(p->Archivio().Azioni().Conteggio(), 0);
  for (const char* id : {"m2", "m3", "m5"})
    p->Operazioni().CambiaFlag({m[id].Id}, OMailFlags::Contrassegnato, true, std::nullopt);
  Guasto("PATCH", "/v1\\.0/me/messages/m3", 503, 4);
  p->Ascolto().InviaAzioniAsync({});
  auto restano = p->Archivio().Azioni().Tutte();
  ASSERT_EQ(restano.size(), 2u);
  EXPECT_EQ(restano[0].Id, m["m3"].Id);
  EXPECT_EQ(restano[1].Id, m["m5"].Id);
  Sincronizza();  // the push at the start of the run
  EXPECT_FALSE(p->StatoAccount().Problema("g1"));
  EXPECT_EQ(p->Archivio().Azioni().Conteggio(), 0);
  EXPECT_TRUE(Prova("stato")["messaggi"]["m5"]["contrassegnato"]);
  EXPECT_EQ(PerOggetto()["m4"].Cartella, sotto);
  std::string log = LogFinale();
  EXPECT_EQ(
      Conta(log, "utente@esempio.it: azione scartata da Graph: TogliFlag (PATCH 404: Prova messaggio inesistente)"), 1u)
      << log;
  EXPECT_EQ(Conta(log, "utente@esempio.it: modifiche in attesa, server non raggiungibile ora ("), 1u) << log;
}

TEST_F(GraphPosta, CartelleSulServer) {
  Sincronizza();
  // Created under a folder the server knows; under one it does not, refused.
  EXPECT_EQ(p->OperazioniCartelle().CreaCartellaAsync(Cartella({"INBOX"}), "Viaggi", {}), std::nullopt);
  Json s = Prova("stato");
  std::map<std::string, Json> perNome;
  for (const auto& c : s["cartelle"]) perNome[c["nome"]] = c;
  ASSERT_TRUE(perNome.count("Viaggi"));
  EXPECT_EQ(perNome["Viaggi"]["padre"], "F-in");
  ASSERT_TRUE(Prova("stato").is_object());
  const std::string locale = Cartella({"INBOX", "Solo qui"});
  EXPECT_EQ(p->OperazioniCartelle().CreaCartellaAsync(locale, "Sotto", {}),
            "La cartella superiore non è ancora stata sincronizzata.");
  // Renamed: the server's folder keeps its id and its mail stays local under the new name.
  EXPECT_EQ(p->OperazioniCartelle().RinominaCartellaAsync(Cartella({"INBOX", "Progetti"}), "Lavori", {}), std::nullopt);
  EXPECT_EQ(p->MappeRemote().Cartelle(a).IdDi(Cartella({"INBOX", "Lavori"})), "F-pro");
  Sincronizza();
  ASSERT_FALSE(p->StatoAccount().Problema("g1"));
  EXPECT_EQ(PerOggetto()["m4"].Cartella, Cartella({"INBOX", "Lavori"}));
  EXPECT_EQ(Chieste("GET", "/v1.0/me/messages/m4/$value"), 1u);
  // Deleted on the server and here.
  EXPECT_EQ(p->OperazioniCartelle().EliminaCartellaAsync(Cartella({"INBOX", "Lavori"}), {}), std::nullopt);
  s = Prova("stato");
  for (const auto& c : s["cartelle"]) EXPECT_NE(c["id"], "F-pro");
  EXPECT_FALSE(p->MappeRemote().Cartelle(a).Voci.count("F-pro"));
  EXPECT_FALSE(PerOggetto().count("m4"));
  // A folder only the archive has: nothing to do on the server.
  EXPECT_EQ(p->OperazioniCartelle().EliminaCartellaAsync(locale, {}), std::nullopt);
}

TEST_F(GraphPosta, InvioEBozze) {
  struct Caso {
    size_t byte;
    std::optional<int> codice;
  } casi[] = {{3200000, 554}, {3145728, std::nullopt}};
  for (const auto& c : casi) {
    SCOPED_TRACE(c.byte);
    const size_t prima = Chieste("POST", "/v1.0/me/sendMail");
    std::string mime = Mime("grande", c.byte);
    mime.resize(c.byte, 'x');
    try {
      p->Graph().SpedisciGraphAsync(a, "rinnovo", mime, {});
      EXPECT_FALSE(c.codice);
      EXPECT_EQ(Chieste("POST", "/v1.0/me/sendMail"), prima + 1);
    } catch (const OSmtpException& e) {
      EXPECT_EQ(std::optional<int>(e.Codice()), c.codice);
      EXPECT_STREQ(e.what(),
                   "Il messaggio è troppo grande per l'invio con Microsoft Graph (al massimo circa 4 MB con gli "
                   "allegati).");
      EXPECT_EQ(Chieste("POST", "/v1.0/me/sendMail"), prima);
    }
  }
  Guasto("POST", "/v1\\.0/me/sendMail", 403);
  try {
    p->Graph().SpedisciGraphAsync(a, "rinnovo", Mime("vietato"), {});
    ADD_FAILURE();
  } catch (const OSmtpException& e) {
    EXPECT_EQ(e.Codice(), 554);
    EXPECT_NE(std::string(e.what()).find("errore di prova"), std::string::npos) << e.what();
  }
  Guasto("POST", "/v1\\.0/me/sendMail", 503, 4);
  try {
    p->Graph().SpedisciGraphAsync(a, "rinnovo", Mime("occupato"), {});
    ADD_FAILURE();
  } catch (const ONetException& e) {
    EXPECT_EQ(e.Genere(), OGenereErrore::IO);
  }

  uint32_t uid = p->Graph().BozzaGraphAsync(a, "rinnovo", Mime("bozza"), {});
  ASSERT_NE(uid, 0u);
  auto id = p->MappeRemote().Mappa(a)->Id(uid);
  ASSERT_TRUE(id);
  EXPECT_EQ(Prova("stato")["messaggi"][*id]["cartella"], "F-dr");
  Guasto("POST", "/v1\\.0/me/messages", 500);
  EXPECT_EQ(p->Graph().BozzaGraphAsync(a, "rinnovo", Mime("bozza 2"), {}), 0u);
  std::string log = LogFinale();
  EXPECT_EQ(Conta(log, "utente@esempio.it: bozza salvata solo in locale (OGraphException)"), 1u) << log;
}

TEST_F(GraphPosta, LaComposizioneSpedisceESalvaSulServer) {
  Sincronizza();
  VelBozza d;
  d.AccountId = a.Id;
  d.A = "dest@esempio.it";
  d.Ccn = "nascosto@esempio.it";
  d.Oggetto = "spedito da Graph";
  d.Testo = "testo\n";
  auto r = p->Uscita().InviaAsync(d, {});
  EXPECT_EQ(r.Esito, VelEsitoInvio::Inviato) << r;
  Json inviati = Prova("stato")["inviati"];
  ASSERT_EQ(inviati.size(), 1u);
  EXPECT_NE(std::string(inviati[0]).find("Subject: spedito da Graph"), std::string::npos);
  // The service reads the blind copies from the message: they must be in it.
  EXPECT_NE(std::string(inviati[0]).find("Bcc: nascosto@esempio.it"), std::string::npos) << std::string(inviati[0]);
  EXPECT_EQ(p->Uscita().InUscita(), 0);
  // Refused for good: an error, nothing queued; the service busy: the message waits.
  Guasto("POST", "/v1\\.0/me/sendMail", 403);
  EXPECT_EQ(p->Uscita().InviaAsync(d, {}).Esito, VelEsitoInvio::Errore);
  EXPECT_EQ(p->Uscita().InUscita(), 0);
  Guasto("POST", "/v1\\.0/me/sendMail", 503, 4);
  EXPECT_EQ(p->Uscita().InviaAsync(d, {}).Esito, VelEsitoInvio::InCoda);
  EXPECT_EQ(p->Uscita().InUscita(), 1);
  // It answered: the message did not leave, so it waits as a plain item the outbox sends again
  // (not as one that may have left).
  size_t stati = 0;
  for (const auto& f : std::filesystem::directory_iterator(p->Uscita().CartellaUscita()))
    stati += f.path().extension() == ".stato";
  EXPECT_EQ(stati, 0u);
  EXPECT_EQ(p->Uscita().InviaInUscitaAsync({}, false), 1);
  EXPECT_EQ(Prova("stato")["inviati"].size(), 2u);

  // A draft goes to the server's drafts folder, paired with its local copy: no second copy later.
  VelBozza bozza = d;
  bozza.Oggetto = "bozza su Graph";
  ASSERT_EQ(p->Scrittura().SalvaBozzaAsync(bozza, {}), std::nullopt);
  auto m = PerOggetto();
  ASSERT_TRUE(m.count("bozza su Graph"));
  const OMailRecord locale = m["bozza su Graph"];
  EXPECT_EQ(locale.Cartella, Cartella({"Bozze"}));
  ASSERT_NE(locale.Uid, 0u);
  auto id = p->MappeRemote().Mappa(a)->Id(locale.Uid);
  ASSERT_TRUE(id);
  EXPECT_EQ(Prova("stato")["messaggi"][*id]["cartella"], "F-dr");
  const size_t righe = p->Archivio().Tabella().Tutti().size();
  Sincronizza();
  EXPECT_EQ(p->Archivio().Tabella().Tutti().size(), righe);
}
