// The "Account" settings page over the real engine in a throwaway profile: its rows, the arrows,
// dimmed disabled accounts, reordering, removal by archived message count, the imports' notice
// and the account window it opens.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "mailstore/archive/OFolderName.h"
#include "ui/windows/ImportWindow.h"
#include "ui/windows/OutlookWindow.h"
#include "ui/windows/SettingsWindow.h"
#include "ui/windows/tests/BancoAccount.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using prova::Banco;
using ui::SettingsWindow;

namespace {

// Builds an account in memory only; a test must pass it to the engine before a page can list it.
// Server and port are fixed because the expected detail texts repeat them, as in
// "imap.esempio.test:993 · Password". Nome is left unset, so a row shows the bare address unless a
// test fills it in.
VelAccount Account(const std::string& indirizzo, VelAutenticazione aut = VelAutenticazione::Password,
                   bool attivo = true) {
  VelAccount a;
  a.Indirizzo = indirizzo;
  a.ServerImap = std::string("imap.esempio.test");
  a.PortaImap = 993;
  a.Autenticazione = aut;
  a.Attivo = attivo;
  return a;
}

// One settings window opened on the "Account" page. It is built on the bench's engine and worker,
// so each test declares the Banco first and the Pagina after it, which destroys the window before
// what it uses.
struct Pagina {
  // With conMotore false the window receives a null engine, the state in which the page can only
  // show its loading text.
  explicit Pagina(Banco& b, bool conMotore = true)
      : s(ui::SettingsWindow::Parti::Di(conMotore ? b.posta : nullptr), b.worker) {
    s.resize(760, 600);
    s.show();
    s.Mostra("Account");
  }
  // findChildren does not promise top-to-bottom order, so the rows are sorted by their y position;
  // index 0 is the top row only once the layout has placed them. Tests call this again after a
  // rebuild instead of keeping the earlier pointers.
  std::vector<QWidget*> Righe() const {
    std::vector<QWidget*> r;
    for (auto* w : s.findChildren<QWidget*>("rigaAccount")) r.push_back(w);
    std::sort(r.begin(), r.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    return r;
  }
  // Shows the page again and waits for the rebuild the action asked for.
  bool Ricostruita(int prima) {
    // Only polls the build counter, for up to ten seconds. The caller must read Costruite() before
    // the click: read afterwards, it could already include the rebuild and the wait would fail.
    return prova::Finche([&] { return s.Costruite() > prima; }, 10000);
  }
  SettingsWindow s;
};

// The row must contain a label with this object name, since the lookup result is dereferenced
// directly.
std::string Testo(QWidget* riga, const char* nome) { return ui::S(riga->findChild<QLabel*>(nome)->text()); }

std::string Mail(int i) {
  return "From: a@esempio.test\r\nTo: b@esempio.test\r\nSubject: verbale numero " + std::to_string(i) +
         "\r\nMessage-ID: <m" + std::to_string(i) +
         "@esempio.test>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\n"
         "Il verbale della riunione di lunedì.\r\n";
}

}  // namespace

TEST(SezioneAccount, SenzaMotoreEVuota) {
  Banco b;
  {
    // The inner scope closes this engineless window before the second one opens on the same bench.
    Pagina p(b, false);
    EXPECT_NE(prova::Testi(&p.s).find("Caricamento dell'archivio…"), std::string::npos);
    EXPECT_EQ(p.s.findChild<QPushButton*>("aggiungiAccount"), nullptr);
  }
  Pagina p(b);
  EXPECT_NE(prova::Testi(&p.s).find("Nessun account configurato."), std::string::npos);
  EXPECT_TRUE(p.Righe().empty());
  for (const char* n : {"aggiungiAccount", "importaThunderbird", "importaOutlook"})
    EXPECT_TRUE(p.s.findChild<QPushButton*>(n) && p.s.findChild<QPushButton*>(n)->isVisible()) << n;
}

TEST(SezioneAccount, FrecceConUnoDueTreAccount) {
  struct Caso {
    int n;
    std::vector<std::pair<bool, bool>> attese;  // (up, down) per row
  };
  // The first row can't go up and the last can't go down. With one account both rules hit the same
  // row, so both arrows are off; with three only the middle row has both.
  for (const auto& c : std::vector<Caso>{{1, {{false, false}}},
                                         {2, {{false, true}, {true, false}}},
                                         {3, {{false, true}, {true, true}, {true, false}}}}) {
    SCOPED_TRACE(c.n);
    // A new bench per case keeps the accounts of one case out of the row count of the next.
    Banco b;
    for (int i = 0; i < c.n; ++i)
      b.posta->GestioneAccount().Salva(Account("a" + std::to_string(i) + "@esempio.test"), std::nullopt);
    Pagina p(b);
    auto righe = p.Righe();
    ASSERT_EQ(righe.size(), size_t(c.n));
    EXPECT_EQ(prova::Testi(&p.s).find("Nessun account configurato."), std::string::npos);
    for (int i = 0; i < c.n; ++i) {
      EXPECT_EQ(righe[size_t(i)]->findChild<QPushButton*>("su")->isEnabled(), c.attese[size_t(i)].first) << i;
      EXPECT_EQ(righe[size_t(i)]->findChild<QPushButton*>("giu")->isEnabled(), c.attese[size_t(i)].second) << i;
      EXPECT_EQ(righe[size_t(i)]->findChild<QPushButton*>("su")->toolTip(), "Sposta su");
      EXPECT_EQ(Testo(righe[size_t(i)], "nomeAccount"), "a" + std::to_string(i) + "@esempio.test");
    }
  }
}

TEST(SezioneAccount, RigheDisattivateEAccessi) {
  Banco b;
  VelAccount nominato = Account("anna@esempio.test");
  nominato.Nome = std::string("Anna Rossi");
  // A port other than the helper's 993 shows that the detail line reads the account's own value.
  nominato.PortaImap = 143;
  b.posta->GestioneAccount().Salva(nominato, std::nullopt);
  b.posta->GestioneAccount().Salva(Account("g@gmail.com", VelAutenticazione::Google), std::nullopt);
  b.posta->GestioneAccount().Salva(Account("m@outlook.com", VelAutenticazione::Microsoft, false), std::nullopt);
  Pagina p(b);
  auto r = p.Righe();
  // Must stop the test on a mismatch, because the loop below runs over r and indexes attese with
  // the same i.
  ASSERT_EQ(r.size(), 3u);
  struct Attesa {
    std::string nome, dettaglio;
    double opacita;
    bool attivo;
  };
  const std::vector<Attesa> attese = {
      {"Anna Rossi <anna@esempio.test>", "imap.esempio.test:143 · Password", 1.0, true},
      {"g@gmail.com", "imap.esempio.test:993 · Accesso con Google", 1.0, true},
      {"m@outlook.com", "imap.esempio.test:993 · Accesso con Microsoft · disattivato", 0.6, false},
  };
  for (size_t i = 0; i < r.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Testo(r[i], "nomeAccount"), attese[i].nome);
    EXPECT_EQ(Testo(r[i], "dettaglioAccount"), attese[i].dettaglio);
    // A label without an effect gives null here and fails the next check, so active rows must
    // carry an opacity effect too, set to 1.0.
    auto* e = dynamic_cast<QGraphicsOpacityEffect*>(r[i]->findChild<QLabel*>("nomeAccount")->graphicsEffect());
    ASSERT_TRUE(e);
    EXPECT_DOUBLE_EQ(e->opacity(), attese[i].opacita);
    EXPECT_EQ(r[i]->findChild<QCheckBox*>("attivo")->isChecked(), attese[i].attivo);
    EXPECT_EQ(r[i]->findChild<QCheckBox*>("attivo")->text(), "Attivo (ricevi e invia)");
  }
  // Unticking stores it at once; the page keeps its look until it is shown again.
  QTest::mouseClick(r[0]->findChild<QCheckBox*>("attivo"), Qt::LeftButton, {}, QPoint(4, 4));
  // The engine's stored value is polled, as the click alone does not prove that the change has
  // reached it.
  ASSERT_TRUE(prova::Finche([&] { return !b.posta->Account()[0].Attivo; }));
  EXPECT_EQ(Testo(r[0], "dettaglioAccount"), "imap.esempio.test:143 · Password");
  p.s.Mostra("Account");
  EXPECT_EQ(Testo(p.Righe()[0], "dettaglioAccount"), "imap.esempio.test:143 · Password · disattivato");
}

