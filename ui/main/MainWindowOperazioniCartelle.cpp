// The folder operations of the tree's menu: each asks first, lets the engine work as a job and
// then only fixes the window's open folder; the tree follows the engine's change events.
#include <QPointer>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "engine/elenchi/VelAlberoCartelle.h"
#include "engine/elenchi/VelArchiviLocali.h"
#include "engine/elenchi/VelOperazioniCartelle.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/main/MainWindow.h"

namespace vel::ui {

namespace {

// Fills the numbered placeholders of a text that is already translated, using the culture of the
// interface. {0} takes the first argument and {1} the second, so the order of the list at each
// call matters.
std::string Componi(std::string_view testo, std::initializer_list<OArg> argomenti) {
  return formato::Componi(OTranslate::Cultura(), testo, argomenti);
}

// A dialog's answer, while the window lives; not counted as the window's work (a dialog may stay
// open for as long as the user likes).
template <class T, class F>
void Risposta(MainWindow* w, const VelTask<T>& t, F&& poi) {
  // The window is held through a QPointer and tested when the answer arrives. That test is what
  // lets the handlers passed in here capture a bare this: when the window has gone in the
  // meantime, the handler is not run.
  t.Poi(VelPostaUi::Dispatcher(), [w = QPointer<MainWindow>(w), poi = std::forward<F>(poi)](VelTask<T> r) mutable {
    if (w) poi(std::move(r));
  });
}

// The open folder is the key or lies below it.
bool DentroDi(const std::string& corrente, const std::string& chiave) {
  // The slash test keeps apart siblings that share a beginning. With the key "a/b", the open
  // folder "a/b/c" has '/' at index 3 and counts as inside, while "a/bc" has 'c' there and does
  // not. The length test comes first so that the index is in range.
  return corrente == chiave || (corrente.size() > chiave.size() && corrente.compare(0, chiave.size(), chiave) == 0 &&
                                corrente[chiave.size()] == '/');
}
}  // namespace

// Menu entries end in an ellipsis because they open a dialog; the same translated text without it
// serves as the dialog's title. It removes the single character "…", repeated if need be, and
// leaves three plain dots alone.
std::string MainWindow::SenzaPuntini(std::string testo) {
  constexpr std::string_view puntini = "…";
  while (testo.ends_with(puntini)) testo.resize(testo.size() - puntini.size());
  return testo;
}

void MainWindow::NuovaCartella(const VelCartellaVista& nodo) {
  // Without the engine there is nothing to work on, so the command ends silently. The other folder
  // operations begin with the same test.
  if (!posta_) return;
  // The shared pointer is copied into the jobs, so the engine parts stay alive until the last job
  // is done, even if the window lets go of its own.
  auto posta = posta_;
  VelWorker* worker = amb_.Worker;
  std::string padre = nodo.Chiave;
  // The dialog stays open with the engine's text until a name is accepted.
  auto valida = [posta, worker, padre](const std::string& nome) {
    // The check of the name is the creation itself: each name the user confirms is tried by the
    // engine on the worker, and the dialog receives that job's outcome.
    return worker->Run(VelPriorita::Utente, [posta, padre, nome](std::stop_token t) {
      return posta->OperazioniCartelle->CreaCartellaAsync(padre, nome, t);
    });
  };
  auto r = VelDomanda::Chiedi(this, SenzaPuntini(T("NuovaCartella", "Nuova cartella…")),
                              T("NomeCartella", "Nome della cartella"), "", T("Crea", "Crea"), valida);
  (void)r;
}

void MainWindow::RinominaCartella(const VelCartellaVista& nodo) {
  if (!posta_) return;
  auto posta = posta_;
  VelWorker* worker = amb_.Worker;
  // The key and the other strings are copied because the node is a reference from the caller,
  // while the dialog and its jobs run on after this method has returned.
  std::string chiave = nodo.Chiave;
  auto valida = [posta, worker, chiave](const std::string& nome) {
    return worker->Run(VelPriorita::Utente, [posta, chiave, nome](std::stop_token t) {
      return posta->OperazioniCartelle->RinominaCartellaAsync(chiave, nome, t);
    });
  };
  auto r = VelDomanda::Chiedi(this, T("Rinomina", "Rinomina"), T("NomeCartella", "Nome della cartella"), nodo.Nome,
                              T("Rinomina", "Rinomina"), valida);
  // The engine has already renamed the folder when this answer arrives, since the validator did
  // it. An empty result means that no name was accepted, so the open folder stays as it is.
  Risposta(this, r, [this, chiave](VelTask<std::optional<std::string>> t) {
    if (t.Fallito() || t.Annullato() || !t.Risultato()) return;
    // A folder holding the open one changes every key below it, as a delete does.
    if (DentroDi(cartellaCorrente_, chiave)) cartellaCorrente_.clear();
  });
}

void MainWindow::EliminaCartella(const VelCartellaVista& nodo) {
  if (!posta_) return;
  auto posta = posta_;
  std::string chiave = nodo.Chiave, percorso = nodo.Percorso;
  // The messages are counted on the worker before the question is put, because the text must say
  // how many will go. The sequence is count, question, deletion, and each step starts from the
  // outcome of the one before.
  auto conta = amb_.Worker->Run(VelPriorita::Utente, [posta, chiave] { return posta->Albero->MailInCartella(chiave); });
  Dopo(conta, [this, posta, chiave, percorso](VelTask<int32_t> t) {
    int32_t n = 0;
    try {
      // Taking the result throws again what the job threw. A failed count ends the whole operation
      // with a message in the status line, so nobody is asked to confirm an unknown number.
      n = t.Prendi();
    } catch (const std::exception& e) {
      VelLog::Errore("conteggio della cartella", e);
      return Stato(e.what());
    }
    std::string titolo = SenzaPuntini(T("EliminaCartella", "Elimina cartella…"));
    // The number chooses between the two wordings and is also argument {0}; the path is {1}. With
    // 3 messages in "Lavoro/Vecchi" the Italian text reads "La cartella «Lavoro/Vecchi» … (3
    // messaggi)". A count of zero still asks, since the folder itself is to be deleted.
    auto domanda = VelConferma::Mostra(
        this, titolo,
        Componi(OTranslate::P("EliminaCartellaTesto", n,
                              "La cartella «{1}» verrà eliminata, anche dal server, con tutto quello che contiene ({0} "
                              "messaggio). Continuare?",
                              "La cartella «{1}» verrà eliminata, anche dal server, con tutto quello che contiene ({0} "
                              "messaggi). Continuare?"),
                {n, percorso}),
        T("Elimina", "Elimina"));
    Risposta(this, domanda, [this, posta, chiave](VelTask<bool> s) {
      // Anything but a clear yes stops here, before the deletion job is created.
      if (s.Fallito() || s.Annullato() || !s.Risultato()) return;
      auto lavoro = amb_.Worker->Run(VelPriorita::Utente, [posta, chiave](std::stop_token k) {
        return posta->OperazioniCartelle->EliminaCartellaAsync(chiave, k);
      });
      Dopo(lavoro, [this, chiave](VelTask<std::optional<std::string>> e) {
        // Two kinds of failure meet in this one variable: a text returned by the engine and an
        // exception, which is also logged. If it is still empty afterwards, the deletion
        // succeeded.
        std::optional<std::string> errore;
        try {
          errore = e.Prendi();
        } catch (const std::exception& x) {
          VelLog::Errore("eliminazione della cartella", x);
          errore = x.what();
        }
        if (errore) {
          VelConferma::Mostra(this, T("CartellaNonEliminata", "Cartella non eliminata"), *errore);
          return;
        }
        // Reached after a successful deletion. When the open folder was the deleted one or lay
        // below it, its key no longer names anything and is cleared; after an error the window
        // keeps its folder.
        if (DentroDi(cartellaCorrente_, chiave)) cartellaCorrente_.clear();
      });
    });
  });
}

void MainWindow::SvuotaCartella(const VelCartellaVista& nodo) {
  if (!posta_) return;
  auto posta = posta_;
  std::string chiave = nodo.Chiave, percorso = nodo.Percorso;
  auto conta = amb_.Worker->Run(VelPriorita::Utente, [posta, chiave] {
    // One job fetches both values, so the question can be built from a single answer: first the
    // number of mails, then the kind of folder.
    return std::pair(posta->ArchiviLocali->MailDirette(chiave), posta->ArchiviLocali->Svuotabile(chiave));
  });
  Dopo(conta, [this, posta, chiave, percorso](VelTask<std::pair<int32_t, int32_t>> t) {
    std::pair<int32_t, int32_t> c;
    try {
      c = t.Prendi();
    } catch (const std::exception& e) {
      VelLog::Errore("conteggio della cartella da svuotare", e);
      return Stato(e.what());
    }
    auto [n, tipo] = c;
    // An empty folder has nothing to confirm, so the command ends without a dialog.
    if (n == 0) return;
    // The kind affects the title alone: 2 gives the spam wording and every other value the trash
    // wording. The question names the folder by its path in both cases.
    auto domanda = VelConferma::Mostra(
        this, tipo == 2 ? T("SvuotaSpam", "Svuota posta indesiderata") : T("SvuotaCestino", "Svuota cestino"),
        Componi(OTranslate::P("SvuotaTesto", n, "Eliminare definitivamente la {0} mail di «{1}»? Non si può annullare.",
                              "Eliminare definitivamente le {0} mail di «{1}»? Non si può annullare."),
                {n, percorso}),
        T("Svuota", "Svuota"));
    Risposta(this, domanda, [this, posta, chiave](VelTask<bool> s) {
      if (s.Fallito() || s.Annullato() || !s.Risultato()) return;
      auto lavoro = amb_.Worker->Run(VelPriorita::Utente,
                                     [posta, chiave] { return posta->ArchiviLocali->SvuotaCartella(chiave); });
      // The folder itself survives, so unlike a deletion this leaves cartellaCorrente_ untouched.
      Dopo(lavoro, [this](VelTask<int32_t> e) {
        try {
          (void)e.Prendi();
        } catch (const std::exception& x) {
          VelLog::Errore("svuotamento della cartella", x);
          return Stato(x.what());
        }
        // Stopping and starting makes the timer count its full interval from this moment, even if
        // it was already running.
        timerAzioni_.stop();
        timerAzioni_.start();
      });
    });
  });
}

void MainWindow::RimuoviArchivio(const VelCartellaVista& nodo) {
  if (!posta_) return;
  auto posta = posta_;
  // The question shows the plain name here, where deleting and emptying show the path.
  std::string chiave = nodo.Chiave, nome = nodo.Nome;
  auto conta = amb_.Worker->Run(VelPriorita::Utente,
                                [posta, chiave] { return posta->ArchiviLocali->MailInArchivioLocale(chiave); });
  Dopo(conta, [this, posta, chiave, nome](VelTask<int32_t> t) {
    int32_t n = 0;
    try {
      n = t.Prendi();
    } catch (const std::exception& e) {
      VelLog::Errore("conteggio dell'archivio importato", e);
      return Stato(e.what());
    }
    // The same count-then-ask sequence as for deleting a folder, with {0} the number of mails and
    // {1} the archive's name. Only the copy in the program is at stake, and the text tells the
    // user so.
    auto domanda = VelConferma::Mostra(
        this, SenzaPuntini(T("RimuoviArchivio", "Rimuovi l'archivio importato…")),
        Componi(OTranslate::P("RimuoviArchivioTesto", n,
                              "Togliere da Velmaris l'archivio «{1}» con la sua {0} mail? Gli originali restano "
                              "nell'altro programma e potrai importare di nuovo.",
                              "Togliere da Velmaris l'archivio «{1}» con le sue {0} mail? Gli originali restano "
                              "nell'altro programma e potrai importare di nuovo."),
                {n, nome}),
        T("RimuoviArchivioOk", "Rimuovi"));
    Risposta(this, domanda, [this, posta, chiave](VelTask<bool> s) {
      if (s.Fallito() || s.Annullato() || !s.Risultato()) return;
      // The open folder is let go before the removal job starts, not after its success as in
      // EliminaCartella. The window therefore stops pointing into the archive while it is being
      // taken apart.
      if (DentroDi(cartellaCorrente_, chiave)) cartellaCorrente_.clear();
      auto lavoro = amb_.Worker->Run(VelPriorita::Utente, [posta, chiave](std::stop_token k) {
        return posta->ArchiviLocali->RimuoviArchivioLocaleAsync(chiave, k);
      });
      // The number returned by the job is not shown; taking it serves to bring out an exception,
      // which goes to the log and the status line.
      Dopo(lavoro, [this](VelTask<int32_t> e) {
        try {
          (void)e.Prendi();
        } catch (const std::exception& x) {
          VelLog::Errore("rimozione dell'archivio importato", x);
          Stato(x.what());
        }
      });
    });
  });
}

}  // namespace vel::ui
