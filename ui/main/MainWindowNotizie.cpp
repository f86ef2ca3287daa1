// Newsgroups and feeds in the main window: the folder menu's entries of a group, of the feeds root
// and of a feed; downloads on request and from the 15-second tick; adding, stopping, unsubscribing.
// The engine keeps groups, feeds and their last checks; the window only fixes its open folder.
#include <QMenu>
#include <QPointer>

#include "core/OAnnullamento.h"
#include "core/OFormato.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "engine/news/VelGruppiNews.h"
#include "engine/seguiti/VelFeedSeguiti.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/main/MainWindow.h"
#include "ui/windows/ComposeWindow.h"

namespace vel::ui {

namespace {

std::string Componi(std::string_view testo, std::initializer_list<OArg> argomenti) {
  return formato::Componi(OTranslate::Cultura(), testo, argomenti);
}

// Matches the root alone, in any letter case: "rss" does, "RSS/Blog" does not.
bool RadiceFeed(const std::string& chiave) { return testo::UgualeIgnoraCase(chiave, "RSS"); }

// A dialog's answer, while the window lives.
template <class T, class F>
void Risposta(MainWindow* w, const VelTask<T>& t, F&& poi) {
  // The answer is handled on the interface's dispatcher and dropped if the window is gone. The
  // task is passed on whole, even when failed or cancelled, so each receiver must test for that
  // before reading the result.
  t.Poi(VelPostaUi::Dispatcher(), [w = QPointer<MainWindow>(w), poi = std::forward<F>(poi)](VelTask<T> r) mutable {
    if (w) poi(std::move(r));
  });
}

void LogComposizione(VelTask<void> fine) {
  try {
    fine.Risultato();
  } catch (const std::exception& e) {
    VelLog::Errore("finestra di scrittura", e);
  }
}
}  // namespace

// Supplies Scarica with the group download, the sentence for its count and the sentence for a
// failure. AggiornaNotizie does the same for the feeds, so the handling of results stays in one
// place.
void MainWindow::AggiornaNews(bool esplicito) {
  Scarica(
      esplicito, "newsgroup",
      [](const Parti& p, bool forzato, std::stop_token t) { return p.News->AggiornaNewsAsync(forzato, t); },
      [](int32_t n) {
        return OTranslate::P("NewsAggiornati", n, "Newsgroup aggiornati: {0} articolo nuovo.",
                             "Newsgroup aggiornati: {0} articoli nuovi.");
      },
      T("NewsFalliti", "Newsgroup non aggiornati: {0}"));
}

void MainWindow::AggiornaNotizie(bool esplicito) {
  Scarica(
      esplicito, "feed",
      [](const Parti& p, bool forzato, std::stop_token t) { return p.Feed->AggiornaNotizieAsync(forzato, t); },
      [](int32_t n) {
        return OTranslate::P("FeedAggiornati", n, "Feed aggiornati: {0} articolo nuovo.",
                             "Feed aggiornati: {0} articoli nuovi.");
      },
      T("FeedFalliti", "Feed non aggiornati: {0}"));
}

// The shared path of both downloads: giro runs on the worker and returns the number of new
// articles, and the rest runs when it has finished. The flag esplicito is passed to giro as its
// forced argument and also decides whether the user is told the outcome.
void MainWindow::Scarica(bool esplicito, const std::string& nome,
                         std::function<int32_t(const Parti&, bool, std::stop_token)> giro,
                         std::function<std::string(int32_t)> fatto, const std::string& fallito) {
  if (!posta_) return;
  auto posta = posta_;
  // Background priority is used even for a request by the user. The job gets its own copy of
  // posta_ and a stop token, which giro passes on to the engine.
  auto lavoro = amb_.Worker->Run(
      VelPriorita::Sfondo, [posta, esplicito, giro](std::stop_token t) { return giro(*posta, esplicito, t); }, {},
      nome);
  Dopo(lavoro, [this, esplicito, nome, fatto, fallito](VelTask<int32_t> t) {
    int32_t n = 0;
    try {
      n = t.Prendi();
    } catch (const OperazioneAnnullata&) {
      // A cancelled download ends in silence, even if the user asked for it. This catch stands
      // before the general one so that a cancellation is not logged as an error.
      return;
    } catch (const std::exception& e) {
      VelLog::Errore(nome, e);
      // Asked for by the user: said, never left unanswered; the tick's runs only log.
      if (esplicito) Stato(Componi(fallito, {e.what()}));
      return;
    }
    // An explicit request gets an answer even for zero articles. The folders are reloaded whenever
    // something new arrived, whoever started the run.
    if (esplicito) Stato(fatto(n));
    if (n > 0) AggiornaCartelle(false);
  });
}

void MainWindow::AggiungiFeedClic() { AggiungiFeed(); }

// A chain of steps that do not block the window: ask for the address, let the worker read the
// feed, ask the worker for its folder, then open that folder.
void MainWindow::AggiungiFeed() {
  if (!posta_) return;
  const std::string titolo = T("AggiungiFeed", "Aggiungi un feed RSS…");
  auto domanda = VelDomanda::Chiedi(this, titolo,
                                    T("IndirizzoFeed",
                                      "Indirizzo del feed, del sito (Velmaris cerca il feed nella "
                                      "pagina) o di un profilo Mastodon (@utente@server)"),
                                    "", T("Aggiungi", "Aggiungi"));
  Risposta(this, domanda, [this, titolo](VelTask<std::optional<std::string>> r) {
    // Failure and cancellation are tested first, because Risultato would throw on a failed task.
    // An empty answer means no address was given. The engine is tested again, as it may have gone
    // while the dialog was open.
    if (r.Fallito() || r.Annullato() || !r.Risultato() || !posta_) return;
    std::string indirizzo = *r.Risultato();
    Stato(T("FeedInLettura", "Leggo il feed…"));
    auto posta = posta_;
    auto lavoro = amb_.Worker->Run(
        VelPriorita::Utente,
        [posta, indirizzo](std::stop_token t) { return posta->Feed->AggiungiFeedAsync(indirizzo, t); }, {},
        "aggiungi un feed");
    // The same posta travels along the chain, so the folder is asked of the engine that added the
    // feed, even if the window's member has changed since.
    Dopo(lavoro, [this, posta, titolo](VelTask<VelEsitoFeed> t) {
      VelEsitoFeed esito;
      try {
        esito = t.Prendi();
      } catch (const std::exception& e) {
        // A failing job is a problem like any other the engine reports: never left at "Leggo…".
        VelLog::Errore("aggiunta di un feed", e);
        esito.Problema = e.what();
      }
      // A reported problem and a missing name both count as failure; the general text serves when
      // there is a name missing but no problem given. The status line is cleared so that "Leggo il
      // feed…" does not remain.
      if (esito.Problema || !esito.Nome) {
        Stato("");
        VelConferma::Mostra(
            this, titolo,
            esito.Problema.value_or(T("FeedNonValido", "All'indirizzo non c'è un feed RSS o Atom valido.")));
        return;
      }
      std::string nome = *esito.Nome;
      // The count selects the singular or plural text and also fills {0}, while the name fills
      // {1}: 3 articles from Blog give "Feed «Blog» aggiunto: 3 articoli."
      Stato(Componi(OTranslate::P("FeedAggiunto", esito.Articoli, "Feed «{1}» aggiunto: {0} articolo.",
                                  "Feed «{1}» aggiunto: {0} articoli."),
                    {esito.Articoli, nome}));
      auto cartella = amb_.Worker->Run(
          VelPriorita::Utente, [posta, nome] { return posta->Feed->CartellaFeed(nome); }, {}, "cartella del feed");
      Dopo(cartella, [this](VelTask<std::string> c) {
        try {
          // The new key is set before the folders are reloaded, so the reload already finds the
          // new feed's folder as the open one. If Prendi throws, the assignment does not happen
          // and the previous folder stays open.
          cartellaCorrente_ = c.Prendi();
        } catch (const std::exception& e) {
          VelLog::Errore("cartella del feed", e);
          return Stato(e.what());
        }
        AggiornaCartelle(true);
      });
    });
  });
}

void MainWindow::TogliFeed(const VelCartellaVista& nodo) {
  if (!posta_) return;
  // A folder that belongs to no feed ends the method without a question.
  auto feed = posta_->Feed->FeedDi(nodo.Chiave);
  if (!feed) return;
  const std::string titolo = T("SmettiDiSeguire", "Smetti di seguire…");
  // Name and key are copied because the node's reference may no longer be valid when the dialog is
  // answered.
  std::string nome = feed->Nome.value_or(""), chiave = nodo.Chiave;
  auto domanda =
      VelConferma::Mostra(this, titolo,
                          Componi(OTranslate::P("SmettiDiSeguireDomanda", nodo.Totale,
                                                "Smettere di seguire «{1}»? La cartella sparisce con il suo {0} "
                                                "articolo (sposta prima quello da tenere).",
                                                "Smettere di seguire «{1}»? La cartella sparisce con i suoi {0} "
                                                "articoli (sposta prima quelli da tenere)."),
                                  {nodo.Totale, nome}),
                          titolo);
  Risposta(this, domanda, [this, nome, chiave](VelTask<bool> s) {
    // Going on takes a completed answer, a yes and an engine still present; in all other cases
    // nothing is removed.
    if (s.Fallito() || s.Annullato() || !s.Risultato() || !posta_) return;
    auto posta = posta_;
    auto lavoro = amb_.Worker->Run(
        VelPriorita::Utente, [posta, nome] { posta->Feed->TogliFeed(nome); }, {}, "smetti di seguire");
    Dopo(lavoro, [this, chiave](VelTask<void> t) {
      try {
        t.Risultato();
      } catch (const std::exception& e) {
        VelLog::Errore("smetti di seguire", e);
        return Stato(e.what());
      }
      // Cleared only if the removed folder is still the open one, so that the reload does not look
      // for a key that is gone. If the user has moved to another folder meanwhile, that one stays
      // open. A failed removal returns earlier and changes nothing.
      if (cartellaCorrente_ == chiave) cartellaCorrente_.clear();
      AggiornaCartelle(true);
    });
  });
}

// Follows the same steps as TogliFeed: find the group, ask, remove on the worker, then fix the
// open folder.
void MainWindow::DisiscrivitiDaQui(const VelCartellaVista& nodo) {
  if (!posta_) return;
  auto gruppo = posta_->News->GruppoDi(nodo.Chiave);
  if (!gruppo) return;
  const std::string titolo = T("DisiscrivitiGruppo", "Disiscriviti dal gruppo…");
  std::string nome = gruppo->second.Nome.value_or(""), chiave = nodo.Chiave;
  auto domanda = VelConferma::Mostra(
      this, titolo,
      Componi(T("DisiscrivitiGruppoDomanda",
                "Smettere di seguire {0}? La cartella sparisce con i suoi articoli (sul server restano)."),
              {nome}),
      titolo);
  Risposta(this, domanda, [this, nome, chiave](VelTask<bool> s) {
    if (s.Fallito() || s.Annullato() || !s.Risultato() || !posta_) return;
    auto posta = posta_;
    auto lavoro = amb_.Worker->Run(
        VelPriorita::Utente, [posta, nome] { posta->News->Disiscriviti(nome); }, {}, "disiscriviti dal gruppo");
    Dopo(lavoro, [this, chiave](VelTask<void> t) {
      try {
        t.Risultato();
      } catch (const std::exception& e) {
        VelLog::Errore("disiscriviti dal gruppo", e);
        return Stato(e.what());
      }
      // The comparison is made after the job, not before it, because the user can change folder
      // while it runs.
      if (cartellaCorrente_ == chiave) cartellaCorrente_.clear();
      AggiornaCartelle(true);
    });
  });
}

void MainWindow::ScriviNelGruppo(const VelCartellaVista& nodo) {
  if (!posta_) return;
  auto gruppo = posta_->News->GruppoDi(nodo.Chiave);
  if (!gruppo) return;
  std::string nome = gruppo->second.Nome.value_or("");
  // The draft starts with only its newsgroup filled in. A failure of the compose window goes to
  // the log and is not shown in the status line.
  ComposeWindow::ApriAsync(this, [nome](VelScrittura&) {
    VelBozza b;
    b.Newsgroups = nome;
    return b;
  }).Poi(VelPostaUi::Dispatcher(), LogComposizione);
}

// Adds all the entries to the menu being built, hidden, and connects its own aboutToShow to reveal
// those that suit the folder. The caller needs to know nothing about groups or feeds.
void MainWindow::VociNotizie(QMenu* m, const VelCartellaVista& nodo) {
  struct Voce {
    const char* nome;
    const char* chiave;
    const char* predefinito;
    std::function<void()> azione;
  };
  VelCartellaVista n = nodo;
  // The order is part of the logic: the code below picks the entries by position, 0 to 5. An entry
  // inserted or moved here requires the same change there.
  const Voce voci[] = {
      {"aggiungiFeed", "AggiungiFeed", "Aggiungi un feed RSS…", [this] { AggiungiFeed(); }},
      {"aggiornaFeed", "AggiornaFeed", "Aggiorna i feed adesso", [this] { AggiornaNotizie(true); }},
      {"smettiDiSeguire", "SmettiDiSeguire", "Smetti di seguire…", [this, n] { TogliFeed(n); }},
      {"scriviNelGruppo", "ScriviNelGruppo", "Scrivi nel gruppo…", [this, n] { ScriviNelGruppo(n); }},
      {"aggiornaGruppi", "AggiornaGruppi", "Aggiorna i gruppi adesso", [this] { AggiornaNews(true); }},
      {"disiscrivitiGruppo", "DisiscrivitiGruppo", "Disiscriviti dal gruppo…", [this, n] { DisiscrivitiDaQui(n); }},
  };
  std::vector<QAction*> azioni;
  for (const auto& v : voci) {
    auto* a = m->addAction(Q(T(v.chiave, v.predefinito)));
    a->setObjectName(v.nome);
    a->setVisible(false);
    connect(a, &QAction::triggered, this, v.azione);
    azioni.push_back(a);
  }
  connect(m, &QMenu::aboutToShow, this, [this, azioni, chiave = nodo.Chiave] {
    // Everything is hidden first, so that without an engine no entry of this set appears.
    for (auto* a : azioni) a->setVisible(false);
    if (!posta_) return;
    bool radice = RadiceFeed(chiave);
    // The three cases exclude each other: the root is looked up neither as feed nor as group, and
    // a folder found to be a feed is not looked up as a group. An ordinary folder matches none and
    // shows no entry.
    auto feed = radice ? std::nullopt : posta_->Feed->FeedDi(chiave);
    auto gruppo = radice || feed ? std::nullopt : posta_->News->GruppoDi(chiave);
    azioni[0]->setVisible(radice);
    // Updating the feeds is offered both on the root and on a single feed, and in either case it
    // updates through the same call. Its tooltip holds the feed's last problem, or is emptied if
    // there is none.
    azioni[1]->setVisible(radice || feed);
    azioni[1]->setToolTip(feed && feed->Problema ? Q(*feed->Problema) : QString());
    azioni[2]->setVisible(feed.has_value());
    // Writing, updating and unsubscribing appear together, and only on a group's folder.
    for (int i : {3, 4, 5}) azioni[i]->setVisible(gruppo.has_value());
    azioni[4]->setToolTip(gruppo && gruppo->second.Problema ? Q(*gruppo->second.Problema) : QString());
  });
}

}  // namespace vel::ui