TEST(SezioneAccount, FrecceSpostanoEPaginaDiNuovo) {
  Banco b;
  for (const char* i : {"a@esempio.test", "b@esempio.test", "c@esempio.test"})
    b.posta->GestioneAccount().Salva(Account(i), std::nullopt);
  Pagina p(b);
  int prima = p.s.Costruite();
  QTest::mouseClick(p.Righe()[0]->findChild<QPushButton*>("giu"), Qt::LeftButton);
  ASSERT_TRUE(p.Ricostruita(prima));
  // Reads the rows afresh at each call and joins the first letters of their names, so a, b, c
  // gives "abc" and moving the top one down gives "bac".
  auto ordine = [&] {
    std::string s;
    for (auto* r : p.Righe()) s += Testo(r, "nomeAccount").substr(0, 1);
    return s;
  };
  EXPECT_EQ(ordine(), "bac");
  // Checks the engine's own order as well, so a page that merely swapped its widgets would not
  // pass.
  EXPECT_EQ(*b.posta->Account()[1].Indirizzo, "a@esempio.test");
  // The counter must be read again: with the old value the first rebuild would satisfy the second
  // wait at once.
  prima = p.s.Costruite();
  QTest::mouseClick(p.Righe()[2]->findChild<QPushButton*>("su"), Qt::LeftButton);
  ASSERT_TRUE(p.Ricostruita(prima));
  EXPECT_EQ(ordine(), "bca");
}

