// The reader pane's further actions over a real engine and archive: the snooze menu and what it
// asks of the engine, coming back now, unsubscribing in its three forms, the conversation menu,
// the follow-up to a newsgroup and the invitation card.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "engine/VelPosta.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/main/ElencoVista.h"
#include "ui/main/MessageWindow.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/VelLettore.h"
#include "ui/main/tests/ArchivioLettore.h"
#include "ui/windows/ComposeWindow.h"

namespace vel::ui {
namespace {

using prova::Archivio;
using prova::Finche;

// Keeps the ticks of the given wall-clock time and only marks them as local, so Il(2024, 1, 3, 18,
// 0) stays 18:00 in whatever zone the test runs. The arguments must name a real date, because the
// result is dereferenced.
ODataOra Il(int anno, int mese, int giorno, int ora, int minuto) {
  auto d = ODataOra::Da(anno, mese, giorno, ora, minuto);
  EXPECT_TRUE(d);
  return ODataOra{d->Ticks, ODataOraTipo::Locale};
}

// The subject doubles as the left part of the Message-ID, so it has to be a single word and differ
// between the mails of a test. Each extra header must end with its own CRLF, since the blank line
// that closes the headers follows directly.
std::string Semplice(const std::string& oggetto, const std::string& intestazioni = "") {
  return "From: Lista Offerte <offerte@negozio.test>\r\nTo: io@prova.test\r\nSubject: " + oggetto +
         "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <" + oggetto + "@negozio.test>\r\n" + intestazioni +
         "\r\nCiao,\r\nle offerte della settimana.\r\n";
}

// The newest dialog over the pane, once it shows.
VelDialogo* Dialogo(VelLettore& l, size_t quanti = 1) {
  // Stays null when fewer than `quanti` dialogs turn up before Finche gives up. A dialog that
  // exists but never becomes visible is still returned, because the wait's result is not looked
  // at.
  VelDialogo* d = nullptr;
  Finche([&] {
    auto tutti = l.window()->findChildren<VelDialogo*>();
    if (size_t(tutti.size()) < quanti) return false;
    d = tutti.back();
    return d->isVisible();
  });
  return d;
}

// Joins the text of all the labels, so a test can search for a phrase without knowing which label
// carries it.
std::string Testi(QWidget* d) {
  std::string s;
  for (auto* t : d->findChildren<QLabel*>()) s += t->text().toStdString() + "\n";
  return s;
}

// Follows the order of findChildren, so comparing with a whole vector checks the order of the
// buttons as well as their texts.
std::vector<std::string> Bottoni(QWidget* d) {
  std::vector<std::string> v;
  for (auto* b : d->findChildren<QPushButton*>()) v.push_back(b->text().toStdString());
  return v;
}

// Matches the text exactly and returns straight after the click: a click may close the dialog, and
// the list of its children should not be walked further.
void Premi(QWidget* d, const std::string& testo) {
  for (auto* b : d->findChildren<QPushButton*>())
    if (b->text().toStdString() == testo) return b->click();
  ADD_FAILURE() << "nessun bottone " << testo;
}

// Compares the whole list for each clock, so a missing, extra or reordered entry fails. The
// evening entry is there at 16:59 and gone at 17:00. Monday is dropped on Sunday the 7th, where
// tomorrow already is Monday the 8th, and on Monday the 8th it means the 15th. Three hours may
// cross midnight: 23:30 on the 8th gives 02:30 on the 9th.
TEST(Posticipa, VociSuUnOrologioFisso) {
  struct Caso {
    const char* nome;
    ODataOra adesso;
    // A pair without a time is the entry that asks for day and hour instead of proposing a moment.
    std::vector<std::pair<std::string, std::optional<ODataOra>>> voci;
  };
  // 3 January 2024 is a Wednesday; 7 January a Sunday, 8 January a Monday.
  const std::vector<Caso> casi = {
      {"mercoledì 16:59",
       Il(2024, 1, 3, 16, 59),
       {{"Tra 3 ore", Il(2024, 1, 3, 19, 59)},
        {"Stasera alle 18:00", Il(2024, 1, 3, 18, 0)},
        {"Domani alle 08:00", Il(2024, 1, 4, 8, 0)},
        {"Lunedì alle 08:00", Il(2024, 1, 8, 8, 0)},
        {"Scegli giorno e ora…", std::nullopt}}},
      {"mercoledì 17:00",
       Il(2024, 1, 3, 17, 0),
       {{"Tra 3 ore", Il(2024, 1, 3, 20, 0)},
        {"Domani alle 08:00", Il(2024, 1, 4, 8, 0)},
        {"Lunedì alle 08:00", Il(2024, 1, 8, 8, 0)},
        {"Scegli giorno e ora…", std::nullopt}}},
      {"domenica: domani è già lunedì",
       Il(2024, 1, 7, 9, 0),
       {{"Tra 3 ore", Il(2024, 1, 7, 12, 0)},
        {"Stasera alle 18:00", Il(2024, 1, 7, 18, 0)},
        {"Domani alle 08:00", Il(2024, 1, 8, 8, 0)},
        {"Scegli giorno e ora…", std::nullopt}}},
      {"lunedì: il lunedì dopo",
       Il(2024, 1, 8, 23, 30),
       {{"Tra 3 ore", Il(2024, 1, 9, 2, 30)},
        {"Domani alle 08:00", Il(2024, 1, 9, 8, 0)},
        {"Lunedì alle 08:00", Il(2024, 1, 15, 8, 0)},
        {"Scegli giorno e ora…", std::nullopt}}},
  };
  for (const auto& c : casi) {
    auto voci = VelLettore::VociPosticipa(c.adesso);
    std::vector<std::pair<std::string, std::optional<ODataOra>>> visti;
    for (const auto& v : voci) visti.emplace_back(v.Testo, v.Quando);
    EXPECT_EQ(visti, c.voci) << c.nome;
  }
}

TEST(Posticipa, DalMenuAlMotoreEIndietro) {
  Archivio a({Semplice("offerte"), Semplice("altra")});
  const int32_t id = a.Id("offerte");
  const int32_t altra = a.Id("altra");
  a.Mostra("offerte");
  // A fixed clock one minute before the evening entry disappears; the test later moves it to 17:00
  // to see the menu shrink.
  a.l->Adesso = [] { return Il(2024, 1, 3, 16, 59); };
  auto* posticipa = a.l->findChild<QPushButton*>("posticipa");
  auto* torna = a.l->findChild<QPushButton*>("tornaAdesso");
  EXPECT_TRUE(posticipa->isVisible());
  EXPECT_FALSE(torna->isVisible());

  // The menu is rebuilt on every opening, from the clock of that moment.
  QMenu* menu = a.l->MenuPosticipa();
  // The menu pointer was taken once and is read after both rebuilds, so PreparaPosticipa has to
  // refill the same QMenu rather than replace it.
  a.l->PreparaPosticipa();
  EXPECT_EQ(menu->actions().size(), 6) << "five entries and the divider";
  a.l->Adesso = [] { return Il(2024, 1, 3, 17, 0); };
  a.l->PreparaPosticipa();
  // Without the evening entry four entries and the divider remain, and index 1 moves from this
  // evening to tomorrow. It is an ASSERT because that index is read and triggered below.
  ASSERT_EQ(menu->actions().size(), 5);
  EXPECT_EQ(menu->actions()[1]->text().toStdString(), "Domani alle 08:00");

  int finite = 0;
  auto i = a.l->AzioneFinita.Iscrivi([&] { ++finite; });
  menu->actions()[1]->trigger();
  ASSERT_TRUE(Finche([&] { return finite == 1; }));
  // The time follows from the pane's fixed clock: tomorrow seen from 3 January is 4 January at
  // 08:00, whatever day the test runs.
  EXPECT_EQ(a.b.posta->Posticipate().TornaIl(id), std::optional<ODataOra>(Il(2024, 1, 4, 8, 0)));
  // The second message is there only for this check: snoozing must touch the shown id and no
  // other.
  EXPECT_FALSE(a.b.posta->Posticipate().TornaIl(altra));

  // Shown again, a snoozed message offers to come back instead.
  a.l->Mostra(a.b.posta->Letture().Leggi(id));
  EXPECT_FALSE(posticipa->isVisible());
  EXPECT_TRUE(torna->isVisible());
  torna->click();
  ASSERT_TRUE(Finche([&] { return finite == 2; }));
  EXPECT_FALSE(a.b.posta->Posticipate().TornaIl(id));
  // The buttons swap back without another Mostra: once the action is over, the pane refreshes its
  // own row.
  EXPECT_TRUE(posticipa->isVisible());
  EXPECT_FALSE(torna->isVisible());
}

// Uses the window's own pane instead of a free-standing one, because the point is the link back to
// the list: a snooze made in the pane must remove the row.
TEST(Posticipa, DalLettoreDellaFinestraLaMailLasciaLElenco) {
  prova::BancoFinestra b;
  std::string io = b.Account("io@prova.test", "Io");
  b.Semina(io, {"INBOX"}, {{"Preventivo"}, {"Altra"}});
  auto& w = b.Apri();
  auto oggetti = [&] {
    std::vector<std::string> v;
    for (int i = 0; i < w.Righe()->rowCount(); ++i) v.push_back(w.Righe()->Riga(i)->Oggetto);
    // Sorted so that the comparison does not depend on how the list orders two mails with the same
    // date.
    std::sort(v.begin(), v.end());
    return v;
  };
  ASSERT_EQ(oggetti(), (std::vector<std::string>{"Altra", "Preventivo"}));
  for (int i = 0; i < w.Righe()->rowCount(); ++i)
    if (w.Righe()->Riga(i)->Oggetto == "Preventivo") w.Elenco()->setCurrentIndex(w.Righe()->index(i));
  // Selecting a row starts a load; the pane's view can be read only after the window has settled.
  b.Quieta();
  VelLettore& l = *w.Lettore();
  ASSERT_TRUE(l.Vista());
  ASSERT_EQ(l.Vista()->Oggetto, "Preventivo");
  // Copied before the snooze, since the pane may show something else once the row has left the
  // list.
  const int32_t id = l.Vista()->Id;
  l.PreparaPosticipa();
  l.MenuPosticipa()->actions().front()->trigger();  // in 3 hours
  ASSERT_TRUE(Finche([&] { return oggetti() == std::vector<std::string>{"Altra"}; }, 10000))
      << "snoozed mail leaves the list";
  ASSERT_TRUE(b.posta->Posticipate().TornaIl(id));
  // The pane runs on the real clock here. The entry adds 180 minutes, and asking for more than 170
  // leaves ten minutes for a slow run.
  EXPECT_GT(*b.posta->Posticipate().TornaIl(id), ODataOra::Adesso().Aggiungi(ODurata::Minuti(170)));
}

TEST(Posticipa, GiornoEOraScelti) {
  Archivio a({Semplice("offerte")});
  const int32_t id = a.Id("offerte");
  a.Mostra("offerte");
  a.l->Adesso = [] { return Il(2024, 1, 3, 10, 0); };
  std::vector<ODataOra> proposte;
  std::optional<ODataOra> risposta;
  // Replaces the date dialog with a promise that is already fulfilled. `risposta` is captured by
  // reference, so changing it between two calls changes the answer, and an empty one stands for a
  // dialog closed without a choice.
  a.l->ChiediDataOra = [&](QWidget*, ODataOra p) {
    proposte.push_back(p);
    VelPromessa<std::optional<ODataOra>> pr;
    pr.Valore(risposta);
    return pr.Task();
  };
  int finite = 0;
  auto i = a.l->AzioneFinita.Iscrivi([&] { ++finite; });
  // Closed without a choice: nothing is snoozed.
  a.l->Posticipa(std::nullopt);
  // A cancelled choice raises no signal to wait for, so the test gives it a short fixed time
  // before checking that nothing happened.
  QTest::qWait(50);
  EXPECT_EQ(finite, 0);
  EXPECT_FALSE(a.b.posta->Posticipate().TornaIl(id));
  risposta = Il(2024, 2, 14, 9, 30);
  a.l->Posticipa(std::nullopt);
  ASSERT_TRUE(Finche([&] { return finite == 1; }));
  EXPECT_EQ(a.b.posta->Posticipate().TornaIl(id), risposta);
  // Two equal proposals show that the cancelled call did ask too; both come from the fixed clock,
  // 3 January at 10:00.
  EXPECT_EQ(proposte, (std::vector<ODataOra>{Il(2024, 1, 4, 8, 0), Il(2024, 1, 4, 8, 0)})) << "tomorrow at 08:00";
}

TEST(Disiscrizione, DomandeEVisibilita) {
  using M = VelModoDisiscrizione;
  // The second field changes meaning with the mode: a host name for one click, a mail address for
  // mail, a full URL for a page. Each question puts it in the sentence as it is.
  EXPECT_EQ(VelLettore::DomandaDisiscrizione({M::UnClic, "negozio.test"}),
            "Togliersi dalla lista di negozio.test? Velmaris lo chiede al mittente con un clic, senza aprire pagine.");
  EXPECT_EQ(VelLettore::DomandaDisiscrizione({M::Mail, "via@negozio.test"}),
            "Togliersi dalla lista? Velmaris manda una mail di disiscrizione a via@negozio.test.");
  EXPECT_EQ(VelLettore::DomandaDisiscrizione({M::Pagina, "https://negozio.test/via"}),
            "Il mittente chiede di togliersi dalla sua pagina: https://negozio.test/via. Aprirla nel browser?");

  Archivio a({Semplice("lista", "List-Unsubscribe: <mailto:via@negozio.test>\r\n"), Semplice("personale")});
  auto* b = a.l->findChild<QPushButton*>("disiscriviti");
  a.Mostra("lista");
  EXPECT_TRUE(b->isVisible());
  EXPECT_EQ(b->toolTip().toStdString(), "Togliti dalla lista di via@negozio.test");
  a.Mostra("personale");
  EXPECT_FALSE(b->isVisible());
  auto v = a.b.posta->Letture().Leggi(a.Id("lista"));
  v.Id = 0;  // not in the archive: no action row at all
  // Nothing is waited for here, so the pane has to decide on the action row within the Mostra call
  // itself.
  a.l->Mostra(v);
  EXPECT_FALSE(a.l->findChild<QWidget*>("barraAzioni")->isVisible());
}

TEST(Disiscrizione, LeTreStrade) {
  std::vector<VelBozza> mandate;
  // What the replaced sender answers: empty means the mail was sent, a text is the reason it was
  // refused. The test changes it midway.
  std::optional<std::string> errore;
  Archivio a({Semplice("mail", "List-Unsubscribe: <mailto:via@negozio.test?subject=basta>\r\n"),
              Semplice("pagina", "List-Unsubscribe: <https://negozio.test/via?u=1>\r\n"),
              Semplice("maligna", "List-Unsubscribe: <javascript:alert(1)>\r\n"),
              // One-click to a loopback host: the engine never connects there, so it falls back to the page.
              Semplice("unclic",
                       "List-Unsubscribe: <https://127.0.0.1:9/via>\r\nList-Unsubscribe-Post: "
                       "List-Unsubscribe=One-Click\r\n")},
             [&](VelPosta::Opzioni& o) {
               // Takes the place of real sending and records each attempt, refused ones included.
               // It holds references to `mandate` and `errore`, which are declared before the
               // archive so that they outlive the engine calling it.
               o.Cautele.InviaDisiscrizione = [&](const VelBozza& b, std::stop_token) {
                 mandate.push_back(b);
                 return errore;
               };
             });
  std::vector<std::string> aperti;
  // Records the address instead of starting a browser; returning true reports it as opened.
  a.l->ApriUrl = [&](const std::string& u) {
    aperti.push_back(u);
    return true;
  };
  auto* b = a.l->findChild<QPushButton*>("disiscriviti");
  int finite = 0;
  auto i = a.l->AzioneFinita.Iscrivi([&] { ++finite; });

  // By mail: asked, declined, nothing sent; confirmed, sent and said so.
  a.Mostra("mail");
  b->click();
  auto* d = Dialogo(*a.l);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->windowTitle().toStdString(), "Disiscriviti");
  EXPECT_NE(Testi(d).find("manda una mail di disiscrizione a via@negozio.test"), std::string::npos);
  // Closing the question counts as a no. No signal follows, hence the fixed wait before looking at
  // `mandate`.
  d->close();
  QTest::qWait(50);
  EXPECT_TRUE(mandate.empty());
  b->click();
  Premi(Dialogo(*a.l), "Disiscriviti");
  ASSERT_TRUE(Finche([&] { return finite == 1; }));
  ASSERT_EQ(mandate.size(), 1u);
  EXPECT_EQ(mandate[0].A, std::optional<std::string>("via@negozio.test"));
  // The subject is taken from the query of the mailto address, `?subject=basta`.
  EXPECT_EQ(mandate[0].Oggetto, std::optional<std::string>("basta"));
  EXPECT_TRUE(b->isEnabled());
  // AzioneFinita has been raised by now, so the newest dialog is the one reporting the outcome,
  // not the question.
  d = Dialogo(*a.l);
  EXPECT_NE(Testi(d).find("Richiesta di disiscrizione mandata a via@negozio.test."), std::string::npos);
  EXPECT_EQ(Bottoni(d), std::vector<std::string>{"Chiudi"});
  d->close();

