// The "Sicurezza e riservatezza" page over the real engine and stores with openssl's and gpg's
// files: certificates imported, refused with the store's texts and removed; OpenPGP keys imported
// with and without a passphrase, created, exported (gpg reads both copies) and removed; the
// password prompt; the store note. No typed password ends up in the profile.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "core/OFile.h"
#include "core/records/VelSettings.h"
#include "platform/OProtezioneDati.h"
#include "security/ODeposito.h"
#include "security/openpgp/tests/peer/Gpg.h"
#include "security/smime/tests/peer/Openssl.h"
#include "ui/windows/SettingsWindow.h"
#include "ui/windows/tests/BancoAccount.h"
#include "ui/windows/tests/ProveFinestre.h"

using namespace vel;
using ui::SettingsWindow;
namespace fs = std::filesystem;

namespace {

// Pagina opens the settings window on the security page and drives its two blocks, "certificati"
// and "chiaviPgp", by object name. A test sets the file chooser's answer with Apri, notes Fatti,
// clicks with Clic, answers a prompt with Password if one is due, and waits with Dopo before it
// reads Stato or Righe. The count must be taken before the job can end, otherwise Dopo waits for
// one job too many. The chooser hooks are static and shared by all windows, so the destructor
// clears them. InQualcheFile then searches the bench's folder for passwords that must not be
// there.
struct Pagina {
  explicit Pagina(prova::Banco& b)
      : s(ui::SettingsWindow::Parti::Di(b.posta), b.worker, &imp, "Sicurezza e riservatezza") {
    // Both blocks run a first job when the page opens; waiting for it here means that counts taken
    // later do not include it.
    s.show();
    Dopo("certificati", 0);
    Dopo("chiaviPgp", 0);
  }
  ~Pagina() {
    SettingsWindow::ScegliApri = nullptr;
    SettingsWindow::ScegliSalva = nullptr;
  }
  // The block is found again through the current page at each call, so no pointer is kept across a
  // rebuild.
  QWidget* Blocco(const char* nome) const { return s.Pagina()->findChild<QWidget*>(nome); }
  // The page publishes its count of ended jobs as a dynamic property; one not yet set reads as 0.
  int Fatti(const char* blocco) const { return Blocco(blocco)->property("velFatti").toInt(); }
  // Waits until a job of the block ended after the count `prima` and none runs.
  void Dopo(const char* blocco, int prima) const {
    // Both conditions are needed: the count shows that a job ended, and the enabled block shows
    // that no further one is running.
    ASSERT_TRUE(prova::Finche([&] { return Fatti(blocco) > prima && Blocco(blocco)->isEnabled(); })) << blocco;
  }
  std::string Stato(const char* blocco) const {
    auto* l = Blocco(blocco)->findChild<QLabel*>("stato");
    // A hidden label yields an empty string, so a text left in it from earlier is not taken for a
    // current message. Visibility is asked relative to the block, whatever the state of the
    // window.
    return l->isVisibleTo(Blocco(blocco)) ? ui::S(l->text()) : std::string();
  }
  std::vector<std::string> Righe(const char* blocco, const char* nome) const {
    std::vector<std::string> r;
    for (auto* l : Blocco(blocco)->findChildren<QLabel*>(nome))
      if (!l->isHidden()) r.push_back(ui::S(l->text()));
    return r;
  }
  // Where several rows carry a button of the same name, findChild returns the first, so a removal
  // click acts on the top row.
  void Clic(const char* blocco, const char* bottone) const {
    auto* b = Blocco(blocco)->findChild<QPushButton*>(bottone);
    ASSERT_TRUE(b) << bottone;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  // Answers the password prompt now open; none closes it.
  static void Password(const std::optional<std::string>& p) {
    // The prompt opens some time after the click, so it is awaited; the object name then makes
    // sure that it is the password prompt and not a confirmation.
    ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }, 5000));
    auto* d = prova::DialogoAperto();
    ASSERT_EQ(d->objectName(), "chiediPassword");
    if (!p) {
      QTest::mouseClick(prova::Bottone(d, "Annulla"), Qt::LeftButton);
      return;
    }
    auto* box = d->findChild<QLineEdit*>("password");
    QTest::keyClicks(box, ui::Q(*p));
    QTest::keyClick(box, Qt::Key_Return);
  }
  static void Apri(const std::string& file) {
    // The path is captured by value because the hook is called later, after Apri has returned.
    SettingsWindow::ScegliApri = [file](QWidget*, const std::string&) { return std::optional<std::string>(file); };
  }
  // Declared before the window, which receives its address: members are built in this order and
  // destroyed in reverse, so the settings outlive the window.
  VelSettings imp;
  SettingsWindow s;
};

