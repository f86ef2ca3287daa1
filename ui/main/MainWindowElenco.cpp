// The message list: its view and rows, sorting, the unread-only filter, its keys and selection.
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>

#include "core/OTranslate.h"
#include "core/records/VelSettings.h"
#include "core/records/VelStatoUi.h"
#include "engine/elenchi/VelElenchiPosta.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelTasti.h"
#include "ui/main/ElencoVista.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/RigaVista.h"
#include "ui/main/VelLettore.h"

namespace vel::ui {

QWidget* MainWindow::CostruisciElenco() {
  modelloRighe_ = new ModelloRighe(this);
  // The labels are passed as a function and not as a list, so the delegate gets the current
  // settings at each call.
  auto* delegato =
      new RigaVista([this] { return amb_.Impostazioni->Etichette().value_or(std::vector<VelEtichetta>{}); }, this);
  elenco_ = new ElencoVista(modelloRighe_, delegato);
  elenco_->setObjectName("elenco");
  elenco_->Tasti = [this](QKeyEvent* e) { return TastiElenco(e); };
  elenco_->DoppioClic = [this] { ApriInFinestra(); };
  elenco_->DaTrascinare = [this] {
    std::vector<int32_t> ids;
    for (const auto& r : Selezionate()) ids.push_back(r.Id);
    return ids;
  };
  elenco_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(elenco_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { MenuElenco()->popup(elenco_->viewport()->mapToGlobal(p)); });
  elenco_->Premuta = [this](int riga, RigaVista::Parte parte) {
    const RigaMessaggio* r = modelloRighe_->Riga(riga);
    if (!r) return;
    // Copied because the commands below change the model's rows, while `r` points into them.
    RigaMessaggio copia(*r);
    // Anything but the star switches the read state, and only for the row pressed, not for the
    // selection.
    if (parte == RigaVista::Parte::Stella) InvertiStella(copia);
    else SegnaLetto({copia.Id}, !copia.Letto);
  };
  // A click on the row already shown (one that came up by itself) is the person opening it.
  connect(elenco_, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) {
    const RigaMessaggio* r = modelloRighe_->Riga(i.row());
    if (r && (anteprimaMostrata_ == r->Id || anteprimaInLettura_ == r->Id) && elenco_->selectionModel()->isSelected(i))
      MostraAnteprima(*r);
  });
  // The current row can change without the selection changing, and the other way round, so both
  // signals are needed. When both arrive, the second call reads the same state again.
  connect(elenco_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelezioneCambiata(); });
  connect(elenco_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { SelezioneCambiata(); });
  return elenco_;
}

namespace {
// Rows or entries alike: what counts is the id and the read flag.
template <class R>
std::vector<R> SoloVisibili(const std::vector<R>& righe, bool soloDaLeggere, std::set<int32_t>& rimaste,
                            std::optional<int32_t> selezionata) {
  // With the filter off the rows pass through and `rimaste` is left as it is.
  if (!soloDaLeggere) return righe;
  std::vector<R> out;
  for (const auto& r : righe)
    if (!r.Letto || rimaste.count(r.Id) || (selezionata && *selezionata == r.Id)) out.push_back(r);
  // A row once shown stays shown after it has been read, or it would vanish under the reader's
  // eyes. With 1 unread, 2 read and 3 unread, the list shows 1 and 3; when 1 is read it still
  // stays, because its id is in `rimaste`.
  for (const auto& r : out) rimaste.insert(r.Id);
  return out;
}
}  // namespace

std::vector<RigaMessaggio> MainWindow::Visibili(const std::vector<RigaMessaggio>& righe, bool soloDaLeggere,
                                                std::set<int32_t>& rimaste, std::optional<int32_t> selezionata) {
  return SoloVisibili(righe, soloDaLeggere, rimaste, selezionata);
}

std::vector<VoceElenco> MainWindow::Visibili(const std::vector<VoceElenco>& voci, bool soloDaLeggere,
                                             std::set<int32_t>& rimaste, std::optional<int32_t> selezionata) {
  return SoloVisibili(voci, soloDaLeggere, rimaste, selezionata);
}

