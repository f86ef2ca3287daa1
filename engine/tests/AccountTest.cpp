// The account list and its file, over a real secret store and archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/tests/TestUtil.h"
#include "engine/account/VelAccounts.h"
#include "engine/tests/Banco.h"

using namespace vel;
using vel::prova::BancoPosta;
namespace fs = std::filesystem;

// Carica answers with an empty list both when the file is missing and when it can't be parsed, so
// a caller can't tell the two from the result. What differs is on disk and in the log: the
// unreadable text is copied to ".bak" and left in place.
TEST(Accounts, FileMancanteVuotoOIllegibileMessoDaParte) {
  BancoPosta b;
  EXPECT_TRUE(VelAccounts::Carica(b.FileAccount()).empty());
  // This text is broken in two ways: the port is a word instead of a number, and the array's
  // closing bracket is missing. The server name is there so that the log check below has something
  // to look for.
  const std::string rotto = "[{\"Id\":\"x\",\"ServerImap\":\"imap.segreto.test\",\"PortaImap\":\"novecento\"}";
  { std::ofstream(b.FileAccount()) << rotto; }
  EXPECT_TRUE(VelAccounts::Carica(b.FileAccount()).empty());
  EXPECT_EQ(test::LeggiFile(b.FileAccount() + ".bak"), rotto);
  EXPECT_EQ(test::LeggiFile(b.FileAccount()), rotto) << "the file itself stays as it was";
  // A parse error that quoted the file's text would bring the server name into the log. So each
  // line is searched for it, while at least one line must still say which file could not be read.
  auto righe = b.Righe();
  bool detto = false;
  for (const auto& r : righe) {
    EXPECT_EQ(r.find("segreto.test"), std::string::npos) << r;
    detto = detto || r.find("accounts.json non leggibile") != std::string::npos;
  }
  EXPECT_TRUE(detto);
}

// The defaults have to be written out in full, so that the file says what they are without the
// code. Enumerations go in by name ("Tls"), not by number, and the match includes the space after
// each colon.
TEST(Accounts, SalvaScriveIValoriPredefinitiENessunCampoCalcolato) {
  BancoPosta b;
  VelAccounts::Salva(b.FileAccount(), {VelAccount{}});
  std::string t = test::LeggiFile(b.FileAccount());
  for (const char* c : {"\"PortaImap\": 993", "\"PortaSmtp\": 465", "\"Attivo\": true", "\"LasciaSulServer\": true",
                        "\"Sicurezza\": \"Tls\"", "\"Autenticazione\": \"Password\"", "\"Protocollo\": \"Imap\""})
    EXPECT_NE(t.find(c), std::string::npos) << c << "\n" << t;
  // The search is case-sensitive: "password" does not match the value "Password" of
  // Autenticazione, which the loop above requires.
  for (const char* c : {"ChiaveSegreto", "Remoto", "Descrizione", "password"})
    EXPECT_EQ(t.find(c), std::string::npos) << c;
  EXPECT_EQ(VelAccounts::Carica(b.FileAccount()).size(), 1u);
}

