/*
 * Runs an import from Thunderbird as a chain of asynchronous steps. Showing the window starts the
 * profile search, the selected profile is read into the form, and Importa then walks through
 * address books, account windows and the mail copy before reading the profile again. File work
 * goes to VelFili::Abbandonabile with copies of its inputs and a shared hold on the job; the
 * results come back through the UI dispatcher, where a QPointer tells whether the window still
 * exists. Four members keep the steps apart: letture_ counts the reads under way, importando_
 * spans the whole run, annulla_ exists only during the copy, and mostrando_ mutes the list while
 * it is refilled.
 */
#include "ui/windows/ImportWindow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelFili.h"
#include "core/VelLog.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/messaggi/VelAllegati.h"
#include "import/VelImportaThunderbird.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OControlli.h"
#include "ui/kit/VelCartelleDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/windows/AccountWindow.h"

namespace vel::ui {

using namespace OAva;
namespace fs = std::filesystem;

namespace {

// Fills a translated pattern under the current culture: with the pattern "Account aggiunti: {0}."
// and {2} it gives "Account aggiunti: 2."
std::string Componi(std::string_view k, std::string_view d, std::initializer_list<OArg> a) {
  return formato::Componi(OTranslate::Cultura(), T(k, d), a);
}

// The failure's own words for the status note; the log gets it whole.
std::string Messaggio(std::exception_ptr e) {
  // Rethrowing is the only way to reach the exception inside the pointer. The pointer must not be
  // null, since rethrowing a null one is undefined; callers get here only after Errore() has
  // tested true.
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    VelLog::Errore("finestra di importazione da Thunderbird", x);
    return x.what();
  } catch (...) {
    VelLog::Errore("finestra di importazione da Thunderbird: errore sconosciuto");
    return "?";
  }
}

}  // namespace

// What one read of a profile brings back, bundled so that Mostra fills the form in a single step
// and never shows accounts of one profile beside the folders of another.
struct ImportWindow::Letto {
  std::vector<VelAccountTb> Account;
  // The size of the local folders' mail first, then the number of folders; Mostra offers the local
  // folders only when the second is above zero.
  std::pair<int64_t, int32_t> Locali;
  std::vector<VelRubricaTb> Rubriche;
};

// The job is made from parti_, not from the parameter, which has already been moved from by then.
// This relies on parti_ being declared before job_ in the class, because members are initialised
// in declaration order.
ImportWindow::ImportWindow(Parti parti, VelWorker& worker, QWidget* proprietario)
    : QDialog(proprietario), parti_(std::move(parti)), worker_(worker), job_(parti_.Importazione()) {
  setModal(true);
  c_ = ImportaCornice::Costruisci(this, T("TitoloImporta", "Importa da Thunderbird"));
  resize(680, 640);
  setMinimumSize(520, 460);
  lista_ = new QComboBox;
  lista_->setObjectName("profili");
  lista_->setMinimumWidth(300);
  lista_->setMaximumWidth(560);
  auto* sfoglia = OnClick(Content(new QPushButton, T("Sfoglia", "Sfoglia…")), [this] { SfogliaScelto(); });
  notaProfilo_ = ImportaCornice::Nota("", "VelTesto");
  notaProfilo_->setObjectName("notaProfilo");
  notaProfilo_->hide();
  pannelloAccount_ = Stack(Qt::Vertical, 6);
  solo_ = new QRadioButton(Q(T("SoloConfigurazione", "Solo la configurazione degli account")));
  conPosta_ = new QRadioButton(Q(T("ConfigurazioneEPosta",
                                   "Configurazione e posta che c'è solo su questo computer "
                                   "(account POP3 e Cartelle locali)")));
  auto* gruppo = new QButtonGroup(this);
  gruppo->addButton(solo_);
  gruppo->addButton(conPosta_);
  solo_->setChecked(true);
  for (auto* b : {solo_, conPosta_}) Resource(b, OProprieta::Primo, "VelTesto");
  locali_ = Resource(new QCheckBox, OProprieta::Primo, "VelTesto");
  locali_->hide();
  rubrica_ = Resource(new QCheckBox, OProprieta::Primo, "VelTesto");
  rubrica_->hide();
  Children(c_.Contenuto, {ImportaCornice::Nota(T("ImportaTbNota",
                                                 "Scegli gli account di Thunderbird da portare in Velmaris. Per "
                                                 "ciascuno si apre la finestra dell'account, già compilata: basta "
                                                 "la password (o «Accedi con Google»). Gli account IMAP ritrovano "
                                                 "tutta la posta dal server.")),
                          ImportaCornice::Etichetta(T("Profilo", "Profilo")),
                          HAlign(Children(Stack(Qt::Horizontal, 8), {lista_, sfoglia}), OAllinea::Inizio), notaProfilo_,
                          ImportaCornice::Etichetta(T("AccountDaImportare", "Account")), pannelloAccount_,
                          ImportaCornice::Etichetta(T("CosaImportare", "Cosa importare")), solo_, conPosta_,
                          Margin(locali_, 24, 0, 0, 0), rubrica_});
  // The empty widget comes last in the layout and takes the spare height, so the rows above stay
  // together.
  c_.Contenuto->layout()->addWidget(new QWidget);  // the rest of the height
  // Stays off until Mostra has a profile to import from.
  c_.Importa->setEnabled(false);
  connect(c_.Importa, &QAbstractButton::clicked, this, [this] { AvviaScelto(); });
  connect(c_.Interrompi, &QAbstractButton::clicked, this, [this] { FermaScelto(); });
  connect(lista_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) { ProfiloCambiato(i); });
  for (auto* b : {solo_, conPosta_}) connect(b, &QAbstractButton::toggled, this, [this] { CosaCambiato(); });
  // The default choice was checked before the toggled signals were connected, so the handler is
  // called by hand to set the first enabled state of locali_.
  CosaCambiato();
}