// Finds the row to select once those in `via` are gone: the first one left below the last of them,
// else the nearest above, else none. From 1 2 3 4 5, removing 2 and 4 gives 5, and removing 4 and
// 5 gives 3. If none of `via` is shown, the result is empty.
std::optional<int32_t> MainWindow::Successiva(const std::vector<int32_t>& mostrati, const std::set<int32_t>& via) {
  std::optional<size_t> ultima;
  for (size_t i = 0; i < mostrati.size(); ++i)
    if (via.count(mostrati[i])) ultima = i;
  if (!ultima) return std::nullopt;
  for (size_t i = *ultima + 1; i < mostrati.size(); ++i)
    if (!via.count(mostrati[i])) return mostrati[i];
  // The test comes before the decrement, so index 0 is still visited and the unsigned counter is
  // not used after it wraps.
  for (size_t i = *ultima; i-- > 0;)
    if (!via.count(mostrati[i])) return mostrati[i];
  return std::nullopt;
}

std::vector<RigaMessaggio> MainWindow::Selezionate() const {
  std::vector<RigaMessaggio> out;
  auto sel = elenco_->selectionModel()->selectedRows();
  // selectedRows promises no order by position, and callers expect the rows as they stand in the
  // list.
  std::sort(sel.begin(), sel.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const auto& i : sel)
    if (const auto* r = modelloRighe_->Riga(i.row())) out.push_back(*r);
  return out;
}

std::optional<int32_t> MainWindow::IdSelezionato() const {
  QModelIndex i = elenco_->currentIndex();
  // The current row may not be selected, for example after a Ctrl+click that took it out; the
  // first index selectedRows returns then stands in for it.
  if (!i.isValid() || !elenco_->selectionModel()->isSelected(i)) {
    auto sel = elenco_->selectionModel()->selectedRows();
    if (sel.isEmpty()) return std::nullopt;
    i = sel.front();
  }
  const auto* r = modelloRighe_->Riga(i.row());
  return r ? std::optional<int32_t>(r->Id) : std::nullopt;
}

std::vector<RigaMessaggio> MainWindow::Ordinate(const std::vector<RigaMessaggio>& righe) const {
  return VelStatoUi::Ordinate(righe, amb_.StatoUi->Ordina, amb_.StatoUi->Discendente);
}

// Gives the part of a first read that can be shown before the rest is known. Fewer rows than asked
// for means that there are no others, so nothing is cut. Otherwise the oldest ones are held back,
// as an unread-yet row could still fall among them: if the last row is at 10:00, those up to and
// including 12:00 are dropped.
std::vector<RigaMessaggio> MainWindow::PrimaSchermata(std::vector<RigaMessaggio> prime, size_t chieste) {
  const bool tutte = prime.size() < chieste;
  // Taken before the sort, which may put another row last.
  const int64_t ultima = prime.empty() ? 0 : prime.back().Data.Ticks;
  prime = VelStatoUi::Ordinate(prime, VelColonna::Data, true);
  if (tutte) return prime;
  // Local offsets differ by two hours at most: a row not read is at most that later locally.
  std::erase_if(prime, [&](const RigaMessaggio& r) { return r.Data.Ticks <= ultima + 2 * kTicksPerOra; });
  return prime;
}

// Replaces the whole selection; ids not shown are skipped. Rows at positions 2, 3, 4 and 8 become
// two ranges, 2 to 4 and 8 alone. Callers that want no preview loaded meanwhile set
// selezioneInCorso_ first.
void MainWindow::Seleziona(const std::set<int32_t>& ids, std::optional<int32_t> corrente) {
  auto* sm = elenco_->selectionModel();
  QItemSelection sel;
  // Runs of adjacent rows as one range each: ten thousand single-row ranges make the selection
  // model crawl. By id alone: a list read as looked at reads no row here.
  const int n = modelloRighe_->rowCount();
  for (int k = 0; k < n && !ids.empty();) {
    if (!ids.count(modelloRighe_->IdDi(k))) {
      ++k;
      continue;
    }
    int fine = k;
    while (fine + 1 < n && ids.count(modelloRighe_->IdDi(fine + 1))) ++fine;
    sel.select(modelloRighe_->index(k), modelloRighe_->index(fine));
    k = fine + 1;
  }
  if (corrente) {
    int pos = modelloRighe_->Posizione(*corrente);
    // NoUpdate moves the current row without touching the selection, which is then set in one step
    // below.
    if (pos >= 0) sm->setCurrentIndex(modelloRighe_->index(pos), QItemSelectionModel::NoUpdate);
  }
  sm->select(sel, QItemSelectionModel::ClearAndSelect);
}

