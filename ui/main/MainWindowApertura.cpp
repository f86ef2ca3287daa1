// Opening a folder, the preview of the selected message, opening it in a window, the search.
#include <QApplication>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "core/records/VelStatoUi.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "engine/elenchi/VelConversazioni.h"
#include "engine/elenchi/VelElenchiPosta.h"
#include "engine/messaggi/VelLetture.h"
#include "engine/messaggi/VelScrittura.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/main/ElencoVista.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessageWindow.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/RigaVista.h"
#include "ui/main/VelLettore.h"
#include "ui/views/CalendarioVista.h"

namespace vel::ui {

namespace {

// Turns a chosen folder, row or search text into what the list and the reader show. Reads run on
// amb_.Worker and come back through Dopo, where the window is updated. Folder, preview and search
// each have their own token source: Nuova makes the newest request, and a completion whose token
// is no longer Attuale drops its result. The folder's own list lives in righe_ or ordine_, and
// search rows lie apart in righeRicerca_, so clearing a search can bring the folder back without
// reading it again.
std::string Rifilato(const QString& s) { return s.trimmed().toStdString(); }

std::string Pulito(const std::string& s) { return RigaVista::Mostrabile(s).toStdString(); }

// A read that failed because the message file is missing or unreadable.
bool DiDisco(const std::exception& e) {
  return dynamic_cast<const std::filesystem::filesystem_error*>(&e) ||
         dynamic_cast<const std::ios_base::failure*>(&e) || dynamic_cast<const std::system_error*>(&e);
}

std::string Risultati(int64_t n, double ms) {
  return formato::Componi(
      OTranslate::Cultura(),
      OTranslate::P("StatoRisultati", n, "{0:N0}{1} risultato in {2:0.0} ms", "{0:N0}{1} risultati in {2:0.0} ms"),
      {n, "", ms});
}

// The newest rows shown of a larger total.
std::string PiuRecenti(int64_t mostrati, int64_t trovati, double ms) {
  // The singular or plural form follows the total, not the rows shown, and the total is argument
  // {0}: 500 shown of 800 reads "i 500 più recenti di 800 risultati".
  return formato::Componi(
      OTranslate::Cultura(),
      OTranslate::P("StatoRisultatiDi", trovati, "i {1:N0} più recenti di {0:N0} risultato in {2:0.0} ms",
                    "i {1:N0} più recenti di {0:N0} risultati in {2:0.0} ms"),
      {trovati, mostrati, ms});
}
}  // namespace

// The callback `fatto` runs on each way out: saved search, no archive, superseded, cancelled,
// failed or put off. It says that the opening is over, not that rows were shown.
void MainWindow::ApriCartella(const VelCartellaVista& nodo, std::function<void()> fatto) {
  auto finito = [fatto] {
    if (fatto) fatto();
  };
  if (!nodo.Ricerca.empty()) {
    ApriRicerca(nodo);
    finito();
    return;
  }
  if (!posta_) return finito();
  // Opening the folder that is already open counts as a refresh: search text, selection and
  // scrolling are kept. Another folder starts afresh.
  const bool rinnovo = nodo.Chiave == cartellaCorrente_;
  cartellaCorrente_ = nodo.Chiave;
  nomeCartellaCorrente_ = nodo.Nome;
  cartellaInUscita_ = nodo.Uscita;
  ricercaAperta_.reset();
  if (!rinnovo && !casellaCerca_->text().isEmpty()) casellaCerca_->clear();
  testoElenco_->setText(RigaVista::Mostrabile(nodo.Nome));
  ColonnaPersone(nodo.Uscita);

  // From here on the completion of any earlier opening finds its token out of date, even one for
  // this same folder.
  auto token = ultimaCartella_.Nuova();
  auto posta = posta_;
  std::string chiave = nodo.Chiave, nome = nodo.Nome;
  bool conversazioni = amb_.Impostazioni->PerConversazione();
  // Sorted on the worker: the UI thread only shows the rows.
  const VelColonna ordina = amb_.StatoUi->Ordina;
  // Both sort values are copies: the completion compares them with amb_.StatoUi to notice a header
  // clicked during the read.
  const bool discendente = amb_.StatoUi->Discendente;
  // A folder opened afresh by date, newest first: its first screen is shown while the whole list
  // is built, which then takes its place keeping the row, selection and scrolling.
  const bool primaSchermata = !rinnovo && !conversazioni && ordina == VelColonna::Data && discendente;
  auto provvisorie = std::make_shared<int>(0);  // UI thread: 1 first screen shown, 2 whole list arrived
  // By date a folder's list is its order alone, each row read when the view looks at it.
  const bool pigra = !conversazioni && ordina == VelColonna::Data && !VelAlberoCartelle::ChiaveVirtuale(chiave);
  using Elenco = std::pair<std::vector<RigaMessaggio>, std::optional<std::vector<VoceElenco>>>;
  // One half of the pair carries the list: the order when `pigra` holds, otherwise rows already
  // sorted, with nullopt beside them. The completion tells the two cases apart by that optional.
  auto lavoro = amb_.Worker->Run(
      VelPriorita::Utente,
      [posta, chiave, conversazioni, ordina, discendente, primaSchermata, pigra, provvisorie, token,
       w = QPointer<MainWindow>(this)]() -> Elenco {
        if (primaSchermata) {
          constexpr size_t kPrimeRighe = 200;
          auto prime = PrimaSchermata(posta->Elenchi->PrimeRighe(chiave, kPrimeRighe), kPrimeRighe);
          // Posted before the longer read below starts, so these rows can appear while the worker
          // is still busy. An empty result is not posted, and the whole list then arrives as a
          // fresh opening.
          if (!prime.empty())
            VelPostaUi::Dispatcher()->Posta([w, token, provvisorie, prime = std::move(prime)]() mutable {
              if (w) w->MostraPrimaSchermata(token, std::move(prime), *provvisorie);
            });
        }
        if (pigra) return {{}, posta->Elenchi->Ordine(chiave, discendente)};
        auto righe =
            conversazioni ? posta->Elenchi->MessaggiPerConversazione(chiave) : posta->Elenchi->Messaggi(chiave);
        return {VelStatoUi::Ordinate(std::move(righe), ordina, discendente), std::nullopt};
      },
      token, "elenco di " + nome);
  Dopo(lavoro,
       [this, token, rinnovo = rinnovo, nome, finito, ordina, discendente, provvisorie](VelTask<Elenco> t) mutable {
         // Over a first screen the whole list is a refresh of the rows on screen.
         rinnovo = rinnovo || std::exchange(*provvisorie, 2) == 1;
         if (!ultimaCartella_.Attuale(token)) return finito();
         std::vector<RigaMessaggio> righe;
         std::optional<std::vector<VoceElenco>> ordine;
         try {
           std::tie(righe, ordine) = t.Prendi();
         } catch (const OperazioneAnnullata&) {
           return finito();
         } catch (const std::exception& e) {
           VelLog::Errore("elenco della cartella", e);
           Stato(e.what());
           return finito();
         }
         // A refresh put off by an open menu is put off before the rows change: commands act on the
         // rows on screen.
         if (rinnovo && menuAperti_ > 0) {
           cartelleRinviate_ = true;
           cartelleRinviateArg_ = true;
           return finito();
         }
         // Rows read while commands are still queued or running lack their changes: shown, they would
         // undo on screen what the user just did, and the next command would act on stale rows.
         if (rinnovo && (comandoInCorso_ || !comandi_.empty())) {
           rinnovoDopoComandi_ = true;
           return finito();
         }
         // Over a first screen `rinnovo` is true by now, and MostraPrimaSchermata has already
         // cleared this.
         if (!rinnovo) rimasteVisibili_.clear();
         // `mostrate`: the rows of a search, or none for the folder's own.
         auto continua = [this, rinnovo, nome, finito](const std::vector<RigaMessaggio>* mostrate) {
           // Taken before the list is redrawn and kept by id, because positions shift: one new
           // message on top moves row 3 to row 4, while its id still finds it.
           std::optional<int32_t> corrente;
           std::set<int32_t> selezionati;
           if (rinnovo) {
             corrente = IdSelezionato();
             for (const auto& r : Selezionate()) selezionati.insert(r.Id);
           }
           int scorrimento = elenco_->verticalScrollBar()->value();
           bool aveva = elenco_->hasFocus() || elenco_->isAncestorOf(QApplication::focusWidget());
           // Raised while this code, not the user, changes the selection; the preview is settled
           // explicitly further down.
           if (rinnovo) selezioneInCorso_ = true;
           // Inizia hands back the operation that was current, and passing it in again afterwards
           // restores it.
           auto prima = VelOperazione::Inizia("elenco di " + nome);
           if (mostrate) MostraRighe(*mostrate, true);
           else MostraCartella(true);
           if (rinnovo) Seleziona(selezionati, corrente);
           selezioneInCorso_ = false;
           VelOperazione::Inizia(prima);
           if (rinnovo) {
             // Comes after the selection, so that scrolling caused by selecting a row is undone.
             // If the list became shorter, the scroll bar limits the value to its new range.
             elenco_->verticalScrollBar()->setValue(scorrimento);
             if (aveva && !elenco_->hasFocus()) elenco_->setFocus();
             auto ora = IdSelezionato();
             // If message 41 was on show and has left the list, the reader follows whatever is
             // selected now, or is emptied. `scelta` is false, so this alone does not mark a
             // message as read. If the selected message is still being read, MostraAnteprima sees
             // that and does not start a second read.
             if (ora != anteprimaMostrata_) {
               const RigaMessaggio* r = ora ? modelloRighe_->Riga(modelloRighe_->Posizione(*ora)) : nullptr;
               MostraAnteprima(r ? std::optional<RigaMessaggio>(*r) : std::nullopt, false);
             }
           }
           // A message asked for in advance gives way to an existing selection. If it is not in
           // this list, nothing is selected.
           if (!IdSelezionato() && daSelezionare_) {
             int pos = modelloRighe_->Posizione(*daSelezionare_);
             if (pos >= 0) {
               selezioneInCorso_ = true;
               elenco_->setCurrentIndex(modelloRighe_->index(pos));
               selezioneInCorso_ = false;
               MostraAnteprima(*modelloRighe_->Riga(pos), false);
             }
           }
           // Forgotten even when the row was not found, or a later folder could jump to it.
           daSelezionare_.reset();
           // A folder shown by its order alone has righe_ empty, so the order must be empty too
           // before the folder is called empty.
           if (righe_.empty() && (!ordine_ || ordine_->empty()))
             lettore_->Intestazione(T("CartellaVuota", "Nessun messaggio in questa cartella."), "");
           else if (!IdSelezionato())
             lettore_->Intestazione(T("SelezionaMessaggio", "Seleziona un messaggio per leggerlo."), "");
           finito();
         };
         // A header clicked while the rows were loading: sort them again here.
         nuove_.clear();
         // An order that is still wanted by date is kept, and is sorted again only if the
         // direction changed meanwhile; no full rows are needed for that. Rows that came ready
         // sorted are moved in as they are when the header still asks for the same column and
         // direction.
         if (ordine && amb_.StatoUi->Ordina == VelColonna::Data) {
           righe_.clear();
           if (discendente != amb_.StatoUi->Discendente)
             VelElenchiPosta::OrdinaVoci(*ordine, amb_.StatoUi->Discendente);
           ordine_ = std::move(ordine);
         } else if (ordine) {
           // Stored before TutteLeRighe is called, which gets no argument and has to find the new
           // folder's order in place. Another column needs the full rows, not just their order.
           ordine_ = std::move(ordine);
           righe_ = Ordinate(TutteLeRighe());
         } else {
           ordine_.reset();
           righe_ = ordina == amb_.StatoUi->Ordina && discendente == amb_.StatoUi->Discendente ? std::move(righe)
                                                                                               : Ordinate(righe);
         }
         righeRicerca_.reset();
         // With text in the search box the folder's list is stored but the search rows are shown.
         // The search is a second wait, so the folder's token is tested again after it. If it
         // brings no rows, the list on screen stays as it is and `fatto` still runs.
         if (!Rifilato(casellaCerca_->text()).empty()) {
           RisultatiRicerca(std::nullopt, [this, token, continua, finito](std::optional<std::vector<RigaMessaggio>> r) {
             if (!r || !ultimaCartella_.Attuale(token)) return finito();
             righeRicerca_ = std::move(*r);
             continua(&*righeRicerca_);
           });
           return;
         }
         continua(nullptr);
       });
}

void MainWindow::MostraPrimaSchermata(const std::stop_token& token, std::vector<RigaMessaggio> righe, int& stato) {
  // Not once the whole list came, the folder changed, or a header click or a search asks for other rows.
  if (stato != 0 || !ultimaCartella_.Attuale(token) || amb_.StatoUi->Ordina != VelColonna::Data ||
      !amb_.StatoUi->Discendente || !Rifilato(casellaCerca_->text()).empty())
    return;
  // Tells the completion in ApriCartella that rows are on screen, so it keeps a selection made in
  // the meantime instead of starting afresh.
  stato = 1;
  rimasteVisibili_.clear();
  righe_ = std::move(righe);
  // The previous folder's order and search rows must go with its rows, or the list would mix two
  // folders.
  ordine_.reset();
  nuove_.clear();
  righeRicerca_.reset();
  auto prima = VelOperazione::Inizia("prima schermata");
  MostraRighe(righe_, false);
  VelOperazione::Inizia(prima);
  if (!IdSelezionato()) lettore_->Intestazione(T("SelezionaMessaggio", "Seleziona un messaggio per leggerlo."), "");
  if (PrimaSchermataMostrata) PrimaSchermataMostrata();
}

// The reader is in one of three states: anteprimaMostrata_ holds the id on show,
// anteprimaInLettura_ the id being read, or both are empty. `scelta` is true for a choice that may
// mark the message as read, and false when the list itself moved the preview.
void MainWindow::MostraAnteprima(std::optional<RigaMessaggio> riga, bool scelta) {
  if (amb_.Impostazioni->Disposizione() != VelDisposizione::TrePannelli || !posta_) return;
  if (!riga) {
    anteprimaMostrata_.reset();
    anteprimaInLettura_.reset();
    // Called for its effect alone: a read still running is out of date and cannot fill the reader
    // just emptied.
    ultimaAnteprima_.Nuova();
    lettore_->Intestazione(T("SelezionaMessaggio", "Seleziona un messaggio per leggerlo."), "");
    return;
  }
  // The selection and the current row both report one click: its read is started once.
  if (anteprimaMostrata_ == riga->Id || anteprimaInLettura_ == riga->Id) {
    // A row first previewed with `scelta` false can be chosen afterwards. If it is already on show
    // it is marked now; if it is still being read, the flag leaves that to the completion.
    if (scelta && anteprimaMostrata_ == riga->Id) SegnaAnteprima(riga->Id);
    else if (scelta) anteprimaScelta_ = true;
    return;
  }
  // Stays empty until the read succeeds, so after a failure choosing the same row tries again.
  anteprimaMostrata_.reset();
  anteprimaScelta_ = scelta;
  std::string dettagli = T("ColDa", "Da") + ": " + VelLettore::Isolato(riga->Da);
  if (riga->Data != ODataOra{})
    dettagli += "\n" + T("ColData", "Data") + ": " +
                formato::Data(OTranslate::Cultura(), riga->Data, "dddd d MMMM yyyy, HH:mm");
  lettore_->Intestazione(Pulito(riga->Oggetto), dettagli);
  auto token = ultimaAnteprima_.Nuova();
  auto posta = posta_;
  int32_t id = riga->Id;
  anteprimaInLettura_ = id;
  auto lettura = amb_.Worker->Run(
      VelPriorita::Utente, [posta, id] { return posta->Letture->Leggi(id); }, token, "lettura della mail");
  // The row is copied, since the list may have been replaced by the time the read ends.
  Dopo(lettura, [this, token, r = *riga](VelTask<VelLettore::Messaggio> t) {
    // Has to come before the reset below: a late completion would otherwise clear the id of the
    // newer read, and that message could be read twice.
    if (!ultimaAnteprima_.Attuale(token)) return;
    anteprimaInLettura_.reset();
    if (t.Annullato()) return;
    VelLettore::Messaggio m;
    try {
      m = t.Prendi();
    } catch (const OperazioneAnnullata&) {
      return;
    } catch (const std::exception& e) {
      // A file gone or unreadable says so; any other failure says what it was, never a
      // provisional header forever.
      lettore_->Intestazione(Pulito(r.Oggetto), DiDisco(e)
                                                    ? T("MessaggioNonSulDisco", "(messaggio non disponibile sul disco)")
                                                    : e.what());
      VelLog::Errore("lettura della mail", e);
      return;
    }
    auto prima = VelOperazione::Inizia("anteprima della mail");
    lettore_->Mostra(std::move(m));
    VelOperazione::Inizia(prima);
    anteprimaMostrata_ = r.Id;
    // Shares the preview's token, so the prefetch goes out of date together with it when another
    // message is chosen.
    Precarica(r.Id, token);
    if (anteprimaScelta_) SegnaAnteprima(r.Id);
  });
}

void MainWindow::SegnaAnteprima(int32_t id) {
  // Looked up again by id, not taken from a copy: the message may have been read or have left the
  // list since.
  const RigaMessaggio* r = modelloRighe_->Riga(modelloRighe_->Posizione(id));
  if (r && !r->Letto && amb_.Impostazioni->SegnaLettoAllApertura()) SegnaAperta(id);
}

void MainWindow::Precarica(int32_t id, std::stop_token token) {
  if (!posta_) return;
  int pos = modelloRighe_->Posizione(id);
  if (pos < 0) return;
  std::vector<int32_t> ids;
  // Nearest first, with the next row before the previous: from row 10 it asks for 11, 9 and 12.
  // From row 0 there is no previous one, which leaves 1 and 2.
  for (int d : {1, -1, 2})
    if (const auto* r = modelloRighe_->Riga(pos + d)) ids.push_back(r->Id);
  if (ids.empty()) return;
  auto posta = posta_;
  // Its outcome is not looked at: a failed or cancelled prefetch only means a slower read later.
  auto t = amb_.Worker->Run(
      VelPriorita::Precarica, [posta, ids](std::stop_token k) { posta->Letture->Precarica(ids, k); }, token);
  t.Poi(VelPostaUi::Dispatcher(), [](VelTask<void> fine) { (void)fine.Fallito(); });
}

// Asks first whether the message is a draft: a draft goes to the composer in any layout, while
// other messages get a window only with FinestraSeparata.
void MainWindow::ApriInFinestra() {
  auto id = IdSelezionato();
  if (!posta_ || !id) return;
  auto posta = posta_;
  int32_t m = *id;
  auto prova = amb_.Worker->Run(
      VelPriorita::Utente, [posta, m] { return posta->Scrittura->EBozza(m); }, {}, "bozza?");
  Dopo(prova, [this, m](VelTask<bool> t) {
    // Stays false if the question fails, so the message is then handled as an ordinary one.
    bool bozza = false;
    try {
      bozza = t.Prendi();
    } catch (const std::exception& e) {
      VelLog::Errore("prova della bozza", e);
    }
    if (bozza) return ScriviDa(scrittura::Da::Bozza, m);
    if (amb_.Impostazioni->Disposizione() != VelDisposizione::FinestraSeparata) return;
    const RigaMessaggio* r = modelloRighe_->Riga(modelloRighe_->Posizione(m));
    // Decided before the window opens, but the marking itself waits for the callback given to
    // MessageWindow::Apri.
    bool daSegnare = r && !r->Letto && amb_.Impostazioni->SegnaLettoAllApertura();
    MessageWindow::Apri(
        this, posta_->Lettore, *amb_.Worker, m,
        [w = QPointer<MainWindow>(this), m, daSegnare](MessageWindow*) {
          if (daSegnare && w) w->SegnaAperta(m);
        },
        amb_.Impostazioni);
  });
}

void MainWindow::Cerca() {
  std::string testo = Rifilato(casellaCerca_->text());
  // The calendar and task tabs search their own data.
  if (vistaCalendario_ && corpoSchede_->currentWidget() == vistaCalendario_->parentWidget())
    return vistaCalendario_->Cerca(testo);
  if (CercaInAttivita(testo)) return;
  // Taken even when the box is empty: a search still running goes out of date and cannot cover the
  // folder's list afterwards.
  auto token = ultimaRicerca_.Nuova();
  AggiornaSalvaRicerca(testo);
  if (!testo.empty() && posta_) {
    RisultatiRicerca(token, [this](std::optional<std::vector<RigaMessaggio>> r) {
      if (!r) return;
      righeRicerca_ = std::move(*r);
      MostraRighe(*righeRicerca_, true);
    });
    return;
  }
  // The folder's own rows were kept during the search, so they are shown again without a read. The
  // title and the people column, which the search had changed, are put back from the values saved
  // by ApriCartella.
  righeRicerca_.reset();
  MostraCartella(true);
  testoElenco_->setText(RigaVista::Mostrabile(nomeCartellaCorrente_));
  ColonnaPersone(cartellaInUscita_);
  // The count belonged to the search just cleared.
  Stato("");
}

// Shared by Cerca, which passes its own token, and ApriCartella, which passes none and gets a new
// one here. `poi` receives nullopt when the text is empty or the search is superseded, cancelled
// or failed, and callers then leave the list alone.
void MainWindow::RisultatiRicerca(std::optional<std::stop_token> dato,
                                  std::function<void(std::optional<std::vector<RigaMessaggio>>)> poi) {
  std::string testo = Rifilato(casellaCerca_->text());
  if (testo.empty() || !posta_) return poi(std::nullopt);
  std::stop_token token = dato ? *dato : ultimaRicerca_.Nuova();
  auto posta = posta_;
  auto lavoro = amb_.Worker->Run(
      VelPriorita::Utente, [posta, testo](std::stop_token t) { return posta->Elenchi->Cerca(testo, 500, t); }, token);
  Dopo(lavoro, [this, token, testo, poi = std::move(poi)](VelTask<VelEsitoRicerca> t) {
    if (!ultimaRicerca_.Attuale(token)) return poi(std::nullopt);
    VelEsitoRicerca esito;
    try {
      esito = t.Prendi();
    } catch (const OperazioneAnnullata&) {
      return poi(std::nullopt);
    } catch (const std::exception& e) {
      VelLog::Errore("ricerca", e);
      Stato(e.what());
      return poi(std::nullopt);
    }
    testoElenco_->setText(RigaVista::Mostrabile(TitoloRicerca(testo)));
    // Results from every folder show their senders.
    ColonnaPersone(false);
    // A complete search with 37 rows says 37. An incomplete one that found 800 and returned 500
    // says the newest 500 of 800. An incomplete one that reports 500 for 500 rows does not know
    // its total, so ContaRisultati works it out. An error takes the place of the count, yet the
    // rows are still handed on.
    if (esito.Errore) Stato(*esito.Errore);
    else if (!esito.Completa && size_t(esito.Trovati) <= esito.Righe.size()) ContaRisultati(token, testo, esito);
    else if (esito.Completa) Stato(Risultati(int64_t(esito.Righe.size()), esito.Millisecondi));
    else Stato(PiuRecenti(int64_t(esito.Righe.size()), esito.Trovati, esito.Millisecondi));
    poi(Ordinate(esito.Righe));
  });
}

void MainWindow::ContaRisultati(std::stop_token token, const std::string& testo, const VelEsitoRicerca& esito) {
  // The rows are shown already; how many hold the phrase comes after, unless the search moved on.
  Stato("");
  auto posta = posta_;
  auto lavoro = amb_.Worker->Run(
      VelPriorita::Visibile, [posta, testo](std::stop_token t) { return posta->Elenchi->ContaRicerca(testo, t); },
      token, "conteggio della ricerca");
  // The time carried over is that of the search, not of the count.
  Dopo(lavoro, [this, token, righe = int64_t(esito.Righe.size()),
                ms = esito.Millisecondi](VelTask<std::pair<int32_t, int32_t>> t) {
    // A count that failed or came too late leaves the status as it is.
    if (!ultimaRicerca_.Attuale(token) || t.Fallito() || t.Annullato()) return;
    const int64_t trovati = t.Risultato().first;
    // With 500 rows on show, a count of 500 gives the plain total, and 730 gives the newest 500 of
    // 730.
    if (trovati <= righe) Stato(Risultati(trovati, ms));
    else Stato(PiuRecenti(righe, trovati, ms));
  });
}

// Turns rows into the message ids a command acts on. Without a conversation among them `poi` is
// called at once, before this method returns; otherwise it is called after a read. If that read
// fails, `poi` is not called, so no command runs on a partial list.
void MainWindow::ConFilo(std::vector<RigaMessaggio> righe, std::function<void(std::vector<int32_t>)> poi) {
  std::vector<int32_t> ids;
  bool filo = false;
  for (const auto& r : righe) {
    ids.push_back(r.Id);
    filo |= r.NelFilo > 1;
  }
  if (!filo || !posta_) return poi(ids);
  auto posta = posta_;
  // Copied now, so that changing folder while the work is queued does not move the command to
  // another one.
  std::string cartella = cartellaCorrente_;
  // Only the conversation's messages in the open folder, the ones the row counts: acting on a
  // row never reaches the user's replies in another folder.
  auto lavoro = amb_.Worker->Run(
      VelPriorita::Utente,
      [posta, righe, cartella] {
        std::set<int32_t> nellaCartella;
        for (const auto& r : posta->Elenchi->Messaggi(cartella)) nellaCartella.insert(r.Id);
        std::vector<int32_t> out;
        std::set<int32_t> visti;
        for (const auto& r : righe) {
          // Row 12 stands for messages 12, 15 and 20, and 20 lies in another folder: the result is
          // 12 and 15. If row 15 is selected as well, `visti` keeps it from being listed twice. A
          // row's own id is kept even when the folder's list no longer has it.
          std::vector<int32_t> del =
              r.NelFilo < 2 ? std::vector<int32_t>{r.Id} : posta->Conversazioni->MailDelFilo(r.Id);
          for (int32_t id : del)
            if ((id == r.Id || nellaCartella.count(id)) && visti.insert(id).second) out.push_back(id);
        }
        return out;
      },
      {}, "mail del filo");
  Dopo(lavoro, [poi = std::move(poi)](VelTask<std::vector<int32_t>> t) {
    try {
      poi(t.Prendi());
    } catch (const std::exception& e) {
      VelLog::Errore("mail del filo", e);
    }
  });
}

void MainWindow::ApriMailDaMessageId(const std::string& messageId) {
  if (!posta_) return;
  auto posta = posta_;
  auto lavoro = amb_.Worker->Run(
      VelPriorita::Utente,
      [posta, messageId] {
        // The flag and the id become one optional, so that no id is used without a match.
        auto [trovato, id] = posta->Conversazioni->IdDaMessageId(messageId);
        return trovato ? std::optional<int32_t>(id) : std::nullopt;
      },
      {}, "mail dell'attivita'");
  Dopo(lavoro, [this](VelTask<std::optional<int32_t>> t) {
    // Stays empty if the lookup fails, which then ends in the same dialog as a message not found,
    // with the error in the log.
    std::optional<int32_t> id;
    try {
      id = t.Prendi();
    } catch (const std::exception& e) {
      VelLog::Errore("mail dell'attivita'", e);
    }
    // The empty callback means that opening from here does not go through SegnaAperta.
    if (id) MessageWindow::Apri(this, posta_->Lettore, *amb_.Worker, *id, {}, amb_.Impostazioni);
    else
      VelConferma::Mostra(this, T("ApriLaMail", "Apri la mail"),
                          T("MailNonTrovata", "La mail non c'è più nell'archivio."));
  });
}

}  // namespace vel::ui