  // A refused mail offers no page: it is only reported, and the button works again.
  errore = "Il server ha rifiutato la mail.";
  b->click();
  Premi(Dialogo(*a.l), "Disiscriviti");
  ASSERT_TRUE(Finche([&] { return finite == 2; }));
  d = Dialogo(*a.l);
  EXPECT_NE(Testi(d).find("Il server ha rifiutato la mail."), std::string::npos);
  EXPECT_EQ(Bottoni(d), std::vector<std::string>{"Chiudi"});
  EXPECT_TRUE(b->isEnabled());
  d->close();
  EXPECT_TRUE(aperti.empty());

  // A page: the question's confirm opens it in the browser, and nothing goes to the engine.
  a.Mostra("pagina");
  b->click();
  d = Dialogo(*a.l);
  EXPECT_EQ(Bottoni(d), (std::vector<std::string>{"Annulla", "Apri la pagina"}));
  Premi(d, "Apri la pagina");
  // Waits on the opened address and not on `finite`, which stays at 2: opening a page directly is
  // not counted as an engine action.
  ASSERT_TRUE(Finche([&] { return aperti.size() == 1; }));
  EXPECT_EQ(aperti[0], "https://negozio.test/via?u=1");

  // One-click refused by the engine's address check: the failure offers the page.
  a.Mostra("unclic");
  b->click();
  d = Dialogo(*a.l);
  EXPECT_NE(Testi(d).find("Togliersi dalla lista di 127.0.0.1?"), std::string::npos);
  Premi(d, "Disiscriviti");
  // The third finished action is the one-click attempt, after the accepted and the refused mail. A
  // failed attempt counts as finished too.
  ASSERT_TRUE(Finche([&] { return finite == 3; }));
  d = Dialogo(*a.l);
  EXPECT_NE(Testi(d).find("Il mittente non ha accettato la richiesta automatica"), std::string::npos);
  Premi(d, "Apri la pagina");
  ASSERT_TRUE(Finche([&] { return aperti.size() == 2; }));
  // The question named only the host, but the fallback opens the header's address in full, with
  // port and path.
  EXPECT_EQ(aperti[1], "https://127.0.0.1:9/via");
  // The two are the accepted mail and the refused one, both recorded by the replaced sender.
  EXPECT_EQ(mandate.size(), 2u) << "no mail for a one-click list";