void MainWindow::MostraRighe(const std::vector<RigaMessaggio>& righe, bool tieniSelezionata) {
  auto sel = tieniSelezionata ? IdSelezionato() : std::nullopt;
  // The earlier value is put back and not simply false: Riordina calls this with the flag already
  // set and restores its own selection afterwards.
  bool prima = selezioneInCorso_;
  selezioneInCorso_ = true;
  if (interruttoreDaLeggere_->isChecked()) modelloRighe_->Imposta(Visibili(righe, true, rimasteVisibili_, sel));
  else modelloRighe_->Imposta(righe);
  if (sel && modelloRighe_->Posizione(*sel) >= 0) Seleziona({*sel}, sel);
  selezioneInCorso_ = prima;
  // New rows clear the selection without a signal: the preview follows what is selected now.
  if (!selezioneInCorso_ && IdSelezionato() != anteprimaMostrata_) SelezioneCambiata();
}

void MainWindow::MostraCartella(bool tieniSelezionata) {
  if (!ordine_) return MostraRighe(righe_, tieniSelezionata);
  auto sel = tieniSelezionata ? IdSelezionato() : std::nullopt;
  bool prima = selezioneInCorso_;
  selezioneInCorso_ = true;
  ImpostaModello(nullptr, sel);
  if (sel && modelloRighe_->Posizione(*sel) >= 0) Seleziona({*sel}, sel);
  selezioneInCorso_ = prima;
  if (!selezioneInCorso_ && IdSelezionato() != anteprimaMostrata_) SelezioneCambiata();
}

// Fills the model from one of three sources: the search's rows if given, else the folder's order
// with a reader that fetches rows on demand, else righe_. In the second case nuove_ goes along, so
// that rows already changed here do not appear in their old state.
void MainWindow::ImpostaModello(const std::vector<RigaMessaggio>* ricerca, std::optional<int32_t> selezionata) {
  const bool filtro = interruttoreDaLeggere_->isChecked();
  if (!ricerca && ordine_)
    modelloRighe_->ImpostaPigre(Visibili(*ordine_, filtro, rimasteVisibili_, selezionata), LettoreCartella(), nuove_,
                                true);
  else modelloRighe_->Imposta(Visibili(ricerca ? *ricerca : righe_, filtro, rimasteVisibili_, selezionata));
}

// Pointer and folder key are captured by value, so a reader handed to the model goes on reading
// the folder it was made for, even after cartellaCorrente_ has changed.
std::function<std::vector<RigaMessaggio>(const std::vector<int32_t>&)> MainWindow::LettoreCartella() const {
  return [posta = posta_, chiave = cartellaCorrente_](const std::vector<int32_t>& ids) {
    // Without posta there are still as many rows as ids, though empty, because RigheDi matches
    // them by position.
    return posta ? posta->Elenchi->Righe(chiave, ids) : std::vector<RigaMessaggio>(ids.size());
  };
}

// Returns one row for each id, in the same order. Only ids missing from nuove_ are read, and `k`
// advances for those alone: with 5, 6, 7 and 6 in nuove_, the reader gets 5 and 7, and lette[0]
// goes to 5, lette[1] to 7.
std::vector<RigaMessaggio> MainWindow::RigheDi(const std::vector<int32_t>& ids) {
  std::vector<int32_t> daLeggere;
  for (int32_t id : ids)
    if (!nuove_.count(id)) daLeggere.push_back(id);
  auto lette = LettoreCartella()(daLeggere);
  std::vector<RigaMessaggio> out;
  out.reserve(ids.size());
  size_t k = 0;
  for (int32_t id : ids) {
    if (auto n = nuove_.find(id); n != nuove_.end()) out.push_back(n->second);
    else out.push_back(std::move(lette[k++]));
  }
  return out;
}

// Passes the folder from the order read on demand to whole rows in righe_, and from then on
// ordine_ is empty. The order of the steps matters: RigheDi still needs nuove_, which can be
// cleared only once its rows are in righe_.
const std::vector<RigaMessaggio>& MainWindow::TutteLeRighe() {
  if (ordine_) {
    std::vector<int32_t> ids;
    ids.reserve(ordine_->size());
    for (const auto& v : *ordine_) ids.push_back(v.Id);
    righe_ = RigheDi(ids);
    ordine_.reset();
    nuove_.clear();
  }
  return righe_;
}