// Only asks a running copy to stop, without waiting for it. The copy holds its own reference to
// the job and its own stop token, so it can wind down after the window is gone.
ImportWindow::~ImportWindow() {
  if (annulla_) annulla_->request_stop();
}

// The boxes come in the order of the accounts shown. The pointers last only until the next Mostra,
// which deletes the boxes and builds new ones.
std::vector<QCheckBox*> ImportWindow::CaselleAccount() const {
  std::vector<QCheckBox*> out;
  for (const auto& [c, _] : account_) out.push_back(c);
  return out;
}

void ImportWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A window can receive several show events, for example when restored after being minimised; the
  // search must start only at the first, or it would refill the list and drop the user's choices.
  if (!aperta_) {
    aperta_ = true;
    Aperta();
  }
}

void ImportWindow::Aperta() { CercaProfili(); }

void ImportWindow::ProfiloCambiato(int i) {
  // An emptied list reports index -1, and filling it moves the index as well; the range test and
  // mostrando_ keep both from starting a read.
  if (!mostrando_ && i >= 0 && size_t(i) < profili_.size()) Carica(profili_[size_t(i)]);
}

// Local folders are mail, so their box can be used only with the choice that includes mail.
// Disabling it leaves its tick as it was, so switching back and forth loses nothing.
void ImportWindow::CosaCambiato() { locali_->setEnabled(conPosta_->isChecked()); }

void ImportWindow::FermaScelto() {
  if (annulla_) annulla_->request_stop();
}

void ImportWindow::CercaProfili() {
  // Each read raises the counter before it starts and lowers it first thing in its answer, failed
  // or not. A path that skipped the decrement would leave Occupata() true and Importa refusing for
  // good.
  ++letture_;
  QPointer<ImportWindow> io(this);
  VelFili::Abbandonabile([] {
    return VelImportaThunderbird::Profili();
  }).Poi(VelPostaUi::Dispatcher(), [io](VelTask<std::vector<VelProfiloTb>> t) {
    if (!io) return;
    --io->letture_;
    if (auto e = t.Errore()) return io->Fallito(Messaggio(e));
    io->MostraProfili(t.Prendi());
  });
}