  // Whatever the header names, only a web page leaves the program.
  a.Mostra("maligna");
  // The test accepts either behaviour, button hidden or shown. What it holds to is the count
  // below: the list of opened addresses must not grow beyond the two web pages.
  if (b->isVisible()) {
    b->click();
    d = Dialogo(*a.l);
    Premi(d, "Apri la pagina");
    QTest::qWait(50);
  }
  EXPECT_EQ(aperti.size(), 2u);
}

// Builds one mail of a thread. `riferimenti` is a single Message-ID without angle brackets, used
// for both In-Reply-To and References, so a reply names only its direct parent: p3 points to p2,
// and reaches p1 only through it. `ora` is hours and minutes; the seconds are added here.
std::string Filo(const std::string& oggetto, const std::string& id, const std::string& riferimenti = "",
                 const std::string& ora = "10:00") {
  return "From: Anna Rossi <anna@prova.test>\r\nTo: io@prova.test\r\nSubject: " + oggetto +
         "\r\nDate: Mon, 1 Jan 2024 " + ora + ":00 +0000\r\nMessage-ID: <" + id + ">\r\n" +
         (riferimenti.empty() ? "" : "In-Reply-To: <" + riferimenti + ">\r\nReferences: <" + riferimenti + ">\r\n") +
         "\r\nCiao.\r\n";
}

// Finds the first visible top-level window of type W, or null while there is none, which lets
// Finche poll it. Tests delete the window they get, so that a later search does not find it again.
template <class W>
W* Aperta() {
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* c = dynamic_cast<W*>(w); c && c->isVisible()) return c;
  return nullptr;
}

