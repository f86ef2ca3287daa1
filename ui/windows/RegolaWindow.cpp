/*
 * Builds the editor of one mail rule and turns its rows back into a rule. Each condition or action
 * becomes a row widget whose combo entries carry the enumeration numbers; saving reads the rows
 * back, drops the incomplete ones and either shows one error or fills the shared result and
 * closes. The folder list arrives later from the worker, so action rows hold their current target
 * separately from the visible list and rebuild that list when the folders come. The naming
 * functions serve both the combos and the one-line summary.
 */
#include "ui/windows/RegolaWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/OFormato.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelUi.h"
#include "ui/windows/EsitoModale.h"
#include "ui/windows/McpConfermaWindow.h"

namespace vel::ui {

using namespace OAva;

namespace {

// The number stays visible in the text, so 7 reads "sconosciuto (7)" unless a translation words it
// differently.
std::string Sconosciuto(int32_t n) {
  return formato::Componi(OTranslate::Cultura(), T("RegolaValoreSconosciuto", "sconosciuto ({0})"),
                          {std::to_string(n)});
}

// The five entries of an enumeration in value order; a value outside them gets an entry of its
// own, selected, so that an unknown number is neither hidden nor replaced by the first entry.
template <class E>
QComboBox* Tendina(E valore, std::string (*nome)(E), int larghezza) {
  // Each entry stores its number as item data, and Scelto reads that data rather than the index. A
  // value of 7 gets a sixth entry at index 5 with data 7, so it comes back as 7 when the row is
  // read.
  auto* c = new QComboBox;
  for (int32_t v = 0; v < 5; ++v) c->addItem(Q(nome(E(v))), v);
  int32_t n = int32_t(valore);
  if (n < 0 || n >= 5) c->addItem(Q(Sconosciuto(n)), n);
  c->setCurrentIndex(c->findData(n));
  c->setFixedWidth(larghezza);
  return c;
}

// Returns the enumeration number stored by Tendina, which may lie outside 0 to 4 when the unknown
// entry is selected.
int32_t Scelto(const QComboBox* c) {
  // No selection counts as the first entry.
  return c->currentIndex() < 0 ? 0 : c->currentData().toInt();
}

QPushButton* NuovoTogli() {
  auto* b = Content(new QPushButton, "✕");
  b->setFixedWidth(34);
  b->setToolTip(Q(T("Togli", "Togli")));
  b->setObjectName("togli");
  return b;
}

QLabel* Titoletto(std::string_view testo) {
  return Margin(Resource(FontWeight(FontSize(TextBlock(testo), 13.5), 600), OProprieta::Primo, "VelTesto"), 0, 6, 0, 0);
}

// Decides three things that must agree: whether the target list shows, whether the row returns its
// chosen target, and whether an empty target makes Salva skip the row.
bool ConBersaglio(VelAzioneRegola t) { return t == VelAzioneRegola::Sposta || t == VelAzioneRegola::Etichetta; }

// The range 0 to 4 must match the entries built by Tendina; a sixth kind added to one place only
// would be treated as unknown here.
bool Conosciuta(VelAzioneRegola t) { return int32_t(t) >= 0 && int32_t(t) < 5; }

// Walks the tree depth first, adding a folder before its children. `radice` stays the same through
// the recursion because its name prefixes each entry: root "Lavoro" and path "Archivio/Fatture"
// give "Lavoro · Archivio/Fatture".
void Cammina(const VelCartellaVista& radice, const VelCartellaVista& nodo, std::vector<RegolaWindow::Voce>& out) {
  for (const auto& f : nodo.Figli) {
    // A node without a key, or marked as a root, cannot be a target, but its children are still
    // visited below.
    if (!f.Chiave.empty() && !f.Radice) out.push_back({f.Chiave, radice.Nome + " · " + f.Percorso});
    Cammina(radice, f, out);
  }
}
}  // namespace

// ---- names and summary ----

std::string RegolaWindow::NomeCampo(VelCampoRegola campo) {
  // There is no default branch: a number outside the listed values falls past the switch to the
  // unknown text. The same holds for the two functions that follow.
  switch (campo) {
    case VelCampoRegola::Da: return T("CampoRegolaDa", "Mittente");
    case VelCampoRegola::A: return T("CampoRegolaA", "Destinatari (A, Cc)");
    case VelCampoRegola::Oggetto: return T("CampoRegolaOggetto", "Oggetto");
    case VelCampoRegola::Testo: return T("CampoRegolaTesto", "Testo");
    case VelCampoRegola::Account: return T("CampoRegolaAccount", "Account");
  }
  return Sconosciuto(int32_t(campo));
}

std::string RegolaWindow::NomeConfronto(VelConfrontoRegola confronto) {
  switch (confronto) {
    case VelConfrontoRegola::Contiene: return T("ConfrontoContiene", "contiene");
    case VelConfrontoRegola::NonContiene: return T("ConfrontoNonContiene", "non contiene");
    case VelConfrontoRegola::Uguale: return T("ConfrontoUguale", "è");
    case VelConfrontoRegola::IniziaCon: return T("ConfrontoIniziaCon", "comincia con");
    case VelConfrontoRegola::FinisceCon: return T("ConfrontoFinisceCon", "finisce con");
  }
  return Sconosciuto(int32_t(confronto));
}

std::string RegolaWindow::NomeAzione(VelAzioneRegola azione) {
  switch (azione) {
    case VelAzioneRegola::Sposta: return T("AzioneSposta", "Sposta in");
    case VelAzioneRegola::Etichetta: return T("AzioneEtichetta", "Metti l'etichetta");
    case VelAzioneRegola::SegnaLetta: return T("AzioneSegnaLetta", "Segna come letta");
    case VelAzioneRegola::Stella: return T("AzioneStella", "Metti la stellina");
    case VelAzioneRegola::Cestino: return T("AzioneCestino", "Sposta nel Cestino");
  }
  return Sconosciuto(int32_t(azione));
}

std::string RegolaWindow::NomeValore(const VelAzioneDiRegola& azione, const std::vector<VelEtichetta>& etichette) {
  std::string v = azione.Valore.value_or("");
  if (azione.Tipo == VelAzioneRegola::Etichetta) {
    // A label key absent from the list is shown as it is, so the summary still says something
    // about the action.
    const VelEtichetta* e = VelEtichette::Trova(etichette, v);
    return e ? VelEtichette::Nome(*e) : v;
  }
  // Only the part up to the first slash goes: "conto/Archivio/Fatture" becomes "Archivio/Fatture".
  // A value without a slash is returned whole.
  size_t barra = v.find('/');
  return barra == std::string::npos ? v : v.substr(barra + 1);
}

// With the default texts, a rule that needs both conditions reads: Mittente contiene «banca» ·
// Oggetto contiene «conto»  →  Segna come letta. The joint becomes " | " when one condition is
// enough. Absent lists count as empty, so the arrow is written even with nothing around it.
std::string RegolaWindow::Riassunto(const VelRegola& regola, const std::vector<VelEtichetta>& etichette) {
  std::string s;
  const std::string_view giunto = regola.Tutte ? " · " : " | ";
  for (const auto& c : regola.Condizioni.value_or(std::vector<VelCondizioneRegola>{})) {
    if (!s.empty()) s += giunto;
    s += NomeCampo(c.Campo) + " " + NomeConfronto(c.Confronto) + " «" + c.Valore.value_or("") + "»";
  }
  s += "  →  ";
  // A flag is needed here because the text already holds the arrow, so testing for an empty
  // string, as the conditions do, would put a comma before the first action.
  bool primo = true;
  for (const auto& a : regola.Azioni.value_or(std::vector<VelAzioneDiRegola>{})) {
    if (!primo) s += ", ";
    primo = false;
    s += NomeAzione(a.Tipo);
    if (!a.Valore.value_or("").empty()) s += " «" + NomeValore(a, etichette) + "»";
  }
  return s;
}

// Each root is passed both as the name to prefix and as the node to start from; the root itself is
// not added.
std::vector<RegolaWindow::Voce> RegolaWindow::Raccogli(const std::vector<VelCartellaVista>& radici) {
  std::vector<Voce> out;
  for (const auto& r : radici) Cammina(r, r, out);
  return out;
}

// ---- rows ----

RegolaWindow::RigaCondizione::RigaCondizione(const VelCondizioneRegola& c, std::function<void(QWidget*)> togli)
    : azioneTogli_(std::move(togli)) {
  setObjectName("rigaCondizione");
  campo_ = Margin(Tendina(c.Campo, &RegolaWindow::NomeCampo, 150), 0, 0, 6, 0);
  campo_->setObjectName("campo");
  confronto_ = Margin(Tendina(c.Confronto, &RegolaWindow::NomeConfronto, 150), 0, 0, 6, 0);
  confronto_->setObjectName("confronto");
  testo_ = FontSize(new QLineEdit(Q(c.Valore.value_or(""))), 13);
  testo_->setObjectName("testoCondizione");
  // The button goes through TogliClic, which hands the row to the callback. The row never deletes
  // itself; the window must first take it out of its lists.
  togli_ = Margin(OnClick(NuovoTogli(), [this] { TogliClic(); }), 6, 0, 0, 0);
  auto* l = new ODockLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  Children(this, {Dock(campo_, OLato::Left), Dock(confronto_, OLato::Left), Dock(togli_, OLato::Right), testo_});
}

// The text is always set, though possibly empty, and Salva relies on this when it dereferences it
// without a check.
VelCondizioneRegola RegolaWindow::RigaCondizione::Valore() const {
  return {VelCampoRegola(Scelto(campo_)), VelConfrontoRegola(Scelto(confronto_)),
          std::string(testo::Trim(S(testo_->text())))};
}

void RegolaWindow::RigaCondizione::TogliClic() {
  if (azioneTogli_) azioneTogli_(this);
}

// Keeps a reference to the window, from which Aggiorna reads folders and labels, so the window
// must outlive the row and its labels must be in place before the row is built.
RegolaWindow::RigaAzione::RigaAzione(const VelAzioneDiRegola& a, const RegolaWindow& finestra,
                                     std::function<void(QWidget*)> togli)
    : finestra_(finestra), azioneTogli_(std::move(togli)), attuale_(a.Valore.value_or("")) {
  setObjectName("rigaAzione");
  // Only an unknown kind needs its first target remembered. If the user tries "Sposta in" and then
  // goes back to the unknown entry, the handler below restores it.
  if (!Conosciuta(a.Tipo)) originale_ = attuale_;
  tipo_ = Margin(Tendina(a.Tipo, &RegolaWindow::NomeAzione, 200), 0, 0, 6, 0);
  tipo_->setObjectName("tipo");
  bersaglio_ = new QComboBox;
  bersaglio_->setMinimumWidth(280);
  bersaglio_->setObjectName("bersaglio");
  togli_ = Margin(OnClick(NuovoTogli(), [this] { TogliClic(); }), 6, 0, 0, 0);
  auto* l = new ODockLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  Children(this, {Dock(tipo_, OLato::Left), Dock(togli_, OLato::Right), bersaglio_});
  // The first fill runs before the signals are connected, so the target loaded from the rule is
  // not cleared as if the user had changed the kind.
  Aggiorna();
  connect(tipo_, &QComboBox::currentIndexChanged, this, [this](int) {
    // Another kind starts without a target (the unknown kind gets its own back).
    attuale_ = Conosciuta(VelAzioneRegola(Scelto(tipo_))) ? std::string() : originale_;
    Aggiorna();
  });
  connect(bersaglio_, &QComboBox::currentIndexChanged, this, [this](int i) {
    // Index -1 means no selection and leaves the current target alone. The size check keeps the
    // index within the keys, which run parallel to the shown texts.
    if (i >= 0 && size_t(i) < valori_.size()) attuale_ = valori_[size_t(i)];
  });
}

// `valori_` holds the keys and `testi` the shown names, in the same order, so an index in the
// combo is also an index in the keys. Each insertion must touch both. The method runs at
// construction, on a change of kind and when the folders arrive.
void RegolaWindow::RigaAzione::Aggiorna() {
  valori_.clear();
  QStringList testi;
  auto tipo = VelAzioneRegola(Scelto(tipo_));
  if (tipo == VelAzioneRegola::Sposta) {
    const auto& cartelle = finestra_.Cartelle();
    // An empty target counts as present, otherwise the block below would offer a blank entry.
    bool presente = attuale_.empty();
    for (const auto& v : cartelle) {
      valori_.push_back(v.Chiave);
      testi << Q(McpConfermaWindow::Visibile(v.Nome, false));
      presente = presente || v.Chiave == attuale_;
    }
    // This also covers the time before the folders arrive: the list then holds just the saved key,
    // and once the tree contains it the next rebuild shows its proper name instead.
    if (!presente) {
      // A folder missing from the tree stays offered, shown as its raw key.
      valori_.insert(valori_.begin(), attuale_);
      testi.prepend(Q(McpConfermaWindow::Visibile(attuale_, false)));
    }
  } else if (tipo == VelAzioneRegola::Etichetta) {
    for (const auto& e : finestra_.Etichette()) {
      valori_.push_back(e.Chiave.value_or(""));
      testi << Q(McpConfermaWindow::Visibile(VelEtichette::Nome(e), false));
    }
  }
  // Filling an empty combo selects its first entry and emits the change signal. Without the
  // blocker that would overwrite `attuale_` with the first key before the search below can find
  // the real target.
  QSignalBlocker blocco(bersaglio_);
  bersaglio_->clear();
  bersaglio_->addItems(testi);
  auto it = std::find(valori_.begin(), valori_.end(), attuale_);
  // Without a target nothing is selected, so the first folder or label is not chosen on the user's
  // behalf. A label key missing from the list also shows no selection, yet `attuale_` keeps it and
  // Valore still returns it.
  bersaglio_->setCurrentIndex(it == valori_.end() || attuale_.empty() ? -1 : int(it - valori_.begin()));
  // A kind that takes a target keeps its combo visible even while the list is empty, for instance
  // before the folders load; the other kinds hide it.
  bersaglio_->setVisible(!valori_.empty() || ConBersaglio(tipo));
}

// The target comes from `attuale_`, not from the combo, so it survives a list that has not loaded
// or does not contain it.
VelAzioneDiRegola RegolaWindow::RigaAzione::Valore() const {
  auto tipo = VelAzioneRegola(Scelto(tipo_));
  if (ConBersaglio(tipo)) return {tipo, attuale_};
  // A kind this version does not know keeps the target it came with.
  if (!Conosciuta(tipo)) return {tipo, originale_};
  return {tipo, std::string()};
}

void RegolaWindow::RigaAzione::TogliClic() {
  if (azioneTogli_) azioneTogli_(this);
}

// ---- the window ----

RegolaWindow::RegolaWindow(std::optional<VelRegola> regola, std::shared_ptr<VelAlberoCartelle> albero,
                           VelWorker& worker, std::vector<VelEtichetta> etichette, QWidget* proprietario)
    : QDialog(proprietario), albero_(std::move(albero)), worker_(worker), etichette_(std::move(etichette)) {
  setObjectName("regolaWindow");
  std::string titolo =
      regola ? McpConfermaWindow::Visibile(regola->Nome.value_or(""), false) : T("NuovaRegola", "Nuova regola…");
  VelUi::Finestra(this, titolo + " · Velmaris");
  resize(820, 620);
  setMinimumSize(640, 420);
  // A saved rule keeps its switch: the editor has none, so editing never turns a rule back on.
  if (regola) attiva_ = regola->Attiva;

  nome_ = FontSize(new QLineEdit(Q(regola ? regola->Nome.value_or("") : std::string())), 13.5);
  nome_->setObjectName("nomeRegola");
  tutte_ = new QComboBox;
  tutte_->addItems(
      {Q(T("RegolaTutte", "valgono tutte le condizioni")), Q(T("RegolaUna", "vale almeno una condizione"))});
  // Index 1 stands for "at least one"; a new rule starts with all conditions required. Salva reads
  // the same index back.
  tutte_->setCurrentIndex(regola && !regola->Tutte ? 1 : 0);
  tutte_->setFixedWidth(260);
  tutte_->setObjectName("tutte");
  pilaCondizioni_ = Stack(Qt::Vertical, 6);
  pilaAzioni_ = Stack(Qt::Vertical, 6);
  auto* piuCondizione = OnClick(Content(new QPushButton, T("AggiungiCondizione", "+ Aggiungi condizione")),
                                [this] { AggiungiCondizione(); });
  piuCondizione->setObjectName("aggiungiCondizione");
  auto* piuAzione =
      OnClick(Content(new QPushButton, T("AggiungiAzione", "+ Aggiungi azione")), [this] { AggiungiAzione(); });
  piuAzione->setObjectName("aggiungiAzione");
  ferma_ = new QCheckBox(Q(T("RegolaFerma", "Dopo questa regola non applicare le successive")));
  Resource(ferma_, OProprieta::Primo, "VelTesto");
  ferma_->setChecked(regola && regola->Ferma);
  ferma_->setObjectName("ferma");
  errore_ = Wrap(FontSize(TextBlock(), 12.5));
  VelTheme::Dipingi(errore_, OProprieta::Primo, VelTheme::Rosso);
  errore_->setObjectName("errore");
  // Hidden until Salva finds something to report.
  errore_->hide();

  auto* pila = Children(
      Stack(Qt::Vertical, 8),
      {Titoletto(T("NomeRegola", "Nome della regola")), nome_, Titoletto(T("RegolaSe", "Se")),
       HAlign(tutte_, OAllinea::Inizio), pilaCondizioni_, HAlign(piuCondizione, OAllinea::Inizio),
       Titoletto(T("RegolaAllora", "Allora")), pilaAzioni_, HAlign(piuAzione, OAllinea::Inizio), ferma_, errore_});
  auto* scorrimento = new QScrollArea;
  scorrimento->setWidgetResizable(true);
  scorrimento->setFrameShape(QFrame::NoFrame);
  scorrimento->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Inside a scroll area the kit's margin property has no layout to read it.
  pila->layout()->setContentsMargins(18, 4, 18, 12);
  scorrimento->setWidget(pila);
  // Both the content and the viewport leave their background unpainted, so the card behind shows
  // through.
  pila->setAutoFillBackground(false);
  scorrimento->viewport()->setAutoFillBackground(false);

  auto* annulla = OnClick(Content(new QPushButton, T("Annulla", "Annulla")), [this] { close(); });
  annulla->setObjectName("annulla");
  auto* salva = VelUi::PulsantePrincipale(T("Salva", "Salva"), [this] { Salva(); });
  salva->setObjectName("salva");
  auto* bottoni = Margin(HAlign(Children(Stack(Qt::Horizontal, 8), {annulla, salva}), OAllinea::Fine), 18, 0, 18, 18);
  auto* corpo = Children(DockPanel(), {Dock(bottoni, OLato::Bottom), scorrimento});
  auto* carta = VelUi::Pannello(S(Q(T("SezioneRegolaTitolo", "Regola")).toUpper()), corpo);
  // The card fills the window: the rows scroll inside it.
  auto* radice = new QVBoxLayout(this);
  radice->setContentsMargins(12, 12, 12, 12);
  radice->addWidget(carta);

  // Rows come last because they need the two stacks, and action rows also read the labels through
  // the window.
  if (regola) {
    for (const auto& c : regola->Condizioni.value_or(std::vector<VelCondizioneRegola>{})) AggiungiCondizione(c);
    for (const auto& a : regola->Azioni.value_or(std::vector<VelAzioneDiRegola>{})) AggiungiAzione(a);
  }
  // At least one row of each sort is ready to fill in. A blank condition does no harm, since Salva
  // skips it.
  if (condizioni_.empty()) AggiungiCondizione();
  if (azioni_.empty()) AggiungiAzione();
}

RegolaWindow::~RegolaWindow() = default;

VelTask<std::optional<VelRegola>> RegolaWindow::Modifica(QWidget* proprietario, std::optional<VelRegola> regola,
                                                         std::shared_ptr<VelAlberoCartelle> albero, VelWorker& worker,
                                                         std::vector<VelEtichetta> etichette) {
  // The result lives in a shared cell handed over together with the window, so it can still be
  // read once the window is gone. It stays empty unless Salva fills it.
  auto* w = new RegolaWindow(std::move(regola), std::move(albero), worker, std::move(etichette), proprietario);
  return EsitoModale(w, w->risultato_, proprietario);
}

void RegolaWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The folders are requested on the first showing only; hiding and showing the window again does
  // not start another load.
  if (aperta_) return;
  aperta_ = true;
  CaricaCartelle();
}

