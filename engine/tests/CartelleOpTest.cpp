// Folder operations that end before any server contact: the account's server (port 1) would
// answer every contact with "not reachable", so each expected text shows none was made.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/tests/Banco.h"
#include "mailstore/archive/OArchivioErrore.h"
#include "protocols/imap/sync/OImapSync.h"

using namespace vel;
using vel::prova::BancoPosta;
namespace fs = std::filesystem;

namespace {

// Checks which folder operations are refused or completed without contacting the mail server. The
// fixture builds an account whose folders differ in what their state files say: an inbox, a
// special folder, an ordinary one, and one with no state file. Operations return nothing on
// success and a text for the user on refusal, while a key that leads outside the account's folder
// throws. Since the server cannot be reached, a successful result also proves that the work was
// done locally.
constexpr const char* kR = "io@prova.test";
std::string K(const std::string& c) { return std::string(kR) + "/" + c; }

class CartelleSenzaServer : public ::testing::Test {
 protected:
  void SetUp() override {
    p = &b.Apri();
    p->GestioneAccount().Salva(BancoPosta::Account(kR, 1), std::string("pw"));
    Cartella("INBOX", "INBOX", std::nullopt);
    // Local and server names differ here, and "Casella" below is the server's inbox under another
    // name; protection therefore cannot rest on the local name alone.
    Cartella("Posta inviata", "Sent", "\\Sent");
    Cartella("Lavoro", "Lavoro", std::nullopt);
    Cartella("Casella", "inbox", std::nullopt);
    // Created without a state file, which is how a folder that was never synchronised looks.
    p->Archivio().Cartella(kR, {"Solo qui"});
  }
  // The folder comes first, because the state file is written inside its directory.
  void Cartella(const std::string& locale, const std::string& server, std::optional<std::string> uso) {
    p->Archivio().Cartella(kR, {locale});
    OImapSync::Stato s;
    s.Nome = server;
    s.Uso = std::move(uso);
    // The server separates levels with a dot, so "a.b" would mean a folder b inside a. The root
    // gets no state file here, yet a dotted name is refused there as well.
    s.Delimitatore = ".";
    OImapSync::ScriviStato(p->Archivio().PercorsoAssoluto(K(locale)) + "/.omailimap", s);
  }
  BancoPosta b;
  VelPosta* p = nullptr;
};

}  // namespace

TEST_F(CartelleSenzaServer, RifiutiPrimaDelServer) {
  const std::string nonRinominabile = "Questa cartella non si può rinominare.";
  const std::string nonEliminabile = "Questa cartella non si può eliminare.";
  struct Caso {
    const char* nome;
    // Wrapped in a function so that nothing runs while the table is built; the cases run in order
    // in the loop.
    std::function<std::optional<std::string>()> fai;
    std::optional<std::string> atteso;
  } casi[] = {
      {"rinomina radice", [&] { return p->OperazioniCartelle().RinominaCartellaAsync(kR, "X", {}); }, nonRinominabile},
      {"rinomina INBOX", [&] { return p->OperazioniCartelle().RinominaCartellaAsync(K("INBOX"), "X", {}); },
       nonRinominabile},
      {"rinomina inbox del server",
       [&] { return p->OperazioniCartelle().RinominaCartellaAsync(K("Casella"), "X", {}); }, nonRinominabile},
      {"rinomina speciale", [&] { return p->OperazioniCartelle().RinominaCartellaAsync(K("Posta inviata"), "X", {}); },
       nonRinominabile},
      {"elimina radice", [&] { return p->OperazioniCartelle().EliminaCartellaAsync(kR, {}); }, nonEliminabile},
      {"elimina INBOX", [&] { return p->OperazioniCartelle().EliminaCartellaAsync(K("INBOX"), {}); }, nonEliminabile},
      {"elimina speciale", [&] { return p->OperazioniCartelle().EliminaCartellaAsync(K("Posta inviata"), {}); },
       nonEliminabile},
      {"sotto una cartella mai sincronizzata",
       [&] { return p->OperazioniCartelle().CreaCartellaAsync(K("Solo qui"), "X", {}); },
       "La cartella superiore non è ancora stata sincronizzata."},
      {"rinomina mai sincronizzata",
       [&] { return p->OperazioniCartelle().RinominaCartellaAsync(K("Solo qui"), "X", {}); },
       "Cartella non ancora sincronizzata."},
      {"nome vuoto", [&] { return p->OperazioniCartelle().CreaCartellaAsync(kR, "   ", {}); },
       "Scrivi il nome della cartella."},
      {"separatore del server", [&] { return p->OperazioniCartelle().CreaCartellaAsync(K("Lavoro"), "a.b", {}); },
       "Il nome non può contenere «.»: su questo server separa le cartelle."},
      {"separatore anche in cima", [&] { return p->OperazioniCartelle().CreaCartellaAsync(kR, "a.b", {}); },
       "Il nome non può contenere «.»: su questo server separa le cartelle."},
      {"separatore nel nuovo nome",
       [&] { return p->OperazioniCartelle().RinominaCartellaAsync(K("Lavoro"), "a.b", {}); },
       "Il nome non può contenere «.»: su questo server separa le cartelle."},
      {"account sconosciuto", [&] { return p->OperazioniCartelle().CreaCartellaAsync("altro@prova.test", "X", {}); },
       "Account non trovato."},
      {"il server, per controprova", [&] { return p->OperazioniCartelle().CreaCartellaAsync(kR, "X", {}); },
       "Server 127.0.0.1 non raggiungibile."},
  };
  // The last case passes every local check and gets the server's error, which proves that an
  // attempt to connect would have shown in the others.
  for (const auto& c : casi) EXPECT_EQ(c.fai(), c.atteso) << c.nome;
  // Leaving the account's folder is an exception and not a text to show, and it is raised before
  // the request is treated as an ordinary name.
  EXPECT_THROW(p->OperazioniCartelle().CreaCartellaAsync(K("../../fuori"), "X", {}), OArchivioException);
  EXPECT_THROW(p->OperazioniCartelle().EliminaCartellaAsync(K("Lavoro/../.."), {}), OArchivioException);
  // The special folder is still on disk after its deletion was refused.
  EXPECT_TRUE(fs::is_directory(p->Archivio().PercorsoAssoluto(K("Posta inviata"))));
}