TEST(Conversazione, MenuDelFiloSoloConPiùMail) {
  // Stored newest first: the menu still lists the thread from the oldest.
  Archivio a({Filo("Re: Piano", "p3@prova.test", "p2@prova.test", "12:00"), Filo("Altro", "x@prova.test"),
              Filo("Re: Piano", "p2@prova.test", "p1@prova.test", "11:00"),
              Filo("Piano", "p1@prova.test", "", "10:00")});
  // Looks up by Message-ID because two mails share the subject "Re: Piano", and Archivio::Id would
  // return the first of them for both. The stored ids carry no angle brackets.
  auto id = [&](const std::string& mid) {
    for (const auto& r : a.b.posta->Archivio().Tabella().Tutti())
      if (r.MessageId == mid) return r.Id;
    ADD_FAILURE() << mid;
    return 0;
  };
  auto* b = a.l->findChild<QPushButton*>("conversazione");
  int caricate = 0;
  auto i = a.l->ConversazioneCaricata.Iscrivi([&] { ++caricate; });
  a.l->Mostra(a.b.posta->Letture().Leggi(id("p2@prova.test")));
  // The thread is loaded after the message is shown and has its own signal, so the button and menu
  // can be checked only from here on.
  ASSERT_TRUE(Finche([&] { return caricate == 1; }));
  ASSERT_TRUE(b->isVisible());
  EXPECT_EQ(b->text().toStdString(), "💬  Conversazione (3)");
  auto voci = a.l->MenuConversazione()->actions();
  ASSERT_EQ(voci.size(), 3);
  // The entries are p1, p2 and p3 by time, so index 1 is the mail on show: bold and disabled,
  // while the other two can be chosen.
  for (int k = 0; k < 3; ++k) {
    const std::string t = voci[k]->text().toStdString();
    EXPECT_TRUE(t.starts_with("● ")) << t << ": unread";
    // The sender sits between the Unicode isolate marks U+2068 and U+2069, which keep a name
    // written right to left from reordering the folder and separators around it.
    EXPECT_TRUE(t.ends_with(" · \u2068Anna Rossi <anna@prova.test>\u2069 · INBOX")) << t;
    EXPECT_EQ(voci[k]->isEnabled(), k != 1) << "the mail shown is not offered";
    EXPECT_EQ(voci[k]->font().bold(), k == 1);
  }
  // A choice opens that mail in its own window.
  voci[2]->trigger();
  MessageWindow* w = nullptr;
  ASSERT_TRUE(Finche([&] { return (w = Aperta<MessageWindow>()) != nullptr; }));
  ASSERT_TRUE(w->Lettore()->Vista());
  EXPECT_EQ(w->Lettore()->Vista()->Id, id("p3@prova.test"));
  // Deleted by hand while the archive and its engine are still alive, since the window reads from
  // them.
  delete w;

  // A single mail leaves it hidden; a load overtaken by another message is never applied.
  a.l->Mostra(a.b.posta->Letture().Leggi(id("x@prova.test")));
  ASSERT_TRUE(Finche([&] { return caricate == 2; }));
  EXPECT_FALSE(b->isVisible());
  // The two calls follow each other without a wait, so the load for p1 may still be running when x
  // replaces it. Applied late, its three mails would make the button appear on a message that has
  // no thread.
  a.l->Mostra(a.b.posta->Letture().Leggi(id("p1@prova.test")));
  a.l->Mostra(a.b.posta->Letture().Leggi(id("x@prova.test")));
  // Three or more, because the overtaken load may or may not raise the signal: the total can be 3
  // or 4.
  ASSERT_TRUE(Finche([&] { return a.b.worker.Occupati() == 0 && caricate >= 3; }));
  QTest::qWait(50);
  EXPECT_FALSE(b->isVisible());
  a.l->Intestazione("Niente", "");
  EXPECT_FALSE(b->isVisible());
}

