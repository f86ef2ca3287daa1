// Saved searches: the save button, the name rules, opening one, its menu, a search asked from outside.
#include <QMenu>
#include <QPushButton>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/records/VelSettings.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/main/MainWindow.h"
#include "ui/main/RigaVista.h"

namespace vel::ui {

namespace {
// The trip through QString makes the trimming work on Unicode characters instead of bytes. "
// fattura 12 " becomes "fattura 12": spaces inside the text stay.
std::string Rifilato(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

// The question dialog expects a task from its validator, but the checks here need no worker. This
// wraps a ready answer in a task that is already complete: a text refuses the input, an empty
// value accepts it.
VelTask<std::optional<std::string>> Subito(std::optional<std::string> esito) {
  VelPromessa<std::optional<std::string>> p;
  auto t = p.Task();
  p.Valore(std::move(esito));
  return t;
}

// A saved search appears in the tree under a key made of a fixed prefix and its name. The key thus
// changes with the name, and comparing it with cartellaCorrente_ tells whether that search is
// open.
std::string Chiave(const std::string& nome) { return std::string(VelAlberoCartelle::kPrefissoRicerca) + nome; }
}  // namespace

// Returns a copy, empty when nothing was ever saved. The methods below change their copy and hand
// the whole list back through ImpostaRicerche; without that last step a change is lost.
std::vector<VelRicercaSalvata> MainWindow::Ricerche() const {
  return amb_.Impostazioni->RicercheSalvate().value_or(std::vector<VelRicercaSalvata>{});
}

// Returns the reason for refusing a name, or nothing when it is acceptable. In a rename, vecchio
// is the present name, whose own entry must not count as a duplicate.
std::optional<std::string> MainWindow::ProblemaNome(const std::vector<VelRicercaSalvata>& ricerche,
                                                    const std::string& nome,
                                                    const std::optional<std::string>& vecchio) {
  QString n = QString::fromStdString(nome).trimmed();
  if (n.isEmpty()) return T("NomeEtichettaVuoto", "Scrivi un nome.");
  for (const auto& r : ricerche) {
    std::string esistente = r.Nome.value_or("");
    // The comparison ignores case: with "Fatture" saved, a new " fatture " is refused after
    // trimming. When "Fatture" itself is being renamed its entry is skipped, so changing just the
    // capitals is allowed.
    if (QString::fromStdString(esistente).compare(n, Qt::CaseInsensitive) == 0 && (!vecchio || esistente != *vecchio))
      return T("NomeRicercaUsato", "C'è già una ricerca salvata con questo nome.");
  }
  return std::nullopt;
}

void MainWindow::AggiornaSalvaRicerca(const std::string& testo) {
  bool salvata = false;
  // Here the text must match exactly, capitals included, because it is the search and not its name
  // that is compared.
  for (const auto& r : Ricerche()) salvata |= r.Testo.value_or("") == testo;
  pulsanteSalvaRicerca_->setVisible(!testo.empty() && !salvata);
}

std::string MainWindow::TitoloRicerca(const std::string& testo) const {
  // The saved name is used while three things hold: a saved search is open, the text is still the
  // one it was opened with, and the open folder is its key. Once the user edits the text, the
  // general title returns. The first test also protects the dereferences that follow.
  if (ricercaAperta_ && testo == testoRicercaAperta_ && cartellaCorrente_ == Chiave(*ricercaAperta_))
    return *ricercaAperta_;
  return T("RisultatiRicerca", "risultati della ricerca");
}

void MainWindow::SalvaRicerca() {
  // The text is fixed before the dialog opens, so typing in the search box meanwhile does not
  // change what is saved.
  std::string testo = Rifilato(casellaCerca_->text().toStdString());
  if (testo.empty()) return;
  // The list is read again at each check, so a name saved while the dialog is open is taken into
  // account.
  auto validatore = [this](const std::string& nome) { return Subito(ProblemaNome(Ricerche(), nome, std::nullopt)); };
  auto risposta = VelDomanda::Chiedi(this, T("SalvaRicerca", "Salva ricerca"), T("NomeRicerca", "Nome della ricerca"),
                                     testo, T("Salva", "Salva"), validatore);
  Dopo(risposta, [this, testo](VelTask<std::optional<std::string>> t) {
    auto nome = t.Prendi();
    if (!nome) return;
    std::string n = Rifilato(*nome);
    auto elenco = Ricerche();
    elenco.push_back({n, testo});
    amb_.Impostazioni->ImpostaRicerche(std::move(elenco));
    // The search just saved becomes the open folder in place. The rows on screen are already its
    // results, so no new search is started; only the key, names, title and button change.
    ricercaAperta_ = n;
    testoRicercaAperta_ = testo;
    cartellaCorrente_ = Chiave(n);
    nomeCartellaCorrente_ = n;
    testoElenco_->setText(RigaVista::Mostrabile(n));
    pulsanteSalvaRicerca_->hide();
    AggiornaCartelle(false);
  });
}

void MainWindow::ApriRicerca(const VelCartellaVista& nodo) {
  // Must be worked out before the next line overwrites the open key.
  bool stessa = nodo.Chiave == cartellaCorrente_;
  cartellaCorrente_ = nodo.Chiave;
  nomeCartellaCorrente_ = nodo.Nome;
  cartellaInUscita_ = false;
  ricercaAperta_ = nodo.Nome;
  testoRicercaAperta_ = nodo.Ricerca;
  // Rows of another folder must not stand under the new title while the results are on their way.
  // Opening the same search again keeps its rows and avoids an empty list in between.
  if (!stessa) {
    righe_.clear();
    ordine_.reset();
    rimasteVisibili_.clear();
  }
  testoElenco_->setText(RigaVista::Mostrabile(nodo.Nome));
  // A Qt line edit announces no change when it is given the text it already has, so in that case
  // the search is started directly. Otherwise the new text in the box is what sets it off.
  if (Rifilato(casellaCerca_->text().toStdString()) == nodo.Ricerca) Cerca();
  else casellaCerca_->setText(Q(nodo.Ricerca));
}

QMenu* MainWindow::MenuRicerca(const VelCartellaVista& nodo) {
  auto* m = new QMenu(this);
  m->setMinimumWidth(200);
  if (nodo.Ricerca.empty()) return m;
  // The actions run after this method has returned, when the caller's node may be gone, so each
  // holds a copy.
  VelCartellaVista n = nodo;
  m->addAction(Q(T("RinominaRicerca", "Rinomina…")), this, [this, n] { RinominaRicerca(n); });
  m->addAction(Q(T("ModificaRicerca", "Modifica la ricerca…")), this, [this, n] { ModificaRicerca(n); });
  m->addSeparator();
  m->addAction(Q(T("EliminaRicerca", "Elimina la ricerca")), this, [this, n] { EliminaRicerca(n); });
  return Segui(m);
}

void MainWindow::RinominaRicerca(const VelCartellaVista& nodo) {
  std::string vecchio = nodo.Percorso;
  auto validatore = [this, vecchio](const std::string& nome) {
    return Subito(ProblemaNome(Ricerche(), nome, vecchio));
  };
  auto risposta = VelDomanda::Chiedi(this, T("RinominaRicerca", "Rinomina…"), T("NomeRicerca", "Nome della ricerca"),
                                     vecchio, T("Rinomina", "Rinomina"), validatore);
  Dopo(risposta, [this, vecchio, chiave = nodo.Chiave](VelTask<std::optional<std::string>> t) {
    auto nome = t.Prendi();
    if (!nome) return;
    std::string n = Rifilato(*nome);
    // The name is compared after trimming, so adding a space at the end writes nothing.
    if (n == vecchio) return;
    auto elenco = Ricerche();
    for (auto& r : elenco)
      if (r.Nome.value_or("") == vecchio) r.Nome = n;
    amb_.Impostazioni->ImpostaRicerche(std::move(elenco));
    // The key contains the name, so an open search must take its new key and title along. With the
    // old key, TitoloRicerca would no longer recognise it.
    if (cartellaCorrente_ == chiave) {
      cartellaCorrente_ = Chiave(n);
      ricercaAperta_ = n;
      testoElenco_->setText(RigaVista::Mostrabile(n));
    }
    AggiornaCartelle(false);
  });
}

void MainWindow::ModificaRicerca(const VelCartellaVista& nodo) {
  // Only an empty text is refused; the same words may be saved under several names.
  auto validatore = [](const std::string& testo) {
    return Subito(Rifilato(testo).empty() ? std::optional<std::string>(T("NomeEtichettaVuoto", "Scrivi un nome."))
                                          : std::nullopt);
  };
  auto risposta =
      VelDomanda::Chiedi(this, T("ModificaRicerca", "Modifica la ricerca…"), T("CercaBreve", "Cerca nella posta"),
                         nodo.Ricerca, T("Salva", "Salva"), validatore);
  Dopo(risposta, [this, nodo](VelTask<std::optional<std::string>> t) {
    auto testo = t.Prendi();
    if (!testo) return;
    std::string q = Rifilato(*testo);
    if (q == nodo.Ricerca) return;
    auto elenco = Ricerche();
    for (auto& r : elenco)
      if (r.Nome.value_or("") == nodo.Nome) r.Testo = q;
    amb_.Impostazioni->ImpostaRicerche(std::move(elenco));
    // The key depends on the name and not on the text, so it is still valid after this change.
    bool aperta = cartellaCorrente_ == nodo.Chiave;
    AggiornaCartelle(aperta);
    if (aperta) {
      // Set before the box is changed: whatever reacts at once to the new text then finds it equal
      // to the open search's text, and the saved name stays as the title.
      testoRicercaAperta_ = q;
      casellaCerca_->setText(Q(q));
    }
  });
}

void MainWindow::EliminaRicerca(const VelCartellaVista& nodo) {
  auto domanda = VelConferma::Mostra(
      this, T("EliminaRicerca", "Elimina la ricerca"),
      formato::Componi(
          OTranslate::Cultura(),
          T("EliminaRicercaDomanda", "Togliere «{0}» dalle ricerche salvate? Le mail non vengono toccate."),
          {nodo.Percorso}),
      T("EliminaRicerca", "Elimina la ricerca"));
  Dopo(domanda, [this, nodo](VelTask<bool> t) {
    if (!t.Prendi()) return;
    auto elenco = Ricerche();
    std::erase_if(elenco, [&](const VelRicercaSalvata& r) { return r.Nome.value_or("") == nodo.Percorso; });
    amb_.Impostazioni->ImpostaRicerche(std::move(elenco));
    // The results stay on screen, now as an unsaved search.
    if (cartellaCorrente_ == nodo.Chiave) {
      // With no open saved search, TitoloRicerca falls back to the general title for the same
      // text.
      ricercaAperta_.reset();
      testoElenco_->setText(Q(T("RisultatiRicerca", "risultati della ricerca")));
    }
    AggiornaCartelle(false);
    // After the list has been stored without this entry, its text may count as unsaved again, and
    // the save button can reappear for it.
    AggiornaSalvaRicerca(Rifilato(casellaCerca_->text().toStdString()));
  });
}

void MainWindow::CercaDaFuori(const std::string& testo) {
  MostraPosta();
  // Restoring only a minimised window keeps a maximised one at its size.
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  casellaCerca_->setText(Q(testo));
  casellaCerca_->setFocus();
}

}  // namespace vel::ui