// One engine goes through the whole sequence and `cambi` is never reset, so each count includes
// the steps before it. A step added or moved here shifts the numbers that follow.
TEST(Accounts, OperazioniDelMotore) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  int cambi = 0;
  auto iscr = p.AccountCambiati.Iscrivi([&] { ++cambi; });
  VelAccount a = BancoPosta::Account("uno@prova.test"), c = BancoPosta::Account("due@prova.test");
  p.GestioneAccount().Salva(a, std::string("pw1"));
  p.GestioneAccount().Salva(c, std::string("pw2"));
  // The password is filed in the secret store under the key the account derives, and can be read
  // back from there.
  EXPECT_EQ(b.segreti->Leggi(a.ChiaveSegreto()), "pw1");
  EXPECT_EQ(cambi, 2);

  // Import: an address already present in another case adds nothing; a new one gets a new id.
  VelAccount doppio = BancoPosta::Account("UNO@Prova.Test"), terzo = BancoPosta::Account("tre@prova.test");
  // The id is noted before the import so that the test can show that the imported account did not
  // keep it.
  std::string idTerzo = terzo.Id.value_or("");
  // The result counts the accounts added, here one of two, and the whole import raises a single
  // notification: 2 becomes 3.
  EXPECT_EQ(p.GestioneAccount().ImportaAccount({doppio, terzo}), 1);
  ASSERT_EQ(p.Account().size(), 3u);
  EXPECT_NE(p.Account()[2].Id, idTerzo);
  EXPECT_EQ(cambi, 3);

  // Moves: the first up and the last down change nothing and save nothing.
  auto scritto = fs::last_write_time(b.FileAccount());
  // Text and write time are both compared, because rewriting the same text would leave the first
  // equal and could still change the second.
  std::string prima = test::LeggiFile(b.FileAccount());
  p.GestioneAccount().SpostaAccount(*a.Id, -1);
  p.GestioneAccount().SpostaAccount(*p.Account()[2].Id, +1);
  EXPECT_EQ(test::LeggiFile(b.FileAccount()), prima);
  EXPECT_EQ(fs::last_write_time(b.FileAccount()), scritto);
  EXPECT_EQ(cambi, 3);
  // The list goes from uno, due, tre to due, uno, tre, so the position becomes index 1 of 3. An
  // unknown id gives -1 but still the true total.
  p.GestioneAccount().SpostaAccount(*a.Id, +1);
  EXPECT_EQ(p.GestioneAccount().PosizioneAccount(*a.Id), (std::pair<int32_t, int32_t>{1, 3}));
  EXPECT_EQ(p.GestioneAccount().PosizioneAccount("nessuno"), (std::pair<int32_t, int32_t>{-1, 3}));

  // Enable and disable: only a change saves and logs.
  p.GestioneAccount().ImpostaAttivo(*a.Id, true);
  // The move that worked brought the count to 4. Enabling an account that is already enabled
  // leaves it there.
  EXPECT_EQ(cambi, 4);
  p.GestioneAccount().ImpostaAttivo(*a.Id, false);
  EXPECT_EQ(cambi, 5);
  // Index 1 is "uno", which the move put in second place. The list is read from the file, which
  // shows that the change was saved as well as made in memory.
  EXPECT_FALSE(VelAccounts::Carica(b.FileAccount())[1].Attivo);

  // The SMTP password lives apart; an empty one removes it.
  p.GestioneAccount().ImpostaPasswordSmtp(*a.Id, std::string("smtp"));
  EXPECT_TRUE(p.GestioneAccount().HaPasswordSmtp(*a.Id));
  p.GestioneAccount().ImpostaPasswordSmtp(*a.Id, std::string());
  EXPECT_FALSE(p.GestioneAccount().HaPasswordSmtp(*a.Id));

  // A copy for editing leaves out the Gmail label flags.
  VelAccount g = BancoPosta::Account("g@prova.test");
  g.EtichetteSuGmail = g.EtichetteRiservateGmail = true;
  // The flags are set on the stored account, so it is CopiaAccount that has to clear them. An
  // unknown id gives no copy at all.
  p.GestioneAccount().Salva(g, std::string("x"));
  auto copia = p.GestioneAccount().CopiaAccount(*g.Id);
  ASSERT_TRUE(copia);
  EXPECT_FALSE(copia->EtichetteSuGmail || copia->EtichetteRiservateGmail);
  EXPECT_FALSE(p.GestioneAccount().CopiaAccount("nessuno"));

  // Removing: both secrets go, the list is saved, the reopened engine agrees.
  p.GestioneAccount().ImpostaPasswordSmtp(*c.Id, std::string("smtp"));
  p.GestioneAccount().Elimina(*c.Id);
  EXPECT_FALSE(b.segreti->Leggi(c.ChiaveSegreto()));
  EXPECT_FALSE(p.GestioneAccount().HaPasswordSmtp(*c.Id));
  p.GestioneAccount().Elimina("nessuno");
  // The subscription ends before the engine is destroyed, and `p` must not be used after the
  // reset. The reopened engine reads its list from the file: three accounts after the import, four
  // with "g", three once "due" is gone.
  iscr.Annulla();
  b.posta.reset();
  EXPECT_EQ(b.Apri().Account().size(), 3u);
  auto righe = b.Righe();
  bool rimosso = false, disattivato = false;
  for (const auto& r : righe) {
    // Whole lines are compared here, while the password is searched for inside each line, wherever
    // it might appear.
    rimosso = rimosso || r == "account rimosso: due@prova.test";
    disattivato = disattivato || r == "account disattivato: uno@prova.test";
    EXPECT_EQ(r.find("pw1"), std::string::npos) << r;
  }
  EXPECT_TRUE(rimosso && disattivato);
}