TEST(Gruppo, RispostaAlGruppoApreLaScrittura) {
  Archivio a({Filo("Posta", "m@prova.test")});
  // Saved straight into the archive after the window has opened, so the article is shown by the id
  // Salva returns and not looked up among the window's rows.
  const int32_t articolo =
      a.b.posta->Archivio()
          .Salva("News", {"comp.prova"},
                 "From: Carlo <carlo@prova.test>\r\nSubject: domanda\r\nNewsgroups: comp.prova,comp.altro\r\n"
                 "Followup-To: comp.prova\r\nMessage-ID: <art@prova.test>\r\n\r\nQualcuno sa?\r\n",
                 0, OMailFlags::Nessuno, false, {})
          .Id;
  auto* b = a.l->findChild<QPushButton*>("rispondiGruppo");
  a.Mostra("Posta");
  EXPECT_FALSE(b->isVisible());
  a.l->Mostra(a.b.posta->Letture().Leggi(articolo));
  ASSERT_TRUE(b->isVisible());
  EXPECT_EQ(a.l->findChild<QWidget*>("barraAzioni")->layout()->itemAt(0)->widget(), b) << "first in the row";
  b->click();
  ComposeWindow* c = nullptr;
  ASSERT_TRUE(Finche([&] { return (c = Aperta<ComposeWindow>()) != nullptr; }));
  EXPECT_TRUE(c->Newsgroup());
  // Newsgroups names comp.prova and comp.altro, but Followup-To names only comp.prova, and the
  // reply goes where Followup-To says.
  EXPECT_EQ(c->Bozza().Newsgroups, std::optional<std::string>("comp.prova"));
  EXPECT_EQ(c->CasellaOggetto()->text().toStdString(), "Re: domanda");
  delete c;
}