// Every file under the folder, searched for the text.
bool InQualcheFile(const fs::path& cartella, const std::string& testo) {
  // Directories and special files such as a FIFO are skipped; reading a FIFO without a writer
  // would block.
  for (auto& e : fs::recursive_directory_iterator(cartella))
    if (e.is_regular_file() && OFile::Leggi(e.path()).find(testo) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(SezioneSicurezzaPeer, CertificatiImportatiRifiutatiERimossi) {
  const auto& o = prova::Openssl::Pronto();
  // Without a private key, and without any mail address.
  ASSERT_EQ(o.Esegui("pkcs12 -export -nokeys -in alice.crt -passout pass:p12pass -out nokeys.p12"), 0);
  ASSERT_EQ(o.Esegui("req -x509 -newkey rsa:2048 -nodes -keyout anon.key -out anon.crt -days 30 -subj /CN=Anonimo"), 0);
  ASSERT_EQ(o.Esegui("pkcs12 -export -inkey anon.key -in anon.crt -passout pass:p12pass -out anon.p12"), 0);
  // One import: the file, the password typed, the exact message expected (empty for success) and
  // the number of certificates listed afterwards.
  struct Caso {
    std::string file, password, stato;
    size_t miei;
  };
  for (const auto& c :
       std::vector<Caso>{{"alice.p12", "p12pass", "", 1},
                         {"alice.legacy.p12", "p12pass", "", 1},
                         {"alice.3des.p12", "p12pass", "", 1},
                         {"alice.p12", "sbagliata", "Password errata, o il file non è un certificato .p12 / .pfx.", 0},
                         {"nokeys.p12", "p12pass",
                          "Il file non contiene la chiave privata: serve il certificato completo (.p12 / .pfx) "
                          "esportato con la chiave.",
                          0},
                         {"anon.p12", "p12pass",
                          "Il certificato non riporta un indirizzo di posta: non si può usare per le mail.", 0}}) {
    SCOPED_TRACE(c.file + " " + c.password);
    // A new bench for each case keeps an earlier import from adding to the count of rows.
    prova::Banco b;
    Pagina p(b);
    EXPECT_EQ(p.Righe("certificati", "certificato").size(), 0u);
    Pagina::Apri(o.Percorso(c.file));
    int n = p.Fatti("certificati");
    p.Clic("certificati", "importaCertificato");
    Pagina::Password(c.password);
    p.Dopo("certificati", n);
    EXPECT_EQ(p.Stato("certificati"), c.stato);
    auto righe = p.Righe("certificati", "certificato");
    ASSERT_EQ(righe.size(), c.miei);
    if (c.miei) {
      // Position 0 from rfind means that the row starts with this text; the expiry date after it
      // changes with the generated certificate and is not compared.
      EXPECT_EQ(righe[0].rfind("alice@example.test · alice Test · Test CA · scade il ", 0), 0u) << righe[0];
    }
    EXPECT_FALSE(InQualcheFile(b.dir, c.password));
  }

  // Correspondent and authority; then removal: the own certificate asks and takes its key along.
  prova::Banco b;
  Pagina p(b);
  Pagina::Apri(o.Percorso("alice.p12"));
  p.Clic("certificati", "importaCertificato");
  // A cancelled prompt imports nothing.
  int n = p.Fatti("certificati");
  Pagina::Password(std::nullopt);
  // Nothing can be awaited when no job is expected, so a short fixed wait stands before the
  // unchanged count.
  QTest::qWait(100);
  EXPECT_EQ(p.Fatti("certificati"), n);
  EXPECT_TRUE(p.Righe("certificati", "certificato").empty());
  p.Clic("certificati", "importaCertificato");
  Pagina::Password("p12pass");
  // The count noted before the cancelled prompt is still valid, because that prompt ended no job.
  p.Dopo("certificati", n);
  for (auto [file, bottone] :
       {std::pair{"bob.crt", "importaCorrispondente"}, std::pair{"ca.crt", "aggiungiAutorita"}}) {
    Pagina::Apri(o.Percorso(file));
    n = p.Fatti("certificati");
    p.Clic("certificati", bottone);
    p.Dopo("certificati", n);
  }
  auto righe = p.Righe("certificati", "certificato");
  ASSERT_EQ(righe.size(), 3u);
  EXPECT_EQ(righe[1].rfind("bob@example.test · bob Test · Test CA", 0), 0u) << righe[1];
  EXPECT_EQ(righe[2].rfind("Test CA · Test CA", 0), 0u) << righe[2];
  // The row widget around the first remove button carries the fingerprint. It is read now because
  // the row goes with the certificate, while the name of the stored key pair is still needed after
  // the removal.
  auto* riga = p.Blocco("certificati")->findChildren<QPushButton*>("rimuoviCertificato")[0]->parentWidget();
  std::string impronta = ui::S(riga->property("velImpronta").toString());
  ASSERT_TRUE(ODeposito::LeggiCoppia(*b.segreti, "smime-" + impronta));
  p.Clic("certificati", "rimuoviCertificato");
  ASSERT_TRUE(prova::Rispondi("Annulla"));
  QTest::qWait(50);
  EXPECT_EQ(p.Righe("certificati", "certificato").size(), 3u);
  p.Clic("certificati", "rimuoviCertificato");
  ASSERT_TRUE(prova::Rispondi("Rimuovi"));
  // The list goes from 3 rows to 2 here and to 1 with the next removal, which acts on Bob's row
  // now that it is first.
  ASSERT_TRUE(prova::Finche([&] { return p.Righe("certificati", "certificato").size() == 2u; }));
  EXPECT_FALSE(ODeposito::LeggiCoppia(*b.segreti, "smime-" + impronta));
  // A correspondent's goes without a question.
  p.Clic("certificati", "rimuoviCertificato");
  ASSERT_TRUE(prova::Finche([&] { return p.Righe("certificati", "certificato").size() == 1u; }));
  EXPECT_EQ(prova::DialogoAperto(), nullptr);
  EXPECT_FALSE(InQualcheFile(b.dir, "p12pass"));

  // A FIFO is never opened: no prompt, no job.
  std::string fifo = (b.dir / "coda.p12").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Pagina::Apri(fifo);
  p.Clic("certificati", "importaCertificato");
  QTest::qWait(100);
  EXPECT_EQ(prova::DialogoAperto(), nullptr);
  EXPECT_TRUE(p.Blocco("certificati")->isEnabled());
}

TEST(SezioneSicurezzaPeer, ChiaviImportateCreateEsportateERimosse) {
  // Two separate gpg homes are used, so Alice's public key and Bob's secret key come from
  // unrelated keyrings.
  prova::Gpg g;
  ASSERT_EQ(g.CreaChiave("", "Alice Test <alice@example.test>", "ed25519", "cv25519"), 0);
  ASSERT_EQ(g.Esegui("--yes --armor -o alice.pub.asc --export alice@example.test"), 0);
  prova::Gpg h;
  ASSERT_EQ(h.CreaChiave("bobpass", "Bob Test <bob@example.test>", "ed25519", "cv25519"), 0);
  ASSERT_EQ(h.Esegui("--yes --passphrase bobpass --armor -o bob.sec.asc --export-secret-keys"), 0);

  prova::Banco b;
  VelAccount a;
  a.Id = std::string("acc1");
  a.Indirizzo = std::string("carla@prova.test");
  a.Nome = std::string("Carla Prova");
  a.ServerImap = std::string("127.0.0.1");
  a.Utente = std::string("carla");
  b.posta->GestioneAccount().Salva(a, std::string("pw"));
  Pagina p(b);
  auto* indirizzi = p.Blocco("chiaviPgp")->findChild<QComboBox*>("indirizzi");
  // The only address offered comes from the account saved above, and it is the one the new key is
  // made for.
  ASSERT_EQ(indirizzi->count(), 1);
  EXPECT_EQ(indirizzi->currentIndex(), 0);

  // A public key: no prompt.
  Pagina::Apri(g.Percorso("alice.pub.asc"));
  int n = p.Fatti("chiaviPgp");
  p.Clic("chiaviPgp", "importaChiave");
  // Dopo asks for a count greater than the one given, so n + 2 is passed at n + 3: from 1, it
  // waits until 4. Stopping after the first job could read the list before it is refreshed.
  p.Dopo("chiaviPgp", n + 2);
  EXPECT_EQ(prova::DialogoAperto(), nullptr);
  EXPECT_EQ(p.Righe("chiaviPgp", "chiave"), std::vector<std::string>{"Alice Test <alice@example.test> · importata"});
  // A secret key: a wrong passphrase first, then the right one.
  Pagina::Apri(h.Percorso("bob.sec.asc"));
  n = p.Fatti("chiaviPgp");
  p.Clic("chiaviPgp", "importaChiave");
  Pagina::Password("sbagliata");
  p.Dopo("chiaviPgp", n + 2);
  EXPECT_EQ(p.Stato("chiaviPgp"), "Passphrase errata.");
  n = p.Fatti("chiaviPgp");
  p.Clic("chiaviPgp", "importaChiave");
  Pagina::Password("bobpass");
  p.Dopo("chiaviPgp", n + 2);
  EXPECT_EQ(p.Stato("chiaviPgp"), "");
  EXPECT_EQ(p.Righe("chiaviPgp", "chiave"),
            (std::vector<std::string>{"Bob Test <bob@example.test>", "Alice Test <alice@example.test> · importata"}));

  // A key made for the account's address; both exports read by gpg.
  n = p.Fatti("chiaviPgp");
  p.Clic("chiaviPgp", "creaChiave");
  p.Dopo("chiaviPgp", n + 1);
  EXPECT_EQ(p.Stato("chiaviPgp"), "Chiave creata per carla@prova.test.");
  auto righe = p.Righe("chiaviPgp", "chiave");
  ASSERT_EQ(righe.size(), 3u);
  EXPECT_NE(std::find(righe.begin(), righe.end(), "Carla Prova <carla@prova.test>"), righe.end());
  // The row is found by its text, since the position of the new key in the list is not fixed here.
  QWidget* carla = nullptr;
  for (auto* r : p.Blocco("chiaviPgp")->findChildren<QWidget*>("rigaChiave"))
    if (ui::S(r->findChild<QLabel*>("chiave")->text()) == "Carla Prova <carla@prova.test>") carla = r;
  ASSERT_TRUE(carla);
  std::vector<std::string> suggeriti;
  // The hook records each suggested name and redirects the file into gpg's folder; the names are
  // compared after both exports.
  SettingsWindow::ScegliSalva = [&](QWidget*, const std::string&, const std::string& nome) {
    suggeriti.push_back(nome);
    return std::optional<std::string>(g.Percorso(nome));
  };
  n = p.Fatti("chiaviPgp");
  QTest::mouseClick(carla->findChild<QPushButton*>("esportaChiave"), Qt::LeftButton);
  p.Dopo("chiaviPgp", n);
  // Two different passphrases: nothing written.
  QTest::mouseClick(carla->findChild<QPushButton*>("copiaChiave"), Qt::LeftButton);
  Pagina::Password("segreta-lunga");
  Pagina::Password("segreta-lungA");
  ASSERT_TRUE(prova::Finche(
      [&] { return !p.Stato("chiaviPgp").empty() && p.Stato("chiaviPgp").find("uguali") != std::string::npos; }));
  EXPECT_FALSE(fs::exists(g.Percorso("carla@prova.test-segreta.asc")));
  QTest::mouseClick(carla->findChild<QPushButton*>("copiaChiave"), Qt::LeftButton);
  // Taken while the passphrases are still to be typed, so the job that writes the copy is counted
  // after it.
  n = p.Fatti("chiaviPgp");
  Pagina::Password("segreta-lunga");
  Pagina::Password("segreta-lunga");
  p.Dopo("chiaviPgp", n);
  EXPECT_EQ(suggeriti, (std::vector<std::string>{"carla@prova.test.asc", "carla@prova.test-segreta.asc"}));
  EXPECT_EQ(p.Stato("chiaviPgp"), "Copia di sicurezza salvata in " + g.Percorso("carla@prova.test-segreta.asc") + ".");
  struct stat st {};
  ASSERT_EQ(::stat(g.Percorso("carla@prova.test-segreta.asc").c_str(), &st), 0);
  // The mask leaves only the permission bits: the secret copy may be read and written by its owner
  // and nobody else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A fresh home holds no keys, so a secret key listed at the end can only have come from the
  // exported copy.
  prova::Gpg x;
  EXPECT_EQ(x.Esegui("--import '" + g.Percorso("carla@prova.test.asc") + "'"), 0) << x.Leggi("gpg.log");
  EXPECT_EQ(x.Esegui("--passphrase segreta-lunga --import '" + g.Percorso("carla@prova.test-segreta.asc") + "'"), 0)
      << x.Leggi("gpg.log");
  EXPECT_EQ(x.Esegui("--list-secret-keys carla@prova.test >/dev/null"), 0);

  // Every address has a key of its own now: the first stays chosen.
  EXPECT_EQ(indirizzi->currentIndex(), 0);
  // The correspondent's key goes at once; an own key asks.
  size_t prima = p.Righe("chiaviPgp", "chiave").size();
  for (auto* r : p.Blocco("chiaviPgp")->findChildren<QWidget*>("rigaChiave"))
    if (ui::S(r->findChild<QLabel*>("chiave")->text()).find("importata") != std::string::npos)
      QTest::mouseClick(r->findChild<QPushButton*>("rimuoviChiave"), Qt::LeftButton);
  ASSERT_TRUE(prova::Finche([&] { return p.Righe("chiaviPgp", "chiave").size() == prima - 1; }));
  EXPECT_EQ(prova::DialogoAperto(), nullptr);
  p.Clic("chiaviPgp", "rimuoviChiave");
  ASSERT_TRUE(prova::Rispondi("Rimuovi"));
  ASSERT_TRUE(prova::Finche([&] { return p.Righe("chiaviPgp", "chiave").size() == prima - 2; }));

  for (const char* segreto : {"bobpass", "segreta-lunga", "sbagliata"})
    EXPECT_FALSE(InQualcheFile(b.dir, segreto)) << segreto;
}

TEST(SezioneSicurezzaPeer, RichiestaDellaPasswordENotaDelDeposito) {
  prova::Banco b;
  Pagina p(b);
  auto* nota = p.s.Pagina()->findChild<QLabel*>("deposito");
  // The note shows "…" until its text is ready, so the wait is for any other text.
  ASSERT_TRUE(prova::Finche([&] { return nota->text() != "…"; }));
  EXPECT_EQ(ui::S(nota->text()), "Ancora nessuna password salvata.");
  // Without a session bus the key file stands in.
  b.segreti->Salva("prova", "x");
  p.s.Mostra("Sicurezza e riservatezza");
  // The label is looked up again after Mostra, so that the note read is that of the page now
  // shown.
  nota = p.s.Pagina()->findChild<QLabel*>("deposito");
  ASSERT_TRUE(prova::Finche([&] { return nota->text() != "…"; }));
  EXPECT_EQ(ui::S(nota->text()),
            "File della chiave leggibile solo dal tuo utente (0600): " + OProtezioneDati::FileChiave().string());
  EXPECT_EQ(nota->text().indexOf("Windows"), -1);

  // A gesture made on the prompt and the answer it must give. An empty string is a confirmed empty
  // password, while nullopt means that the prompt was cancelled or closed.
  struct Caso {
    std::function<void(QDialog*)> gesto;
    std::optional<std::string> atteso;
  };
  for (const auto& c : std::vector<Caso>{
           {[](QDialog* d) {
              QTest::keyClicks(d->findChild<QLineEdit*>("password"), "abc");
              QTest::mouseClick(prova::Bottone(d, "OK"), Qt::LeftButton);
            },
            "abc"},
           {[](QDialog* d) { QTest::keyClick(d->findChild<QLineEdit*>("password"), Qt::Key_Return); }, ""},
           {[](QDialog* d) {
              QTest::keyClicks(d->findChild<QLineEdit*>("password"), "abc");
              QTest::mouseClick(prova::Bottone(d, "Annulla"), Qt::LeftButton);
            },
            std::nullopt},
           {[](QDialog* d) { d->close(); }, std::nullopt}}) {
    // The call returns while the prompt is still open; t finishes once the gesture has ended the
    // dialog, and only then is its result read.
    auto t = SettingsWindow::ChiediPassword(&p.s, "Titolo", "nota");
    ASSERT_TRUE(prova::Finche([] { return prova::DialogoAperto() != nullptr; }, 5000));
    QDialog* d = prova::DialogoAperto();
    auto* box = d->findChild<QLineEdit*>("password");
    EXPECT_EQ(box->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(box->inputMethodHints() & Qt::ImhSensitiveData);
    EXPECT_TRUE(prova::Finche([&] { return box->hasFocus(); }, 2000));
    // QPointer becomes null when the box is destroyed. The dialog may be gone after the gesture,
    // and if the box still exists it must no longer hold the typed password.
    QPointer<QLineEdit> casella(box);
    c.gesto(d);
    ASSERT_TRUE(prova::Finche([&] { return t.Finito(); }, 5000));
    EXPECT_EQ(t.Risultato(), c.atteso);
    if (casella) {
      EXPECT_TRUE(casella->text().isEmpty());
    }
  }
}
