// The list, folder and account menus over a real engine and a seeded archive: what each entry
// offers for a selection, the label entries with their hints, the folders "Sposta in" lists,
// the entries of a Trash, of an imported archive's root and of the accounts at the ends. (The
// protection of the server's Inbox and special folders is tested against dovecot.)
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QMenu>
#include <QTest>

#include "ui/main/ElencoVista.h"
#include "ui/main/ModelloCartelle.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/tests/BancoFinestra.h"

namespace vel::ui {
namespace {

using prova::BancoFinestra;
using prova::Mail;

// Drives the window's context menus without putting them on screen and checks which entries are
// enabled, visible or ticked, and with what text. Each test builds a Banco, which seeds the
// archive, then opens the window and stores it in w before selecting rows or looking up nodes. A
// menu is then opened through its aboutToShow signal, read entry by entry by object name, and
// closed with aboutToHide. Lookup tries the actions owned by the menu and its descendants, then
// those merely added to it. A missing name records a failure and yields an empty action, so the
// checks after it can still run.
QAction* Voce(QMenu* m, const char* nome) {
  for (auto* a : m->findChildren<QAction*>())
    if (a->objectName() == nome) return a;
  for (auto* a : m->actions())
    if (a->objectName() == nome) return a;
  ADD_FAILURE() << "no entry " << nome;
  static QAction vuota;
  return &vuota;
}

// The named entry has to carry a submenu; a plain entry gives null.
QMenu* Sotto(QMenu* m, const char* nome) { return Voce(m, nome)->menu(); }

// Emitting the signal runs the slots that refresh the entries, without popup() and its screen and
// mouse handling. State read before this call may belong to an earlier selection.
void Apri(QMenu* m) { emit m->aboutToShow(); }

// Texts in menu order, raw: a doubled & and any hint after a tab are kept.
std::vector<std::string> Testi(QMenu* m) {
  std::vector<std::string> out;
  for (auto* a : m->actions())
    if (!a->isSeparator()) out.push_back(a->text().toStdString());
  return out;
}

struct Banco {
  Banco() {
    io = b.Account("io@prova.test", "Io");
    altro = b.Account("altro@prova.test", "Altro");
    b.Semina(io, {"INBOX"},
             {{"Uno", "Anna <anna@prova.test>", "Mon, 1 Jan 2024 10:00:00 +0000"},
              {"Due", "Bea <bea@prova.test>", "Tue, 2 Jan 2024 10:00:00 +0000", OMailFlags::Letto, {"$label1"}}});
    b.Semina(io, {"Soci & Amici"}, {});
    b.Semina(io, {"Soci & Amici", "2023"}, {});
    b.Semina(io, {"Trash"}, {});
    b.Semina(altro, {"INBOX"}, {{"Altra"}});
    b.Semina("Importata", {"Vecchia posta"}, {{"Antica"}});
  }
  // Needs w to be set. Row numbers are positions in the shown list, not the order of seeding.
  void Seleziona(const std::vector<int>& righe) {
    auto* sm = w->Elenco()->selectionModel();
    sm->clearSelection();
    for (int r : righe) sm->select(w->Righe()->index(r), QItemSelectionModel::Select);
    // NoUpdate moves the current row without touching the selection: {0, 1} leaves both selected
    // with row 0 current. An empty list clears the selection but leaves the current row where it
    // was.
    if (!righe.empty()) sm->setCurrentIndex(w->Righe()->index(righe.front()), QItemSelectionModel::NoUpdate);
  }
  const VelCartellaVista& Nodo(const std::string& chiave) {
    const VelCartellaVista* n = MainWindow::Trova(w->Nodi(), chiave);
    // Falls back to comparing the top-level nodes by key when Trova finds nothing.
    if (!n)
      for (const auto& r : w->Nodi())
        if (r.Chiave == chiave) n = &r;
    EXPECT_TRUE(n) << chiave;
    return *n;
  }