TEST(Invito, TestiDellaCarta) {
  VelInvito i;
  i.Metodo = "REQUEST";
  i.Titolo = "Riunione";
  i.Luogo = "Sala A";
  i.Organizzatore = "Olga <olga@prova.test>";
  i.Inizio = Il(2024, 3, 5, 9, 0);
  i.Fine = Il(2024, 3, 5, 10, 30);
  EXPECT_EQ(VelLettore::TitoloInvito(i), "Invito");
  EXPECT_EQ(VelLettore::RigheInvito(i),
            (std::vector<std::string>{VelLettore::TempoInvito(i), "Sala A",
                                      "organizzato da \u2068Olga <olga@prova.test>\u2069"}));
  struct Caso {
    const char* nome;
    std::optional<ODataOra> inizio, fine;
    bool tuttoIlGiorno, ricorrente;
    std::string tempo;
  };
  // The end of an all-day event is exclusive: from 5 March 00:00 to 6 March 00:00 reads as 5 March
  // alone. An end on the next day is written with its date, but without weekday or year. With no
  // start only the repetition is left, its separator still in front.
  const std::vector<Caso> casi = {
      {"stesso giorno", Il(2024, 3, 5, 9, 0), Il(2024, 3, 5, 10, 30), false, false,
       "martedì 5 marzo 2024, 09:00 – 10:30"},
      {"fino al giorno dopo", Il(2024, 3, 5, 22, 0), Il(2024, 3, 6, 1, 0), false, false,
       "martedì 5 marzo 2024, 22:00 – 6 marzo 01:00"},
      {"senza fine", Il(2024, 3, 5, 9, 0), std::nullopt, false, false, "martedì 5 marzo 2024, 09:00"},
      {"tutto il giorno", Il(2024, 3, 5, 0, 0), Il(2024, 3, 6, 0, 0), true, false, "martedì 5 marzo 2024"},
      {"si ripete", Il(2024, 3, 5, 0, 0), std::nullopt, true, true, "martedì 5 marzo 2024 · si ripete"},
      {"senza data", std::nullopt, std::nullopt, false, true, " · si ripete"},
  };
  for (const auto& c : casi) {
    VelInvito x = i;
    x.Inizio = c.inizio;
    x.Fine = c.fine;
    x.TuttoIlGiorno = c.tuttoIlGiorno;
    x.Ricorrente = c.ricorrente;
    // Only row 0, the time, varies between the cases; the place and organizer rows were checked
    // above.
    EXPECT_EQ(VelLettore::RigheInvito(x)[0], c.tempo) << c.nome;
  }
  VelInvito risposta = i;
  risposta.Metodo = "REPLY";
  // The place is cleared but the organizer stays set, so the missing organizer line below is due
  // to the REPLY method and not to an empty field.
  risposta.Luogo.clear();
  risposta.Risposte = {"Bea: ACCEPTED"};
  EXPECT_EQ(VelLettore::TitoloInvito(risposta), "Risposta a un tuo invito");
  EXPECT_EQ(VelLettore::RigheInvito(risposta), (std::vector<std::string>{VelLettore::TempoInvito(i), "Bea: ACCEPTED"}))
      << "no organizer line in an answer";
  risposta.Metodo = "CANCEL";
  EXPECT_EQ(VelLettore::TitoloInvito(risposta), "L'organizzatore ha annullato questo evento.");
  risposta.Metodo = "cancel";
  EXPECT_EQ(VelLettore::TitoloInvito(risposta), "Invito") << "compared exactly";
  // Three states are translated; others, such as DELEGATED or a lower-case accepted, come back
  // unchanged.
  const std::vector<std::pair<std::string, std::string>> stati = {{"ACCEPTED", "accettato"},
                                                                  {"TENTATIVE", "forse"},
                                                                  {"DECLINED", "rifiutato"},
                                                                  {"DELEGATED", "DELEGATED"},
                                                                  {"accepted", "accepted"}};
  for (const auto& [s, t] : stati) EXPECT_EQ(VelLettore::Stato(s), t);
}