TEST_F(CartelleSenzaServer, SenzaCredenzialiNessunaConnessione) {
  VelAccount senza = BancoPosta::Account("senza@prova.test", 1);
  // Saved with no password. The text expected below differs from the one for an unreachable
  // server, so the lack of credentials is noticed before connecting.
  p->GestioneAccount().Salva(senza, std::nullopt);
  p->Archivio().Cartella("senza@prova.test", {"INBOX"});
  EXPECT_EQ(p->OperazioniCartelle().CreaCartellaAsync("senza@prova.test", "X", {}),
            "Credenziali mancanti: riapri l'account nelle Impostazioni.");
}

TEST_F(CartelleSenzaServer, CartellaSoloLocaleEliminataConLaSuaCoda) {
  // Two actions wait on INBOX: a move whose destination is the folder about to go, and a read mark
  // that has nothing to do with it.
  p->Archivio().Azioni().Aggiungi(
      std::vector<OMailAzione>{{OMailTipoAzione::Sposta, K("INBOX"), 1, OMailFlags::Nessuno, K("Solo qui"), 1},
                               {OMailTipoAzione::AggiungiFlag, K("INBOX"), 2, OMailFlags::Letto, std::nullopt, 2}});
  int eventi = 0;
  auto iscr = p->PostaCambiata.Iscrivi([&] { ++eventi; });
  // With no state file there is nothing to delete on the server, so the removal succeeds even
  // though the server is unreachable.
  EXPECT_EQ(p->OperazioniCartelle().EliminaCartellaAsync(K("Solo qui"), {}), std::nullopt);
  EXPECT_FALSE(fs::exists(p->Archivio().PercorsoAssoluto(kR) + "/Solo qui"));
  auto coda = p->Archivio().Azioni().Tutte();
  // The move was dropped along with its destination, since it could no longer be carried out; the
  // read mark stays queued.
  ASSERT_EQ(coda.size(), 1u);
  EXPECT_EQ(coda[0].Tipo, OMailTipoAzione::AggiungiFlag);
  // The removal of the folder and the cleaning of the queue together raise a single event.
  EXPECT_EQ(eventi, 1);
}

TEST_F(CartelleSenzaServer, Pop3SoloInLocale) {
  VelAccount pop = BancoPosta::Account("pop@prova.test", 1);
  // The protocol makes the difference: the INBOX created below has no state file either, yet a
  // subfolder is accepted where the IMAP account gets a refusal.
  pop.Protocollo = VelProtocollo::Pop3;
  p->GestioneAccount().Salva(pop, std::string("pw"));
  p->Archivio().Cartella("pop@prova.test", {"INBOX"});
  EXPECT_EQ(p->OperazioniCartelle().CreaCartellaAsync("pop@prova.test/INBOX", "Vecchie", {}), std::nullopt);
  EXPECT_TRUE(fs::is_directory(p->Archivio().PercorsoAssoluto("pop@prova.test/INBOX/Vecchie")));
  // Success here again means no contact, as this account points to the same unreachable port.
  EXPECT_EQ(p->OperazioniCartelle().RinominaCartellaAsync("pop@prova.test/INBOX/Vecchie", "Antiche", {}), std::nullopt);
  EXPECT_TRUE(fs::is_directory(p->Archivio().PercorsoAssoluto("pop@prova.test/INBOX/Antiche")));
}
