// The folder tree: rebuilt from the engine keeping the user's place; the drop target of mails.
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>

#include "core/OFormato.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "engine/elenchi/VelElenchiPosta.h"
#include "ui/main/AlberoVista.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ModelloCartelle.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/RigaVista.h"

namespace vel::ui {

namespace {
// A key without a slash comes back whole; "a@x/INBOX" gives "a@x". The result is a view into the
// caller's string and must not outlive it.
std::string_view Primo(std::string_view chiave) { return chiave.substr(0, chiave.find('/')); }

// Either the shown name or the last segment of the key is enough, so "a@x/inbox" counts even when
// the node carries a translated name.
bool EInbox(const VelCartellaVista& n) {
  auto barra = n.Chiave.rfind('/');
  std::string_view ultimo =
      barra == std::string::npos ? std::string_view(n.Chiave) : std::string_view(n.Chiave).substr(barra + 1);
  return testo::UgualeIgnoraCase(n.Nome, "INBOX") || testo::UgualeIgnoraCase(ultimo, "INBOX");
}

// Depth first, each folder before its own children. The pointers lead into the tree of n and die
// with it.
void Giu(const VelCartellaVista& n, std::vector<const VelCartellaVista*>& out) {
  for (const auto& f : n.Figli) {
    out.push_back(&f);
    Giu(f, out);
  }
}
}  // namespace

QWidget* MainWindow::OspiteAlbero() const { return ospiteAlbero_->currentWidget(); }

const std::vector<VelCartellaVista>& MainWindow::Nodi() const { return modelloCartelle_->Radici(); }

// Account roots never match, but the search still goes down through them. Null when no folder has
// the key.
const VelCartellaVista* MainWindow::Trova(const std::vector<VelCartellaVista>& nodi, const std::string& chiave) {
  for (const auto& n : nodi) {
    if (!n.Radice && n.Chiave == chiave) return &n;
    if (auto* f = Trova(n.Figli, chiave)) return f;
  }
  return nullptr;
}

std::vector<const VelCartellaVista*> MainWindow::Discendenti(const VelCartellaVista& nodo) {
  std::vector<const VelCartellaVista*> out;
  Giu(nodo, out);
  return out;
}

// The pointers lead into the model's nodes, so they must not be kept across a rebuild of the tree.
std::vector<const VelCartellaVista*> MainWindow::CartelleAccount(const std::string& chiave) const {
  std::vector<const VelCartellaVista*> out;
  for (const auto& r : Nodi())
    if (r.Chiave == chiave) Giu(r, out);
  return out;
}

bool MainWindow::AccettaRilascio(const VelCartellaVista& nodo, const std::string& corrente) {
  if (nodo.Radice || corrente.empty() || nodo.Chiave == corrente) return false;
  // Saved searches and snoozed mail are views, not folders: nothing moves into or out of them.
  if (VelAlberoCartelle::ChiaveVirtuale(nodo.Chiave) || VelAlberoCartelle::ChiaveVirtuale(corrente)) return false;
  // Mail moves only within one account: "a@x/INBOX" to "a@x/Archivio" passes, to "b@y/Archivio"
  // does not.
  return Primo(nodo.Chiave) == Primo(corrente);
}

// With riapri the current folder is loaded again even if it has not changed; without it, only the
// tree is refreshed and the list stays.
void MainWindow::AggiornaCartelle(bool riapri) {
  if (!posta_) return;
  if (menuAperti_ > 0) {
    cartelleRinviate_ = true;
    // Requests made while a menu is open merge into one, and a later false does not cancel an
    // earlier true.
    cartelleRinviateArg_ = cartelleRinviateArg_ || riapri;
    return;
  }
  auto posta = posta_;
  auto ricerche = Ricerche();
  auto lavoro = amb_.Worker->Run(
      VelPriorita::Visibile,
      [posta, ricerche](std::stop_token t) { return posta->Elenchi->CartelleERicerche(ricerche, t); }, {},
      "albero delle cartelle");
  Dopo(lavoro, [this, riapri](VelTask<std::vector<VelCartellaVista>> t) {
    std::vector<VelCartellaVista> nodi;
    try {
      nodi = t.Prendi();
    } catch (const std::exception& e) {
      VelLog::Errore("albero delle cartelle", e);
      Stato(formato::Componi(OTranslate::Cultura(),
                             OTranslate::T("AlberoNonLetto", "Le cartelle non si sono potute leggere: {0}"),
                             {e.what()}));
      // The start goes on even without a tree. The exchange empties the callback first, so it runs
      // once at most.
      if (auto f = std::exchange(primoAlbero_, nullptr)) f();
      return;
    }
    // Checked again because a menu may have opened while the worker was reading. The nodes just
    // read are dropped, and primoAlbero_ stays set for the next pass.
    if (menuAperti_ > 0) {
      cartelleRinviate_ = true;
      cartelleRinviateArg_ = cartelleRinviateArg_ || riapri;
      return;
    }
    ++ricostruzioni_;
    auto fine = [this] {
      if (auto f = std::exchange(primoAlbero_, nullptr)) f();
    };
    if (nodi.empty()) {
      if (cartellaCorrente_.empty()) SvuotaElenco();
      modelloCartelle_->Imposta({});
      ospiteAlbero_->setCurrentWidget(statoVuoto_);
      fine();
      return;
    }
    // A second rebuild before the timer below has fired keeps the position saved by the first,
    // since the bar may by then show a reset value.
    if (!posizioneAlberoSospesa_) posizioneAlbero_ = albero_->verticalScrollBar()->value();
    posizioneAlberoSospesa_ = true;
    albero_->FermaScorrimento = true;
    ospiteAlbero_->setCurrentWidget(albero_);

    auto prima = VelOperazione::Inizia("albero delle cartelle");
    selezioneInCorso_ = true;
    modelloCartelle_->Imposta(std::move(nodi));
    VelOperazione::Inizia(prima);

    // The inbox opened before this first tree is kept only if the tree chooses it too.
    const bool anticipata =
        std::exchange(inboxAnticipata_, std::nullopt) == cartellaCorrente_ && !cartellaCorrente_.empty();
    // An early inbox leaves the key empty on purpose, so the search below makes its own choice: if
    // "a@x/INBOX" was opened early but "b@y/INBOX" comes first in the tree, the latter wins.
    std::string chiave = anticipata ? std::string() : cartellaCorrente_;
    if (chiave.empty())
      for (const auto& r : Nodi()) {
        // Only the direct children of each root are looked at, and the first inbox in tree order
        // is taken.
        for (const auto& f : r.Figli)
          if (EInbox(f)) {
            chiave = f.Chiave;
            break;
          }
        if (!chiave.empty()) break;
      }
    QModelIndex i = modelloCartelle_->Indice(chiave);
    if (i.isValid()) albero_->setCurrentIndex(i);
    selezioneInCorso_ = false;
    // Put off to the next turn of the event loop, when the view has had a chance to lay out the
    // new rows; before that the bar's range may be too short for the saved value.
    QTimer::singleShot(0, this, [this] {
      albero_->verticalScrollBar()->setValue(posizioneAlbero_);
      posizioneAlberoSospesa_ = false;
      albero_->FermaScorrimento = false;
    });
    const VelCartellaVista* nodo = modelloCartelle_->Nodo(i);
    if (nodo && (riapri || cartellaCorrente_.empty() || (anticipata && nodo->Chiave != cartellaCorrente_))) {
      // A copy, because the node belongs to the model and a later rebuild replaces it. The start's
      // callback goes along, to run from the opening rather than here.
      ApriCartella(VelCartellaVista(*nodo), fine);
      return;
    }
    // If the open folder is no longer in the tree, nothing is selected and its rows stay on
    // screen; the list is emptied only when no folder was open.
    if (!nodo && cartellaCorrente_.empty()) SvuotaElenco();
    if (anticipata && nodo) {
      // The node's own name and kind over those the early open guessed.
      nomeCartellaCorrente_ = nodo->Nome;
      cartellaInUscita_ = nodo->Uscita;
      testoElenco_->setText(RigaVista::Mostrabile(nodo->Nome));
      ColonnaPersone(nodo->Uscita);
    }
    fine();
  });
}

// Leaves cartellaCorrente_ untouched: the tree's rebuild calls this only while it is already
// empty.
void MainWindow::SvuotaElenco() {
  ultimaCartella_.Nuova();
  nomeCartellaCorrente_.clear();
  cartellaInUscita_ = false;
  righe_.clear();
  ordine_.reset();
  righeRicerca_.reset();
  MostraRighe(righe_, false);
  testoElenco_->clear();
  MostraAnteprima(std::nullopt);
}

}  // namespace vel::ui