// One event with fixed times and people; only the method and UID vary. The UID decides which
// messages speak of the same event.
std::string Ics(const std::string& metodo, const std::string& uid) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//prova//prova//IT\r\nMETHOD:" + metodo +
         "\r\nBEGIN:VEVENT\r\nUID:" + uid +
         "\r\nDTSTAMP:20240301T100000Z\r\nDTSTART:20240305T090000Z\r\n"
         "DTEND:20240305T103000Z\r\nSUMMARY:Riunione di marzo\r\nLOCATION:Sala A\r\n"
         "ORGANIZER;CN=Olga:mailto:olga@prova.test\r\nATTENDEE;CN=Io;PARTSTAT=NEEDS-ACTION:mailto:io@prova.test\r\n"
         "ATTENDEE;CN=Bea;PARTSTAT=ACCEPTED:mailto:bea@prova.test\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Wraps the calendar in a multipart mail, with the method both in the part's Content-Type and
// inside the calendar. By default the messages share one UID, so a request, a reply and a
// cancellation concern the same event.
std::string Invito(const std::string& oggetto, const std::string& metodo, const std::string& uid = "ev1@prova.test") {
  return "From: Olga <olga@prova.test>\r\nTo: io@prova.test\r\nSubject: " + oggetto +
         "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <" + oggetto +
         "@prova.test>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"E\"\r\n\r\n"
         "--E\r\nContent-Type: text/plain\r\n\r\nVieni?\r\n--E\r\nContent-Type: text/calendar; method=" +
         metodo + "\r\n\r\n" + Ics(metodo, uid) + "\r\n--E--\r\n";
}

