// The context menus of the message list, of the folders and of the accounts: entries enabled,
// ticked and filled each time a menu opens, from the selection and the engine's state.
#include <QActionGroup>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "engine/account/VelGestioneAccount.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "engine/elenchi/VelArchiviLocali.h"
#include "engine/messaggi/VelEtichettePosta.h"
#include "engine/messaggi/VelOperazioni.h"
#include "engine/messaggi/VelRegolePosta.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelTasti.h"
#include "ui/main/AlberoVista.h"
#include "ui/main/ElencoVista.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ModelloCartelle.h"
#include "ui/main/VelColoriEtichette.h"
#include "ui/main/VelLettore.h"

namespace vel::ui {

namespace {

// The entry's text with the gesture's hint after a tab.
QString ConGesto(const std::string& testo, const std::string& gesto) {
  // Qt draws the text after the tab in the menu's shortcut column. It registers no key, so the
  // hint has no effect on the keyboard. Without a gesture no tab is added.
  return gesto.empty() ? Q(testo) : Q(testo + "\t" + gesto);
}

// The menu owns the action. The object name stays the same in every language, while the text
// follows the translation, so code that looks an entry up should use the name.
QAction* Voce(QMenu* m, const char* nome, const std::string& testo, const std::string& gesto = {}) {
  auto* a = m->addAction(ConGesto(testo, gesto));
  a->setObjectName(nome);
  return a;
}

// A new pixmap has undefined contents, so it is cleared to transparent before the disc is drawn;
// otherwise the corners could show noise. With no pen the brush alone fills the 12 by 12 circle.
QIcon Pallino(const QColor& colore) {
  QPixmap p(12, 12);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(Qt::NoPen);
  g.setBrush(colore);
  g.drawEllipse(QRectF(0, 0, 12, 12));
  return QIcon(p);
}

// The folders of a node below it, depth first.
void Cartelle(const VelCartellaVista& n, std::vector<const VelCartellaVista*>& out) {
  // The node itself is not added, and a parent comes before its children. The pointers lead into
  // the tree passed in, so they hold only while its nodes stay in place.
  for (const auto& f : n.Figli) {
    out.push_back(&f);
    Cartelle(f, out);
  }
}
}  // namespace

// Qt reads a single & in a menu text as the mark of a mnemonic. Doubling it keeps names literal:
// "R&D" becomes "R&&D" and is shown as "R&D".
QString MainWindow::TestoMenu(const std::string& testo) { return Q(testo).replace('&', "&&"); }

// Built once and kept in menuElenco_, unlike the folder and account menus, which are made anew at
// each call. The handlers therefore capture no message: each one reads the selection when its
// entry is clicked.
QMenu* MainWindow::MenuElenco() {
  if (menuElenco_) return menuElenco_;
  auto* m = new QMenu(this);
  menuElenco_ = m;
  m->setObjectName("menuElenco");
  m->setMinimumWidth(240);
  auto* rispondi = Voce(m, "rispondi", T("Rispondi", "Rispondi"), VelTasti::Testo(VelTasti::Rispondi));
  auto* tutti =
      Voce(m, "rispondiTutti", T("RispondiTutti", "Rispondi a tutti"), VelTasti::Testo(VelTasti::RispondiTutti));
  auto* inoltra = Voce(m, "inoltra", T("Inoltra", "Inoltra"), VelTasti::Testo(VelTasti::Inoltra));
  connect(rispondi, &QAction::triggered, this, [this] { ScriviDa(scrittura::Da::Risposta); });
  connect(tutti, &QAction::triggered, this, [this] { ScriviDa(scrittura::Da::RispostaATutti); });
  connect(inoltra, &QAction::triggered, this, [this] { ScriviDa(scrittura::Da::Inoltro); });
  auto* agenda = m->addMenu(Q(T("MettiInAgenda", "Metti in agenda")));
  // A submenu appears in its parent through its menuAction, so the name goes on that action and
  // not on the QMenu.
  agenda->menuAction()->setObjectName("mettiInAgenda");
  auto* rispondere = agenda->addAction(Q(T("AgendaRispondereMenu", "Rispondere a questa mail")));
  rispondere->setObjectName("agendaRispondere");
  connect(rispondere, &QAction::triggered, this, [this] { AgendaDaElenco(0); });
  auto* rivedere = agenda->addAction(Q(T("AgendaRivedereMenu", "Rivedere questa mail")));
  rivedere->setObjectName("agendaRivedere");
  connect(rivedere, &QAction::triggered, this, [this] { AgendaDaElenco(1); });
  m->addSeparator();
  auto* letto = Voce(m, "segnaLetto", T("SegnaLetto", "Segna come letto"), VelTasti::Testo(VelTasti::Letto));
  auto* nonLetto = Voce(m, "segnaNonLetto", T("SegnaNonLetto", "Segna come non letto"));
  // The ids of the whole selection are sent, including messages already read; the enabling below
  // only requires that at least one is unread.
  connect(letto, &QAction::triggered, this, [this] {
    std::vector<int32_t> ids;
    for (const auto& r : Selezionate()) ids.push_back(r.Id);
    SegnaLetto(ids, true);
  });
  connect(nonLetto, &QAction::triggered, this, [this] {
    std::vector<int32_t> ids;
    for (const auto& r : Selezionate()) ids.push_back(r.Id);
    SegnaLetto(ids, false);
  });
  auto* etichette = Segui(m->addMenu(Q(T("MenuEtichetta", "Etichetta"))));
  etichette->menuAction()->setObjectName("menuEtichetta");
  m->addSeparator();
  auto* sposta = Segui(m->addMenu(Q(T("SpostaIn", "Sposta in"))));
  sposta->menuAction()->setObjectName("spostaIn");
  auto* eml = Voce(m, "salvaComeEml", T("SalvaComeEml", "Salva come .eml…"));
  connect(eml, &QAction::triggered, this, [this] { SalvaEmlSelezionate(); });
  m->addSeparator();
  auto* elimina = Voce(m, "elimina", T("Elimina", "Elimina"), VelTasti::Testo(VelTasti::Elimina));
  connect(elimina, &QAction::triggered, this, [this] { EliminaSelezionate(); });
  m->addSeparator();
  auto* annulla = Voce(m, "annulla", T("AnnullaComando", "Annulla"), VelTasti::Testo(VelTasti::Annulla));
  connect(annulla, &QAction::triggered, this, [this] { Annulla(); });

  // The action and submenu pointers are captured by value, because the locals holding them end
  // with MenuElenco while the menu lives on. The selection is read once, so all the entries are
  // judged on the same rows.
  connect(m, &QMenu::aboutToShow, this, [=, this] {
    auto sel = Selezionate();
    // Without an engine there is nothing to undo: d stays empty, and the entry is disabled with
    // its plain text.
    auto d = posta_ ? posta_->Operazioni->DaAnnullare() : std::nullopt;
    annulla->setEnabled(d.has_value());
    // The description of the last operation may contain an &, so the finished text is escaped as a
    // whole: "Sposta in R&D" is stored as "Annulla: Sposta in R&&D".
    annulla->setText(ConGesto(d ? T("AnnullaComando", "Annulla") + ": " + *d : T("AnnullaComando", "Annulla"),
                              VelTasti::Testo(VelTasti::Annulla))
                         .replace('&', "&&"));
    // A mixed selection enables both entries, an empty one neither, since any_of is false on an
    // empty range.
    letto->setEnabled(std::any_of(sel.begin(), sel.end(), [](const RigaMessaggio& r) { return !r.Letto; }));
    nonLetto->setEnabled(std::any_of(sel.begin(), sel.end(), [](const RigaMessaggio& r) { return r.Letto; }));
    elimina->setEnabled(!sel.empty());
    eml->setEnabled(!sel.empty());
    // Replying, forwarding and the agenda work on exactly one message, so two selected rows
    // disable them. The agenda also needs a calendar.
    for (auto* a : {rispondi, tutti, inoltra}) a->setEnabled(sel.size() == 1);
    agenda->setEnabled(sel.size() == 1 && calendario_);
    etichette->setEnabled(!sel.empty());
    RiempiMenuEtichette(etichette, sel);

    // The destinations depend on the open folder, so the old ones are deleted first; without this
    // they would pile up at each opening.
    sposta->clear();
    // Only real folders of the open folder's account: a saved search or the snoozed list has none.
    std::string account = cartellaCorrente_.substr(0, cartellaCorrente_.find('/'));
    // The account is the part of the key before the first slash: "a1/Lavoro" gives "a1", and a key
    // without a slash is taken whole. An empty or virtual key skips the filling and leaves the
    // submenu empty.
    if (!cartellaCorrente_.empty() && !VelAlberoCartelle::ChiaveVirtuale(cartellaCorrente_)) {
      // These pointers are used after the search loop has ended, so the nodes they lead to must
      // outlive it. The account's own node is not among them, because Cartelle collects only what
      // lies below.
      std::vector<const VelCartellaVista*> cartelle;
      for (const auto& r : Nodi())
        if (r.Chiave == account) Cartelle(r, cartelle);
      for (const auto* c : cartelle) {
        if (c->Chiave == cartellaCorrente_ || VelAlberoCartelle::ChiaveVirtuale(c->Chiave)) continue;
        // The key is copied for the click handler, which runs later, when the tree that c points
        // into may have been rebuilt.
        std::string chiave = c->Chiave;
        auto* a = sposta->addAction(TestoMenu(c->Percorso));
        a->setData(Q(chiave));
        connect(a, &QAction::triggered, this, [this, chiave] { SpostaSelezionate(chiave); });
      }
    }
    // This test has to follow the filling, because it counts the destinations just added. The
    // submenu opens only with something to move and somewhere to move it.
    sposta->setEnabled(!sel.empty() && !sposta->actions().isEmpty());
  });
  return Segui(m);
}

// Rebuilt from the settings at each call, so a label added, renamed or recoloured shows at the
// next opening. The rows decide the ticks and whether the removal entry is enabled.
void MainWindow::RiempiMenuEtichette(QMenu* menu, const std::vector<RigaMessaggio>& righe) {
  menu->clear();
  auto definizioni = amb_.Impostazioni->Etichette().value_or(std::vector<VelEtichetta>{});
  for (size_t i = 0; i < definizioni.size(); ++i) {
    const auto& e = definizioni[i];
    std::string chiave = e.Chiave.value_or("");
    // Only the first nine labels get a digit as hint: index 0 shows 1, index 8 shows 9, index 9
    // shows none.
    std::string gesto = i < 9 ? std::to_string(i + 1) : "";
    auto* a = menu->addAction(TestoMenu(VelEtichette::Nome(e)) + (gesto.empty() ? "" : Q("\t" + gesto)));
    a->setCheckable(true);
    a->setChecked(HannoTutte(righe, chiave));
    a->setIcon(Pallino(VelColoriEtichette::Pennelli(e.Colore.value_or(VelColoriEtichette::kNeutro)).Opaco));
    // The label is captured by value, as the list of definitions ends with this method. Qt flips
    // the tick on a click, but the handler ignores that state, and the next opening works it out
    // again from the rows.
    connect(a, &QAction::triggered, this, [this, e] { EtichettaSelezionate(e); });
  }
  menu->addSeparator();
  auto* nessuna = Voce(menu, "nessunaEtichetta", T("NessunaEtichetta", "Nessuna etichetta"),
                       VelTasti::Testo(VelTasti::NessunaEtichetta));
  nessuna->setEnabled(
      std::any_of(righe.begin(), righe.end(), [](const RigaMessaggio& r) { return !r.Etichette.empty(); }));
  connect(nessuna, &QAction::triggered, this, [this] { TogliEtichetteSelezionate(); });
  auto* gestisci = Voce(menu, "gestisciEtichette", T("GestisciEtichette", "Gestisci le etichette…"));
  connect(gestisci, &QAction::triggered, this, [this] { ApriImpostazioni(std::string("Etichette")); });
}

// The order of the tests matters: searches and virtual folders go to their own menu first, then a
// node with an account id gets the account menu, and what remains is treated as a real folder.
QMenu* MainWindow::MenuCartella(const VelCartellaVista& nodo) {
  if (!nodo.Ricerca.empty() || VelAlberoCartelle::ChiaveVirtuale(nodo.Chiave)) return MenuRicerca(nodo);
  if (!nodo.AccountId.empty()) return MenuAccount(nodo.AccountId);
  // The handlers run after the caller's reference may have ended, so they share this copy. Its
  // counts are those of the moment the menu was built.
  VelCartellaVista n = nodo;
  auto* m = new QMenu(this);
  m->setObjectName("menuCartella");
  m->setMinimumWidth(200);
  auto* lette = Voce(m, "segnaTutteLette", T("SegnaTutteLette", "Segna tutte come lette"));
  connect(lette, &QAction::triggered, this, [this, n] { SegnaCartellaLetta(n); });
  // Text and visibility wait for aboutToShow, where the engine says whether the folder can be
  // emptied and of which kind it is.
  auto* svuota = Voce(m, "svuota", "");
  svuota->setVisible(false);
  connect(svuota, &QAction::triggered, this, [this, n] { SvuotaCartella(n); });
  auto* regole = Voce(m, "applicaRegole", T("ApplicaRegole", "Applica le regole"));
  auto elenco = amb_.Impostazioni->Regole().value_or(std::vector<VelRegola>{});
  // Needs at least one message in the folder and one active rule. Both are checked while building,
  // not at opening.
  regole->setEnabled(nodo.Totale > 0 &&
                     std::any_of(elenco.begin(), elenco.end(), [](const VelRegola& r) { return r.Attiva; }));
  connect(regole, &QAction::triggered, this, [this, n] { ApplicaRegole(n); });
  VociNotizie(m, n);
  m->addSeparator();
  connect(Voce(m, "nuovaCartella", T("NuovaCartella", "Nuova cartella…")), &QAction::triggered, this,
          [this, n] { NuovaCartella(n); });
  m->addSeparator();
  auto* rinomina = Voce(m, "rinominaCartella", T("RinominaCartella", "Rinomina…"));
  connect(rinomina, &QAction::triggered, this, [this, n] { RinominaCartella(n); });
  auto* elimina = Voce(m, "eliminaCartella", T("EliminaCartella", "Elimina cartella…"));
  connect(elimina, &QAction::triggered, this, [this, n] { EliminaCartella(n); });
  auto* usa = m->addMenu(Q(T("UsaCome", "Usa come")));
  usa->menuAction()->setObjectName("usaCome");
  // An action group is exclusive by default, so ticking one use clears the tick of the others.
  auto* gruppo = new QActionGroup(usa);
  struct Uso {
    const char* chiave;
    const char* predefinito;
    std::optional<std::string> nome;
  };
  // The names with a backslash are the IMAP special-use attributes and must stay exactly so; only
  // the labels are translated. The entry without a name hands the choice back to the server.
  const Uso usi[] = {{"UsoPostaInviata", "Posta inviata", "\\Sent"},
                     {"UsoBozze", "Bozze", "\\Drafts"},
                     {"UsoCestino", "Cestino", "\\Trash"},
                     {"UsoPostaIndesiderata", "Posta indesiderata", "\\Junk"},
                     {"UsoAutomatico", "Automatico (come dice il server)", std::nullopt}};
  std::vector<std::pair<QAction*, std::optional<std::string>>> voci;
  for (const auto& u : usi) {
    if (!u.nome) usa->addSeparator();
    auto* a = usa->addAction(Q(T(u.chiave, u.predefinito)));
    a->setCheckable(true);
    a->setActionGroup(gruppo);
    voci.emplace_back(a, u.nome);
    auto nome = u.nome;
    // Key and name are captured by value because the loop variable and the table are gone at the
    // click. The job works on a local copy of posta_ and does not touch the window from the
    // worker.
    connect(a, &QAction::triggered, this, [this, chiave = n.Chiave, nome] {
      if (!posta_) return;
      auto posta = posta_;
      amb_.Worker
          ->Run(VelPriorita::Utente, [posta, chiave, nome] { posta->Albero->ScegliCartellaSpeciale(chiave, nome); })
          .Poi(VelPostaUi::Dispatcher(), [w = QPointer<MainWindow>(this)](VelTask<void> t) {
            // Risultato throws again what the job threw. The error is logged in any case, but
            // shown only if the window still exists.
            try {
              t.Risultato();
            } catch (const std::exception& e) {
              VelLog::Errore("scelta dell'uso della cartella", e);
              if (w) w->Stato(e.what());
            }
          });
    });
  }
  auto* linea = m->addSeparator();
  linea->setVisible(false);
  auto* rimuovi = Voce(m, "rimuoviArchivio", T("RimuoviArchivio", "Rimuovi l'archivio importato…"));
  rimuovi->setVisible(false);
  connect(rimuovi, &QAction::triggered, this, [this, n] { RimuoviArchivio(n); });

  connect(m, &QMenu::aboutToShow, this, [=, this] {
    lette->setEnabled(n.NonLette > 0);
    // With no engine the folder counts as protected: renaming and deleting are disabled, and the
    // return below leaves the hidden entries hidden.
    bool protetta = !posta_ || posta_->Albero->CartellaProtetta(n.Chiave);
    rinomina->setEnabled(!protetta);
    elimina->setEnabled(!protetta);
    if (!posta_) return;
    // Zero means the folder cannot be emptied, 2 picks the junk wording, and any other value the
    // trash wording.
    int32_t tipo = posta_->ArchiviLocali->Svuotabile(n.Chiave);
    svuota->setVisible(tipo != 0);
    svuota->setText(Q(tipo == 2 ? T("SvuotaSpam", "Svuota posta indesiderata") : T("SvuotaCestino", "Svuota cestino")));
    svuota->setEnabled(n.Totale > 0);
    bool archivio = posta_->ArchiviLocali->ArchivioLocale(n.Chiave);
    linea->setVisible(archivio);
    rimuovi->setVisible(archivio);
    usa->menuAction()->setVisible(!archivio);
    auto effettivo = posta_->Albero->UsoEffettivo(n.Chiave);
    bool aMano = posta_->Albero->UsoSceltoAMano(n.Chiave);
    // The automatic entry comes last, which matters in an exclusive group. If the server made the
    // folder \Sent, "Posta inviata" is ticked first and then loses the tick to "Automatico"; if
    // the user chose it by hand, "Automatico" is set to false and "Posta inviata" keeps it.
    for (auto& [a, nome] : voci)
      a->setChecked(nome ? (effettivo && VelEtichettePosta::Contiene({*effettivo}, *nome)) : !aMano);
  });
  // Qt hides a menu before it fires the chosen action, so deleting it at once would destroy the
  // action before its handler runs. The queued call puts the deletion off to the event loop.
  connect(m, &QMenu::aboutToHide, m, &QObject::deleteLater, Qt::QueuedConnection);
  return Segui(m);
}

QMenu* MainWindow::MenuAccount(const std::string& id) {
  auto* m = new QMenu(this);
  m->setObjectName("menuAccount");
  m->setMinimumWidth(200);
  auto* su = Voce(m, "spostaSu", T("SpostaSu", "Sposta su"));
  auto* giu = Voce(m, "spostaGiu", T("SpostaGiu", "Sposta giù"));
  connect(su, &QAction::triggered, this, [this, id] {
    if (posta_) posta_->GestioneAccount->SpostaAccount(id, -1);
  });
  connect(giu, &QAction::triggered, this, [this, id] {
    if (posta_) posta_->GestioneAccount->SpostaAccount(id, +1);
  });
  m->addSeparator();
  connect(Voce(m, "impostazioniAccount", T("ImpostazioniAccount", "Impostazioni dell'account…")), &QAction::triggered,
          this, [this] { ApriImpostazioni(std::string("Account")); });
  connect(m, &QMenu::aboutToShow, this, [=, this] {
    // With 3 accounts, position 0 allows only down, 1 both, and 2 only up, since 2 < 2 is false.
    // Without an engine the pair {-1, 0} disables both entries.
    auto [posizione, numero] =
        posta_ ? posta_->GestioneAccount->PosizioneAccount(id) : std::pair<int32_t, int32_t>{-1, 0};
    su->setEnabled(posizione > 0);
    giu->setEnabled(posizione >= 0 && posizione < numero - 1);
  });
  connect(m, &QMenu::aboutToHide, m, &QObject::deleteLater, Qt::QueuedConnection);
  return Segui(m);
}

void MainWindow::ApplicaRegole(const VelCartellaVista& nodo) {
  if (!posta_) return;
  Stato(T("RegoleInCorso", "Applico le regole…"));
  auto posta = posta_;
  // The rules are read here and handed to the job as a copy, so changes made in the settings
  // meanwhile do not affect a run in progress.
  auto regole = amb_.Impostazioni->Regole().value_or(std::vector<VelRegola>{});
  std::string chiave = nodo.Chiave;
  auto lavoro = amb_.Worker->Run(
      VelPriorita::Utente, [posta, chiave, regole] { return posta->Regole->ApplicaRegoleACartella(chiave, regole); },
      {}, "regole su " + nodo.Nome);
  Dopo(lavoro, [this](VelTask<int32_t> t) {
    int32_t n = 0;
    try {
      n = t.Prendi();
    } catch (const std::exception& e) {
      // Never left at "…in corso": the failure is said and logged.
      VelLog::Errore("regole sulla cartella", e);
      Stato(formato::Componi(OTranslate::Cultura(), T("RegoleFallite", "Regole non applicate: {0}"), {e.what()}));
      return;
    }
    Stato(OTranslate::P("RegoleApplicate", n, "Regole applicate: {0} mail", "Regole applicate: {0} mail"));
    // A run that touched no mail is still reported, but the folders are reloaded only when
    // something changed.
    if (n > 0) AggiornaCartelle(true);
  });
}

void MainWindow::SalvaEmlSelezionate() {
  std::vector<int32_t> ids;
  for (const auto& r : Selezionate()) ids.push_back(r.Id);
  if (ids.empty()) return;
  // The outcome may arrive after the window has closed, so the callback holds a guarded pointer
  // that turns null with it.
  lettore_->SalvaComeEml(ids, [w = QPointer<MainWindow>(this)](const std::string& esito) {
    if (w) w->Stato(esito);
  });
}

}  // namespace vel::ui
