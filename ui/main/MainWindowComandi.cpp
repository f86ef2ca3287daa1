// The commands on messages: the list changes at once, the engine does the work as a job, the
// undo offer follows and the queued changes reach the servers 2 s after the last command.
#include <QApplication>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScrollBar>
#include <unordered_set>
#include <utility>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "core/records/VelSettings.h"
#include "engine/account/VelAscolto.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/messaggi/VelEtichettePosta.h"
#include "engine/messaggi/VelOperazioni.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/main/ElencoVista.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/VelLettore.h"

namespace vel::ui {

namespace {

// Keeps the order of the rows, which for a selection is the order from top to bottom that
// Selezionate gives.
std::vector<int32_t> Ids(const std::vector<RigaMessaggio>& righe) {
  std::vector<int32_t> ids;
  for (const auto& r : righe) ids.push_back(r.Id);
  return ids;
}
}  // namespace

// A Cambio turns a row into its new version, and an empty result means that the row leaves the
// list. The flag is captured by value because the function returned here is used after this call
// has ended.
MainWindow::Cambio MainWindow::CambioLetto(bool letto) {
  return [letto](const RigaMessaggio& r) {
    RigaMessaggio c(r);
    c.Letto = letto;
    return std::optional(c);
  };
}

MainWindow::Cambio MainWindow::CambioStella(bool contrassegnata) {
  return [contrassegnata](const RigaMessaggio& r) {
    RigaMessaggio c(r);
    c.Contrassegnata = contrassegnata;
    return std::optional(c);
  };
}

// The label is first dropped wherever it matches and then, if asked for, put at the end, so a row
// that already has it ends with one copy and not two. With labels a, b and key a, adding gives b,
// a and removing gives b.
MainWindow::Cambio MainWindow::CambioEtichetta(const std::string& chiave, bool aggiungi) {
  return [chiave, aggiungi](const RigaMessaggio& r) {
    RigaMessaggio c(r);
    c.Etichette.clear();
    // Each label goes through Contiene as a list of one, so that this test and the one in
    // HannoTutte use the same comparison.
    for (const auto& e : r.Etichette)
      if (!VelEtichettePosta::Contiene({e}, chiave)) c.Etichette.push_back(e);
    if (aggiungi) c.Etichette.push_back(chiave);
    return std::optional(c);
  };
}

// The result is empty for whatever row comes in. CambiaSulPosto refuses such a change as soon as
// one of the ids is found, which leads CambiaSubito to rebuild the list.
MainWindow::Cambio MainWindow::Togli() {
  return [](const RigaMessaggio&) { return std::optional<RigaMessaggio>(); };
}

MainWindow::Cambio MainWindow::SenzaEtichette() {
  return [](const RigaMessaggio& r) {
    RigaMessaggio c(r);
    c.Etichette.clear();
    return std::optional(c);
  };
}

// The test for an empty list is needed because all_of over no rows is true, which would read as
// "they all have it".
bool MainWindow::HannoTutte(const std::vector<RigaMessaggio>& righe, const std::string& chiave) {
  return !righe.empty() && std::all_of(righe.begin(), righe.end(), [&](const RigaMessaggio& r) {
    return VelEtichettePosta::Contiene(r.Etichette, chiave);
  });
}

// `tolta` is set to true here but not cleared, so one flag can gather the outcome of several
// calls, as CambiaSubito does for the folder's rows and the search's. The caller has to start it
// at false.
std::vector<RigaMessaggio> MainWindow::Cambiate(const std::vector<RigaMessaggio>& righe, const std::set<int32_t>& ids,
                                                const Cambio& cambio, bool& tolta) {
  std::vector<RigaMessaggio> out;
  out.reserve(righe.size());
  for (const auto& r : righe) {
    if (!ids.count(r.Id)) {
      out.push_back(r);
      continue;
    }
    auto nuova = cambio(r);
    if (nuova) out.push_back(std::move(*nuova));
    else tolta = true;
  }
  return out;
}

namespace {
using Nuove = std::vector<std::pair<size_t, RigaMessaggio>>;

// The changed rows of `righe` by position; none when the change takes one of them away.
std::optional<Nuove> NuoveRighe(const std::vector<RigaMessaggio>& righe, const std::unordered_set<int32_t>& ids,
                                const MainWindow::Cambio& cambio, size_t* viste = nullptr) {
  // Nothing is written to `righe` here: the new versions are gathered apart, so the caller can
  // still give up with its lists as they were.
  Nuove out;
  for (size_t i = 0; i < righe.size(); ++i) {
    if (!ids.count(righe[i].Id)) continue;
    auto nuova = cambio(righe[i]);
    if (!nuova) return std::nullopt;
    out.emplace_back(i, std::move(*nuova));
  }
  if (viste) *viste = out.size();
  return out;
}

// The same over the rows shown, read by id: a list read as looked at reads only those rows.
std::optional<Nuove> NuoveRighe(const ModelloRighe& modello, const std::unordered_set<int32_t>& ids,
                                const MainWindow::Cambio& cambio, size_t* viste) {
  Nuove out;
  for (int i = 0, n = modello.rowCount(); i < n; ++i) {
    if (!ids.count(modello.IdDi(i))) continue;
    auto nuova = cambio(*modello.Riga(i));
    if (!nuova) return std::nullopt;
    out.emplace_back(size_t(i), std::move(*nuova));
  }
  *viste = out.size();
  return out;
}

// The positions hold only while `righe` has the size and order that NuoveRighe saw, so no row may
// be added, removed or moved between the two calls. The rows are moved out of `nuove`, which is
// spent afterwards.
void Applica(std::vector<RigaMessaggio>& righe, Nuove& nuove) {
  for (auto& [pos, r] : nuove) righe[pos] = std::move(r);
}
}  // namespace

// ordine_ must be set. Its entries are not whole rows, so those concerned are fetched with RigheDi
// before the change is tried on them. With `togliere` false a removal gives an empty result and
// ordine_ stays as it was. With it true the removed ids are erased from ordine_ and the result
// always holds a value, which is why CambiaSubito can dereference it without a test.
std::optional<std::vector<RigaMessaggio>> MainWindow::NuoveNellOrdine(const std::unordered_set<int32_t>& ids,
                                                                      const Cambio& cambio, bool togliere) {
  std::vector<int32_t> presenti;
  // Ids that are not in this folder's order, such as those of a search over other folders, are
  // left out before any row is read.
  for (const auto& v : *ordine_)
    if (ids.count(v.Id)) presenti.push_back(v.Id);
  std::vector<RigaMessaggio> out;
  std::unordered_set<int32_t> tolte;
  for (auto& r : RigheDi(presenti)) {
    auto nuova = cambio(r);
    if (!nuova && !togliere) return std::nullopt;
    if (nuova) out.push_back(std::move(*nuova));
    else tolte.insert(r.Id);
  }
  if (!tolte.empty()) std::erase_if(*ordine_, [&](const VoceElenco& v) { return tolte.count(v.Id) > 0; });
  return out;
}

// A changed row lives in two places that must agree: the read flag in ordine_, by which the unread
// filter chooses, and the whole row in nuove_, which RigheDi prefers to reading it again. Without
// the second, a row read before the engine's job has run would come back in its old state.
void MainWindow::ApplicaAllOrdine(std::vector<RigaMessaggio> cambiate) {
  std::unordered_map<int32_t, bool> lette;
  for (const auto& r : cambiate) lette[r.Id] = r.Letto;
  for (auto& v : *ordine_)
    if (auto it = lette.find(v.Id); it != lette.end()) v.Letto = it->second;
  for (auto& r : cambiate) nuove_[r.Id] = std::move(r);
}

// Works in two phases: the new versions are computed for the model, the folder and the search, and
// only when all of them are there is anything written. False therefore means that no list has
// changed and that the caller must rebuild.
bool MainWindow::CambiaSulPosto(const std::vector<int32_t>& ids, const Cambio& cambio) {
  // The set also drops duplicates, on which the comparison with `mostrate` relies: ids 5, 5, 7
  // count as two, and two rows shown are enough.
  std::unordered_set<int32_t> insieme(ids.begin(), ids.end());
  size_t mostrate = 0;
  auto nelModello = NuoveRighe(*modelloRighe_, insieme, cambio, &mostrate);
  // A row leaving, or under the unread filter one not shown that may have to appear: rebuilt.
  if (!nelModello || (interruttoreDaLeggere_->isChecked() && mostrate < insieme.size())) return false;
  std::optional<Nuove> nelleRighe;
  std::optional<std::vector<RigaMessaggio>> nellOrdine;
  if (ordine_) nellOrdine = NuoveNellOrdine(insieme, cambio, false);
  else nelleRighe = NuoveRighe(righe_, insieme, cambio);
  std::optional<Nuove> nellaRicerca;
  if (righeRicerca_) nellaRicerca = NuoveRighe(*righeRicerca_, insieme, cambio);
  // A list that is not in use leaves its optional empty too, so ordine_ and righeRicerca_ are
  // tested first: only an empty result for a list in use is a refusal.
  if ((ordine_ ? !nellOrdine : !nelleRighe) || (righeRicerca_ && !nellaRicerca)) return false;
  if (ordine_) ApplicaAllOrdine(std::move(*nellOrdine));
  else Applica(righe_, *nelleRighe);
  if (righeRicerca_) Applica(*righeRicerca_, *nellaRicerca);
  modelloRighe_->Sostituisci(std::move(*nelModello));
  return true;
}

// Shows a change before the engine has made it. When the rows can't be changed in place, the lists
// are updated, the selection, current row, scrolling and focus are noted, the model is filled
// again and all of these are put back. The preview is looked at only if a row has gone.
void MainWindow::CambiaSubito(const std::vector<int32_t>& ids, const Cambio& cambio) {
  if (ids.empty()) return;
  // Rows that change and stay change in place: no reset, so selection, scrolling and focus stay.
  if (CambiaSulPosto(ids, cambio)) return;
  std::set<int32_t> insieme(ids.begin(), ids.end());
  bool tolta = false;
  if (ordine_) {
    const size_t prima = ordine_->size();
    ApplicaAllOrdine(*NuoveNellOrdine({ids.begin(), ids.end()}, cambio, true));
    // NuoveNellOrdine erases without reporting it, so the sizes tell: 50 entries before and 48
    // after mean that rows have left.
    tolta = ordine_->size() < prima;
  } else righe_ = Cambiate(righe_, insieme, cambio, tolta);
  if (righeRicerca_) righeRicerca_ = Cambiate(*righeRicerca_, insieme, cambio, tolta);

  // Selection and current row are read before ImpostaModello, which clears them, and are kept as
  // ids because positions shift when rows leave.
  std::set<int32_t> selezionati;
  for (const auto& i : elenco_->selectionModel()->selectedRows())
    if (const auto* r = modelloRighe_->Riga(i.row())) selezionati.insert(r->Id);
  auto corrente = IdSelezionato();
  int scorrimento = elenco_->verticalScrollBar()->value();
  bool fuoco = elenco_->hasFocus() || elenco_->isAncestorOf(QApplication::focusWidget());

  // While this flag is set SelezioneCambiata returns at once, so the states passed through here do
  // not each load a preview.
  selezioneInCorso_ = true;
  ImpostaModello(righeRicerca_ ? &*righeRicerca_ : nullptr, corrente);
  std::optional<int32_t> ora;
  // The current row stays current if it is still shown; otherwise daSelezionare_, which delete and
  // move set before calling here, takes its place. With rows 4, 7, 9 and 7 deleted, Successiva has
  // chosen 9, so 9 becomes current.
  if (corrente && modelloRighe_->Posizione(*corrente) >= 0) ora = corrente;
  else if (daSelezionare_ && modelloRighe_->Posizione(*daSelezionare_) >= 0) ora = daSelezionare_;
  std::set<int32_t> daTenere;
  if (ora) daTenere.insert(*ora);
  // A selection of several rows is kept whole, while for a single one `ora` alone decides. Ids
  // that have left do no harm, since Seleziona picks among the rows shown.
  if (selezionati.size() > 1) daTenere.insert(selezionati.begin(), selezionati.end());
  if (!daTenere.empty()) Seleziona(daTenere, ora);
  selezioneInCorso_ = false;
  elenco_->verticalScrollBar()->setValue(scorrimento);
  // The focus comes back through the event queue, once the current event has been dealt with. The
  // QPointer makes the call do nothing if the list is destroyed before then.
  if (fuoco && !elenco_->hasFocus())
    QMetaObject::invokeMethod(
        elenco_,
        [e = QPointer<ElencoVista>(elenco_)] {
          if (e) e->setFocus();
        },
        Qt::QueuedConnection);

  if (!tolta) return;
  auto id = IdSelezionato();
  // A mail already in the preview is not shown a second time.
  if (id != anteprimaMostrata_) {
    const RigaMessaggio* r = id ? modelloRighe_->Riga(modelloRighe_->Posizione(*id)) : nullptr;
    MostraAnteprima(r ? std::optional<RigaMessaggio>(*r) : std::nullopt, false);
  }
  if (modelloRighe_->rowCount() == 0)
    lettore_->Intestazione(T("CartellaVuota", "Nessun messaggio in questa cartella."), "");
}

// ---- running the jobs ----

void MainWindow::Esegui(std::string nome, std::function<void(const Parti&, std::stop_token)> lavoro,
                        std::function<void()> poi) {
  // Without posta_ the command is dropped and `poi` does not run.
  if (!posta_) return;
  comandi_.push_back({std::move(nome), std::move(lavoro), std::move(poi)});
  ProssimoComando();
}

// Runs one command at a time, in the order they were queued, so two quick changes to the same mail
// reach the engine in the order they were given. It is called when a command is added and again
// when one ends, which is how the queue empties itself.
void MainWindow::ProssimoComando() {
  // A refresh that was put off waits until nothing runs or is queued, since a list read earlier
  // could undo on screen changes still to be made. The exchange comes last in the condition: the
  // flag is cleared only when the refresh really starts.
  if (!comandoInCorso_ && comandi_.empty() && std::exchange(rinnovoDopoComandi_, false)) AggiornaCartelle(true);
  if (comandoInCorso_ || comandi_.empty() || !posta_) return;
  Comando c = std::move(comandi_.front());
  comandi_.pop_front();
  comandoInCorso_ = true;
  // The job gets its own copy of the pointer, taken here, and does not read the member from the
  // worker's thread.
  auto posta = posta_;
  auto lavoro = amb_.Worker->Run(
      VelPriorita::Utente, [posta, f = std::move(c.Lavoro)](std::stop_token t) { f(*posta, t); }, {}, c.Nome);
  Dopo(lavoro, [this, nome = c.Nome, poi = std::move(c.Poi)](VelTask<void> t) {
    // Cleared before anything below can throw, or the queue would stay blocked.
    comandoInCorso_ = false;
    try {
      // Called for its exceptions alone, as the job returns no value. `poi` sits in the same try,
      // so it is skipped when the job fails, and an error of its own is reported as the command's.
      t.Risultato();
      if (poi) poi();
    } catch (const OperazioneAnnullata&) {
    } catch (const std::exception& e) {
      ComandoFallito(nome, e);
    }
    // Reached after success, cancellation and failure alike, so a failed command does not hold up
    // those behind it.
    ProssimoComando();
  });
}

void MainWindow::ComandoFallito(const std::string& nome, const std::exception& e) {
  // The rows changed at once no longer tell the truth: the list is read again from the archive.
  VelLog::Errore(nome.empty() ? std::string("comando sulle mail") : nome, e);
  Stato(formato::Componi(OTranslate::Cultura(), T("ComandoFallito", "Il comando non è riuscito: {0}"), {e.what()}));
  AggiornaCartelle(true);
}

// Passed as `poi`, so it follows only a command that succeeded. Stopping and starting begins the
// wait anew: with commands ending at 0, 1 and 2 s, the timer runs out at 4 s and not at 2.
void MainWindow::DopoComando() {
  timerAzioni_.stop();
  timerAzioni_.start();
  MostraAnnullabile();
}

// ---- the commands ----

void MainWindow::SegnaLetto(std::vector<int32_t> ids, bool letto) {
  if (!posta_ || ids.empty()) return;
  CambiaSubito(ids, CambioLetto(letto));
  // The forms for one mail and for several travel together, split by the bar, and {0} is left
  // unfilled here.
  std::string descrizione = letto ? T("AnnullaLette", "Mail segnata come letta|{0} mail segnate come lette")
                                  : T("AnnullaNonLette", "Mail segnata come non letta|{0} mail segnate come non lette");
  Esegui(
      "",
      [ids, letto, descrizione](const Parti& p, std::stop_token) {
        p.Operazioni->CambiaFlag(ids, OMailFlags::Letto, letto, descrizione);
      },
      [this] { DopoComando(); });
}

void MainWindow::CambiaLetto() {
  auto sel = Selezionate();
  if (!posta_ || sel.empty()) return;
  // One unread mail is enough to mark them all as read; only a selection that is wholly read
  // becomes unread. Read, unread, read gives all read.
  bool letto = std::any_of(sel.begin(), sel.end(), [](const RigaMessaggio& r) { return !r.Letto; });
  // The direction is fixed from the rows selected now, before ConFilo hands over the ids. The
  // callback may outlive the window, hence the QPointer.
  ConFilo(sel, [w = QPointer<MainWindow>(this), letto](std::vector<int32_t> ids) {
    if (w) w->SegnaLetto(std::move(ids), letto);
  });
}

// Acts on the one id given: unlike the read state in CambiaLetto, the star does not pass through
// ConFilo.
void MainWindow::Contrassegna(int32_t id, bool valore) {
  if (!posta_) return;
  CambiaSubito({id}, CambioStella(valore));
  std::string descrizione = valore ? T("AnnullaContrassegnate", "Mail contrassegnata|{0} mail contrassegnate")
                                   : T("AnnullaNonContrassegnate", "Contrassegno tolto|Contrassegno tolto a {0} mail");
  Esegui(
      "stellina",
      [id, valore, descrizione](const Parti& p, std::stop_token) {
        p.Operazioni->CambiaFlag({id}, OMailFlags::Contrassegnato, valore, descrizione);
      },
      [this] { DopoComando(); });
}

void MainWindow::InvertiStella(const RigaMessaggio& riga) { Contrassegna(riga.Id, !riga.Contrassegnata); }

void MainWindow::EtichettaSelezionate(const VelEtichetta& etichetta) {
  auto sel = Selezionate();
  std::string chiave = etichetta.Chiave.value_or("");
  if (!posta_ || sel.empty() || chiave.empty()) return;
  auto ids = Ids(sel);
  // The label is taken off only if all the selected rows have it; if even one lacks it, all get
  // it. The job is told just to invert, so this choice and the engine's must follow the same rule.
  CambiaSubito(ids, CambioEtichetta(chiave, !HannoTutte(sel, chiave)));
  std::string nome = VelEtichette::Nome(etichetta);
  Esegui(
      "",
      [ids, chiave, nome](const Parti& p, std::stop_token) { p.Etichettatura->InvertiEtichetta(ids, chiave, nome); },
      [this] { DopoComando(); });
}

// Zero removes all labels and 1 stands for the first one defined. With three labels, 3 takes index
// 2, while 4 or a negative number does nothing.
void MainWindow::EtichettaNumero(int n) {
  if (n == 0) return TogliEtichetteSelezionate();
  auto definizioni = amb_.Impostazioni->Etichette().value_or(std::vector<VelEtichetta>{});
  if (n > 0 && size_t(n) <= definizioni.size()) EtichettaSelezionate(definizioni[size_t(n) - 1]);
}

void MainWindow::TogliEtichetteSelezionate() {
  auto sel = Selezionate();
  if (!posta_ || sel.empty()) return;
  auto ids = Ids(sel);
  CambiaSubito(ids, SenzaEtichette());
  Esegui(
      "", [ids](const Parti& p, std::stop_token) { p.Etichettatura->TogliEtichette(ids); }, [this] { DopoComando(); });
}

// Goes in stages, each started by the answer to the one before: the ids from ConFilo, the count of
// mails that would go for good, the question if there are any, the deletion. The list changes only
// in the last one, so a refusal leaves nothing to put back.
void MainWindow::EliminaSelezionate() {
  auto sel = Selezionate();
  if (!posta_ || sel.empty()) return;
  ConFilo(sel, [w = QPointer<MainWindow>(this)](std::vector<int32_t> ids) {
    // Tested again because window and posta_ may both have gone since the command was given.
    if (!w || ids.empty() || !w->posta_) return;
    // How many would go for good is read on a worker: the archive's table is not the UI's to wait on.
    auto posta = w->posta_;
    auto quanti = w->amb_.Worker->Run(
        VelPriorita::Utente, [posta, ids] { return posta->Operazioni->Definitivi(ids); }, {}, "eliminazione");
    w->Dopo(quanti, [w, ids](VelTask<int32_t> t) {
      int32_t n = 0;
      try {
        n = t.Prendi();
      } catch (const std::exception& e) {
        // Without the count it is not known whether to ask, so nothing is deleted.
        return w->ComandoFallito("eliminazione", e);
      }
      auto elimina = [w, ids] {
        if (!w) return;
        // The next row is chosen while the rows to delete are still in the model, because their
        // place is what decides it.
        std::vector<int32_t> mostrati = w->modelloRighe_->Ids();
        w->daSelezionare_ = Successiva(mostrati, std::set<int32_t>(ids.begin(), ids.end()));
        w->CambiaSubito(ids, Togli());
        w->Esegui(
            "eliminazione", [ids](const Parti& p, std::stop_token) { (void)p.Operazioni->Elimina(ids); },
            [w] {
              if (w) w->DopoComando();
            });
      };
      if (n <= 0) return elimina();
      std::string testo =
          n == 1 ? T("EliminaDefinitivoUno", "Il messaggio verrà eliminato per sempre, anche dal server. Continuare?")
                 : OTranslate::P("EliminaDefinitivoTesto", n,
                                 "{0} messaggio verrà eliminato per sempre, anche dal server. Continuare?",
                                 "{0} messaggi verranno eliminati per sempre, anche dal server. Continuare?");
      VelConferma::Mostra(w, T("EliminaDefinitivoTitolo", "Eliminazione definitiva"), testo, T("Elimina", "Elimina"))
          .Poi(VelPostaUi::Dispatcher(), [elimina](VelTask<bool> scelta) {
            // Risultato is read only when there is an answer: a dialog that failed or was
            // cancelled counts as a no.
            if (!scelta.Fallito() && !scelta.Annullato() && scelta.Risultato()) elimina();
          });
    });
  });
}

void MainWindow::SpostaSelezionate(const std::string& chiave) {
  auto sel = Selezionate();
  if (!posta_ || sel.empty()) return;
  ConFilo(sel, [w = QPointer<MainWindow>(this), chiave](std::vector<int32_t> ids) {
    if (w) w->SpostaMail(std::move(ids), chiave);
  });
}

void MainWindow::SpostaMail(std::vector<int32_t> ids, const std::string& chiave) {
  if (!posta_ || ids.empty()) return;
  std::set<int32_t> via(ids.begin(), ids.end());
  daSelezionare_ = Successiva(modelloRighe_->Ids(), via);
  // A move to the folder on show takes no row out of view, so the list stays as it is; the job is
  // queued all the same.
  if (chiave != cartellaCorrente_) CambiaSubito(ids, Togli());
  Esegui(
      "spostamento", [ids, chiave](const Parti& p, std::stop_token) { (void)p.Operazioni->Sposta(ids, chiave); },
      [this] { DopoComando(); });
}

void MainWindow::SegnaCartellaLetta(const VelCartellaVista& nodo) {
  if (!posta_) return;
  std::string chiave = nodo.Chiave;
  // The rows are changed here only when this folder is the one listed and no search is on. For any
  // other folder the job alone does the work.
  if (chiave == cartellaCorrente_ && !righeRicerca_) {
    std::vector<int32_t> ids;
    if (ordine_) {
      for (const auto& v : *ordine_)
        if (!v.Letto) ids.push_back(v.Id);
    } else {
      for (const auto& r : righe_)
        if (!r.Letto) ids.push_back(r.Id);
    }
    CambiaSubito(ids, CambioLetto(true));
  }
  // Shared between the job, which writes the count on the worker, and the follow-up, which reads
  // it once the job has ended. Captured by value, each would have its own number.
  auto segnate = std::make_shared<int32_t>(0);
  Esegui(
      "segna tutte come lette",
      [chiave, segnate](const Parti& p, std::stop_token) { *segnate = p.Operazioni->SegnaCartellaLetta(chiave); },
      [this, segnate] {
        // If no mail was marked there is nothing to send and no undo to offer.
        if (*segnate != 0) DopoComando();
      });
}

// Restarts the wait for the servers as DopoComando does, but without MostraAnnullabile: opening a
// mail brings up no undo offer.
void MainWindow::SegnaAperta(int32_t id) {
  if (!posta_) return;
  Esegui(
      "mail letta", [id](const Parti& p, std::stop_token) { p.Operazioni->SegnaApertaComeLetta(id); },
      [this] {
        timerAzioni_.stop();
        timerAzioni_.start();
      });
}

// The undo joins the same queue as the commands, so it runs after those already waiting. The
// button is hidden first, so that one offer is not taken twice.
void MainWindow::Annulla() {
  pulsanteAnnulla_->hide();
  if (!posta_) return;
  auto descrizione = std::make_shared<std::optional<std::string>>();
  Esegui(
      "", [descrizione](const Parti& p, std::stop_token t) { *descrizione = p.Operazioni->AnnullaAsync(t); },
      [this, descrizione] {
        // An empty description means that nothing was undone, so there is neither a message nor a
        // new wait.
        if (!*descrizione) return;
        Stato(T("Annullato", "Annullato") + ": " + **descrizione);
        timerAzioni_.stop();
        timerAzioni_.start();
      });
}

void MainWindow::MostraAnnullabile() {
  if (!posta_) return;
  auto d = posta_->Operazioni->DaAnnullare();
  if (!d) return;
  Stato(*d);
  pulsanteAnnulla_->show();
  // Restarted so that a newer offer gets its full time, whatever was left of the one before.
  timerAnnulla_.stop();
  timerAnnulla_.start();
}

// A wait already running is left alone, not restarted, so repeated calls here cannot keep pushing
// the sending further away.
void MainWindow::PortaAlServerLeAccodate() {
  // Changes queued outside the window's commands (the assistant, rules) reach the server after the
  // same short wait as the window's own, not at the next receive.
  if (posta_ && !timerAzioni_.isActive() && posta_->Nucleo->Archivio().Azioni().Conteggio() > 0) timerAzioni_.start();
}

// Stays out of the command queue and runs at background priority, so a slow server does not hold
// up the commands, which wait for one another.
void MainWindow::InviaAzioni() {
  if (!posta_) return;
  ++invii_;
  auto posta = posta_;
  // A failed push stays queued in the engine for the next one: nothing to show.
  amb_.Worker->Run(VelPriorita::Sfondo, [posta](std::stop_token t) { posta->Ascolto->InviaAzioniAsync(t); })
      .Poi(VelPostaUi::Dispatcher(), [](VelTask<void> fine) { (void)fine.Fallito(); });
}

}  // namespace vel::ui
