// The "Generale" page: the interface language, the start at login, the mail folder and its booked
// move, the imports, the backup of everything with its restore, and the configuration file.
// Long work runs as user-priority jobs; every continuation checks that its page still exists.
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <cerrno>
#include <filesystem>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/Testi.h"
#include "core/VelLog.h"
#include "core/VelPaths.h"
#include "core/VelWorker.h"
#include "core/records/VelConfigurazione.h"
#include "core/records/VelSettings.h"
#include "engine/account/VelGestioneAccount.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/elenchi/VelArchiviLocali.h"
#include "engine/messaggi/VelAllegati.h"
#include "engine/messaggi/VelFirma.h"
#include "maintenance/VelBackup.h"
#include "maintenance/VelSpostaArchivio.h"
#include "platform/OAvvioAccesso.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelCartelleDialoghi.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelUi.h"
#include "ui/windows/EsitoLavoro.h"
#include "ui/windows/McpConfermaWindow.h"
#include "ui/windows/SettingsWindow.h"

namespace vel::ui {

using namespace OAva;

namespace {

// Button texts end in "…" while titles do not. "Backup…" is nine bytes and becomes the six of
// "Backup"; a text without the ellipsis is returned unchanged.
std::string SenzaPuntini(std::string s) {
  if (s.ends_with("…")) s.resize(s.size() - std::string_view("…").size());
  return s;
}

// A picker's answer is taken only as a local regular file (a FIFO or a device would block the
// job); a file to write may also be new.
std::optional<std::string> Regolare(const std::optional<std::string>& scelto, bool nuovoAmmesso) {
  // No choice and an empty path are treated alike, as a cancelled dialog.
  if (!scelto || scelto->empty()) return std::nullopt;
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file is accepted and a link to a device is
  // not.
  if (::stat(scelto->c_str(), &st) != 0) {
    std::error_code ec;
    auto padre = std::filesystem::path(*scelto).parent_path();
    // A missing file is acceptable just for writing, and its folder must already exist. A bare
    // file name has an empty parent, which stands for the current folder.
    if (nuovoAmmesso && errno == ENOENT && std::filesystem::is_directory(padre.empty() ? "." : padre, ec))
      return scelto;
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return scelto;
}

// Qt's dialogs return an empty string on cancel; here that becomes nullopt, the same form the
// replacement pickers use.
std::optional<std::string> Scelto(const QString& s) {
  if (s.isEmpty()) return std::nullopt;
  return S(s);
}

using Tipo = VelCartelleDialoghi::Tipo;

// Asks where to write. ScegliSalva, when set, takes the place of the system dialog, and the answer
// of either one passes through the same check.
std::optional<std::string> Salva(QWidget* w, Tipo tipo, const std::string& titolo, const std::string& nome) {
  auto scelto = SettingsWindow::ScegliSalva
                    ? SettingsWindow::ScegliSalva(w, titolo, nome)
                    : Scelto(QFileDialog::getSaveFileName(w, Q(titolo), Q(VelCartelleDialoghi::Proposta(tipo, nome))));
  auto regolare = Regolare(scelto, true);
  // The folder is remembered after the check, so a cancelled or refused choice does not change
  // where the next dialog opens.
  if (regolare) VelCartelleDialoghi::UsatoFile(tipo, *regolare);
  return regolare;
}

// Counterpart of Salva for reading: the file has to exist already. A ScegliApri function receives
// no filter, and the filter of the system dialog is no guarantee of the content either.
std::optional<std::string> ApriFiltro(QWidget* w, Tipo tipo, const std::string& titolo, const std::string& filtro) {
  auto scelto =
      SettingsWindow::ScegliApri
          ? SettingsWindow::ScegliApri(w, titolo)
          : Scelto(QFileDialog::getOpenFileName(w, Q(titolo), Q(VelCartelleDialoghi::Inizio(tipo)), Q(filtro)));
  auto regolare = Regolare(scelto, false);
  if (regolare) VelCartelleDialoghi::UsatoFile(tipo, *regolare);
  return regolare;
}

std::optional<std::string> Apri(QWidget* w, Tipo tipo, const std::string& titolo) {
  return ApriFiltro(w, tipo, titolo, "");
}

// Returns a folder that exists at this moment. It can vanish before a later step uses it, so the
// work that follows still has to handle errors.
std::optional<std::string> Cartella(QWidget* w, const std::string& titolo) {
  constexpr auto tipo = Tipo::Altro;
  auto scelta = SettingsWindow::ScegliCartella
                    ? SettingsWindow::ScegliCartella(w, titolo)
                    : Scelto(QFileDialog::getExistingDirectory(w, Q(titolo), Q(VelCartelleDialoghi::Inizio(tipo))));
  std::error_code ec;
  // With the error_code overload a path that cannot be examined counts as not being a folder
  // instead of throwing.
  if (!scelta || !std::filesystem::is_directory(*scelta, ec)) return std::nullopt;
  VelCartelleDialoghi::UsataCartella(tipo, *scelta);
  return scelta;
}

// done × 1000 / total without overflow; 0 while the total is unknown.
int Permille(int64_t fatto, int64_t totale) {
  // Also keeps a zero total out of the division and turns negative counts into 0.
  if (totale <= 0 || fatto <= 0) return 0;
  // The product is formed in 128 bits, as fatto * 1000 could exceed 64. For example 3 of 8 gives
  // 375, and a count beyond the total is held at 1000.
  return int(std::min<__int128>(1000, static_cast<__int128>(fatto) * 1000 / totale));
}

// Makes the progress function handed to the backup jobs. The job calls it on its own thread, so it
// computes the value there and posts the update of the bar to the interface.
VelBackup::Progresso Avanzamento(QProgressBar* barra) {
  QPointer<QProgressBar> b(barra);
  return [b](int64_t fatto, int64_t totale) {
    int v = Permille(fatto, totale);
    VelPostaUi::Invia([b, v] {
      // A posted update can arrive after the job's end has hidden the bar, or after the page is
      // gone; both are ignored.
      if (b && b->isVisible()) b->setValue(v);
    });
  };
}

// The booking of a move and the preparation of a restore are kept under this folder. The calls
// that book, look up and cancel must agree on it, or a cancel would miss its booking.
std::string DataDati() { return VelPaths::CartellaDatiPredefinita().string(); }
}  // namespace

// Gives other members of the window the local picker with its checks and its remembered folder.
std::optional<std::string> SettingsWindow::ScegliFile(const std::string& titolo, const std::string& filtro,
                                                      VelCartelleDialoghi::Tipo tipo) {
  return ApriFiltro(this, tipo, titolo, filtro);
}

std::optional<std::string> SettingsWindow::ScegliDove(const std::string& titolo, const std::string& nome,
                                                      VelCartelleDialoghi::Tipo tipo) {
  return Salva(this, tipo, titolo, nome);
}

// Looks up the system's language code in the list of interface languages and returns its own name.
// A code missing from the list gives "English".
std::string SettingsWindow::NomeLinguaSistema() {
  std::string codice = VelLingua::DiSistema();
  for (const auto& v : VelLingua::Lingue())
    if (codice == v.Codice) return v.Nome;
  return "English";
}

// The invariant culture keeps digits and order the same in each interface language: 5 March 2024
// gives velmaris-backup-2024-03-05.zip. Year first also makes the files sort by date.
std::string SettingsWindow::NomeBackup(const ODataOra& oggi) {
  return "velmaris-backup-" + formato::Data(OCultura::Invariante(), oggi, "yyyy-MM-dd") + ".zip";
}

// Handles a click on the box. The system is changed first and the setting follows on success, so
// the setting does not claim a start that was refused. On failure the box returns to its former
// state and the reason appears below it.
void SettingsWindow::CasellaAvvio::Cambio(VelSettings& imp, bool attivo) {
  // True just while the code below is putting the box back.
  if (ripristino) return;
  std::string errore;
  if (VelAvvioAccesso::Imposta(attivo, errore)) {
    imp.AvvioAccesso(attivo);
    if (stato) stato->setText(attivo ? Q(T("AvvioAccessoAcceso", "Velmaris partirà al prossimo accesso.")) : QString());
    return;
  }
  VelLog::Info("avvio all'accesso non cambiato: " + errore);
  if (stato)
    stato->setText(
        Q(formato::Componi(OTranslate::Cultura(),
                           T("AvvioAccessoErrore", "Il sistema non ha permesso di cambiare l'avvio: {0}"), {errore})));
  if (casella) {
    // setChecked fires the same handler again. Without the flag, a failed tick would lead to a
    // second request, this time to switch the start off, and a success there would wipe the error
    // text.
    ripristino = true;
    casella->setChecked(!attivo);
    ripristino = false;
  }
}

QWidget* SettingsWindow::AvvioAccesso() {
  auto* blocco = Stack(Qt::Vertical, 8);
  // The handler needs this object before the box exists, so the object is created first and its
  // two pointers are filled in afterwards. The copy held by the handler keeps it alive once this
  // function has returned.
  auto stato = std::make_shared<CasellaAvvio>();
  VelSettings& imp = *imp_;
  auto* casella = Scelta(T("AvvioAccesso", "Avvia Velmaris all'accesso al computer"), imp.AvvioAccesso(),
                         [stato, &imp](bool v) { stato->Cambio(imp, v); });
  casella->setObjectName("avvioAccesso");
  // The note repeats the stored setting when the page opens; Cambio later writes into the same
  // label.
  auto* nota = Nota(imp.AvvioAccesso() ? T("AvvioAccessoAcceso", "Velmaris partirà al prossimo accesso.") : "");
  nota->setObjectName("avvioAccessoStato");
  stato->casella = casella;
  stato->stato = nota;
  Children(blocco,
           {Titolo(T("AvvioAccessoTitolo", "Avvio")), casella,
            Nota(T("AvvioAccessoNota",
                   "Velmaris si apre ridotto a icona quando entri nel tuo utente: scarica la posta e avvisa dei "
                   "messaggi nuovi senza mettersi davanti. Vale solo per il tuo utente e non chiede diritti di "
                   "amministratore.")),
            nota});
  return blocco;
}

// Builds the page from top to bottom. Each button passes its handler the labels or the bar it
// reports to, and the handlers keep them as guarded pointers, because the page can be replaced
// while a job is running.
QWidget* SettingsWindow::Generale() {
  VelSettings& imp = *imp_;
  auto* pagina = Sezione();
  // Language: the system's entry, then the nine languages by their own names.
  std::vector<std::string> codici{""};
  auto* lingue = new QComboBox;
  lingue->setObjectName("lingua");
  lingue->setFixedWidth(280);
  lingue->addItem(
      Q(formato::Componi(OTranslate::Cultura(), T("LinguaSistema", "Come il sistema ({0})"), {NomeLinguaSistema()})));
  // Codes and rows are added in step, so the row number is also the index in codici. Row 0 is the
  // system's entry with its empty code, which is how "follow the system" is stored.
  for (const auto& v : VelLingua::Lingue()) {
    codici.emplace_back(v.Codice);
    lingue->addItem(Q(v.Nome));
  }
  std::string attuale = imp.Lingua().value_or("");
  auto it = std::find(codici.begin(), codici.end(), attuale);
  // A stored code that is no longer in the list shows as the system's entry. The setting is left
  // alone, since the handler is connected further down.
  lingue->setCurrentIndex(it == codici.end() ? 0 : int(it - codici.begin()));
  auto* riavvia = OnClick(Content(new QPushButton, T("RiavviaOra", "Riavvia ora")), [] {
    // Riavvio is a function supplied from outside and may be unset; the click then does nothing.
    if (Riavvio) Riavvio();
  });
  riavvia->setObjectName("riavviaOra");
  riavvia->hide();
  QObject::connect(lingue, &QComboBox::currentIndexChanged, riavvia, [codici, riavvia, &imp](int i) {
    // The combo box reports -1 when nothing is selected, and that or an index past the end is read
    // as row 0.
    std::string codice = codici[size_t(i < 0 || i >= int(codici.size()) ? 0 : i)];
    imp.Lingua(codice);
    std::string intesa = codice.empty() ? VelLingua::DiSistema() : codice;
    // The language counts as changed when the one that would be used differs from the one now
    // loaded. On an Italian system running in Italian, moving from "Italiano" to the system's
    // entry therefore needs no restart and the button stays hidden.
    riavvia->setVisible(intesa != OTranslate::Lingua());
  });
  Children(pagina,
           {Titolo(T("ImpLingua", "Lingua")),
            HAlign(Children(Stack(Qt::Horizontal, 8), {lingue, riavvia}), OAllinea::Inizio),
            Nota(T("ImpLinguaNota", "La lingua di menu, finestre, date e numeri. Si applica al prossimo avvio.")),
            AvvioAccesso()});

  // Mail folder and its booked move.
  auto* notaArchivio = Nota("");
  notaArchivio->setObjectName("notaArchivio");
  // A move booked earlier, perhaps in a previous session, is announced again with its destination.
  if (auto s = VelSpostaArchivio::InAttesa(DataDati()))
    notaArchivio->setText(Q(T("SpostamentoAlProssimoAvvio", "La posta verrà spostata al prossimo avvio di Velmaris.") +
                            "\n" + s->A.value_or("")));
  auto* cambia = OnClick(Content(new QPushButton, T("CambiaCartella", "Cambia cartella…")),
                         [this, n = QPointer<QLabel>(notaArchivio)] {
                           if (n) CambiaCartella(n);
                         });
  cambia->setObjectName("cambiaCartella");
  // Shows the folder in use, resolved from the setting; an unset one is passed as an empty string.
  auto* cartella = Nota(VelPaths::CartellaArchivio(imp.CartellaArchivio().value_or("")));
  cartella->setObjectName("cartellaArchivio");
  Children(pagina, {Titolo(T("ImpArchivio", "Cartella della posta")), cartella, HAlign(cambia, OAllinea::Inizio),
                    notaArchivio});

  // Imports from other programs.
  auto* tb =
      OnClick(Content(new QPushButton, T("ImportaThunderbird", "Importa da Thunderbird…")), [this] { Importa(); });
  auto* ol =
      OnClick(Content(new QPushButton, T("ImportaOutlook", "Importa da Outlook…")), [this] { ImportaOutlook(); });
  Children(pagina,
           {Titolo(SenzaPuntini(T("ImportaThunderbird", "Importa da Thunderbird…"))), HAlign(tb, OAllinea::Inizio),
            Titolo(SenzaPuntini(T("ImportaOutlook", "Importa da Outlook…"))), HAlign(ol, OAllinea::Inizio)});

  // Backup and restore.
  auto* barra = new QProgressBar;
  barra->setObjectName("barraBackup");
  // The range matches the thousandths that Permille returns.
  barra->setRange(0, 1000);
  barra->setTextVisible(false);
  barra->setFixedHeight(6);
  barra->setMaximumWidth(420);
  barra->hide();
  auto* statoBackup = Nota("");
  statoBackup->setObjectName("statoBackup");
  // Export and restore share one bar and one status line, so the later of the two overwrites what
  // the earlier one wrote.
  auto* esporta = VelUi::PulsantePrincipale(T("BackupEsporta", "Esporta tutto…"),
                                            [this, barra, statoBackup] { EsportaTutto(barra, statoBackup); });
  esporta->setObjectName("esportaTutto");
  auto* ripristina = OnClick(Content(new QPushButton, T("BackupRipristina", "Ripristina da un backup…")),
                             [this, barra, statoBackup] { Ripristina(barra, statoBackup); });
  ripristina->setObjectName("ripristinaBackup");
  Children(pagina, {Titolo(T("Backup", "Backup e trasferimento su un altro computer")),
                    Nota(T("BackupNota",
                           "Un unico file .zip con tutta la posta, la rubrica, i calendari, le impostazioni e gli "
                           "account. Le password non ci sono: restano nel deposito sicuro di questo computer; "
                           "sull'altro si rimettono una volta in Impostazioni → Account.")),
                    HAlign(Children(Stack(Qt::Horizontal, 8), {esporta, ripristina}), OAllinea::Inizio),
                    HAlign(barra, OAllinea::Inizio), statoBackup});

  // Configuration file.
  auto* statoConf = Nota("");
  statoConf->setObjectName("statoConfigurazione");
  auto* espConf = OnClick(Content(new QPushButton, T("ImpEsporta", "Esporta la configurazione…")),
                          [this, statoConf] { EsportaConfigurazione(statoConf); });
  espConf->setObjectName("esportaConfigurazione");
  auto* impConf = OnClick(Content(new QPushButton, T("ImpImporta", "Importa una configurazione…")),
                          [this, statoConf] { ImportaConfigurazione(statoConf); });
  impConf->setObjectName("importaConfigurazione");
  Children(pagina, {Titolo(SenzaPuntini(T("ImpEsporta", "Esporta la configurazione…"))),
                    Nota(T("ImpEsportaNota",
                           "Impostazioni e account in un file, per un altro PC. Le password non si "
                           "esportano: andranno reinserite.")),
                    HAlign(Children(Stack(Qt::Horizontal, 8), {espConf, impConf}), OAllinea::Inizio), statoConf});
  return pagina;
}

// Works in stages: choose a folder, examine it in a job, ask for confirmation, book the move,
// offer a restart. No mail is moved here. Each stage checks for a closed window or a replaced page
// before going on.
void SettingsWindow::CambiaCartella(QLabel* notaArchivio) {
  std::string titolo = T("ImpArchivio", "Cartella della posta");
  // Opens the dialog and waits for it; the guarded pointers are created after it has returned.
  auto destinazione = Cartella(this, titolo);
  if (!destinazione) return;
  std::string attuale = VelPaths::CartellaArchivio(imp_->CartellaArchivio().value_or(""));
  QPointer<QLabel> nota(notaArchivio);
  QPointer<SettingsWindow> w(this);
  std::string dest = *destinazione;
  // Carries both answers of the examination out of the job: a reason for refusing, or the size to
  // show in the question.
  struct Esame {
    std::optional<std::string> problema;
    int64_t byte = 0;
  };
  worker_
      .Run(VelPriorita::Utente,
           [attuale, dest] {
             Esame e;
             e.problema = VelSpostaArchivio::Controlla(attuale, dest);
             // Measuring the folder can take long with a lot of mail, so it is skipped when the
             // destination has already been refused.
             if (!e.problema) e.byte = VelSpostaArchivio::Dimensione(attuale);
             return e;
           })
      .Poi(VelPostaUi::Dispatcher(), [w, nota, attuale, dest](VelTask<Esame> t) {
        if (!w || !nota) return;
        if (t.Fallito() || t.Annullato()) {
          nota->setText(Q(MessaggioErrore(t.Errore())));
          return;
        }
        const Esame& e = t.Risultato();
        if (e.problema) {
          // problema is already a sentence for the user and is shown as it is.
          nota->setText(Q(*e.problema));
          return;
        }
        std::string titolo = T("TitoloSpostamento", "Cartella della posta");
        std::string domanda =
            formato::Componi(OTranslate::Cultura(),
                             T("CambiaCartellaDomanda",
                               "La posta ({0}) verrà spostata in:\n{1}\n\nLo spostamento avviene al riavvio di "
                               "Velmaris, con l'avanzamento "
                               "a schermo. Sullo stesso disco è immediato; su un altro disco i file si copiano, si "
                               "controllano e solo dopo "
                               "si tolgono dalla cartella di adesso. Se qualcosa va storto la posta resta dov'è."),
                             {VelAllegati::Dimensione(e.byte), dest});
        // titolo is passed along to the next dialog too, so the question and the choice after it
        // carry the same heading.
        VelConferma::Mostra(w, titolo, domanda, T("Sposta", "Sposta"))
            .Poi(VelPostaUi::Dispatcher(), [w, nota, attuale, dest, titolo](VelTask<bool> r) {
              // A refusal leaves the page as it was, with no message, because nothing has been
              // booked yet.
              if (!w || !nota || r.Fallito() || r.Annullato() || !r.Risultato()) return;
              try {
                // Both folders are recorded now. If the booking cannot be written, the exception's
                // text is shown and no restart is offered.
                VelSpostaArchivio::Prenota(DataDati(), attuale, dest);
              } catch (const std::exception& x) {
                nota->setText(Q(x.what()));
                return;
              }
              VelConferma::Scegli(w, titolo,
                                  T("SpostamentoPronto", "Lo spostamento è prenotato: si fa riavviando Velmaris."),
                                  {T("RiavviaOra", "Riavvia ora"), T("Dopo", "Dopo"),
                                   T("AnnullaSpostamento", "Annulla lo spostamento")})
                  .Poi(VelPostaUi::Dispatcher(), [nota, dest](VelTask<int> s) {
                    // The answers are numbered in the order of the buttons: 0 restart, 1 later, 2
                    // cancel. A dialog that fails or is dismissed gives -1 and is treated like
                    // "later", so the booking stands.
                    int scelta = s.Fallito() || s.Annullato() ? -1 : s.Risultato();
                    // Comes before the check of the label, because the wish to restart holds even
                    // when the page has been replaced in the meantime.
                    if (scelta == 0 && Riavvio) Riavvio();
                    if (!nota) return;
                    if (scelta == 2) {
                      try {
                        // Removes the booking; if that fails, the label shows the reason instead
                        // of announcing a cancellation that did not happen.
                        VelSpostaArchivio::Annulla(DataDati());
                        nota->setText(Q(T("SpostamentoAnnullato", "Spostamento annullato.")));
                      } catch (const std::exception& x) {
                        nota->setText(Q(x.what()));
                      }
                      return;
                    }
                    // Reached by "later" and by a dismissed dialog, and also after a restart
                    // request that returned. The booking is still in place in these cases.
                    nota->setText(
                        Q(T("SpostamentoAlProssimoAvvio", "La posta verrà spostata al prossimo avvio di Velmaris.") +
                          "\n" + dest));
                  });
            });
      });
}

// Writes the whole backup in one job. The dialog and the reading of the settings happen before it
// starts, and the job works with copies of the path, the folders and a shared progress function.
void SettingsWindow::EsportaTutto(QProgressBar* barra, QLabel* stato) {
  if (!posta_) return;
  // The date goes into the proposed name, and the user can change it in the dialog.
  auto target = Salva(this, Tipo::Backup, T("BackupEsporta", "Esporta tutto…"), NomeBackup(ODataOra::Adesso()));
  if (!target) return;
  // The bar may still hold the final value of an earlier run, and it has to be visible before the
  // first report, since Avanzamento ignores a hidden one.
  barra->setValue(0);
  barra->show();
  stato->setText(Q(T("BackupInCorso", "Scrivo il backup… (la sincronizzazione aspetta che finisca)")));
  QPointer<QProgressBar> b(barra);
  QPointer<QLabel> n(stato);
  auto posta = posta_;
  // The folders are resolved here because imp_ belongs to the window, which may be closed before
  // the job is done.
  auto percorsi = VelPaths::Backup(imp_->CartellaArchivio().value_or(""));
  auto avanzamento = Avanzamento(barra);
  std::string dest = *target;
  worker_
      .Run(VelPriorita::Utente,
           [posta, dest, percorsi, avanzamento](std::stop_token tok) {
             // The token comes from the worker and is passed down, so that a stop request can
             // reach the export while it is running.
             return posta->ArchiviLocali->EsportaTuttoAsync(dest, percorsi, avanzamento, tok);
           })
      .Poi(VelPostaUi::Dispatcher(), [b, n, dest](VelTask<VelInfoBackup> t) {
        // The bar is hidden on success, failure and cancellation alike, before the label is
        // checked.
        if (b) b->hide();
        if (!n) return;
        if (t.Fallito() || t.Annullato()) {
          n->setText(Q(T("BackupNonRiuscito", "Backup non riuscito:") + " " + MessaggioErrore(t.Errore())));
          return;
        }
        std::error_code ec;
        // Read from the finished file. If the size cannot be determined it is shown as 0, and the
        // export still counts as successful.
        auto dim = std::filesystem::file_size(dest, ec);
        n->setText(Q(formato::Componi(
            OTranslate::Cultura(),
            OTranslate::P("BackupFatto", t.Risultato().Mail, "Backup completato: {0:N0} mail, {1}.\n{2}",
                          "Backup completato: {0:N0} mail, {1}.\n{2}"),
            {t.Risultato().Mail, VelAllegati::Dimensione(ec ? 0 : int64_t(dim)), dest})));
      });
}

// Reads the backup's description, asks, prepares the restore in a second job and then offers a
// restart. The current data stays in use until the program starts again. Unlike the export it does
// not need posta_.
void SettingsWindow::Ripristina(QProgressBar* barra, QLabel* stato) {
  std::string titolo = T("BackupRipristina", "Ripristina da un backup…");
  auto file = Apri(this, Tipo::Backup, titolo);
  if (!file) return;
  QPointer<SettingsWindow> w(this);
  QPointer<QProgressBar> b(barra);
  QPointer<QLabel> n(stato);
  std::string f = *file;
  // A first job reads just the information for the question, so the user sees what the file holds
  // before the long preparation begins.
  worker_.Run(VelPriorita::Utente, [f] { return VelBackup::Leggi(f); })
      .Poi(VelPostaUi::Dispatcher(), [w, b, n, f, titolo](VelTask<VelInfoBackup> t) {
        if (!w || !n) return;
        if (t.Fallito() || t.Annullato()) {
          // A file that cannot be read as a backup ends here, with its error on the page and no
          // question asked.
          n->setText(Q(MessaggioErrore(t.Errore())));
          return;
        }
        const VelInfoBackup& i = t.Risultato();
        // Date, computer, counts and version come from the backup itself, so the user can
        // recognise an old file or one from another computer. Missing texts are shown empty.
        std::string testo = formato::Componi(
            OTranslate::Cultura(),
            T("BackupDomanda",
              "Backup del {0:d MMMM yyyy, HH:mm} dal computer «{1}»: {2}, {3} (Velmaris {4}).\n\n"
              "Posta, rubrica, calendari, impostazioni e account di questo computer verranno sostituiti da quelli del "
              "backup al prossimo avvio di Velmaris. Quelli attuali non si cancellano: restano in una cartella "
              "«prima-del-ripristino»."),
            {i.Creato, i.Computer.value_or(""), Testi::NumeroMail(i.Mail), Testi::NumeroAccount(i.Account),
             i.Versione.value_or("")});
        std::string corto = SenzaPuntini(titolo);
        VelConferma::Mostra(w, corto, testo, T("Ripristina", "Ripristina"))
            .Poi(VelPostaUi::Dispatcher(), [w, b, n, f, corto](VelTask<bool> r) {
              // The bar is checked here as well, because the next lines use it directly.
              if (!w || !n || !b || r.Fallito() || r.Annullato() || !r.Risultato()) return;
              b->setValue(0);
              b->show();
              n->setText(Q(T("BackupPreparo", "Preparo il ripristino…")));
              auto avanzamento = Avanzamento(b);
              // The second job starts from inside a continuation, so worker_ is reached through
              // the window that was checked just above.
              w->worker_
                  .Run(VelPriorita::Utente,
                       [f, avanzamento](std::stop_token tok) {
                         // Prepares the restore under the data folder; the same folder is passed
                         // to AnnullaRipristino if the user changes their mind.
                         return VelBackup::PreparaRipristino(f, DataDati(), avanzamento, tok);
                       })
                  .Poi(VelPostaUi::Dispatcher(), [w, b, n, corto](VelTask<VelInfoBackup> p) {
                    // As in the export, the bar goes away before anything can end the continuation
                    // early.
                    if (b) b->hide();
                    if (!w || !n) return;
                    if (p.Fallito() || p.Annullato()) {
                      n->setText(Q(T("BackupNonRiuscito", "Backup non riuscito:") + " " + MessaggioErrore(p.Errore())));
                      return;
                    }
                    VelConferma::Scegli(w, corto,
                                        T("BackupPronto", "Il ripristino è pronto: si completa riavviando Velmaris."),
                                        {T("RiavviaOra", "Riavvia ora"), T("Dopo", "Dopo"),
                                         T("AnnullaRipristino", "Annulla il ripristino")})
                        .Poi(VelPostaUi::Dispatcher(), [n](VelTask<int> s) {
                          // Same numbering as in CambiaCartella: 0 restarts, 2 cancels, and 1 or
                          // -1 leaves the prepared restore waiting for the next start.
                          int scelta = s.Fallito() || s.Annullato() ? -1 : s.Risultato();
                          // The restart does not depend on the label, so it is handled before the
                          // label is checked.
                          if (scelta == 0 && Riavvio) Riavvio();
                          if (!n) return;
                          if (scelta == 2) {
                            try {
                              // Drops the prepared restore. An error here is shown in place of the
                              // confirmation, because the restore may then still be waiting.
                              VelBackup::AnnullaRipristino(DataDati());
                              n->setText(Q(T("RipristinoAnnullato", "Ripristino annullato.")));
                            } catch (const std::exception& x) {
                              n->setText(Q(x.what()));
                            }
                            return;
                          }
                          n->setText(Q(T("RipristinoAlProssimoAvvio",
                                         "Il ripristino si completerà al prossimo avvio di Velmaris.")));
                        });
                  });
            });
      });
}

// Writes settings and accounts to one file in a job. The accounts come from posta, so without it
// there is nothing complete to export and the click is ignored.
void SettingsWindow::EsportaConfigurazione(QLabel* stato) {
  if (!posta_) return;
  auto target = Salva(this, Tipo::Esportazione, T("ImpEsporta", "Esporta la configurazione…"), "velmaris-config.json");
  if (!target) return;
  QPointer<QLabel> n(stato);
  auto posta = posta_;
  // The job gets its own copy of the settings. Changes made on the pages while it runs do not end
  // up half in the file.
  VelSettings copia(*imp_);
  std::string dest = *target;
  worker_
      .Run(VelPriorita::Utente,
           [posta, copia, dest] {
             VelConfigurazione::Esporta(dest, copia, posta->Nucleo->Account());
             std::error_code ec;
             // replace sets exactly these bits, so group and others lose access to a file that
             // lists accounts and servers. The error_code form lets the export succeed on file
             // systems that do not support this.
             std::filesystem::permissions(dest,
                                          std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                          std::filesystem::perm_options::replace, ec);
           })
      .Poi(VelPostaUi::Dispatcher(), [n](VelTask<void> t) {
        if (!n) return;
        if (t.Fallito() || t.Annullato()) n->setText(Q(MessaggioErrore(t.Errore())));
        else n->setText(Q(T("ImpEsportato", "Configurazione esportata.")));
      });
}

namespace {
// What an imported configuration brings, one line each, data texts with their controls visible.
std::string Contenuto(const VelConfigurazione::Importata& c) {
  // Gathers the text that ImportaConfigurazione puts into its question, so the user can see which
  // accounts, servers and trusted senders the file would bring in before agreeing.
  std::string righe;
  for (const auto& a : c.Account) {
    righe += "• " + McpConfermaWindow::Visibile(a.Indirizzo.value_or(""), false);
    std::string host = a.ServerImap.value_or("");
    // The separator is added just when an IMAP server came first: servers A and B give "(A, B)",
    // an SMTP server alone gives "(B)", and with neither the brackets are left out.
    if (!a.ServerSmtp.value_or("").empty()) host += (host.empty() ? "" : ", ") + *a.ServerSmtp;
    if (!host.empty()) righe += " (" + McpConfermaWindow::Visibile(host, false) + ")";
    righe += "\n";
  }
  if (c.Impostazioni) {
    auto d = c.Impostazioni->Valori();
    // A missing list of rules counts as 0, and the line is still shown. The trusted senders
    // further down get a line just when there is at least one.
    size_t regole = d.Regole ? d.Regole->size() : 0;
    righe += formato::Componi(OTranslate::Cultura(), T("ImpImportaRegole", "Regole: {0}"), {regole}) + "\n";
    std::string fidati;
    // The loop runs over the temporary that value_or returns; a range-based for keeps it alive
    // until the loop ends.
    for (const auto& m : d.MittentiFidati.value_or(std::vector<std::string>{}))
      fidati += (fidati.empty() ? "" : ", ") + McpConfermaWindow::Visibile(m, false);
    if (!fidati.empty())
      righe += formato::Componi(OTranslate::Cultura(), T("ImpImportaFidati", "Mittenti fidati: {0}"), {fidati}) + "\n";
  }
  return righe;
}
}  // namespace

// Reads the file in a job, shows its content, and applies it after consent: first the settings,
// here on the interface side, then the accounts in a second job.
void SettingsWindow::ImportaConfigurazione(QLabel* stato) {
  if (!posta_) return;
  std::string titolo = T("ImpImporta", "Importa una configurazione…");
  // Where the exports went.
  auto file = Apri(this, Tipo::Esportazione, titolo);
  if (!file) return;
  QPointer<SettingsWindow> w(this);
  QPointer<QLabel> n(stato);
  std::string f = *file;
  auto posta = posta_;
  // Reading changes nothing, so a malformed file or a refusal leaves settings and accounts
  // untouched.
  worker_.Run(VelPriorita::Utente, [f] { return VelConfigurazione::Leggi(f); })
      .Poi(VelPostaUi::Dispatcher(), [w, n, posta, titolo](VelTask<VelConfigurazione::Importata> t) {
        if (!w || !n) return;
        if (t.Fallito() || t.Annullato()) {
          n->setText(Q(MessaggioErrore(t.Errore())));
          return;
        }
        // The data is needed by the question, by the settings step and by the account job. A
        // shared pointer lets the continuations pass it on without copying the account list each
        // time.
        auto c = std::make_shared<VelConfigurazione::Importata>(t.Prendi());
        std::string domanda = formato::Componi(
            OTranslate::Cultura(), T("ImpImportaDomanda", "Il file porta:\n{0}\nApplicarlo a questo computer?"),
            {Contenuto(*c)});
        VelConferma::Mostra(w, SenzaPuntini(titolo), domanda, T("ImpImportaConferma", "Importa"))
            .Poi(VelPostaUi::Dispatcher(), [w, n, posta, c](VelTask<bool> r) {
              if (!w || !n || r.Fallito() || r.Annullato() || !r.Risultato()) return;
              try {
                if (c->Impostazioni) {
                  // A signature from another computer is cleaned as a typed one is.
                  VelSettings importate(*c->Impostazioni);
                  importate.FirmaHtml(VelFirma::Pulisci(importate.FirmaHtml().value_or("")));
                  VelConfigurazione::Applica(importate, *w->imp_);
                }
              } catch (const std::exception& x) {
                // An exception while applying the settings ends the import here, before the
                // accounts are added.
                n->setText(Q(x.what()));
                return;
              }
              // Runs also when the file has no settings, since accounts can come alone. Capturing
              // c keeps the account list alive until the job has read it.
              w->worker_
                  .Run(VelPriorita::Utente, [posta, c] { return posta->GestioneAccount->ImportaAccount(c->Account); })
                  .Poi(VelPostaUi::Dispatcher(), [n](VelTask<int32_t> a) {
                    if (!n) return;
                    if (a.Fallito() || a.Annullato()) {
                      n->setText(Q(MessaggioErrore(a.Errore())));
                      return;
                    }
                    // The result is the number of accounts added. It selects the singular or
                    // plural sentence: 1 gives "account aggiunto", 3 gives "account aggiunti".
                    n->setText(Q(OTranslate::P("ImpImportato", a.Risultato(),
                                               "Configurazione importata: {0} account aggiunto (manca la password: "
                                               "aprilo in Impostazioni → Account).",
                                               "Configurazione importata: {0} account aggiunti (manca la password: "
                                               "aprili in Impostazioni → Account).")));
                  });
            });
      });
}

}  // namespace vel::ui
