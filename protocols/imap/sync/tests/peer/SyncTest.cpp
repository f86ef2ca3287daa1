// Synchronisation against a real dovecot into a real archive.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/OAnnullamento.h"
#include "mailstore/archive/OMailQuery.h"
#include "protocols/imap/sync/tests/peer/Banco.h"
#include "tests/peers/Staffetta.h"

namespace vel {
namespace {

namespace fs = std::filesystem;
using prova::Banco;
using prova::Sequenza;

TEST(SyncDovecot, PrimoScaricamentoALottiDalPiuRecente) {
  Banco b;
  b.SetUp();
  b.Appendi("INBOX", 1, 10, 10 * 1024, OMailFlags::Letto);
  b.Appendi("INBOX", 11, 110, 10 * 1024);
  std::vector<std::tuple<std::string, int, int>> avanzamento;

  auto c = b.Connetti();
  OImapSync s(*c, *b.archivio, b.account);
  s.LottoMessaggi = 50;
  auto iscrizione =
      s.Avanzamento.Iscrivi([&](const std::string& n, int f, int t) { avanzamento.emplace_back(n, f, t); });
  OImapCartella inbox{"INBOX", "/", {}};
  auto piano = s.PreparaCartellaAsync(inbox, {});
  ASSERT_EQ(piano->Lotti.size(), 3u);
  EXPECT_EQ(piano->Lotti[0], Sequenza(71, 120));
  EXPECT_EQ(piano->Lotti[1], Sequenza(21, 70));
  EXPECT_EQ(piano->Lotti[2], Sequenza(1, 20));
  EXPECT_EQ(piano->Totale, 120);
  for (const auto& l : piano->Lotti) s.ScaricaLottoAsync(*piano, l, {});
  auto esito = s.ConcludiCartellaAsync(*piano, {});
  EXPECT_EQ(esito.ToString(), "INBOX: 120 nuovi, 0 flag, 0 tolti");
  EXPECT_EQ(avanzamento, (std::vector<std::tuple<std::string, int, int>>{
                             {"INBOX", 0, 120}, {"INBOX", 50, 120}, {"INBOX", 100, 120}, {"INBOX", 120, 120}}));

  auto record = b.Di(b.Locale({"INBOX"}));
  ASSERT_EQ(record.size(), 120u);
  for (uint32_t i = 0; i < 120; ++i) {
    const auto& r = record[i];
    ASSERT_EQ(r.Uid, i + 1);
    EXPECT_EQ(r.MessageId, std::to_string(i + 1) + "@prova.test");
    EXPECT_EQ(r.Flag, i < 10 ? OMailFlags::Letto : OMailFlags::Nessuno) << r.Uid;
    EXPECT_TRUE(fs::exists(b.archivio->PercorsoAssoluto(r.PercorsoRelativo())));
  }
  auto trovati = b.archivio->Indice().Cerca(OMailQuery::Analizza("parola37"), 10);
  ASSERT_EQ(trovati.size(), 1u);
  EXPECT_EQ(trovati[0], record[36].Id);

  auto stato = OImapSync::LeggiStato(piano->FileStato);
  EXPECT_EQ(stato.Nome, "INBOX");
  EXPECT_EQ(stato.Ultimo, 120u);
  EXPECT_EQ(stato.UidNext, 121u);
  EXPECT_EQ(stato.Esistenti, 120);
  EXPECT_NE(stato.ModSeq, 0u);

  // Nothing changed: the next pass skips the folder on its STATUS alone.
  auto passo = b.Sincronizza();
  EXPECT_EQ(passo.Di("INBOX"), nullptr);
  EXPECT_EQ(b.Di(b.Locale({"INBOX"})).size(), 120u);
}

TEST(SyncDovecot, LottiLimitatiDaiByte) {
  Banco b;
  b.SetUp();
  const size_t mib = 1 << 20;
  for (size_t dim : {1 * mib, 2 * mib, 3 * mib, 10 * mib})
    b.Altro().AggiungiMessaggioAsync("INBOX", prova::Byte(prova::Messaggio(std::to_string(dim), dim)),
                                     OMailFlags::Nessuno, {});
  auto c = b.Connetti();
  OImapSync s(*c, *b.archivio, b.account);
  auto piano = s.PreparaCartellaAsync(OImapCartella{"INBOX", "/", {}}, {});
  // The 10 MiB message travels alone; 3 MiB leave no room for 2 more; 1 + 2 MiB fit in 4 MiB.
  EXPECT_EQ(piano->Lotti, (std::vector<std::vector<uint32_t>>{{4}, {3}, {1, 2}}));
}

TEST(SyncDovecot, AzioniUgualiInUnSoloComando) {
  Banco b;
  b.SetUp();
  b.Appendi("INBOX", 1, 9);
  b.Sincronizza();
  const std::string inbox = b.Locale({"INBOX"});
  OMailAzione a4{OMailTipoAzione::AggiungiFlag, inbox, 4, OMailFlags::Letto, std::nullopt, 4};
  OMailAzione a9{OMailTipoAzione::AggiungiFlag, inbox, 9, OMailFlags::Letto, std::nullopt, 9};
  b.archivio->Azioni().Aggiungi({a4, a4, a9});
  auto c = b.Connetti();
  std::vector<std::string> inviate;
  c->Registro = [&](const std::string& riga) {
    if (riga.rfind("C: ", 0) == 0) inviate.push_back(riga);
  };
  OImapSync s(*c, *b.archivio, b.account);
  EXPECT_EQ(s.ApplicaAzioniAsync({}), 3);
  EXPECT_EQ(b.archivio->Azioni().Conteggio(), 0);
  int store = 0;
  for (const auto& r : inviate)
    if (r.find(" STORE ") != std::string::npos) {
      ++store;
      EXPECT_NE(r.find("UID STORE 4,9 +FLAGS"), std::string::npos) << r;
    }
  EXPECT_EQ(store, 1);
}

class SyncIncrementale : public ::testing::TestWithParam<bool> {};

TEST_P(SyncIncrementale, NuoviFlagTolteRinominateCreate) {
  const bool condstore = GetParam();
  Banco b(condstore ? ""
                    : "IMAP_CAPABILITY='IMAP4rev1 LITERAL+ SASL-IR ID ENABLE IDLE UIDPLUS MOVE SPECIAL-USE "
                      "LIST-EXTENDED NAMESPACE UNSELECT CHILDREN'");
  b.SetUp();
  b.Appendi("INBOX", 1, 5);
  b.Altro().CreaCartellaAsync("Vecchia", {});
  b.Appendi("Vecchia", 100, 2);
  auto primo = b.Sincronizza();
  ASSERT_NE(primo.Di("INBOX"), nullptr);
  EXPECT_EQ(primo.Di("INBOX")->Nuovi, 5);
  EXPECT_EQ(b.Uid(b.Locale({"Vecchia"})).size(), 2u);

  auto& a = b.Altro();
  b.Appendi("INBOX", 6, 2);
  a.SelezionaAsync("INBOX", false, {});
  a.ImpostaFlagAsync({1}, OMailFlags::Contrassegnato, true, {});
  a.ImpostaFlagAsync({4}, OMailFlags::Letto, true, {});
  a.CancellaDefinitivoAsync({2}, {});
  a.SelezionaAsync("Trash", true, {});  // leave INBOX so that renames and creations are not blocked
  a.RinominaCartellaAsync("Vecchia", "Nuova", {});
  a.CreaCartellaAsync("Progetti", {});
  b.Appendi("Progetti", 200, 1);

  auto secondo = b.Sincronizza();
  const auto* inbox = secondo.Di("INBOX");
  ASSERT_NE(inbox, nullptr);
  EXPECT_EQ(inbox->Nuovi, 2);
  EXPECT_EQ(inbox->Flag, 2);
  EXPECT_EQ(inbox->Tolti, 1);
  EXPECT_EQ(inbox->Modo, condstore ? 1 : 0);
  EXPECT_EQ(b.Uid(b.Locale({"INBOX"})), (std::vector<uint32_t>{1, 3, 4, 5, 6, 7}));
  auto r = b.Di(b.Locale({"INBOX"}));
  EXPECT_EQ(r[0].Flag, OMailFlags::Contrassegnato);
  EXPECT_EQ(r[2].Flag, OMailFlags::Letto);
  EXPECT_EQ(b.Uid(b.Locale({"Nuova"})).size(), 2u);
  EXPECT_EQ(b.Uid(b.Locale({"Progetti"})), (std::vector<uint32_t>{1}));
  EXPECT_EQ(OImapSync::LeggiStato(b.FileStato({"Nuova"})).Nome, "Nuova");

  auto terzo = b.Sincronizza();
  for (const auto& e : terzo.Esiti) EXPECT_FALSE(e.Cambiamenti()) << e.ToString();
  if (condstore) EXPECT_TRUE(terzo.Esiti.empty());
  else EXPECT_NE(terzo.Di("INBOX"), nullptr);  // without CONDSTORE every folder is looked at
  EXPECT_EQ(b.Uid(b.Locale({"INBOX"})), (std::vector<uint32_t>{1, 3, 4, 5, 6, 7}));
  // The complete form of the state (counters, modification sequence) exists only with CONDSTORE.
  EXPECT_EQ(OImapSync::LeggiStato(b.FileStato({"INBOX"})).ModSeq != 0, condstore);
}

INSTANTIATE_TEST_SUITE_P(ConESenzaCondStore, SyncIncrementale, ::testing::Bool());

TEST(SyncDovecot, UidValiditaCambiataTieneIlSoloLocale) {
  Banco b;
  b.SetUp();
  auto& a = b.Altro();
  a.CreaCartellaAsync("Lavoro", {});
  b.Appendi("Lavoro", 1, 3);
  b.Sincronizza();
  const std::string locale = b.Locale({"Lavoro"});
  auto prima = b.Di(locale);
  ASSERT_EQ(prima.size(), 3u);

  // A draft that never reached the server, and a stored message with a change still queued.
  auto bozza = b.archivio->Salva(b.account, {"Lavoro"}, prova::Messaggio("bozza"), 0, OMailFlags::Bozza, true, {});
  b.archivio->Azioni().Aggiungi(OMailAzione{OMailTipoAzione::AggiungiFlag, locale, prima[1].Uid,
                                            OMailFlags::Contrassegnato, std::nullopt, prima[1].Id});

  a.EliminaCartellaAsync("Lavoro", {});
  a.CreaCartellaAsync("Lavoro", {});
  b.Appendi("Lavoro", 50, 2);
  b.Appendi("Lavoro", 2, 1);  // the server copy of the message with the queued change

  auto c = b.Connetti();
  OImapSync s(*c, *b.archivio, b.account);
  auto piano = s.PreparaCartellaAsync(OImapCartella{"Lavoro", "/", {}}, {});
  for (const auto& l : piano->Lotti) s.ScaricaLottoAsync(*piano, l, {});
  auto esito = s.ConcludiCartellaAsync(*piano, {});
  EXPECT_TRUE(esito.UidValidityCambiata);
  EXPECT_EQ(esito.ToString(), "Lavoro: 2 nuovi, 0 flag, 0 tolti (UIDVALIDITY cambiato: cartella riscaricata)");

  std::map<std::string, uint32_t> dopo;
  for (const auto& r : b.Di(locale)) dopo[r.MessageId] = r.Uid;
  EXPECT_EQ(dopo, (std::map<std::string, uint32_t>{{"bozza@prova.test", 0},  // local only: kept, still without uid
                                                   {"2@prova.test", 3},      // kept, and linked to its new server copy
                                                   {"50@prova.test", 1},
                                                   {"51@prova.test", 2}}));
  EXPECT_TRUE(b.archivio->Tabella().Trova(bozza.Id));
  EXPECT_FALSE(b.archivio->Tabella().Trova(prima[0].Id));
  EXPECT_TRUE(b.archivio->Tabella().Trova(prima[1].Id));
  EXPECT_EQ(OImapSync::LeggiStato(piano->FileStato).Validita, piano->StatoServer.Validita);
}

TEST(SyncDovecot, DueConnessioniScaricanoOgniMessaggioUnaVolta) {
  Banco b;
  b.SetUp();
  b.Appendi("INBOX", 1, 120, 2000);
  auto c1 = b.Connetti(), c2 = b.Connetti();
  OImapSync s1(*c1, *b.archivio, b.account), s2(*c2, *b.archivio, b.account);
  s1.LottoMessaggi = s2.LottoMessaggi = 7;
  auto piano = s1.PreparaCartellaAsync(OImapCartella{"INBOX", "/", {}}, {});
  ASSERT_EQ(piano->Lotti.size(), 18u);
  std::atomic<size_t> prossimo{0};
  auto lavora = [&](OImapSync& s) {
    for (size_t i; (i = prossimo++) < piano->Lotti.size();) s.ScaricaLottoAsync(*piano, piano->Lotti[i], {});
  };
  std::thread t1(lavora, std::ref(s1)), t2(lavora, std::ref(s2));
  t1.join();
  t2.join();
  auto esito = s2.ConcludiCartellaAsync(*piano, {});
  EXPECT_EQ(esito.Nuovi, 120);
  EXPECT_EQ(piano->Scaricati, 120);
  EXPECT_EQ(b.Uid(b.Locale({"INBOX"})), Sequenza(1, 120));
  EXPECT_EQ(OImapSync::LeggiStato(piano->FileStato).Ultimo, 120u);
}

// The newest batch is the list's first rows: the batch fetched after it, small and quick to store,
// waits until it is stored rather than share the disk with it (the ids are given as files are made).
TEST(SyncDovecot, IlLottoPiuRecenteSiSalvaDaSolo) {
  Banco b;
  b.SetUp();
  b.Appendi("INBOX", 1, 60, 600);
  b.Appendi("INBOX", 61, 60, 30 * 1024);
  auto c1 = b.Connetti(), c2 = b.Connetti();
  OImapSync s1(*c1, *b.archivio, b.account), s2(*c2, *b.archivio, b.account);
  s1.LottoMessaggi = s2.LottoMessaggi = 60;
  auto piano = s1.PreparaCartellaAsync(OImapCartella{"INBOX", "/", {}}, {});
  ASSERT_EQ(piano->Lotti, (std::vector<std::vector<uint32_t>>{Sequenza(61, 120), Sequenza(1, 60)}));
  s1.ScaricaLottoAsync(*piano, piano->Lotti[0], {});
  s2.ScaricaLottoAsync(*piano, piano->Lotti[1], {});
  EXPECT_EQ(s2.ConcludiCartellaAsync(*piano, {}).Nuovi, 120);
  int32_t ultimoRecente = 0, primoVecchio = INT32_MAX;
  for (const auto& r : b.Di(b.Locale({"INBOX"})))
    if (r.Uid > 60) ultimoRecente = std::max(ultimoRecente, r.Id);
    else primoVecchio = std::min(primoVecchio, r.Id);
  EXPECT_LT(ultimoRecente, primoVecchio);
  EXPECT_EQ(OImapSync::LeggiStato(piano->FileStato).Ultimo, 120u);
}

// Batches are stored while the next one is fetched; what the caller sees must not change.
// The fixture: an INBOX of 30 messages planned in three batches of 10 on one connection.
struct TreLotti : ::testing::Test {
  Banco b;
  std::unique_ptr<OImapClient> c;
  std::unique_ptr<OImapSync> sync;
  std::shared_ptr<OImapPianoCartella> piano;
  void SetUp() override {
    b.SetUp();
    b.Appendi("INBOX", 1, 30);
    c = b.Connetti();
    sync = std::make_unique<OImapSync>(*c, *b.archivio, b.account);
    sync->LottoMessaggi = 10;
    piano = sync->PreparaCartellaAsync(OImapCartella{"INBOX", "/", {}}, {});
    ASSERT_EQ(piano->Lotti.size(), 3u);
  }
};

TEST_F(TreLotti, SalvataggioFallitoFermaLoScaricamentoENonAvanzaLoStato) {
  OImapSync& s = *sync;
  // The folder's directory turns into a file: no message can be written into it.
  const std::string dir = b.archivio->PercorsoAssoluto(piano->Locale);
  fs::remove_all(dir);
  std::ofstream(dir) << "x";
  int riusciti = 0;
  bool fallito = false;
  try {
    for (const auto& l : piano->Lotti) {
      s.ScaricaLottoAsync(*piano, l, {});
      ++riusciti;
    }
    s.ConcludiCartellaAsync(*piano, {});
  } catch (const std::exception&) {
    fallito = true;
  }
  EXPECT_TRUE(fallito);
  EXPECT_LT(riusciti, 3);  // the failure of the first batch stops the download before the last one
  // A second conclusion still refuses to move the state.
  EXPECT_ANY_THROW(s.ConcludiCartellaAsync(*piano, {}));
  fs::remove(dir);
  fs::create_directories(dir);
  EXPECT_TRUE(b.Uid(b.Locale({"INBOX"})).empty());

  auto passo = b.Sincronizza(10);
  ASSERT_NE(passo.Di("INBOX"), nullptr);
  EXPECT_EQ(passo.Di("INBOX")->Nuovi, 30);
  EXPECT_EQ(b.Uid(b.Locale({"INBOX"})), Sequenza(1, 30));
  EXPECT_EQ(OImapSync::LeggiStato(piano->FileStato).Ultimo, 30u);
}

TEST_F(TreLotti, AnnullatoDopoUnLottoLasciaQuelLottoSalvato) {
  OImapSync& s = *sync;
  std::stop_source annulla;
  s.ScaricaLottoAsync(*piano, piano->Lotti[0], annulla.get_token());
  annulla.request_stop();
  EXPECT_THROW(s.ScaricaLottoAsync(*piano, piano->Lotti[1], annulla.get_token()), OperazioneAnnullata);
  // Once the cancellation reaches the caller the batch before it is in the archive, and the state
  // is still the one written when the folder was opened.
  EXPECT_EQ(b.Uid(b.Locale({"INBOX"})), Sequenza(21, 30));
  auto stato = OImapSync::LeggiStato(piano->FileStato);
  EXPECT_EQ(stato.Ultimo, 0u);
  EXPECT_EQ(stato.ModSeq, 0u);
}

TEST(SyncDovecot, MessaggioSenzaByteRiprovatoAlGiroDopo) {
  Banco b;
  b.SetUp();
  b.Appendi("INBOX", 1, 5);
  auto c = b.Connetti();
  OImapSync s(*c, *b.archivio, b.account);
  auto piano = s.PreparaCartellaAsync(OImapCartella{"INBOX", "/", {}}, {});
  ASSERT_EQ(piano->Lotti, (std::vector<std::vector<uint32_t>>{Sequenza(1, 5)}));
  auto messaggi = c->ScaricaAsync(piano->Lotti[0], true, {});
  for (auto& m : messaggi)
    if (m.Uid == 3) m.Dati.reset();  // the server answered uid 3 without its body
  s.SalvaArrivati(*piano, piano->Lotti[0], messaggi);
  auto esito = s.ConcludiCartellaAsync(*piano, {});
  EXPECT_EQ(esito.Nuovi, 4);
  auto stato = OImapSync::LeggiStato(piano->FileStato);
  EXPECT_EQ(stato.Ultimo, 2u);
  EXPECT_EQ(stato.ModSeq, 0u);  // never taken for complete, so the folder is not skipped

  auto passo = b.Sincronizza();
  ASSERT_NE(passo.Di("INBOX"), nullptr);
  EXPECT_EQ(passo.Di("INBOX")->Nuovi, 1);
  EXPECT_EQ(b.Uid(b.Locale({"INBOX"})), Sequenza(1, 5));
  EXPECT_EQ(OImapSync::LeggiStato(piano->FileStato).Ultimo, 5u);
}

TEST(SyncDovecot, AzioniLocaliPortateSulServer) {
  Banco b;
  b.SetUp();
  b.Altro().CreaCartellaAsync("Archivio", {});
  b.Appendi("INBOX", 1, 5);
  b.Sincronizza();
  const std::string inbox = b.Locale({"INBOX"}), archivio = b.Locale({"Archivio"});
  auto r = b.Di(inbox);
  ASSERT_EQ(r.size(), 5u);

  // What the user did locally: the archive changes at once, the queue remembers it for the server.
  auto& q = b.archivio->Azioni();
  q.Aggiungi(OMailAzione{OMailTipoAzione::AggiungiFlag, inbox, 1, OMailFlags::Letto, std::nullopt, r[0].Id});
  q.Aggiungi(OMailAzione{OMailTipoAzione::AggiungiFlag, inbox, 5, OMailFlags::Letto, std::nullopt, r[4].Id});
  b.archivio->Sposta(r[1].Id, archivio, 0);
  q.Aggiungi(OMailAzione{OMailTipoAzione::Sposta, inbox, 2, OMailFlags::Nessuno, archivio, r[1].Id});
  b.archivio->RimuoviMail(r[2].Id);
  q.Aggiungi(OMailAzione{OMailTipoAzione::Elimina, inbox, 3, OMailFlags::Nessuno, std::nullopt, r[2].Id});
  q.Aggiungi(OMailAzione{OMailTipoAzione::AggiungiEtichetta, inbox, 4, OMailFlags::Nessuno, "progetto", r[3].Id});
  // A local copy that has no uid yet: its change waits until the uid is known.
  auto copia = b.archivio->Salva(b.account, {"INBOX"}, prova::Messaggio("copia"), 0, OMailFlags::Nessuno, true, {});
  OMailAzione attesa{OMailTipoAzione::AggiungiFlag, inbox, 0, OMailFlags::Contrassegnato, std::nullopt, copia.Id};
  q.Aggiungi(attesa);
  // Actions of another account are not ours.
  OMailAzione altrui{OMailTipoAzione::AggiungiFlag, b.account + "x/INBOX", 1, OMailFlags::Letto, std::nullopt, 99};
  q.Aggiungi(altrui);

  auto c = b.Connetti();
  OImapSync s(*c, *b.archivio, b.account);
  std::vector<std::string> scartate;
  auto iscrizione = s.AzioneScartata.Iscrivi([&](const std::string& t) { scartate.push_back(t); });
  EXPECT_EQ(s.ApplicaAzioniAsync({}), 5);
  EXPECT_TRUE(scartate.empty());
  EXPECT_EQ(q.Tutte(), (std::vector<OMailAzione>{attesa, altrui}));

  c->SelezionaAsync("INBOX", true, {});
  auto stato = c->StatoMessaggiAsync("1:*", 0, {});
  EXPECT_EQ(stato.size(), 3u);
  EXPECT_EQ(stato[1].Flag, OMailFlags::Letto);
  EXPECT_EQ(stato[5].Flag, OMailFlags::Letto);
  EXPECT_EQ(stato[4].Etichette, (std::vector<std::string>{"progetto"}));
  EXPECT_EQ(stato.count(2) + stato.count(3), 0u);
  auto spostato = b.archivio->Tabella().Trova(r[1].Id);
  ASSERT_TRUE(spostato);
  EXPECT_EQ(spostato->Uid, 1u);  // the uid COPYUID gave it in Archivio

  // The server gets the copy; the pass links it by Message-ID, and the waiting change goes out.
  b.Altro().AggiungiMessaggioAsync("INBOX", prova::Byte(prova::Messaggio("copia")), OMailFlags::Nessuno, {});
  auto passo = b.Sincronizza();
  EXPECT_EQ(passo.Di("INBOX")->Nuovi, 0);
  EXPECT_EQ(b.archivio->Tabella().Trova(copia.Id)->Uid, 6u);
  EXPECT_EQ(b.Uid(archivio), (std::vector<uint32_t>{1}));  // no second copy of the moved message
  passo = b.Sincronizza();
  EXPECT_EQ(passo.Azioni, 1);
  EXPECT_EQ(q.Tutte(), (std::vector<OMailAzione>{altrui}));
  c->SelezionaAsync("INBOX", true, {});
  EXPECT_EQ(c->StatoMessaggiAsync("6", 0, {})[6].Flag, OMailFlags::Contrassegnato);
}

TEST(SyncDovecot, AzioniDiCartelleNonApribiliOSconosciute) {
  Banco b;
  b.SetUp();
  b.Altro().CreaCartellaAsync("Sparita", {});
  b.Appendi("INBOX", 1, 2);
  b.Appendi("Sparita", 1, 1);
  b.Sincronizza();
  const std::string inbox = b.Locale({"INBOX"}), sparita = b.Locale({"Sparita"});
  auto& q = b.archivio->Azioni();
  OMailAzione inSparita{OMailTipoAzione::AggiungiFlag, sparita, 1, OMailFlags::Letto, std::nullopt, 1};
  q.Aggiungi(inSparita);
  b.Altro().EliminaCartellaAsync("Sparita", {});
  // A local-only folder, and a move to a folder the server does not know.
  const std::string locale = b.Locale({"SoloQui"});
  OImapSync::SegnaCartellaLocale(b.archivio->PercorsoAssoluto(locale), std::nullopt);
  OMailAzione soloQui{OMailTipoAzione::AggiungiFlag, locale, 7, OMailFlags::Letto, std::nullopt, 2};
  OMailAzione sposta{OMailTipoAzione::Sposta, inbox, 1, OMailFlags::Nessuno, locale, 3};
  OMailAzione dopo{OMailTipoAzione::AggiungiFlag, inbox, 2, OMailFlags::Letto, std::nullopt, 4};
  q.Aggiungi({soloQui, sposta, dopo});

  auto c = b.Connetti();
  OImapSync s(*c, *b.archivio, b.account);
  std::vector<std::string> scartate;
  auto iscrizione = s.AzioneScartata.Iscrivi([&](const std::string& t) { scartate.push_back(t); });
  EXPECT_EQ(s.ApplicaAzioniAsync({}), 3);
  EXPECT_EQ(scartate, (std::vector<std::string>{
                          "AggiungiFlag uid 7 in " + locale + ": cartella sconosciuta al server",
                          "Sposta uid 1 in " + inbox + ": cartella di destinazione sconosciuta al server",
                          "AggiungiFlag uid 2 in " + inbox + ": cartella di destinazione sconosciuta al server"}));
  // The refused SELECT gave nothing up: the change waits for the folder.
  EXPECT_EQ(q.Tutte(), (std::vector<OMailAzione>{inSparita}));
}

// Progress comes from the storing thread, yet never two events at once and never out of turn,
// even when the next folder is prepared right after the last batch of this one.
TEST_F(TreLotti, AvanzamentoMaiSovrappostoNeFuoriOrdine) {
  b.Altro().CreaCartellaAsync("Altra", {});
  b.Appendi("Altra", 1, 4);
  std::atomic<int> dentro{0};
  std::atomic<bool> sovrapposti{false};
  std::vector<std::tuple<std::string, int, int>> eventi;
  auto iscrizione = sync->Avanzamento.Iscrivi([&](const std::string& n, int f, int t) {
    if (++dentro != 1) sovrapposti = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    eventi.emplace_back(n, f, t);
    --dentro;
  });
  for (const auto& l : piano->Lotti) sync->ScaricaLottoAsync(*piano, l, {});
  auto altra = sync->PreparaCartellaAsync(OImapCartella{"Altra", "/", {}}, {});
  EXPECT_FALSE(sovrapposti);
  EXPECT_EQ(eventi, (std::vector<std::tuple<std::string, int, int>>{
                        {"INBOX", 10, 30}, {"INBOX", 20, 30}, {"INBOX", 30, 30}, {"Altra", 0, 4}}));
  EXPECT_EQ(sync->ConcludiCartellaAsync(*piano, {}).Nuovi, 30);
}

// Batches fetched with the next fetches in flight: bodies far larger than one read of the
// connection, and others far smaller, all arrive whole and once.
TEST(SyncDovecot, LottiInFilaConCorpiGrandiEPiccoli) {
  Banco b;
  b.SetUp();
  const std::vector<size_t> dimensioni = {300, 65536, 65537, 700 * 1024, 2'500'000, 90, 131072, 5000, 65535, 1'200'000};
  for (size_t i = 0; i < dimensioni.size(); ++i)
    b.Altro().AggiungiMessaggioAsync("INBOX", prova::Byte(prova::Messaggio(std::to_string(i + 1), dimensioni[i])),
                                     OMailFlags::Nessuno, {});
  auto passo = b.Sincronizza(3, [](OImapSync& s) { s.FetchInVolo = 3; });
  ASSERT_NE(passo.Di("INBOX"), nullptr);
  EXPECT_EQ(passo.Di("INBOX")->Nuovi, 10);
  EXPECT_EQ(passo.Lotti.size(), 4u);
  auto locali = b.Di(b.Locale({"INBOX"}));
  ASSERT_EQ(locali.size(), dimensioni.size());
  for (const auto& r : locali)
    EXPECT_EQ(b.archivio->Leggi(r.Id), prova::Messaggio(std::to_string(r.Uid), dimensioni[r.Uid - 1])) << r.Uid;
}

// A first sync as it runs by default, with more batches than one connection stores at once: every
// message arrives once, whole, with its flags.
TEST(SyncDovecot, PiuLottiDiQuantiNeSalvaInsiemeArrivanoInteri) {
  Banco b;
  b.SetUp();
  auto dimensione = [](uint32_t uid) { return std::vector<size_t>{600, 3000, 12'000, 40'000}[uid % 4]; };
  constexpr uint32_t kMessaggi = 1200;
  for (uint32_t i = 1; i <= kMessaggi; ++i)
    b.Altro().AggiungiMessaggioAsync("INBOX", prova::Byte(prova::Messaggio(std::to_string(i), dimensione(i))),
                                     i % 5 == 0 ? OMailFlags::Letto : OMailFlags::Nessuno, {});
  auto c = b.Connetti();
  OImapSync s(*c, *b.archivio, b.account);
  auto piano = s.PreparaCartellaAsync(OImapCartella{"INBOX", "/", {}}, {});
  ASSERT_GT(piano->Lotti.size(), size_t(s.LottiInVolo) + 2);
  s.ScaricaLottiAsync(*piano, piano->Lotti, {});
  EXPECT_EQ(s.ConcludiCartellaAsync(*piano, {}).ToString(), "INBOX: 1200 nuovi, 0 flag, 0 tolti");
  auto locali = b.Di(b.Locale({"INBOX"}));
  ASSERT_EQ(b.Uid(b.Locale({"INBOX"})), Sequenza(1, kMessaggi));
  for (const auto& r : locali) {
    EXPECT_EQ(b.archivio->Leggi(r.Id), prova::Messaggio(std::to_string(r.Uid), dimensione(r.Uid))) << r.Uid;
    EXPECT_EQ(r.Flag, r.Uid % 5 == 0 ? OMailFlags::Letto : OMailFlags::Nessuno) << r.Uid;
  }
  EXPECT_EQ(OImapSync::LeggiStato(piano->FileStato).Ultimo, kMessaggi);
}

// The conclusion's flag listing goes out while the last batch is still being stored: a flag set
// on the server after the download reaches the copy that batch stores, and every message is
// there once, whole.
TEST(SyncDovecot, ElencoDeiFlagMentreSiSalvaLUltimoLotto) {
  Banco b;
  b.SetUp();
  b.Appendi("INBOX", 1, 30, 5000);
  prova::Staffetta staffetta(b.server.Imap, SIZE_MAX, {}, 0, "(UID FLAGS)");
  auto c = b.Connetti(staffetta.Porta);
  OImapSync s(*c, *b.archivio, b.account);
  s.LottoMessaggi = 10;
  auto piano = s.PreparaCartellaAsync(OImapCartella{"INBOX", "/", {}}, {});
  ASSERT_EQ(piano->Lotti.size(), 3u);
  ASSERT_EQ(piano->Lotti.back(), Sequenza(1, 10));
  // The oldest batch, stored last, holds its storing thread until the listing is out (or long
  // enough to show it never comes first).
  std::atomic<bool> elencoPrima{false};
  auto iscrizione = s.Avanzamento.Iscrivi([&](const std::string&, int fatti, int totale) {
    if (fatti != totale) return;
    for (int i = 0; i < 2000 && staffetta.Visti.load() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    elencoPrima = staffetta.Visti.load() > 0;
  });
  s.ScaricaLottiAsync(*piano, piano->Lotti, {});
  auto& a = b.Altro();
  a.SelezionaAsync("INBOX", false, {});
  a.ImpostaFlagAsync({3}, OMailFlags::Contrassegnato, true, {});
  EXPECT_EQ(s.ConcludiCartellaAsync(*piano, {}).ToString(), "INBOX: 30 nuovi, 1 flag, 0 tolti");
  EXPECT_TRUE(elencoPrima) << "the listing waited for the batches being stored";
  EXPECT_EQ(b.Uid(b.Locale({"INBOX"})), Sequenza(1, 30));
  for (const auto& r : b.Di(b.Locale({"INBOX"}))) {
    EXPECT_EQ(b.archivio->Leggi(r.Id), prova::Messaggio(std::to_string(r.Uid), 5000)) << r.Uid;
    EXPECT_EQ(r.Flag, r.Uid == 3 ? OMailFlags::Contrassegnato : OMailFlags::Nessuno) << r.Uid;
  }
}

// A link that falls while fetches are in flight, in the first batch, in the middle, near the end:
// the batches handed over before the fall are stored whole, none after them, the state does not
// move, and the next pass brings the rest, each message once.
TEST(SyncDovecot, CollegamentoCadutoConFetchInVolo) {
  for (size_t taglio : {size_t(20'000), size_t(150'000), size_t(400'000)}) {
    SCOPED_TRACE("taglio dopo " + std::to_string(taglio) + " byte");
    Banco b;
    b.SetUp();
    b.Appendi("INBOX", 1, 60, 8000);
    std::string fileStato;
    {
      prova::Staffetta staffetta(b.server.Imap, taglio);
      auto c = b.Connetti(staffetta.Porta);
      OImapSync s(*c, *b.archivio, b.account);
      s.LottoMessaggi = 10;
      s.FetchInVolo = 3;
      auto piano = s.PreparaCartellaAsync(OImapCartella{"INBOX", "/", {}}, {});
      ASSERT_EQ(piano->Lotti.size(), 6u);
      fileStato = piano->FileStato;
      size_t consegnati = 0;
      EXPECT_ANY_THROW(s.ScaricaLottiAsync(*piano, piano->Lotti, {}, &consegnati));
      EXPECT_EQ(staffetta.Tagli.load(), 1);
      ASSERT_LT(consegnati, 6u);
      std::vector<uint32_t> consegnatiUid;
      for (size_t i = 0; i < consegnati; ++i)
        consegnatiUid.insert(consegnatiUid.end(), piano->Lotti[i].begin(), piano->Lotti[i].end());
      std::sort(consegnatiUid.begin(), consegnatiUid.end());
      EXPECT_EQ(b.Uid(b.Locale({"INBOX"})), consegnatiUid);
      EXPECT_EQ(OImapSync::LeggiStato(fileStato).Ultimo, 0u);
    }
    auto passo = b.Sincronizza(10);
    ASSERT_NE(passo.Di("INBOX"), nullptr);
    EXPECT_EQ(b.Uid(b.Locale({"INBOX"})), Sequenza(1, 60));
    for (const auto& r : b.Di(b.Locale({"INBOX"})))
      EXPECT_EQ(b.archivio->Leggi(r.Id), prova::Messaggio(std::to_string(r.Uid), 8000)) << r.Uid;
    EXPECT_EQ(OImapSync::LeggiStato(fileStato).Ultimo, 60u);
  }
}

}  // namespace
}  // namespace vel