void ImportWindow::MostraProfili(std::vector<VelProfiloTb> profili) {
  profili_ = std::move(profili);
  // Adding the first entry to an empty combo box selects it and emits currentIndexChanged. Without
  // the flag that would start a read here, and the explicit one at the end would make it two.
  mostrando_ = true;
  lista_->clear();
  for (const auto& p : profili_) {
    QString voce = ImportaCornice::Isolato(p.Nome);
    if (p.Predefinito) voce += "  (" + Q(T("Predefinito", "predefinito")) + ")";
    lista_->addItem(voce + "  ·  " + ImportaCornice::Isolato(p.Percorso));
  }
  mostrando_ = false;
  if (profili_.empty()) {
    notaProfilo_->setText(Q(T("NessunProfilo",
                              "Nessun profilo di Thunderbird trovato su questo computer. Se la posta "
                              "è altrove (un altro disco, una copia), scegli la cartella del profilo "
                              "con «Sfoglia…».")));
    notaProfilo_->show();
    c_.Importa->setEnabled(false);
    return;
  }
  // The first entry is normally selected already, so this call emits nothing and the read has to
  // be started explicitly.
  lista_->setCurrentIndex(0);
  if (lista_->currentIndex() == 0) Carica(profili_[0]);
}

void ImportWindow::SfogliaScelto() {
  QPointer<ImportWindow> io(this);
  constexpr auto tipo = VelCartelleDialoghi::Tipo::Importazione;
  auto* d = new QFileDialog(this, Q(T("Profilo", "Profilo")), Q(VelCartelleDialoghi::Inizio(tipo)));
  d->setFileMode(QFileDialog::Directory);
  d->setOption(QFileDialog::ShowDirsOnly);
  // open() returns at once, so the dialog cannot live on the stack: it deletes itself on closing
  // and reports the choice through the signal.
  d->setAttribute(Qt::WA_DeleteOnClose);
  connect(d, &QFileDialog::fileSelected, this, [io](const QString& f) {
    if (f.isEmpty()) return;
    VelCartelleDialoghi::UsataCartella(tipo, S(f));
    if (io) io->CartellaScelta(S(f));
  });
  d->open();
}

void ImportWindow::CartellaScelta(const std::string& cartella) {
  // The picker may still be open when an import starts; a folder chosen then is ignored, so the
  // profile list does not change under the run.
  if (importando_) return;
  ++letture_;
  QPointer<ImportWindow> io(this);
  VelFili::Abbandonabile([cartella] {
    auto p = VelImportaThunderbird::Profili(cartella);
    // A folder without a profile list is taken as the profile itself, unless it is a folder of
    // the system.
    if (p.empty() && !OThunderbird::DiSistema(cartella)) {
      const fs::path f = fs::absolute(cartella).lexically_normal();
      std::string nome = f.filename().string();
      // A path ending in a separator has an empty last component: for "/dati/profilo/" filename()
      // is empty, and the parent "/dati/profilo" gives "profilo".
      if (nome.empty()) nome = f.parent_path().filename().string();
      p.push_back({nome, f.string(), true, false});
    }
    return p;
  }).Poi(VelPostaUi::Dispatcher(), [io](VelTask<std::vector<VelProfiloTb>> t) {
    if (!io) return;
    --io->letture_;
    if (auto e = t.Errore()) return io->Fallito(Messaggio(e));
    io->MostraProfili(t.Prendi());
  });
}

void ImportWindow::Carica(const VelProfiloTb& profilo) {
  // Set before the read starts, because the answer is compared with it: if A is chosen and then B,
  // A's answer finds B here and is dropped, whichever arrives first.
  corrente_ = profilo.Percorso;
  ++letture_;
  auto job = job_;
  const std::string percorso = profilo.Percorso;
  QPointer<ImportWindow> io(this);
  VelFili::Abbandonabile([job, percorso] {
    return Letto{job->Account(percorso), VelImportaThunderbird::CartelleLocali(percorso), job->Rubriche(percorso)};
  }).Poi(VelPostaUi::Dispatcher(), [io, profilo](VelTask<Letto> t) {
    if (!io) return;
    --io->letture_;
    // Another profile chosen meanwhile: this answer is stale.
    if (io->corrente_ != profilo.Percorso) return;
    if (auto e = t.Errore()) return io->Fallito(Messaggio(e));
    io->Mostra(t.Prendi(), profilo);
  });
}

