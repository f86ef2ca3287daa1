// The "Etichette" page: the ordered label definitions (name, colour, order), their removal from
// the mail too, new labels, and the keywords that arrived from other programs without one.
// Every change stores a whole new list and shows the page again, so the page is the stored list.
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QWidgetAction>
#include <thread>

#include "core/OFormato.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "engine/messaggi/VelEtichettePosta.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/windows/EsitoLavoro.h"
#include "ui/windows/McpConfermaWindow.h"
#include "ui/windows/SettingsWindow.h"

namespace vel::ui {

using namespace OAva;

namespace {

// Serves as the fallback in Colore and as the stored colour of a keyword added from the mail.
constexpr const char* kGrigio = "#868E96";

// "#" and six hex digits, else the grey of keywords without a colour.
QColor Colore(const std::optional<std::string>& c) {
  // The pattern is stricter than QColor, which also takes names and short forms: "red" and "#abc"
  // both end up grey here. The static keeps the expression from being compiled again for each row.
  static const QRegularExpression forma("^#[0-9A-Fa-f]{6}$");
  if (c && forma.match(Q(*c)).hasMatch()) return QColor(Q(*c));
  return QColor(kGrigio);
}

// Used for the colour button of a row and for the tints in its menu. The style sheet receives
// c.name(), which is in the form #rrggbb, so stored text does not enter it directly.
QPushButton* Campione(const QColor& c, int l, int a) {
  auto* b = new QPushButton;
  b->setFixedSize(l, a);
  b->setFlat(true);
  b->setAutoFillBackground(true);
  b->setStyleSheet(
      QString("QPushButton{background:%1;border:1px solid rgba(0,0,0,60);border-radius:3px;padding:0}").arg(c.name()));
  return b;
}

// The name box saves on focus loss and on Enter (which it swallows).
class CasellaNome : public QLineEdit {
 public:
  // May be left empty, in which case both events keep their ordinary effect on the box. Enter and
  // the following loss of focus can each call it, so the function has to cope with being called
  // twice.
  std::function<void()> Salva;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      if (Salva) Salva();
      e->accept();
      return;
    }
    QLineEdit::keyPressEvent(e);
  }
  void focusOutEvent(QFocusEvent* e) override {
    // The base class finishes its own focus handling first, because Salva can lead to the page
    // being replaced.
    QLineEdit::focusOutEvent(e);
    if (Salva) Salva();
  }
};
}  // namespace

// Every edit on this page goes through here. It reads the stored list afresh, lets cambio edit the
// copy, stores it and asks for the page again. cambio has finished when this returns, which is why
// callers may capture their locals by reference. A change that touches nothing still stores the
// list.
void SettingsWindow::CambiaEtichette(const std::function<void(std::vector<VelEtichetta>&)>& cambio) {
  std::vector<VelEtichetta> l = imp_->Etichette().value_or(std::vector<VelEtichetta>{});
  cambio(l);
  imp_->ImpostaEtichette(std::move(l));
  MostraPoi("Etichette");
}