TEST(Invito, CartaERisposte) {
  Archivio a({Invito("richiesta", "REQUEST"), Invito("risposta", "REPLY"), Invito("annullato", "CANCEL"),
              Invito("altro", "REQUEST", "ev2@prova.test"), Filo("Posta", "m@prova.test")});
  auto* ospite = a.l->OspiteInvito();
  // Looks the label up on each call, because the card is removed and made again as messages change
  // and a kept pointer would dangle.
  auto testo = [&](const char* nome) { return a.l->findChild<QLabel*>(nome)->text().toStdString(); };
  auto bottoni = [&] {
    std::vector<std::string> v;
    for (auto* b : a.l->findChild<QWidget*>("rispostaInvito")->findChildren<QPushButton*>())
      v.push_back(b->text().toStdString());
    return v;
  };
  a.Mostra("risposta");
  ASSERT_TRUE(ospite->isVisible());
  EXPECT_EQ(testo("testaInvito"), "RISPOSTA A UN TUO INVITO");
  EXPECT_EQ(testo("titoloInvito"), "Riunione di marzo");
  EXPECT_EQ(testo("righeInvito").find("organizzato"), std::string::npos);
  EXPECT_NE(testo("righeInvito").find("Bea: ACCEPTED"), std::string::npos);
  EXPECT_TRUE(bottoni().empty());

  a.Mostra("annullato");
  EXPECT_EQ(testo("testaInvito"), "L'ORGANIZZATORE HA ANNULLATO QUESTO EVENTO.");
  EXPECT_EQ(bottoni(), std::vector<std::string>{"Togli dal calendario"});

  a.Mostra("Posta");
  EXPECT_FALSE(ospite->isVisible());
  // The card itself is gone, not merely hidden along with its host.
  EXPECT_FALSE(a.l->findChild<QWidget*>("cartaInvito"));

  // An answer the engine could not send at once is queued in the outbox, and said so.
  a.Mostra("richiesta");
  EXPECT_EQ(testo("testaInvito"), "INVITO");
  EXPECT_NE(testo("righeInvito").find("Sala A\norganizzato da \u2068Olga <olga@prova.test>\u2069"), std::string::npos)
      << testo("righeInvito");
  EXPECT_EQ(bottoni(), (std::vector<std::string>{"Accetta", "Forse", "Rifiuta"}));
  EXPECT_EQ(testo("statoInvito"), "");
  int finite = 0;
  auto i = a.l->AzioneFinita.Iscrivi([&] { ++finite; });
  a.l->findChild<QPushButton*>("accetta")->click();
  // Read before the event loop runs again, so the click must set this text itself, ahead of any
  // result from the engine.
  EXPECT_EQ(testo("statoInvito"), "Invio in corso…");
  ASSERT_TRUE(Finche([&] { return finite == 1; }, 20000));
  EXPECT_EQ(testo("statoInvito"), "Hai risposto: accettato · Posta in uscita");
  EXPECT_EQ(a.b.posta->Uscita().InUscita(), 1);
  // Shown again (the list refreshed it), the card keeps what was answered.
  a.Mostra("richiesta");
  EXPECT_EQ(testo("statoInvito"), "Hai risposto: accettato · Posta in uscita");
  // The answer belongs to the event, as the calendar keeps it: the same event's cancellation
  // shows it too; another event's invitation does not.
  a.Mostra("annullato");
  // The outbox note stays with the invitation that was answered; the cancellation, a different
  // message, shows only the answer kept for the event.
  EXPECT_EQ(testo("statoInvito"), "Hai risposto: accettato");
  a.Mostra("altro");
  EXPECT_EQ(testo("statoInvito"), "");
}

TEST(Invito, RispostaRicordataDopoIlRiavvio) {
  Archivio a({Invito("richiesta", "REQUEST")});
  ASSERT_TRUE(a.b.finestra->Calendario());
  // Compares pointers: the engine must use the window's own calendar object, not a second one over
  // the same data.
  EXPECT_EQ(a.b.posta->Inviti().Calendario(), a.b.finestra->Calendario())
      << "the window hands its calendar to the engine";
  auto testo = [&] { return a.l->findChild<QLabel*>("statoInvito")->text().toStdString(); };
  a.Mostra("richiesta");
  int finite = 0;
  auto i = a.l->AzioneFinita.Iscrivi([&] { ++finite; });
  a.l->findChild<QPushButton*>("forse")->click();
  ASSERT_TRUE(Finche([&] { return finite == 1; }, 20000));
  EXPECT_EQ(testo(), "Hai risposto: forse · Posta in uscita");

  // A new start over the same profile: pane, window, engine and calendar made again.
  i.Annulla();
  // Taken down from the outside in: subscription, pane, window, then engine, so nothing outlives
  // what it uses. The bench itself stays, and with it the directory that holds the profile and
  // archive.
  a.l.reset();
  a.b.finestra.reset();
  a.b.posta->Dispose();
  a.b.posta.reset();
  auto& w = a.b.Apri();
  // The calendar has to exist before the pane is shown the invitation, since the remembered answer
  // belongs to the event there.
  ASSERT_TRUE(Finche([&] { return w.Calendario() != nullptr; }));
  a.l = std::make_unique<VelLettore>(a.b.worker);
  a.l->Collega(VelLettore::Parti::Di(a.b.posta), &a.b.impostazioni);
  a.l->show();
  a.Mostra("richiesta");
  // The answer survives the restart, but the note about the outbox does not.
  EXPECT_EQ(testo(), "Hai risposto: forse");
}

}  // namespace
}  // namespace vel::ui