TEST(SezioneAccount, RimozioneSecondoLeMailInArchivio) {
  struct Caso {
    std::string nome;
    int mail;
    std::string risposta;
    bool rimosso;
    int restano;  // messages left in the archive
  };
  for (const auto& c : std::vector<Caso>{{"senza mail, no", 0, "Annulla", false, 0},
                                         {"senza mail, sì", 0, "Rimuovi", true, 0},
                                         {"con mail, annulla", 3, "Annulla", false, 3},
                                         {"con mail, tieni", 3, "Rimuovi e tieni le mail", true, 3},
                                         {"con mail, cancella", 3, "Rimuovi e cancella le mail", true, 0}}) {
    SCOPED_TRACE(c.nome);
    Banco b;
    VelAccount a = Account("anna@esempio.test");
    // Saved with a password so that the test can later check that removal erases it.
    b.posta->GestioneAccount().Salva(a, std::string("segreto"));
    b.posta->GestioneAccount().Salva(Account("bruno@esempio.test"), std::nullopt);
    if (c.mail > 0) {
      std::vector<std::string> testi;
      for (int i = 0; i < c.mail; ++i) testi.push_back(Mail(i));
      std::vector<OMailStore::DaSalvare> lotto;
      for (int i = 0; i < c.mail; ++i)
        lotto.push_back({testi[size_t(i)], uint32_t(i + 1), OMailFlags::Nessuno, std::nullopt});
      // The folder root is derived from anna's address, which ties the messages to her account.
      // Bruno has none, so the count for the whole archive equals hers.
      std::string radice = OFolderName::ToFs("anna@esempio.test");
      b.posta->Archivio().Cartella(radice, {"INBOX"});
      b.posta->Archivio().SalvaLotto(radice, {"INBOX"}, lotto);
    }
    Pagina p(b);
    int prima = p.s.Costruite();
    QTest::mouseClick(p.Righe()[0]->findChild<QPushButton*>("rimuovi"), Qt::LeftButton);
    ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }, 5000));
    // The text is copied while the dialog is open, before the answer closes it.
    std::string domanda = prova::Testi(prova::DialogoAperto());
    if (c.mail == 0) {
      EXPECT_NE(domanda.find("Rimuovere l'account anna@esempio.test? Sul server non cambia nulla."), std::string::npos)
          << domanda;
      // With nothing archived there is no choice about mail to offer, only plain removal or
      // cancelling.
      EXPECT_EQ(prova::Bottone(prova::DialogoAperto(), "Rimuovi e tieni le mail"), nullptr);
    } else {
      EXPECT_NE(domanda.find("Su questo computer ci sono 3 sue mail già scaricate."), std::string::npos) << domanda;
      EXPECT_NE(prova::Bottone(prova::DialogoAperto(), "Rimuovi e cancella le mail"), nullptr);
    }
    ASSERT_TRUE(prova::Rispondi(c.risposta));
    if (c.rimosso) {
      ASSERT_TRUE(p.Ricostruita(prima));
      ASSERT_EQ(p.Righe().size(), 1u);
      // The stored password must go with the account even when the mails are kept.
      EXPECT_EQ(b.segreti->Leggi(a.ChiaveSegreto()), std::nullopt);
    } else {
      // Cancelling gives no event to wait for, so the event loop runs for a short while to let a
      // wrong removal show up.
      QTest::qWait(200);
      EXPECT_EQ(b.posta->Account().size(), 2u);
    }
    EXPECT_EQ(b.posta->Account().size(), c.rimosso ? 1u : 2u);
    EXPECT_EQ(b.posta->Archivio().Tabella().Conteggio(), c.restano);
    if (c.restano > 0) {
      // Mails that stay must still be found by search, even after their account is gone. The limit
      // of 100 is well above the three expected.
      auto e = b.posta->Elenchi().Cerca("verbale", 100, {});
      EXPECT_EQ(e.Trovati, c.restano) << e.ToString();
    }
  }
}

