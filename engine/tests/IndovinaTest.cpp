// The known-provider table and the guess for other domains.
#include <gtest/gtest.h>

#include "engine/account/VelIndovina.h"

using namespace vel;

// Checks how server settings come from a mail address or a host name: a table of known providers,
// a guess built from the domain for the others, and the kind of sign-in a host calls for. The same
// addresses go through Indovina and Noto, which have to agree, while the host tests set real
// provider hosts against look-alikes. The last test builds an account's sending endpoint from its
// own fields or, when it names no server, from the guess.
TEST(Indovina, TabellaEIpotesi) {
  VelAutoConfig c;
  struct Caso {
    // An empty fornitore marks an address outside the table, whose host names are then guesses.
    std::string indirizzo, fornitore, imap, smtp;
    int32_t portaSmtp;
    OImapSicurezza sicurezzaSmtp;
    VelAutenticazione aut;
  };
  using S = OImapSicurezza;
  using A = VelAutenticazione;
  for (const auto& k : std::vector<Caso>{
           {"anna@gmail.com", "Gmail", "imap.gmail.com", "smtp.gmail.com", 465, S::Tls, A::Google},
           {"Anna@GoogleMail.COM ", "Gmail", "imap.gmail.com", "smtp.gmail.com", 465, S::Tls, A::Google},
           {"a@hotmail.it", "Outlook.com", "outlook.office365.com", "smtp-mail.outlook.com", 587, S::StartTls,
            A::Microsoft},
           {"a@inwind.it", "Libero", "imapmail.libero.it", "smtp.libero.it", 465, S::Tls, A::Password},
           {"a@tiscali.it", "Tiscali", "imap.tiscali.it", "smtp.tiscali.it", 465, S::Tls, A::Password},
           {"a@ymail.com", "Yahoo", "imap.mail.yahoo.com", "smtp.mail.yahoo.com", 465, S::Tls, A::Password},
           {"a@me.com", "iCloud", "imap.mail.me.com", "smtp.mail.me.com", 587, S::StartTls, A::Password},
           // A subdomain of a listed domain is not that provider.
           {"a@eu.gmail.com", "", "imap.eu.gmail.com", "smtp.eu.gmail.com", 465, S::Tls, A::Password},
           {"x@y@Esempio.IT", "", "imap.esempio.it", "smtp.esempio.it", 465, S::Tls, A::Password},
           {"senza-chiocciola", "", "", "", 465, S::Tls, A::Password},
       }) {
    SCOPED_TRACE(k.indirizzo);
    VelParametriServer p = c.Indovina(k.indirizzo);
    EXPECT_EQ(p.Fornitore, k.fornitore);
    EXPECT_EQ(p.ServerImap, k.imap);
    EXPECT_EQ(p.Porta, 993);
    EXPECT_EQ(p.Sicurezza, S::Tls);
    EXPECT_EQ(p.ServerSmtp, k.smtp);
    EXPECT_EQ(p.PortaSmtp, k.portaSmtp);
    EXPECT_EQ(p.SicurezzaSmtp, k.sicurezzaSmtp);
    EXPECT_EQ(p.Autenticazione, k.aut);
    EXPECT_EQ(c.Noto(k.indirizzo), !k.fornitore.empty());
    if (k.fornitore.empty()) {
      EXPECT_EQ(p.Nota, "Parametri ipotizzati: se la verifica non riesce, controllali con il tuo fornitore.");
    }
    // Asking again gives the same answer, so a lookup leaves nothing behind that changes the next
    // one.
    EXPECT_EQ(p, c.Indovina(k.indirizzo));
  }
  // The six provider names expected above fill the table. Several domains can lead to one entry,
  // as gmail.com and googlemail.com do.
  EXPECT_EQ(c.Tabella().size(), 6u);
}

// A host matches when it is outlook.com or office365.com, or ends with a dot and one of these, in
// upper or lower case. "notoutlook.com" lacks the dot, and "outlook.com.example" has the name in
// the wrong place.
TEST(Indovina, EMicrosoft) {
  for (const auto& [host, atteso] : std::vector<std::pair<std::string, bool>>{{"outlook.office365.com", true},
                                                                              {"SMTP.OFFICE365.COM", true},
                                                                              {"outlook.com", true},
                                                                              {"imap-mail.outlook.com", true},
                                                                              {"notoutlook.com", false},
                                                                              {"outlook.com.example", false},
                                                                              {"imap.gmail.com", false},
                                                                              {"evil-office365.com", false},
                                                                              {"office365.com.evil.net", false}})
    EXPECT_EQ(VelAutoConfig::EMicrosoft(host), atteso) << host;
}

// The sign-in (and where a provider's token goes) follows whole domain labels, never a look-alike
// that only ends with the provider's name.
TEST(Indovina, AutenticazioneSoloPerIDominiInteri) {
  using A = VelAutenticazione;
  // "imap.evil-googlemail.com" has the right last letters but not from the start of a label, so it
  // gets Password, as do unknown hosts and the empty one.
  for (const auto& [host, attesa] : std::vector<std::pair<std::string, A>>{
           {"imap.gmail.com", A::Google},
           {"gmail.com", A::Google},
           {"IMAP.GoogleMail.com", A::Google},
           {"evilgmail.com", A::Password},
           {"evil-gmail.com", A::Password},
           {"imap.evil-googlemail.com", A::Password},
           {"gmail.com.evil.net", A::Password},
           {"outlook.office365.com", A::Microsoft},
           {"office365.com", A::Microsoft},
           {"imap-mail.outlook.com", A::Microsoft},
           {"evil-office365.com", A::Password},
           {"imap.evil-office365.com", A::Password},
           {"xoffice365.com", A::Password},
           {"evil-outlook.com", A::Password},
           {"outlook.com.evil.net", A::Password},
           {"", A::Password},
       })
    EXPECT_EQ(VelAutoConfig::AutenticazionePer(host), attesa) << host;
}

TEST(Indovina, SmtpDellAccount) {
  VelAutoConfig c;
  VelAccount a;
  a.Indirizzo = std::string("anna@esempio.org");
  a.Utente = std::string("anna");
  // An empty server means none is set: host, port and security come from the address's domain, and
  // the user is Utente, here "anna", not the full address.
  a.ServerSmtp = std::string();
  EXPECT_EQ(c.Smtp(a), (VelEndpointSmtp{"smtp.esempio.org", "anna", 465, OImapSicurezza::Tls}));
  // Once a server is named, the account's own port, security and UtenteSmtp are taken instead.
  a.ServerSmtp = std::string("posta.esempio.org");
  a.PortaSmtp = 587;
  a.SicurezzaSmtp = OImapSicurezza::StartTls;
  a.UtenteSmtp = std::string("invio");
  EXPECT_EQ(c.Smtp(a), (VelEndpointSmtp{"posta.esempio.org", "invio", 587, OImapSicurezza::StartTls}));
}