  BancoFinestra b;
  std::string io, altro;
  MainWindow* w = nullptr;
};

TEST(Menu, ElencoAbilitatoPerSelezione) {
  Banco t;
  // Row 1 has to stay unread while it is selected; the cases and the undo step below count on it.
  t.b.impostazioni.SegnaLettoAllApertura(false);
  t.w = &t.b.Apri();
  ASSERT_TRUE(t.w->Calendario());
  QMenu* m = t.w->MenuElenco();
  // Shown newest first: Due (read, labelled), Uno (unread).
  struct Caso {
    std::vector<int> righe;
    bool letto, nonLetto, rispondi, elimina, etichetta, sposta;
  };
  // Marking read needs an unread mail in the selection, marking unread a read one, so the mixed
  // pair {0, 1} allows both. Replying, forwarding and the agenda need exactly one mail; the other
  // entries need at least one.
  for (const Caso& c :
       {Caso{{0, 1}, true, true, false, true, true, true}, Caso{{0}, false, true, true, true, true, true},
        Caso{{1}, true, false, true, true, true, true}, Caso{{}, false, false, false, false, false, false}}) {
    SCOPED_TRACE(c.righe.size());
    t.Seleziona(c.righe);
    Apri(m);
    EXPECT_EQ(Voce(m, "segnaLetto")->isEnabled(), c.letto);
    EXPECT_EQ(Voce(m, "segnaNonLetto")->isEnabled(), c.nonLetto);
    for (const char* v : {"rispondi", "rispondiTutti", "inoltra", "mettiInAgenda"})
      EXPECT_EQ(Voce(m, v)->isEnabled(), c.rispondi) << v;
    EXPECT_EQ(Voce(m, "elimina")->isEnabled(), c.elimina);
    EXPECT_EQ(Voce(m, "salvaComeEml")->isEnabled(), c.elimina);
    EXPECT_EQ(Voce(m, "menuEtichetta")->isEnabled(), c.etichetta);
    EXPECT_EQ(Voce(m, "spostaIn")->isEnabled(), c.sposta);
    emit m->aboutToHide();
  }
  EXPECT_EQ(Voce(m, "rispondi")->text().toStdString(), "Rispondi\tCtrl+R") << "the gesture's hint after a tab";

  // "Annulla" names what it would undo.
  Apri(m);
  EXPECT_FALSE(Voce(m, "annulla")->isEnabled());
  emit m->aboutToHide();
  t.Seleziona({1});
  // Row 1 is the unread mail, so this is a real change and gives the undo entry something to name.
  t.w->SegnaLetto({t.w->Righe()->Riga(1)->Id}, true);
  t.b.Quieta();
  Apri(m);
  EXPECT_TRUE(Voce(m, "annulla")->isEnabled());
  EXPECT_EQ(Voce(m, "annulla")->text().toStdString(), "Annulla: Mail segnata come letta\tCtrl+Z");
  emit m->aboutToHide();
}

TEST(Menu, UndiciEtichetteSuggerimentiDaUnoANove) {
  Banco t;
  std::vector<VelEtichetta> undici;
  for (int i = 1; i <= 11; ++i)
    undici.push_back(
        VelEtichetta{"e" + std::to_string(i), i == 3 ? "Casa & Lavoro" : "E" + std::to_string(i), "#336699"});
  // Due was seeded with this key, so the first label is the one expected to be ticked.
  undici[0].Chiave = "$label1";
  t.b.impostazioni.Etichette(undici);
  t.w = &t.b.Apri();
  QMenu* m = t.w->MenuElenco();
  t.Seleziona({0});  // Due, which has $label1
  Apri(m);
  QMenu* e = Sotto(m, "menuEtichetta");
  auto voci = e->actions();
  // At least, not exactly: the submenu also holds entries such as nessunaEtichetta. Stopping here
  // protects the indexing below.
  ASSERT_GE(voci.size(), 11);
  for (int i = 0; i < 11; ++i) {
    std::string testo = voci[i]->text().toStdString();
    auto tab = testo.find('\t');
    // Index 0 gives "E1", tab, "1" and index 8 ends in "9"; index 9 is plain "E10". Were a hint
    // missing, npos + 1 would wrap to 0 and the whole text would be compared, which fails as it
    // should.
    if (i < 9) EXPECT_EQ(testo.substr(tab + 1), std::to_string(i + 1)) << i;
    else EXPECT_EQ(tab, std::string::npos) << i;
  }
  EXPECT_EQ(voci[2]->text().toStdString(), "Casa && Lavoro\t3") << "a name's & is no access key";
  EXPECT_TRUE(voci[0]->isChecked());
  EXPECT_FALSE(voci[1]->isChecked());
  EXPECT_TRUE(Voce(e, "nessunaEtichetta")->isEnabled());
  emit m->aboutToHide();
  t.Seleziona({});
  Apri(m);
  // Looked up again, so the test does not depend on the submenu surviving a second opening.
  e = Sotto(m, "menuEtichetta");
  EXPECT_FALSE(e->actions()[0]->isChecked()) << "nothing selected: nothing ticked";
  EXPECT_FALSE(Voce(e, "nessunaEtichetta")->isEnabled());
  emit m->aboutToHide();
}

TEST(Menu, SpostaInSoloLeCartelleDellAccountApertoTranneQuella) {
  Banco t;
  t.w = &t.b.Apri();
  // The expected list leaves out the open folder, so it holds only if that is this INBOX.
  ASSERT_EQ(t.w->CartellaCorrente(), t.io + "/INBOX");
  QMenu* m = t.w->MenuElenco();
  t.Seleziona({0});
  Apri(m);
  auto testi = Testi(Sotto(m, "spostaIn"));
  // The whole list is compared, order included: a nested folder shows its path, and nothing from
  // the other account or the imported archive appears.
  EXPECT_EQ(testi, (std::vector<std::string>{"Soci && Amici", "Soci && Amici/2023", "Trash"}));
  emit m->aboutToHide();
}

TEST(Menu, CartelleInboxCestinoArchivioImportatoEAccount) {
  Banco t;
  t.w = &t.b.Apri();
  auto* inbox = t.w->MenuCartella(t.Nodo(t.io + "/INBOX"));
  Apri(inbox);
  // isVisible() on an action is its own property, so it can be true although the menu is never
  // shown.
  EXPECT_FALSE(Voce(inbox, "svuota")->isVisible());
  EXPECT_TRUE(Voce(inbox, "segnaTutteLette")->isEnabled()) << "one unread";
  EXPECT_FALSE(Voce(inbox, "rimuoviArchivio")->isVisible());
  EXPECT_TRUE(Voce(inbox, "usaCome")->isVisible());
  emit inbox->aboutToHide();

  auto* soci = t.w->MenuCartella(t.Nodo(t.io + "/Soci & Amici"));
  Apri(soci);
  EXPECT_TRUE(Voce(soci, "rinominaCartella")->isEnabled());
  // This folder was seeded without mail, so there is nothing unread to mark.
  EXPECT_FALSE(Voce(soci, "segnaTutteLette")->isEnabled());
  QMenu* usa = Sotto(soci, "usaCome");
  // The automatic choice is the last entry of the submenu.
  EXPECT_TRUE(usa->actions().back()->isChecked()) << "automatic: chosen by nobody";
  emit soci->aboutToHide();

  auto* cestino = t.w->MenuCartella(t.Nodo(t.io + "/Trash"));
  Apri(cestino);
  EXPECT_TRUE(Voce(cestino, "svuota")->isVisible());
  EXPECT_EQ(Voce(cestino, "svuota")->text().toStdString(), "Svuota cestino");
  EXPECT_FALSE(Voce(cestino, "svuota")->isEnabled()) << "an empty Trash";
  emit cestino->aboutToHide();

  auto* importata = t.w->MenuCartella(t.Nodo("Importata"));
  Apri(importata);
  EXPECT_TRUE(Voce(importata, "rimuoviArchivio")->isVisible());
  EXPECT_FALSE(Voce(importata, "usaCome")->isVisible());
  emit importata->aboutToHide();

  // Accounts at the ends of the list.
  const VelCartellaVista* primo = nullptr;
  const VelCartellaVista* ultimo = nullptr;
  // The first account fills primo and each later one overwrites ultimo, which ends on the last.
  // With a single account ultimo stays null and the assertion below stops the test. Nodes without
  // an AccountId are passed over.
  for (const auto& r : t.w->Nodi())
    if (!r.AccountId.empty()) (primo ? ultimo : primo) = &r;
  ASSERT_TRUE(primo && ultimo);
  auto* p = t.w->MenuCartella(*primo);
  Apri(p);
  // The same call serves folders and accounts; the object name tells which menu came back.
  EXPECT_EQ(p->objectName(), "menuAccount");
  EXPECT_FALSE(Voce(p, "spostaSu")->isEnabled());
  EXPECT_TRUE(Voce(p, "spostaGiu")->isEnabled());
  emit p->aboutToHide();
  auto* u = t.w->MenuCartella(*ultimo);
  Apri(u);
  EXPECT_TRUE(Voce(u, "spostaSu")->isEnabled());
  EXPECT_FALSE(Voce(u, "spostaGiu")->isEnabled());
  emit u->aboutToHide();
}

TEST(Menu, TitoliSenzaPuntini) {
  EXPECT_EQ(MainWindow::SenzaPuntini("Nuova cartella…"), "Nuova cartella");
  EXPECT_EQ(MainWindow::SenzaPuntini("New folder"), "New folder");
  // The ellipsis is one character, not three dots, and a run of them at the end is removed whole;
  // a title without one comes back unchanged.
  EXPECT_EQ(MainWindow::SenzaPuntini("Rimuovi……"), "Rimuovi");
}

}  // namespace
}  // namespace vel::ui