// The row goes both into the list that Salva walks and into the visible stack; Togli undoes both.
void RegolaWindow::AggiungiCondizione(const VelCondizioneRegola& c) {
  auto* riga = new RigaCondizione(c, [this](QWidget* r) { Togli(r); });
  condizioni_.push_back(riga);
  Children(pilaCondizioni_, {riga});
}

void RegolaWindow::AggiungiAzione(const VelAzioneDiRegola& a) {
  auto* riga = new RigaAzione(a, *this, [this](QWidget* r) { Togli(r); });
  azioni_.push_back(riga);
  Children(pilaAzioni_, {riga});
}

// Serves both sorts of row: the pointer is found in one list and the other stays unchanged.
// Leaving the list at once matters, because the widget lives on until the event loop deletes it
// and neither Salva nor a folder load should reach it meanwhile. Removing the last row is allowed;
// Salva then reports what is missing.
void RegolaWindow::Togli(QWidget* riga) {
  std::erase_if(condizioni_, [&](QWidget* x) { return x == riga; });
  std::erase_if(azioni_, [&](QWidget* x) { return x == riga; });
  riga->hide();
  // The row holds the button whose click got here.
  riga->deleteLater();
}

void RegolaWindow::CaricaCartelle() {
  if (!albero_) return;
  // The job captures its own shared hold on the tree instead of the window, so it can finish on
  // the worker after the editor has closed.
  auto albero = albero_;
  // Becomes null when the window is destroyed; the continuation checks it on the UI thread before
  // touching any member.
  QPointer<RegolaWindow> w(this);
  worker_
      .Run(
          VelPriorita::Utente, [albero] { return albero->Cartelle(); }, {}, "cartelle per le regole")
      .Poi(VelPostaUi::Dispatcher(), [w](VelTask<std::vector<VelCartellaVista>> t) {
        std::vector<VelCartellaVista> albero;
        try {
          albero = t.Prendi();
        } catch (const std::exception& e) {
          // The list stays empty; the editor says nothing.
          VelLog::Errore("cartelle per le regole", e);
          return;
        }
        if (!w) return;
        // The folders must be stored before the rows refresh, since Aggiorna reads them back
        // through the window. The counter rises last, so whoever waits on it sees refreshed rows;
        // a failed load does not raise it.
        w->cartelle_ = Raccogli(albero);
        for (auto* r : w->azioni_) r->Aggiorna();
        ++w->caricate_;
      });
}

