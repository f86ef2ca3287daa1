// Queued changes pushed to a real dovecot outside the synchronisation: account by account, an
// unreachable one left waiting, a disabled one untouched, a push asked during a cycle made once
// at its end.
#include <gtest/gtest.h>

#include "core/tests/TestUtil.h"
#include "engine/tests/Banco.h"
#include "protocols/imap/sync/tests/peer/Banco.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "tests/peers/Attese.h"
#include "tests/peers/Porte.h"

using namespace vel;
using vel::prova::BancoPosta;
using vel::prova::Conta;
using vel::prova::Finche;

namespace {

class Azioni : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Pronto) << server.Log();
    altro.ConnettiAsync("127.0.0.1", server.Imap, OImapSicurezza::Nessuna, {});
    altro.LoginAsync("testuser", "testpass", {});
    uid = altro.AggiungiMessaggioAsync("INBOX", prova::Byte(prova::Messaggio("1")), OMailFlags::Nessuno, {});
    ASSERT_GT(uid, 0u);
  }
  VelAccount Di(const std::string& utente, uint16_t porta) {
    VelAccount a = BancoPosta::Account(utente + "@prova.test", porta);
    a.Utente = utente;
    return a;
  }
  // A first cycle: the engine learns the server's folders.
  void Specchia(VelPosta& p, const VelAccount& a) { p.Sincronizzazione().GiroAsync(a.Id, std::nullopt, {}, false); }
  OMailAzione Contrassegna(VelPosta& p, const VelAccount& a, uint32_t u) {
    OMailAzione x;
    x.Tipo = OMailTipoAzione::AggiungiFlag;
    x.Cartella = p.Archivio().Cartella(a.Indirizzo.value_or(""), {"INBOX"});
    x.Uid = u;
    x.Flag = OMailFlags::Contrassegnato;
    return x;
  }
  bool ContrassegnatoSulServer() {
    altro.SelezionaAsync("INBOX", true, {});
    auto stato = altro.StatoMessaggiAsync(std::to_string(uid), 0, {});
    return Ha(stato.at(uid).Flag, OMailFlags::Contrassegnato);
  }
  std::string Log() { return test::LeggiFile(b.dir / "log" / "velmaris.log"); }
  // The whole log once its thread has written everything (stops the log).
  std::string LogFinale() {
    std::string s;
    for (const auto& r : b.Righe()) s += r + "\n";
    return s;
  }

  prova::Dovecot server{"EXTRA_USERS='u2:p2'"};
  OImapClient altro;
  uint32_t uid = 0;
  BancoPosta b;
};

}  // namespace

TEST_F(Azioni, AccountPerAccountIlPrimoIrraggiungibile) {
  VelPosta& p = b.Apri();
  VelAccount chiuso = Di("chiuso", prova::PortaLibera());
  VelAccount buono = Di("testuser", server.Imap);
  VelAccount spento = Di("u2", server.Imap);
  spento.Attivo = false;
  p.GestioneAccount().Salva(chiuso, std::string("x"));
  p.GestioneAccount().Salva(buono, std::string("testpass"));
  p.GestioneAccount().Salva(spento, std::string("p2"));
  Specchia(p, buono);
  OMailAzione aChiuso = Contrassegna(p, chiuso, 1), aBuono = Contrassegna(p, buono, uid),
              aSpento = Contrassegna(p, spento, 1);
  p.Archivio().Azioni().Aggiungi(std::vector<OMailAzione>{aChiuso, aBuono, aSpento});

  p.Ascolto().InviaAzioniAsync({});
  EXPECT_TRUE(ContrassegnatoSulServer());
  auto restano = p.Archivio().Azioni().Tutte();
  ASSERT_EQ(restano.size(), 2u);
  EXPECT_EQ(restano[0].Cartella, aChiuso.Cartella);
  EXPECT_EQ(restano[1].Cartella, aSpento.Cartella);
  EXPECT_TRUE(p.StatoAccount().EcoDelleNostreAzioni(buono));  // the listener takes the server's notices as our echo
  EXPECT_FALSE(p.StatoAccount().EcoDelleNostreAzioni(spento));
  EXPECT_TRUE(p.ProvaBloccoMotore());  // the lock was given back
  p.RilasciaBloccoMotore();
  std::string log = LogFinale();
  EXPECT_EQ(Conta(log, "chiuso@prova.test: modifiche in attesa, server non raggiungibile ora ("), 1u) << log;
  EXPECT_EQ(Conta(log, "testuser@prova.test: 1 modifiche portate sul server"), 1u) << log;
  EXPECT_EQ(Conta(log, "u2@prova.test"), 1u) << log;  // only its "account salvato" line
}

TEST_F(Azioni, CodaVuotaOBloccoPreso) {
  VelPosta& p = b.Apri();
  VelAccount buono = Di("testuser", server.Imap);
  p.GestioneAccount().Salva(buono, std::string("testpass"));
  Specchia(p, buono);
  {
    auto s = p.SospendiSincronizzazione();
    p.Ascolto().InviaAzioniAsync({});  // nothing queued: the busy lock is not even looked at
    EXPECT_FALSE(p.Sincronizzazione().AzioniRichieste());
    p.Archivio().Azioni().Aggiungi(Contrassegna(p, buono, uid));
    p.Ascolto().InviaAzioniAsync({});  // queued, lock busy: left to the lock's holder
    EXPECT_TRUE(p.Sincronizzazione().AzioniRichieste());
  }
  EXPECT_FALSE(ContrassegnatoSulServer());
  EXPECT_EQ(p.Archivio().Azioni().Conteggio(), 1);
}

TEST_F(Azioni, ChiesteDuranteUnGiroPortateAllaFine) {
  VelPosta& p = b.Apri();
  VelAccount buono = Di("testuser", server.Imap);
  VelAccount secondo = Di("u2", server.Imap);
  p.GestioneAccount().Salva(buono, std::string("testpass"));
  p.GestioneAccount().Salva(secondo, std::string("p2"));
  Specchia(p, buono);
  // While a cycle of the second account runs, the user flags a message of the first.
  bool fatto = false;
  auto iscr = p.Stato.Iscrivi([&](const std::string&) {
    if (fatto) return;
    fatto = true;
    p.Archivio().Azioni().Aggiungi(Contrassegna(p, buono, uid));
    p.Ascolto().InviaAzioniAsync({});
  });
  p.Sincronizzazione().GiroAsync(secondo.Id, std::nullopt, {}, false);
  ASSERT_TRUE(fatto);
  EXPECT_FALSE(p.Sincronizzazione().AzioniRichieste());
  EXPECT_EQ(p.Archivio().Azioni().Conteggio(), 0);
  EXPECT_TRUE(ContrassegnatoSulServer());
  std::string log = LogFinale();
  EXPECT_EQ(Conta(log, "testuser@prova.test: 1 modifiche portate sul server"), 1u) << log;
}
