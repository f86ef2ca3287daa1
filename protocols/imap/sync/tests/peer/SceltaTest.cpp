// Which folders a pass opens: per-folder STATUS, the account-wide check, and the end of a pass.
#include <fstream>

#include "protocols/imap/sync/tests/peer/Banco.h"

namespace vel {
namespace {

using prova::Banco;

std::vector<std::string> Tutte() { return {"Drafts", "INBOX", "Junk", "Lavoro", "Sent", "Trash"}; }

TEST(SceltaCartelle, ControlloPerCartellaSaltaLeInvariate) {
  Banco b;
  b.SetUp();
  b.Altro().CreaCartellaAsync("Lavoro", {});
  b.Appendi("INBOX", 1, 3);
  b.Appendi("Lavoro", 1, 2);
  auto primo = b.Sincronizza();
  std::sort(primo.Scelte.begin(), primo.Scelte.end());
  EXPECT_EQ(primo.Scelte, Tutte());
  EXPECT_TRUE(b.Sincronizza().Scelte.empty());

  b.Appendi("Lavoro", 3, 1);
  EXPECT_EQ(b.Sincronizza().Scelte, std::vector<std::string>{"Lavoro"});

  // A queued action keeps its folder in the pass; so does a special use that no longer matches.
  auto locale = b.archivio->Salva(b.account, {"INBOX"}, prova::Messaggio("locale"), 0, OMailFlags::Nessuno, true, {});
  b.archivio->Azioni().Aggiungi(
      OMailAzione{OMailTipoAzione::AggiungiFlag, b.Locale({"INBOX"}), 0, OMailFlags::Letto, std::nullopt, locale.Id});
  auto stato = OImapSync::LeggiStato(b.FileStato({"Trash"}));
  stato.Uso = "\\Junk";
  OImapSync::ScriviStato(b.FileStato({"Trash"}), stato);
  auto passo = b.Sincronizza();
  std::sort(passo.Scelte.begin(), passo.Scelte.end());
  EXPECT_EQ(passo.Scelte, (std::vector<std::string>{"INBOX", "Trash"}));
  // Without the account-wide check the account file is never written.
  OImapClient c;
  EXPECT_FALSE(std::ifstream(OImapSync(c, *b.archivio, b.account).FileAccount()).good());
}

TEST(SceltaCartelle, ControlloDellAccount) {
  Banco b;
  b.SetUp();
  b.Altro().CreaCartellaAsync("Lavoro", {});
  b.Appendi("INBOX", 1, 3);
  b.Appendi("Lavoro", 1, 2);
  auto globale = [](OImapSync& s) { s.ControlloGlobale = true; };
  OImapClient nessuno;
  OImapSync lettore(nessuno, *b.archivio, b.account);

  auto primo = b.Sincronizza(50, globale);
  EXPECT_TRUE(primo.GiroCompleto);
  EXPECT_EQ(primo.Scelte.size(), 6u);
  auto account = lettore.LeggiStatoAccount();
  EXPECT_NE(account.ModSeq, 0u);
  EXPECT_GT(account.Completo, ODataOra::AdessoUtc().Ticks - ODurata::Minuti(1).Ticks);
  auto nomi = account.Cartelle;
  std::sort(nomi.begin(), nomi.end());
  EXPECT_EQ(nomi, Tutte());

  // INBOX unchanged and the last complete pass recent: only what the shortcut cannot vouch for.
  b.Appendi("Lavoro", 3, 1);  // not seen: only INBOX is looked at
  auto secondo = b.Sincronizza(50, globale);
  EXPECT_FALSE(secondo.GiroCompleto);
  EXPECT_TRUE(secondo.Scelte.empty());
  EXPECT_EQ(lettore.LeggiStatoAccount().Completo, account.Completo);

  // Older than the interval: everything is looked at again and the time moves on.
  auto vecchio = lettore.LeggiStatoAccount();
  vecchio.Completo -= ODurata::Ore(2).Ticks;
  lettore.ScriviStatoAccount(vecchio);
  auto terzo = b.Sincronizza(50, globale);
  EXPECT_TRUE(terzo.GiroCompleto);
  EXPECT_EQ(terzo.Scelte.size(), 6u);
  ASSERT_NE(terzo.Di("Lavoro"), nullptr);
  EXPECT_EQ(terzo.Di("Lavoro")->Nuovi, 1);
  EXPECT_GT(lettore.LeggiStatoAccount().Completo, vecchio.Completo);

  // A new folder is chosen; a folder left incomplete (its change waits for a uid) makes the
  // account incomplete, and the time of the last complete pass stays.
  auto completo = lettore.LeggiStatoAccount().Completo;
  b.Altro().CreaCartellaAsync("Nuova", {});
  b.Appendi("INBOX", 10, 1);
  auto locale = b.archivio->Salva(b.account, {"INBOX"}, prova::Messaggio("locale"), 0, OMailFlags::Nessuno, true, {});
  b.archivio->Azioni().Aggiungi(
      OMailAzione{OMailTipoAzione::AggiungiFlag, b.Locale({"INBOX"}), 0, OMailFlags::Letto, std::nullopt, locale.Id});
  auto quarto = b.Sincronizza(50, [](OImapSync& s) {
    s.ControlloGlobale = true;
    s.ConcludiGiro({});  // nothing happens before the account-wide check ran
  });
  EXPECT_EQ(quarto.Scelte.size(), 7u);
  EXPECT_EQ(lettore.LeggiStatoAccount().ModSeq, 0u);
  EXPECT_EQ(lettore.LeggiStatoAccount().Completo, completo);
  EXPECT_EQ(lettore.LeggiStatoAccount().Cartelle.size(), 7u);
}

}  // namespace
}  // namespace vel
