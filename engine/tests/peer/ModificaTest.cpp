// Editing an account against a real dovecot: which edits are checked before saving, an OAuth
// account given a password, a refused certificate explained, and what is saved after each.
#include <gtest/gtest.h>

#include <functional>

#include "core/Testi.h"
#include "engine/tests/Banco.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "tests/peers/Porte.h"

using namespace vel;
using vel::prova::BancoPosta;

// Applies each edit of a table to a freshly saved account and compares three things: the answer of
// ModificaAsync, the account as saved and the stored secret. The saved account points at a closed
// port, so an edit that leaves the port alone and still succeeds proves that no connection was
// tried. Edits that need a check are pointed at the dovecot instead.
TEST(ModificaAccount, TabellaDelleModifiche) {
  prova::Dovecot server;
  ASSERT_TRUE(server.Pronto) << server.Log();
  const uint16_t chiusa = prova::PortaLibera();  // nothing listens: any connection would fail
  // No `password` means the edit does not touch the secret. No `atteso` means the edit must be
  // saved; otherwise it is the exact sentence expected and nothing may change.
  struct Caso {
    std::string nome;
    VelAutenticazione aut;
    bool attivo;
    std::function<void(VelAccount&)> modifica;
    std::optional<std::string> password;
    std::optional<std::string> atteso;
    VelAutenticazione autDopo;
    std::string segretoDopo;
  };
  const std::string errati = Testi::UtentePasswordErrati();
  // The bench is given no ConvalidaServer here, so dovecot's self-signed certificate is refused.
  const std::string cert = "Certificato del server localhost non valido: il certificato è autofirmato.";
  for (const auto& c : std::vector<Caso>{
           {"solo il nome", VelAutenticazione::Password, true, [](VelAccount& a) { a.Nome = std::string("Casa"); },
            std::nullopt, std::nullopt, VelAutenticazione::Password, "vecchio"},
           {"porta di un account spento", VelAutenticazione::Password, false,
            [&](VelAccount& a) { a.PortaImap = chiusa + 0; }, std::nullopt, std::nullopt, VelAutenticazione::Password,
            "vecchio"},
           {"password nuova a un account Google", VelAutenticazione::Google, true,
            [&](VelAccount& a) { a.PortaImap = server.Imap; }, std::string("testpass"), std::nullopt,
            VelAutenticazione::Password, "testpass"},
           {"password nuova sbagliata", VelAutenticazione::Google, true,
            [&](VelAccount& a) { a.PortaImap = server.Imap; }, std::string("no"), errati, VelAutenticazione::Google,
            "vecchio"},
           {"certificato rifiutato", VelAutenticazione::Password, true,
            [&](VelAccount& a) {
              // The password in this row is right, so the certificate is what stops the check.
              a.ServerImap = std::string("localhost");
              a.PortaImap = server.Imaps;
              a.Sicurezza = OImapSicurezza::Tls;
            },
            std::string("testpass"), cert, VelAutenticazione::Password, "vecchio"},
       }) {
    SCOPED_TRACE(c.nome);
    BancoPosta b;
    VelPosta& p = b.Apri();
    VelAccount a = BancoPosta::Account("testuser@prova.test", chiusa);
    a.Utente = std::string("testuser");
    a.Autenticazione = c.aut;
    a.Attivo = c.attivo;
    p.GestioneAccount().Salva(a, std::string("vecchio"));
    // The edit is made on a copy, which leaves `a` as the saved state to compare with after a
    // refusal.
    VelAccount m = *p.GestioneAccount().CopiaAccount(a.Id.value_or(""));
    c.modifica(m);
    EXPECT_EQ(p.GestioneAccount().ModificaAsync(m, c.password, {}), c.atteso);
    VelAccount dopo = p.Account().at(0);
    EXPECT_EQ(dopo.Autenticazione, c.autDopo);
    EXPECT_EQ(b.segreti->Leggi(a.ChiaveSegreto()), c.segretoDopo);
    if (!c.atteso) {
      // ModificaAsync may change the kind of sign-in itself: a Google account given a working
      // password becomes a Password one. The edited copy still says Google, so it is aligned
      // before comparing.
      m.Autenticazione = c.autDopo;
      EXPECT_EQ(dopo, m) << "saved as edited";
    } else {
      EXPECT_EQ(dopo, a) << "nothing saved";
    }
  }
}