QWidget* SettingsWindow::Etichette() {
  auto* pagina = Sezione();
  Children(pagina, {Nota(T("ImpEtichetteNota",
                           "Le etichette colorano le mail nell'elenco. Sono parole chiave IMAP: si vedono anche in "
                           "Thunderbird e negli altri programmi, e le cinque classiche (Importante, Lavoro, Personale, "
                           "Da fare, Più tardi) sono le stesse di Thunderbird. Nell'elenco i tasti da 1 a 9 mettono e "
                           "tolgono le etichette in quest'ordine, 0 le toglie tutte."))});
  // A copy taken for this build of the page. Rows remember their index in it, while the handlers
  // edit the list read at click time, so they compare the index with that list's size again.
  const std::vector<VelEtichetta> elenco = imp_->Etichette().value_or(std::vector<VelEtichetta>{});
  for (size_t i = 0; i < elenco.size(); ++i) {
    const VelEtichetta& e = elenco[i];
    // The number is the key that sets the label, and there are keys for nine: index 8 shows "9",
    // index 9 shows nothing.
    auto* numero = VAlign(Resource(TextBlock(i < 9 ? std::to_string(i + 1) : ""), OProprieta::Primo, "VelTestoTenue"),
                          OAllinea::Centro);
    numero->setFixedWidth(18);
    numero->setObjectName("numero");
    auto* colore = Campione(Colore(e.Colore), 26, 22);
    colore->setObjectName("colore");
    colore->setToolTip(Q(T("ColoreEtichetta", "Colore")));
    auto* menu = new QMenu(colore);
    auto* tavolozza = Margin(WrapPanel(0), 6);
    tavolozza->setFixedWidth(180);
    for (const char* c : kTavolozza) {
      auto* campione = Campione(QColor(c), 24, 24);
      campione->setObjectName("tinta");
      campione->setToolTip(c);
      Margin(campione, 3);
      // The handler captures the row index by value, since the loop variable is gone by the time
      // of the click. The menu is closed first because it belongs to a button of the page about to
      // be replaced.
      OnClick(campione, [this, menu, i, c] {
        menu->close();
        CambiaEtichette([&](std::vector<VelEtichetta>& l) {
          if (i < l.size()) l[i].Colore = std::string(c);
        });
      });
      Children(tavolozza, {campione});
    }
    // A QMenu holds actions, not widgets, so the palette is wrapped in one. The action takes
    // ownership of the widget, and the menu is a child of the colour button, so they are destroyed
    // with the row.
    auto* azione = new QWidgetAction(menu);
    azione->setDefaultWidget(tavolozza);
    menu->addAction(azione);
    // popup returns at once, unlike exec. The point (0, height) places the menu directly under the
    // button.
    OnClick(colore, [colore, menu] { menu->popup(colore->mapToGlobal(QPoint(0, colore->height()))); });

    auto* nome = new CasellaNome;
    nome->setObjectName("nomeEtichetta");
    nome->setFixedWidth(220);
    nome->setText(Q(VelEtichette::Nome(e)));
    std::string chiave = e.Chiave.value_or("");
    // Saves the name just when it differs from the stored one. The lambda is mutable because fatto
    // is its own state and has to last from one call to the next.
    nome->Salva = [this, nome, i, chiave, attuale = e.Nome, fatto = false]() mutable {
      // Enter, then the focus leaving the box of the page being replaced: one change only.
      if (fatto) return;
      std::string t(testo::Trim(S(nome->text())));
      std::optional<std::string> nuovo;
      // An empty box, or one holding the predefined name, is stored as no name at all. The label
      // then keeps following the predefined name instead of freezing the current text.
      if (!t.empty() && t != VelEtichette::NomePredefinito(chiave)) nuovo = t;
      // Leaving the box without an edit usually ends here, so tabbing through the rows does not
      // rebuild the page.
      if (nuovo == attuale) return;
      fatto = true;
      CambiaEtichette([&](std::vector<VelEtichetta>& l) {
        if (i < l.size()) l[i].Nome = nuovo;
      });
    };
    auto* su = OnClick(Content(new QPushButton, "↑"), [this, i] {
      CambiaEtichette([&](std::vector<VelEtichetta>& l) {
        // Moves the label one place up: with A, B, C and i = 2 the list becomes A, C, B, and C now
        // answers to key 2 instead of 3.
        if (i > 0 && i < l.size()) std::swap(l[i - 1], l[i]);
      });
    });
    su->setObjectName("su");
    su->setEnabled(i > 0);
    auto* giu = OnClick(Content(new QPushButton, "↓"), [this, i] {
      CambiaEtichette([&](std::vector<VelEtichetta>& l) {
        // Written as i + 1 < size because size() - 1 would wrap round on an empty list.
        if (i + 1 < l.size()) std::swap(l[i], l[i + 1]);
      });
    });
    giu->setObjectName("giu");
    giu->setEnabled(i + 1 < elenco.size());
    // e is captured as a copy, so the confirmation still has the right label after the page and
    // its list are gone.
    auto* elimina = OnClick(Content(new QPushButton, T("Elimina", "Elimina")), [this, e] { EliminaEtichetta(e); });
    elimina->setObjectName("eliminaEtichetta");
    auto* riga = Children(Stack(Qt::Horizontal, 8),
                          {numero, VAlign(colore, OAllinea::Centro), VAlign(nome, OAllinea::Centro), su, giu, elimina});
    riga->setObjectName("rigaEtichetta");
    Children(pagina, {HAlign(riga, OAllinea::Inizio)});
  }
  auto* nuova =
      OnClick(Content(new QPushButton, T("NuovaEtichetta", "Nuova etichetta…")), [this] { NuovaEtichetta(); });
  nuova->setObjectName("nuovaEtichetta");
  Children(pagina, {HAlign(nuova, OAllinea::Inizio)});
  if (posta_) {
    auto* altri = Stack(Qt::Vertical, 6);
    altri->setObjectName("etichetteDaAltri");
    Children(pagina, {altri});
    QPointer<QWidget> p(altri);
    QPointer<SettingsWindow> w(this);
    auto posta = posta_;
    // The search through the mail runs off the interface thread, so the page appears without
    // waiting for it. The thread works on copies of posta and elenco and does not dereference the
    // two guarded pointers; that is left to the function it posts.
    std::thread([posta, elenco, p, w] {
      std::vector<std::string> chiavi;
      try {
        chiavi = posta->Etichettatura->EtichetteSenzaDefinizione(elenco);
      } catch (...) {
        // An exception leaving a thread would end the program. After a failed search the page
        // simply lacks the extra section.
        return;
      }
      VelPostaUi::Invia([chiavi, p, w] {
        // Counts each search that completed, including one that found nothing or whose page has
        // been replaced since. A failed search is not counted.
        if (w) ++w->lettureDaAltri_;
        // p is null when the page was rebuilt during the search; the newer page runs its own.
        if (p && w && !chiavi.empty()) w->MostraEtichetteDaAltri(p, chiavi);
      });
    }).detach();
  }
  return pagina;
}

