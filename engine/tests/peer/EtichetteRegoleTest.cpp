// Labels and rules against a real dovecot: a label reaches the server as a keyword, a rule moves
// newly synchronised mail and the move reaches the server, and on a server that says it is Gmail
// the local labels are queued once and both account flags set.
#include <gtest/gtest.h>

#include "engine/tests/Banco.h"
#include "protocols/imap/sync/tests/peer/Banco.h"
#include "protocols/imap/tests/peer/Dovecot.h"

using namespace vel;
using vel::prova::BancoPosta;

namespace {

constexpr const char* kR = "testuser@prova.test";

// altro plays another mail client on the same mailbox: it puts messages in and reads back what the
// engine pushed. server is declared first so that dovecot exists before altro connects, and the
// check is an EXPECT because ASSERT cannot be used in a constructor.
struct Server {
  explicit Server(const std::string& ambiente = "") : server(ambiente) {
    EXPECT_TRUE(server.Pronto) << server.Log();
    altro.ConnettiAsync("127.0.0.1", server.Imap, OImapSicurezza::Nessuna, {});
    altro.LoginAsync("testuser", "testpass", {});
  }
  uint32_t Metti(const std::string& oggetto) {
    return altro.AggiungiMessaggioAsync("INBOX", prova::Byte(prova::Messaggio(oggetto)), OMailFlags::Nessuno, {});
  }
  prova::Dovecot server;
  OImapClient altro;
};

VelAccount Account(uint16_t porta) {
  VelAccount a = BancoPosta::Account(kR, porta);
  a.Utente = std::string("testuser");
  a.Id = std::string("acc1");
  return a;
}

// Rebuilds the subject that prova::Messaggio writes: "fattura" becomes "prova fattura
// parolafattura". Returns 0 when no message has it.
int32_t IdDi(VelPosta& p, const std::string& oggetto) {
  for (const auto& r : p.Archivio().Tabella().Tutti())
    if (r.Oggetto == "prova " + oggetto + " parola" + oggetto) return r.Id;
  return 0;
}

}  // namespace

TEST(EtichetteRegoleDovecot, EtichettaComeParolaERegolaCheSposta) {
  Server s;
  // The folder exists before the first cycle, so the engine already knows it when the rule moves a
  // message there.
  ASSERT_EQ(s.altro.CreaCartellaAsync("Lavoro", {}).Stato, OImapStato::Ok);
  const uint32_t primo = s.Metti("vecchia");
  BancoPosta b;
  VelPosta& p = b.Apri();
  p.GestioneAccount().Salva(Account(s.server.Imap), std::string("testpass"));
  p.Sincronizzazione().GiroAsync(std::string("acc1"), std::nullopt, {}, false);
  const int32_t id = IdDi(p, "vecchia");
  ASSERT_GT(id, 0);

  p.EtichettePosta().Etichetta({id}, "urgente", true, "Urgente");
  // Etichetta only queues the change; this push carries it to the server, where altro then reads
  // it as a keyword.
  p.Ascolto().InviaAzioniAsync({});
  s.altro.SelezionaAsync("INBOX", true, {});
  auto stato = s.altro.StatoMessaggiAsync(std::to_string(primo), 0, {});
  ASSERT_TRUE(stato.count(primo));
  EXPECT_TRUE(VelEtichettePosta::Contiene(stato.at(primo).Etichette, "urgente"));

  VelRegola regola;
  regola.Nome = "fatture";
  regola.Condizioni =
      std::vector<VelCondizioneRegola>{{VelCampoRegola::Oggetto, VelConfrontoRegola::Contiene, std::string("fattura")}};
  regola.Azioni = std::vector<VelAzioneDiRegola>{{VelAzioneRegola::Sposta, std::string(kR) + "/Lavoro"}};
  EXPECT_EQ(p.Regole().RegoleSuNuove({regola}), 0);  // the first pass only sets the mark
  s.Metti("fattura");
  p.Sincronizzazione().GiroAsync(std::string("acc1"), std::nullopt, {}, false);
  // Only the message that arrived after the mark is examined, and its subject contains "fattura",
  // so one message is counted.
  EXPECT_EQ(p.Regole().RegoleSuNuove({regola}), 1);
  const int32_t nuova = IdDi(p, "fattura");
  // The move shows in the archive at once, but on the server only after the push below. The two
  // messages then end up one in each folder.
  EXPECT_EQ(p.Archivio().Tabella().Trova(nuova)->Cartella, std::string(kR) + "/Lavoro");
  p.Ascolto().InviaAzioniAsync({});
  EXPECT_EQ(s.altro.SelezionaAsync("Lavoro", true, {}).Esistenti, 1);
  EXPECT_EQ(s.altro.SelezionaAsync("INBOX", true, {}).Esistenti, 1);
}

TEST(EtichetteRegoleDovecot, SuGmailLeEtichetteUnaVolta) {
  // Adding this capability is enough for the client to take dovecot for Gmail.
  Server s("IMAP_CAPABILITY='+X-GM-EXT-1'");
  BancoPosta b;
  VelPosta& p = b.Apri();
  p.GestioneAccount().Salva(Account(s.server.Imap), std::string("testpass"));
  // A message the server holds (uid 5) with a local label, and one only here.
  const std::string m = prova::Messaggio("etichettata");
  p.Archivio().Salva(kR, {"INBOX"}, m, 5, OMailFlags::Nessuno, false, std::vector<std::string>{"$label2"});
  p.Archivio().Salva(kR, {"INBOX"}, m, 0, OMailFlags::Nessuno, false, std::vector<std::string>{"$label3"});
  // This one has a uid but is stored under another root, so it does not belong to the account and
  // its label must not be queued.
  p.Archivio().Salva("Altro", {"INBOX"}, m, 6, OMailFlags::Nessuno, false, std::vector<std::string>{"$label4"});

  OImapClient client;
  client.ConnettiAsync("127.0.0.1", s.server.Imap, OImapSicurezza::Nessuna, {});
  client.LoginAsync("testuser", "testpass", {});
  ASSERT_TRUE(client.Gmail());
  VelAccount a = *p.GestioneAccount().CopiaAccount("acc1");
  // Sets both flags on the account passed in as well as on the stored one, which is why a and
  // salvato are both checked.
  p.EtichettePosta().PortaEtichetteSuGmail(a, client);
  auto coda = p.Archivio().Azioni().Tutte();
  ASSERT_EQ(coda.size(), 1u);
  EXPECT_EQ(coda[0].Tipo, OMailTipoAzione::AggiungiEtichetta);
  EXPECT_EQ(coda[0].Destinazione, std::string("$label2"));
  EXPECT_TRUE(a.EtichetteSuGmail && a.EtichetteRiservateGmail);
  const VelAccount salvato = p.Account().at(0);
  EXPECT_TRUE(salvato.EtichetteSuGmail && salvato.EtichetteRiservateGmail);
  // The flags are already set, so the second call adds nothing: the queue stays at 1 instead of
  // growing to 2.
  p.EtichettePosta().PortaEtichetteSuGmail(a, client);  // once
  EXPECT_EQ(p.Archivio().Azioni().Tutte().size(), 1u);
}