// ModificaAsync returns no value on success and otherwise the text to show the user. These cases
// fix what it asks for: a known id, a password given or already stored, and a reachable server
// when the account is enabled.
TEST(Accounts, ModificaSenzaServerQuandoNonServe) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  VelAccount a = BancoPosta::Account("uno@prova.test");  // port 1: nothing answers there
  a.Attivo = false;
  p.GestioneAccount().Salva(a, std::string("pw"));

  VelAccount m = *p.GestioneAccount().CopiaAccount(*a.Id);
  // Id and address play different parts: the stored account is found by id, the new server is
  // taken over, and the changed address is ignored.
  m.ServerImap = std::string("127.0.0.2");
  m.Indirizzo = std::string("altro@prova.test");  // the address is not edited here
  EXPECT_EQ(p.GestioneAccount().ModificaAsync(m, std::nullopt, {}), std::nullopt)
      << "a disabled account is saved without a check";
  EXPECT_EQ(p.Account()[0].ServerImap, "127.0.0.2");
  EXPECT_EQ(p.Account()[0].Indirizzo, "uno@prova.test");

  VelAccount ignoto = BancoPosta::Account("x@prova.test");
  EXPECT_EQ(p.GestioneAccount().ModificaAsync(ignoto, std::nullopt, {}), "L'account non esiste più.");

  // With no password passed, the edit relies on the stored one. Once that is deleted the same edit
  // is refused, even though the account is disabled and no server would be contacted.
  b.segreti->Elimina(a.ChiaveSegreto());
  EXPECT_EQ(p.GestioneAccount().ModificaAsync(m, std::nullopt, {}), "Inserisci la password.");

  // Enabled and changed: checked first, and a server that is not there saves nothing.
  m.Attivo = true;
  // A failed check must leave nothing half done: the stored account stays disabled and the new
  // password does not reach the secret store. Adding an account follows the same rule, so the list
  // stays at one.
  auto problema = p.GestioneAccount().ModificaAsync(m, std::string("nuova"), {});
  EXPECT_EQ(problema, "Server 127.0.0.2 non raggiungibile.");
  EXPECT_FALSE(p.Account()[0].Attivo);
  EXPECT_FALSE(b.segreti->Leggi(a.ChiaveSegreto()));
  EXPECT_EQ(p.GestioneAccount().AggiungiConPasswordAsync(BancoPosta::Account("n@prova.test"), "pw", {}),
            "Server 127.0.0.1 non raggiungibile.");
  EXPECT_EQ(p.Account().size(), 1u);
}

// A protocol number this program does not know (a file from a newer version): the account has no
// back-end, is skipped by the cycle and refused by the check, and nothing tries IMAP on it.
TEST(Accounts, ProtocolloSconosciutoSenzaServer) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  VelAccount a = BancoPosta::Account("nuovo@prova.test");
  // The cast gives a value outside the four protocols tried below. Salva accepts it, so the
  // refusals have to come from the code that looks for a back-end.
  a.Protocollo = VelProtocollo(9);
  p.GestioneAccount().Salva(a, std::string("pw"));
  EXPECT_EQ(p.Protocolli().Di(a), nullptr);
  // The same account with a known protocol does get a back-end, so the null above is due to the
  // number and not to the other settings.
  for (auto protocollo : {VelProtocollo::Imap, VelProtocollo::Pop3, VelProtocollo::Jmap, VelProtocollo::Graph}) {
    VelAccount noto = a;
    noto.Protocollo = protocollo;
    EXPECT_NE(p.Protocolli().Di(noto), nullptr) << int32_t(protocollo);
  }

  EXPECT_EQ(p.GestioneAccount().VerificaAsync(a, "pw", {}), "Questo tipo di account non è ancora disponibile.");
  EXPECT_EQ(p.OperazioniCartelle().CreaCartellaAsync(p.Archivio().Cartella("nuovo@prova.test", {}), "Nuova", {}),
            "Questo tipo di account non è ancora disponibile.");
  // Skipping is not a failure: no problem is recorded for the account, and the log line is the
  // trace it leaves. A line saying "non raggiungibile" would mean that a connection had been
  // tried.
  p.Sincronizzazione().SincronizzaAsync(a, {}, std::nullopt);
  EXPECT_EQ(p.StatoAccount().Problema(*a.Id), std::nullopt);
  bool saltato = false;
  for (const auto& r : b.Righe()) {
    saltato = saltato || r.ends_with(
                             "nuovo@prova.test: sincronizzazione di questo protocollo non ancora disponibile, "
                             "account saltato");
    EXPECT_EQ(r.find("non raggiungibile"), std::string::npos) << r;
  }
  EXPECT_TRUE(saltato);
}