void ImportWindow::Mostra(const Letto& l, const VelProfiloTb& profilo) {
  notaProfilo_->setText(profilo.InUso ? "⚠ " + Q(T("ThunderbirdAperto",
                                                   "Thunderbird è aperto: chiudilo prima di "
                                                   "importare, così le cartelle non cambiano "
                                                   "durante la lettura."))
                                      : QString());
  notaProfilo_->setVisible(profilo.InUso);
  // Cleared before the widgets are deleted, so account_ never holds pointers to boxes that are
  // gone. Only direct children are deleted, since each row takes its own children with it; a
  // recursive list would delete those twice.
  account_.clear();
  for (auto* w : pannelloAccount_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete w;
  for (const auto& a : l.Account) {
    const std::string chi = a.Nome.empty() ? a.Indirizzo : a.Nome + " <" + a.Indirizzo + ">";
    std::string nota;
    if (!a.GiaPresente)
      nota = a.Imap() ? T("NotaImapServer", "IMAP: la posta resta sul server, non si copia")
                      : T("NotaPop3", "POP3, come in Thunderbird");
    else
      nota = a.Imap() ? T("GiaPresenteImap", "già in Velmaris: la posta arriva dal server")
                      : T("ReimportaMailAccount",
                          "già in Velmaris: spunta per importare da Thunderbird le mail "
                          "che mancano");
    auto* casella = FontSize(new QCheckBox(ImportaCornice::PerCasella(S(ImportaCornice::Isolato(chi)))), 13.5);
    Resource(casella, OProprieta::Primo, "VelTesto");
    // New accounts start ticked and known ones unticked. A known IMAP account cannot be ticked at
    // all, while a known POP3 one can, which asks for its missing mail only.
    casella->setChecked(!a.GiaPresente);
    casella->setEnabled(!(a.GiaPresente && a.Imap()));
    if (a.GiaPresente) casella->setToolTip(Q(nota));
    std::string tipo = a.Tipo;
    // The cast to an unsigned byte matters: toupper is undefined for negative values, which a
    // plain char can hold.
    for (auto& ch : tipo) ch = char(std::toupper(uint8_t(ch)));
    auto* sotto = ImportaCornice::Nota("");
    sotto->setText(Q(tipo) + " · " + ImportaCornice::Isolato(a.Server) + " · " + Q(nota));
    auto* riga = Children(Stack(Qt::Vertical, 0), {casella, Margin(sotto, 24, 0, 0, 0)});
    pannelloAccount_->layout()->addWidget(riga);
    riga->show();  // added to a window already shown
    account_.emplace_back(casella, a);
  }
  if (l.Account.empty()) {
    auto* vuoto = ImportaCornice::Nota("—");
    pannelloAccount_->layout()->addWidget(vuoto);
    vuoto->show();
  }
  locali_->setVisible(l.Locali.second > 0);
  locali_->setChecked(l.Locali.second > 0);
  locali_->setText(Q(formato::Componi(
      OTranslate::Cultura(),
      OTranslate::P("CartelleLocaliTb", l.Locali.second, "Cartelle locali di Thunderbird ({0} cartella, {1})",
                    "Cartelle locali di Thunderbird ({0} cartelle, {1})"),
      {l.Locali.second, VelAllegati::Dimensione(l.Locali.first)})));
  rubriche_ = l.Rubriche;
  int32_t contatti = 0;
  // Only the books marked Scelta count, the same test that picks the files in Importa, so the
  // number on the box matches what is handed over. Books of 10 and 5 contacts with only the first
  // marked give 10.
  for (const auto& r : rubriche_) contatti += r.Scelta ? r.Contatti : 0;
  const bool libri = std::any_of(rubriche_.begin(), rubriche_.end(), [](const VelRubricaTb& r) { return r.Scelta; });
  // Without a contact list to merge them into, address books are not offered.
  const bool rubricaPossibile = libri && bool(job_->AggiungiContatti);
  rubrica_->setVisible(rubricaPossibile);
  rubrica_->setChecked(rubricaPossibile);
  rubrica_->setText(
      Q(OTranslate::P("ImportaRubricaTb", contatti, "La rubrica ({0} contatto)", "La rubrica ({0} contatti)")));
  CosaCambiato();
  // A read can end while an import is running, and the button must then stay off.
  c_.Importa->setEnabled(!importando_);
}

// Ends a run as well as a read: the later steps hang on callbacks that a failed step does not
// call, so clearing importando_ here is what lets the window close again. If the profile search
// itself fails, corrente_ is empty and the button stays off.
void ImportWindow::Fallito(const std::string& messaggio) {
  c_.Stato->setText(ImportaCornice::Isolato(messaggio));
  importando_ = false;
  c_.Importa->setEnabled(corrente_.has_value());
}

void ImportWindow::Righe(const std::vector<std::string>& righe) {
  QStringList l;
  for (const auto& r : righe) l << ImportaCornice::Isolato(r);
  c_.Stato->setText(l.join('\n'));
}

void ImportWindow::Importa() {
  // While a read is pending, account_ may still show the previous profile although corrente_
  // already names the new one, so the import waits for the form to match.
  if (!corrente_ || importando_ || Occupata()) return;
  VelSceltaTb scelta;
  for (const auto& [c, a] : account_) {
    // A ticked account already present goes to PostaDi, for its mail alone; a new one goes to
    // Account and gets a window. One of each ticked therefore opens one window.
    if (!c->isChecked()) continue;
    (a.GiaPresente ? scelta.PostaDi : scelta.Account).push_back(a);
  }
  scelta.ConPosta = conPosta_->isChecked();
  // isHidden() tells whether the box itself was withheld by Mostra; isVisible() would also be
  // false whenever a parent is not on screen.
  scelta.CartelleLocali = !locali_->isHidden() && locali_->isChecked();
  scelta.Rubrica = !rubrica_->isHidden() && rubrica_->isChecked();
  importando_ = true;
  c_.Importa->setEnabled(false);
  // Shared by the callbacks below, which run long after this method has returned; each step adds
  // its line and the status shows them all.
  auto righe = std::make_shared<std::vector<std::string>>();
  const std::string profilo = *corrente_;
  QPointer<ImportWindow> io(this);

  // The steps in order: address books, account windows, folder lists and copy, reload.
  auto finale = [io, righe, profilo] {
    // The callbacks are written last step first, because each one captures the next: account calls
    // conti, conti calls copia through Copia, and copia calls finale.
    if (!io) return;
    io->importando_ = false;
    io->Righe(*righe);
    const int i = io->lista_->currentIndex();
    if (i >= 0 && size_t(i) < io->profili_.size()) io->Carica(io->profili_[size_t(i)]);
    io->Righe(*righe);
  };
  auto copia = [io, righe, scelta, finale](std::optional<std::string> esito) {
    if (!io) return;
    if (esito) righe->push_back(*esito);
    finale();
  };
  auto conti = [io, righe, scelta, copia](int aggiunti) {
    if (!io) return;
    if (!scelta.Account.empty())
      righe->push_back(Componi("EsitoAccountAggiunti", "Account aggiunti: {0}.", {aggiunti}));
    io->Righe(*righe);
    io->Copia(scelta, copia);
  };
  auto account = [io, scelta, conti] {
    if (!io) return;
    io->ApriAccount(std::make_shared<std::vector<VelAccountTb>>(scelta.Account), 0, 0, conti);
  };
  // Without address books the chain starts directly at the account windows.
  if (!scelta.Rubrica) return account();
  std::vector<std::string> file;
  for (const auto& r : rubriche_)
    if (r.Scelta) file.push_back(r.File);
  auto job = job_;
  VelFili::Abbandonabile([job, profilo, file] {
    return job->ImportaRubriche(profilo, file);
  }).Poi(VelPostaUi::Dispatcher(), [io, righe, account](VelTask<std::pair<int32_t, int32_t>> t) {
    if (!io) return;
    if (auto e = t.Errore()) return io->Fallito(Messaggio(e));
    const auto [nuovi, uniti] = t.Prendi();
    righe->push_back(Componi("ContattiImportati",
                             "Contatti importati: {0:N0} nuovi, {1:N0} uniti a contatti già "
                             "presenti.",
                             {nuovi, uniti}));
    io->Righe(*righe);
    account();
  });
}

// Opens the account windows one at a time, calling itself with i + 1 until the queue runs out,
// then hands the total to fine. An empty queue calls fine at once with the count it was given.
void ImportWindow::ApriAccount(std::shared_ptr<std::vector<VelAccountTb>> coda, size_t i, int aggiunti,
                               std::function<void(int)> fine) {
  if (i >= coda->size()) return fine(aggiunti);
  const VelAccountTb a = (*coda)[i];
  // Taken before the window opens, so its closing can be judged by the number of accounts rather
  // than by the dialog's result: from 2 to 3 counts one added, while still 2, as after a cancel,
  // counts none.
  const size_t prima = parti_.Account.Nucleo->Account().size();
  auto* w = new AccountWindow(parti_.Account, worker_, a, this);
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->setWindowModality(Qt::WindowModal);
  QPointer<ImportWindow> io(this);
  connect(w, &QDialog::finished, this, [io, coda, i, aggiunti, fine, prima](int) {
    if (!io) return;
    const int n = aggiunti + (io->parti_.Account.Nucleo->Account().size() > prima ? 1 : 0);
    // The next window opens once this one has gone.
    QTimer::singleShot(0, io, [io, coda, i, n, fine] {
      if (io) io->ApriAccount(coda, i + 1, n, fine);
    });
  });
  w->open();
  if (FinestraAccountAperta) FinestraAccountAperta(*w);
}

// Works in two background jobs: the first finds which folders to copy and which to read again, the
// second copies them. With nothing to copy, fine gets no outcome and the run ends without a bar or
// an extra status line.
void ImportWindow::Copia(const VelSceltaTb& scelta, std::function<void(std::optional<std::string>)> fine) {
  auto job = job_;
  const std::string profilo = *corrente_;
  QPointer<ImportWindow> io(this);
  VelFili::Abbandonabile([job, profilo, scelta] {
    return std::make_pair(job->CartelleDaCopiare(profilo, scelta), job->CartelleDaRileggere(profilo, scelta));
  })
      .Poi(VelPostaUi::Dispatcher(),
           [io, profilo, fine](VelTask<std::pair<std::vector<std::string>, std::vector<std::string>>> t) {
             if (!io) return;
             if (auto e = t.Errore()) return io->Fallito(Messaggio(e));
             auto [copiare, rileggere] = t.Prendi();
             if (copiare.empty()) return fine(std::nullopt);
             // CopiaPosta: the copy with its bar and stop button.
             io->annulla_ = std::make_unique<std::stop_source>();
             io->c_.Interrompi->show();
             io->c_.Barra->setValue(0);
             io->c_.Barra->show();
             // The copy gets a token rather than the source, so resetting annulla_ or destroying
             // the window leaves it with a valid object to query.
             const std::stop_token token = io->annulla_->get_token();
             auto avanzamento = [io](const VelAvanzamentoTb& a) {
               // Reports start on the copying thread and are passed to the UI. One may arrive
               // after the copy has ended; Copiando() is false by then and it is dropped.
               VelPostaUi::Invia([io, a] {
                 if (io && io->Copiando()) io->c_.Avanzamento(a);
               });
             };
             auto job = io->job_;
             VelFili::Abbandonabile([job, profilo, copiare, rileggere, avanzamento, token] {
               return job->Importa(profilo, copiare, avanzamento, token, rileggere);
             }).Poi(VelPostaUi::Dispatcher(), [io, fine](VelTask<VelEsitoTb> t) {
               if (!io) return;
               // Reset before the error is looked at, so that Copiando() turns false and the stop
               // button goes away after a failure too.
               io->annulla_.reset();
               io->c_.Interrompi->hide();
               if (auto e = t.Errore()) return io->Fallito(Messaggio(e));
               const VelEsitoTb esito = t.Prendi();
               // After an interruption the bar stays where the copy stopped.
               if (!esito.Interrotto) io->c_.Barra->setValue(1000);
               fine(esito.ToString());
             });
           });
}

// Closing during the copy asks it to stop but keeps the window open, so the outcome can still be
// shown; the user closes again afterwards. In the other steps annulla_ is empty and the request is
// just refused.
void ImportWindow::closeEvent(QCloseEvent* e) {
  if (importando_) {
    if (annulla_) annulla_->request_stop();
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

// Escape reaches a QDialog through reject() rather than as a close event, so the same refusal is
// needed here; otherwise the key would dismiss the window in the middle of an import.
void ImportWindow::reject() {
  if (importando_) {
    if (annulla_) annulla_->request_stop();
    return;
  }
  QDialog::reject();
}

}  // namespace vel::ui