// Reports one problem at a time, in the order name, conditions, actions, and leaves the window
// open with its rows untouched. The result is written only when all three checks pass.
void RegolaWindow::Salva() {
  VelRegola r;
  r.Nome = std::string(testo::Trim(S(nome_->text())));
  r.Tutte = tutte_->currentIndex() != 1;
  r.Ferma = ferma_->isChecked();
  r.Attiva = attiva_;
  std::vector<VelCondizioneRegola> condizioni;
  for (auto* c : condizioni_) {
    auto v = c->Valore();
    // A condition without text is dropped silently; it becomes an error only if none is left.
    if (!v.Valore->empty()) condizioni.push_back(std::move(v));
  }
  std::vector<VelAzioneDiRegola> azioni;
  for (auto* a : azioni_) {
    auto v = a->Valore();
    // A move or label without a target is dropped. An unknown kind passes even with an empty
    // target, so it is not lost on saving.
    if (ConBersaglio(v.Tipo) && v.Valore->empty()) continue;
    azioni.push_back(std::move(v));
  }
  std::optional<std::string> errore;
  if (r.Nome->empty()) errore = T("RegolaSenzaNome", "Dai un nome alla regola.");
  else if (condizioni.empty())
    errore = T("RegolaSenzaCondizioni", "Scrivi almeno una condizione (il testo da cercare).");
  else if (azioni.empty())
    errore = T("RegolaSenzaAzioni", "Scegli almeno un'azione (per «Sposta» la cartella, per «Etichetta» quale).");
  if (errore) {
    errore_->setText(Q(*errore));
    errore_->show();
    return;
  }
  r.Condizioni = std::move(condizioni);
  r.Azioni = std::move(azioni);
  *risultato_ = std::move(r);
  // The result is already in the shared cell by now. Cancelling also ends in close() but leaves
  // the cell empty, which is how the two outcomes differ.
  close();
}

}  // namespace vel::ui