// Fills the placeholder left at the end of the page. The caller has already checked that chiavi is
// not empty, so the title does not appear over an empty list.
void SettingsWindow::MostraEtichetteDaAltri(QWidget* pila, const std::vector<std::string>& chiavi) {
  Children(pila, {Titolo(T("EtichetteDaAltri", "Etichette arrivate da altri programmi")),
                  Nota(T("EtichetteDaAltriNota",
                         "Parole chiave trovate nelle mail ma senza un nome e un colore in "
                         "Velmaris: aggiungile all'elenco per vederle colorate."))});
  for (const auto& k : chiavi) {
    auto* aggiungi = OnClick(Content(new QPushButton, T("AggiungiAllElenco", "Aggiungi all'elenco")), [this, k] {
      // Adds the keyword with no name and the grey colour. The page shown afterwards searches
      // again with the longer list, which now defines this keyword.
      CambiaEtichette([&](std::vector<VelEtichetta>& l) { l.push_back({k, std::nullopt, std::string(kGrigio)}); });
    });
    aggiungi->setObjectName("aggiungiEtichetta");
    // Visibile is applied to the text on screen; the button beside it stores k exactly as it was
    // found.
    auto* testo = VAlign(Resource(TextBlock(McpConfermaWindow::Visibile(k, false)), OProprieta::Primo, "VelTesto"),
                         OAllinea::Centro);
    testo->setObjectName("parolaChiave");
    Children(pila, {Children(DockPanel(), {Dock(aggiungi, OLato::Right), testo})});
  }
}