// Each account gets one mail and one queued action, so that removing the first also shows that the
// second loses nothing.
TEST(Accounts, EliminaToglieLeAzioniInCodaEAncheLaPosta) {
  BancoPosta b;
  VelPosta& p = b.Apri();
  VelAccount a = BancoPosta::Account("uno@prova.test"), c = BancoPosta::Account("due@prova.test");
  p.GestioneAccount().Salva(a, std::string("pw"));
  p.GestioneAccount().Salva(c, std::string("pw"));
  std::string da = p.Archivio().Cartella("uno@prova.test", {"INBOX"});
  std::string db = p.Archivio().Cartella("due@prova.test", {"INBOX"});
  p.Archivio().Salva("uno@prova.test", {"INBOX"}, "Subject: a\r\n\r\nx\r\n", 0, OMailFlags::Nessuno, false,
                     std::nullopt);
  p.Archivio().Salva("due@prova.test", {"INBOX"}, "Subject: b\r\n\r\ny\r\n", 0, OMailFlags::Nessuno, false,
                     std::nullopt);
  // The actions are given a folder and a uid but no account, so HaAzioni has to find the owner
  // from the folder's path.
  OMailAzione sua, altrui;
  sua.Cartella = da;
  sua.Uid = 7;
  altrui.Cartella = db;
  altrui.Uid = 8;
  p.Archivio().Azioni().Aggiungi(std::vector<OMailAzione>{sua, altrui});
  EXPECT_TRUE(p.StatoAccount().HaAzioni(a));
  EXPECT_EQ(p.GestioneAccount().MailInArchivio(*a.Id), 1);

  int cambiata = 0;
  auto iscr = p.PostaCambiata.Iscrivi([&] { ++cambiata; });
  // With `true` the account's mail goes too: the archive drops from two mails to one, with a
  // single notification.
  p.GestioneAccount().Elimina(*a.Id, true);
  EXPECT_FALSE(p.StatoAccount().HaAzioni(a));
  EXPECT_TRUE(p.StatoAccount().HaAzioni(c));
  EXPECT_EQ(p.Archivio().Tabella().Conteggio(), 1);
  EXPECT_EQ(cambiata, 1);
  // Without the mail: the queued actions go all the same, the mail stays.
  p.GestioneAccount().Elimina(*c.Id, false);
  EXPECT_FALSE(p.StatoAccount().HaAzioni(c));
  EXPECT_EQ(p.Archivio().Tabella().Conteggio(), 1);
}

TEST(Accounts, UnCambioAllaVoltaEScrittoSubito) {
  BancoPosta b;
  VelPosta& p = b.ApriConAccount("uno@prova.test");
  const std::string prima = test::LeggiFile(b.FileAccount());
  // CambiaAccount reports whether the id was found. For an unknown one it must return false and
  // leave the file alone.
  EXPECT_FALSE(p.CambiaAccount("nessuno", [](VelAccount& a) { a.PortaImap = 7; }));
  EXPECT_EQ(test::LeggiFile(b.FileAccount()), prima) << "an unknown id writes nothing";

  // Changes from two threads at once all stay, in the list and in its file.
  constexpr int kVolte = 100;
  // The starting port is read instead of assumed, since the bench chooses it. The expected end is
  // that value plus 2 × 100 = 200.
  const int32_t partenza = p.Account()[0].PortaImap;
  {
    auto cambia = [&] {
      // An increment is a read followed by a write. Unless the engine keeps other changes out
      // during the whole callback, two threads can read the same port and one increment is lost.
      for (int i = 0; i < kVolte; ++i) EXPECT_TRUE(p.CambiaAccount("acc1", [](VelAccount& a) { ++a.PortaImap; }));
    };
    // Both threads are joined where this block closes, so the checks below see the list and the
    // file after the last change.
    std::jthread uno(cambia), due(cambia);
  }
  EXPECT_EQ(p.Account()[0].PortaImap, partenza + 2 * kVolte);
  EXPECT_EQ(VelAccounts::Carica(b.FileAccount())[0].PortaImap, partenza + 2 * kVolte);
}