void MainWindow::Riordina() {
  // Kept as ids, because sorting changes the positions.
  std::set<int32_t> ids;
  for (const auto& r : Selezionate()) ids.insert(r.Id);
  auto corrente = IdSelezionato();
  // By date the order alone sorts again; by a text the rows are read whole.
  if (ordine_ && amb_.StatoUi->Ordina == VelColonna::Data)
    VelElenchiPosta::OrdinaVoci(*ordine_, amb_.StatoUi->Discendente);
  else righe_ = Ordinate(TutteLeRighe());
  if (righeRicerca_) righeRicerca_ = Ordinate(*righeRicerca_);
  selezioneInCorso_ = true;
  if (righeRicerca_) MostraRighe(*righeRicerca_, true);
  else MostraCartella(true);
  // The calls above bring back one row at most; this restores the whole selection.
  Seleziona(ids, corrente);
  selezioneInCorso_ = false;
}

void MainWindow::IntestazioneCliccata(int tipo) {
  auto& st = *amb_.StatoUi;
  // A second click on the same column turns the direction round. A new column starts ascending,
  // except the date, type 0, which starts with the newest.
  if (int(st.Ordina) == tipo) st.Discendente = !st.Discendente;
  else {
    st.Ordina = VelColonna(tipo);
    st.Discendente = tipo == 0;
  }
  AggiornaIntestazioni();
  // Before CostruisciElenco has run there is no list to sort, and the choice is only stored.
  if (modelloRighe_) Riordina();
}

void MainWindow::ColonnaPersone(bool destinatari) {
  if (auto it = intestazioniColonne_.find(1); it != intestazioniColonne_.end())
    it->second->setProperty("velBase", Q(destinatari ? OTranslate::T("ColA", "A") : OTranslate::T("ColDa", "Da")));
  AggiornaIntestazioni();
}

void MainWindow::DaLeggereCambiato() {
  // Emptied so that switching the filter starts afresh: mails read since the last time are no
  // longer held in view. Nor is the selected row passed as an exception below, so it goes too if
  // it has been read.
  rimasteVisibili_.clear();
  auto sel = IdSelezionato();
  selezioneInCorso_ = true;
  ImpostaModello(righeRicerca_ ? &*righeRicerca_ : nullptr, std::nullopt);
  if (sel && modelloRighe_->Posizione(*sel) >= 0) Seleziona({*sel}, sel);
  selezioneInCorso_ = false;
  auto ora = IdSelezionato();
  if (ora != anteprimaMostrata_) {
    const RigaMessaggio* r = ora ? modelloRighe_->Riga(modelloRighe_->Posizione(*ora)) : nullptr;
    MostraAnteprima(r ? std::optional<RigaMessaggio>(*r) : std::nullopt, false);
  }
  if (modelloRighe_->rowCount() == 0)
    lettore_->Intestazione(interruttoreDaLeggere_->isChecked()
                               ? OTranslate::T("NessunaDaLeggere", "Nessuna mail da leggere in questa cartella.")
                               : OTranslate::T("CartellaVuota", "Nessun messaggio in questa cartella."),
                           "");
}

void MainWindow::SelezioneCambiata() {
  if (selezioneInCorso_) return;
  auto id = IdSelezionato();
  const RigaMessaggio* r = id ? modelloRighe_->Riga(modelloRighe_->Posizione(*id)) : nullptr;
  MostraAnteprima(r ? std::optional<RigaMessaggio>(*r) : std::nullopt, !elenco_->PressioneDestra());
}

bool MainWindow::TastiElenco(QKeyEvent* e) {
  // Qt tells the keypad's Key_Enter from Key_Return, so it is tested apart. True means that the
  // key has been used here, false leaves it to the list.
  if (VelTasti::Premuto(VelTasti::Apri, *e) || e->key() == Qt::Key_Enter) {
    ApriInFinestra();
    return true;
  }
  if (VelTasti::Premuto(VelTasti::Elimina, *e)) {
    EliminaSelezionate();
    return true;
  }
  if (VelTasti::Premuto(VelTasti::Letto, *e)) {
    CambiaLetto();
    return true;
  }
  if (auto n = VelTasti::NumeroEtichetta(*e)) {
    // A digit is the list's even without a label of that number: it never starts a type-ahead search.
    EtichettaNumero(*n);
    return true;
  }
  return false;
}

}  // namespace vel::ui