TEST(SezioneAccount, ImportazioniEFinestraAccount) {
  Banco b;
  b.posta->GestioneAccount().Salva(Account("anna@esempio.test"), std::nullopt);
  Pagina p(b);
  // The two imports open their windows over the page; closing one shows the page again.
  struct Import {
    const char* bottone;
    // A function rather than a pointer, because the window is looked up only after the click.
    // Casting both types to QDialog lets one loop body serve them.
    std::function<QDialog*()> finestra;
    std::string titolo;
  };
  for (const auto& c : std::vector<Import>{
           {"importaThunderbird", [&] { return static_cast<QDialog*>(p.s.findChild<ui::ImportWindow*>()); },
            "Importa da Thunderbird · Velmaris"},
           {"importaOutlook", [&] { return static_cast<QDialog*>(p.s.findChild<ui::OutlookWindow*>()); },
            "Importa da Outlook · Velmaris"}}) {
    SCOPED_TRACE(c.bottone);
    int prima = p.s.Costruite();
    QTest::mouseClick(p.s.findChild<QPushButton*>(c.bottone), Qt::LeftButton);
    QDialog* w = nullptr;
    // The assignment inside the condition leaves w set for the checks below, and the null test
    // guards isVisible while the window is still missing.
    ASSERT_TRUE(prova::Finche([&] { return (w = c.finestra()) && w->isVisible(); }, 5000));
    EXPECT_EQ(ui::S(w->windowTitle()), c.titolo);
    EXPECT_TRUE(w->isModal());
    EXPECT_EQ(prova::DialogoAperto(), nullptr);
    // QPointer turns null when its object is destroyed, so it can show that the closed window is
    // really deleted and not just hidden. It has to be taken before reject().
    QPointer<QDialog> chiusa(w);
    w->reject();
    ASSERT_TRUE(p.Ricostruita(prima));
    EXPECT_TRUE(prova::Finche([&] { return chiusa.isNull(); }, 5000));
  }

  // Edit and add open the account window over the page; closing it shows the page again.
  for (const char* bottone : {"modifica", "aggiungiAccount"}) {
    SCOPED_TRACE(bottone);
    // The edit button belongs to a row, the add button to the page itself. It is looked up on each
    // pass because the previous pass ended with a rebuild.
    QPushButton* b1 = std::string(bottone) == "modifica" ? p.Righe()[0]->findChild<QPushButton*>(bottone)
                                                         : p.s.findChild<QPushButton*>(bottone);
    int prima = p.s.Costruite();
    QTest::mouseClick(b1, Qt::LeftButton);
    ui::AccountWindow* w = nullptr;
    // The lookup is repeated at every poll, so a hidden window still awaiting deletion does not
    // end the wait.
    ASSERT_TRUE(prova::Finche([&] { return (w = p.s.findChild<ui::AccountWindow*>()) && w->isVisible(); }, 5000));
    EXPECT_EQ(w->windowTitle(), std::string(bottone) == "modifica" ? "Modifica account" : "Aggiungi account");
    if (std::string(bottone) == "modifica") {
      EXPECT_EQ(w->CampoIndirizzo()->text(), "anna@esempio.test");
    }
    EXPECT_TRUE(w->isModal());
    w->reject();
    ASSERT_TRUE(p.Ricostruita(prima));
  }
}

TEST(SezioneAccount, DuecentoAccountScorrono) {
  Banco b;
  ListVelAccount tanti;
  for (int i = 0; i < 200; ++i) tanti.push_back(Account("utente" + std::to_string(i) + "@esempio.test"));
  b.posta->GestioneAccount().ImportaAccount(tanti);
  Pagina p(b);
  // Lets pending layout work run first: both the scroll bar's range and the y positions that
  // Righe() sorts by depend on it.
  QApplication::processEvents();
  ASSERT_EQ(p.Righe().size(), 200u);
  auto* area = p.s.findChild<QScrollArea*>();
  ASSERT_TRUE(area);
  // A maximum above zero means the rows are taller than the visible area, so the page scrolls
  // instead of squeezing them.
  EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
  EXPECT_FALSE(p.Righe()[0]->findChild<QPushButton*>("su")->isEnabled());
  EXPECT_FALSE(p.Righe()[199]->findChild<QPushButton*>("giu")->isEnabled());
}