void SettingsWindow::NuovaEtichetta() {
  std::string titolo = T("NuovaEtichetta", "Nuova etichetta…");
  // The button's text is reused as the dialog title without its ellipsis. "…" takes three bytes in
  // UTF-8, hence the size of the literal and not 1.
  if (titolo.ends_with("…")) titolo.resize(titolo.size() - std::string_view("…").size());
  QPointer<SettingsWindow> w(this);
  VelDomanda::Chiedi(this, titolo, T("NomeEtichetta", "Nome dell'etichetta"), "", T("Salva", "Salva"),
                     [](const std::string& t) {
                       // The check answers through a task: a text is the reason for refusing the
                       // name, nullopt accepts it. The promise is fulfilled before the task is
                       // returned, so there is nothing to wait for.
                       VelPromessa<std::optional<std::string>> p;
                       auto esito = p.Task();
                       if (testo::Trim(t).empty()) p.Valore(T("NomeEtichettaVuoto", "Scrivi un nome."));
                       else p.Valore(std::nullopt);
                       return esito;
                     })
      .Poi(VelPostaUi::Dispatcher(), [w](VelTask<std::optional<std::string>> r) {
        if (!w || r.Fallito() || r.Annullato() || !r.Risultato()) return;
        std::string nome(testo::Trim(*r.Risultato()));
        w->CambiaEtichette([&](std::vector<VelEtichetta>& l) {
          // The palette is used in turn: the first label takes colour 0, and once the list is as
          // long as the palette the next label starts again at colour 0. The key is derived from
          // the name and the list before the new entry is added.
          l.push_back(
              {VelEtichette::NuovaChiave(nome, l), nome, std::string(kTavolozza[l.size() % kTavolozza.size()])});
        });
      });
}

void SettingsWindow::EliminaEtichetta(const VelEtichetta& e) {
  QPointer<SettingsWindow> w(this);
  // The key is copied because the work ends long after this call returns. The label is identified
  // by key and not by position, since the order may change while the question is open.
  std::string chiave = e.Chiave.value_or("");
  std::string domanda = formato::Componi(
      OTranslate::Cultura(),
      T("EliminaEtichettaDomanda",
        "Eliminare l'etichetta «{0}»? Verrà tolta anche dalle mail che ce l'hanno (anche sul server)."),
      {McpConfermaWindow::Visibile(VelEtichette::Nome(e), false)});
  VelConferma::Mostra(this, T("Elimina", "Elimina"), domanda, T("Elimina", "Elimina"))
      .Poi(VelPostaUi::Dispatcher(), [w, chiave](VelTask<bool> r) {
        if (!w || r.Fallito() || r.Annullato() || !r.Risultato()) return;
        // Removes the definition, and is shared by the path without mail and the path that cleans
        // the mail first. It checks the window again because it can run after a long job.
        auto togli = [w, chiave] {
          if (!w) return;
          w->CambiaEtichette([&](std::vector<VelEtichetta>& l) {
            // IMAP keywords do not distinguish case, so "Lavoro" and "lavoro" count as the same
            // label and both definitions go.
            std::erase_if(
                l, [&](const VelEtichetta& x) { return testo::UgualeIgnoraCase(x.Chiave.value_or(""), chiave); });
          });
        };
        if (!w->posta_) {
          togli();
          return;
        }
        auto posta = w->posta_;
        // The keyword is taken off the mail first and the definition is removed in the
        // continuation. The reverse order would leave coloured mail with an undefined keyword if
        // the job failed.
        w->worker_
            .Run(VelPriorita::Utente, [posta, chiave] { return posta->Etichettatura->TogliEtichettaOvunque(chiave); })
            .Poi(VelPostaUi::Dispatcher(), [w, togli](VelTask<int32_t> t) {
              if (!w) return;
              if (t.Fallito() || t.Annullato()) {
                // The definition stays while the mail still carries the keyword.
                VelConferma::Mostra(
                    w, T("Elimina", "Elimina"),
                    formato::Componi(OTranslate::Cultura(), T("OperazioneNonRiuscita", "Operazione non riuscita: {0}"),
                                     {MessaggioErrore(t.Errore())}))
                    .Poi(VelPostaUi::Dispatcher(), [](VelTask<bool> x) { x.Fallito(); });
                return;
              }
              togli();
            });
      });
}

}  // namespace vel::ui
