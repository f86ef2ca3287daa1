// The reader pane's further actions on the message shown: the follow-up to a newsgroup, snooze
// and come back, unsubscribe, the conversation.
// The engine does the work on the job queue; the pane decides what is offered and what is said.
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "engine/elenchi/VelConversazioni.h"
#include "engine/messaggi/VelCautele.h"
#include "engine/messaggi/VelPosticipate.h"
#include "engine/news/VelGruppiNews.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/main/MessageWindow.h"
#include "ui/main/VelLettore.h"
#include "ui/windows/ComposeWindow.h"
#include "ui/windows/ScegliDataOra.h"

namespace vel::ui {

using namespace OAva;

namespace {

// Takes the date part of giorno and adds the hours to it, so 14:35 on a Tuesday with ora 8 gives
// 08:00 of that same Tuesday, even though that is already past.
ODataOra Alle(ODataOra giorno, int ora) { return giorno.Data().Aggiungi(ODurata::Ore(ora)); }

// Continues on the UI thread while the pane lives.
template <class T, class F>
void Dopo(VelLettore* pannello, const VelTask<T>& t, F&& poi) {
  // The pane can be closed while a job is still running. The continuation looks at the QPointer on
  // the UI thread, where widgets are destroyed, and drops the result when the pane is gone. That
  // is why the callbacks given to Dopo may capture the bare this.
  t.Poi(VelPostaUi::Dispatcher(),
        [w = QPointer<VelLettore>(pannello), poi = std::forward<F>(poi)](VelTask<T> fine) mutable {
          if (w) poi(fine);
        });
}

// Logs a failed engine job; true when it ended well.
template <class T>
bool Riuscito(const VelTask<T>& t, const char* cosa) {
  // A cancelled job counts as not done but is no error, so it leaves no line in the log. Callers
  // that must tell the two apart test Annullato themselves.
  if (t.Annullato()) return false;
  try {
    // Called for its exception alone: a failed job rethrows here. Callers take the value
    // afterwards with Prendi on the same task, so this step must leave the result in place.
    t.Risultato();
    return true;
  } catch (const std::exception& e) {
    VelLog::Errore(cosa, e);
    return false;
  }
}
}  // namespace

// Builds the buttons once and lays them out in riga, which must already have a layout. Those that
// depend on the message start hidden, and AggiornaAltreAzioni decides about them for each message
// shown.
void VelLettore::AggiungiAltreAzioni(QWidget* riga, const std::vector<QWidget*>& risposte, QPushButton* stampa) {
  auto piccolo = [](const std::string& testo, const char* nome) {
    auto* b = FontSize(Content(new QPushButton, testo), 12);
    b->setStyleSheet("padding: 3px 10px;");
    b->setObjectName(nome);
    return b;
  };
  pulsantePosticipa_ = piccolo("⏰  " + T("Posticipa", "Posticipa"), "posticipa");
  menuPosticipa_ = new QMenu(this);
  menuPosticipa_->setObjectName("menuPosticipa");
  // Filled when it opens rather than here, because its entries depend on the time of day.
  connect(menuPosticipa_, &QMenu::aboutToShow, this, [this] { PreparaPosticipa(); });
  ConMenu(pulsantePosticipa_, menuPosticipa_);
  pulsanteTorna_ = piccolo("⏰  " + T("TornaAdesso", "Torna adesso"), "tornaAdesso");
  pulsanteTorna_->setToolTip(
      Q(T("TornaAdessoSuggerimento", "La mail è posticipata: falla tornare subito nella sua cartella, da leggere.")));
  connect(pulsanteTorna_, &QPushButton::clicked, this, [this] { TornaAdesso(); });
  pulsanteTorna_->hide();
  pulsanteDisiscriviti_ = piccolo(T("Disiscriviti", "Disiscriviti"), "disiscriviti");
  connect(pulsanteDisiscriviti_, &QPushButton::clicked, this, [this] { Disiscriviti(); });
  pulsanteDisiscriviti_->hide();
  pulsanteConversazione_ = piccolo("💬", "conversazione");
  // Stays empty until CercaConversazione finds a thread with more than one message; the button is
  // hidden until then.
  menuConversazione_ = new QMenu(this);
  menuConversazione_->setObjectName("menuConversazione");
  ConMenu(pulsanteConversazione_, menuConversazione_);
  pulsanteConversazione_->setToolTip(
      Q(T("ConversazioneSuggerimento",
          "Le mail dello stesso filo, in tutte le cartelle (anche le tue risposte nella Posta "
          "inviata), dalla più vecchia. Il pallino segna quelle da leggere.")));
  pulsanteConversazione_->hide();
  pulsanteAttivita_ = piccolo("✓  " + T("TrasformaInAttivita", "Attività"), "attivita");
  pulsanteAttivita_->setToolTip(Q(T("TrasformaInAttivitaSuggerimento",
                                    "Trasforma in attività: l'oggetto diventa il "
                                    "titolo, scadenza domani; dall'attività si riapre la mail.")));
  connect(pulsanteAttivita_, &QPushButton::clicked, this, [this] { InAttivitaClic(); });
  // menuStampa_ is used here and not created, so it has to be set before this method is called.
  ConMenu(stampa, menuStampa_);
  pulsanteGruppo_ = piccolo(T("RispondiAlGruppo", "Rispondi al gruppo"), "rispondiGruppo");
  connect(pulsanteGruppo_, &QPushButton::clicked, this, [this] { RispondiGruppoClic(); });
  pulsanteGruppo_->hide();
  // This list fixes the order on screen: the group reply, the caller's own reply buttons, then the
  // rest. The order in which the buttons are created above has no part in it.
  std::vector<QWidget*> ordine{pulsanteGruppo_};
  ordine.insert(ordine.end(), risposte.begin(), risposte.end());
  ordine.insert(ordine.end(), {pulsantePosticipa_, pulsanteTorna_, pulsanteDisiscriviti_, pulsanteAttivita_, stampa,
                               pulsanteConversazione_});
  for (QWidget* b : ordine) riga->layout()->addWidget(b);
  // A clock or a picker installed beforehand is kept; the defaults fill in just the empty ones.
  // PreparaPosticipa and Posticipa call both without testing them, so neither may be left empty.
  if (!Adesso) Adesso = [] { return ODataOra::Adesso(); };
  if (!ChiediDataOra) ChiediDataOra = [](QWidget* w, ODataOra proposta) { return ScegliDataOra::Chiedi(w, proposta); };
}

// Fits the buttons to the message now shown. An id of zero or less means a message that is not in
// the archive, and for it every button handled here ends up hidden, the conversation one included.
void VelLettore::AggiornaAltreAzioni(const VelMessaggioVista& v) {
  const bool inArchivio = v.Id > 0;
  pulsanteDisiscriviti_->setVisible(inArchivio && v.Disiscrizione.has_value());
  if (v.Disiscrizione)
    pulsanteDisiscriviti_->setToolTip(Q(formato::Componi(
        OTranslate::Cultura(), T("DisiscrivitiSuggerimento", "Togliti dalla lista di {0}"), {v.Disiscrizione->Dove})));
  // Disiscriviti disables this button while its job runs. Without this line the next message would
  // inherit the disabled state.
  pulsanteDisiscriviti_->setEnabled(true);
  bool posticipata = false;
  if (inArchivio && parti_.Posticipate) {
    try {
      // Asked directly on the calling thread, not through the job queue, so the right button of
      // the pair is known before the method ends. If the lookup throws, posticipata stays false
      // and the message is offered for snoozing like any other.
      posticipata = parti_.Posticipate->TornaIl(v.Id).has_value();
    } catch (const std::exception& e) {
      VelLog::Errore("mail posticipate", e);
    }
  }
  pulsantePosticipa_->setVisible(inArchivio && !posticipata);
  pulsanteTorna_->setVisible(posticipata);
  CaricaConversazione(v.Id);
  pulsanteGruppo_->setVisible(inArchivio && v.Gruppi && !v.Gruppi->empty());
  pulsanteAttivita_->setVisible(inArchivio);
}

void VelLettore::RispondiGruppoClic() {
  auto v = vista_;
  if (!v || v->Id <= 0 || !parti_.News) return;
  // The callback carries the news engine and the id by copy, so it does not reach back into the
  // pane to build the reply.
  auto t = ComposeWindow::ApriAsync(
      window(), [news = parti_.News, id = v->Id](VelScrittura&) { return news->RispondiAlGruppo(id); });
  Dopo(this, t, [](VelTask<void> fine) { (void)Riuscito(fine, "risposta al gruppo"); });
}

// Builds one menu line, with a dot in front when unread: "● 03/05/2024 14:05 · Anna · Lavoro/2024"
// for the folder "conto/Lavoro/2024". Just the part up to the first slash is dropped, and a folder
// without a slash is shown whole. A missing date leaves its place empty.
std::string VelLettore::VoceFilo(const VelVoceConversazione& v) {
  std::string s = v.Letto ? "" : "● ";
  if (v.Data) s += formato::Data(OTranslate::Cultura(), *v.Data, "g");
  const size_t barra = v.Cartella.find('/');
  return s + " · " + Isolato(v.Da) + " · " + (barra == std::string::npos ? v.Cartella : v.Cartella.substr(barra + 1));
}

// Prepares the search for a new message without starting it. Each call restarts the timer, so a
// user who moves quickly down a list causes a search for the message they stop on, not for those
// passed over.
void VelLettore::CaricaConversazione(int32_t id) {
  // Destroying a stop source does not request a stop, so the request has to come before the reset.
  // The running job and its continuation hold tokens of the same stop state and still see it.
  if (annullaConversazione_) annullaConversazione_->request_stop();
  annullaConversazione_.reset();
  pulsanteConversazione_->hide();
  if (!attesaConversazione_) {
    attesaConversazione_ = new QTimer(this);
    attesaConversazione_->setSingleShot(true);
    connect(attesaConversazione_, &QTimer::timeout, this, [this] { CercaConversazione(); });
  }
  attesaConversazione_->stop();
  // Stored even when there is nothing to search for, so that it matches the message the last call
  // was about.
  conversazioneDi_ = id;
  if (id > 0 && parti_.Conversazioni) attesaConversazione_->start(kAttesaConversazioneMs);
}

void VelLettore::CercaConversazione() {
  const int32_t id = conversazioneDi_;
  // The timer fires later than the call that started it, so the pane is checked again: it must
  // still show the message the wait began for.
  if (id <= 0 || !parti_.Conversazioni || !vista_ || vista_->Id != id) return;
  annullaConversazione_.emplace();
  auto token = annullaConversazione_->get_token();
  auto lavoro = coda_.Run(
      VelPriorita::Sfondo,
      [conversazioni = parti_.Conversazioni, id](std::stop_token t) { return conversazioni->Conversazione(id, t); },
      token, "conversazione");
  Dopo(this, lavoro, [this, id, token](VelTask<std::vector<VelVoceConversazione>> t) {
    // The id alone would not be enough. When the same message is loaded again a new search starts
    // with the same id, and the token is what tells the older result apart.
    if (token.stop_requested() || !vista_ || vista_->Id != id || !Riuscito(t, "conversazione")) return;
    auto voci = t.Prendi();
    // A thread of one has nothing else to open, so its button stays hidden.
    if (voci.size() > 1) {
      menuConversazione_->clear();
      for (const auto& voce : voci) {
        auto* a = menuConversazione_->addAction(Q(VoceFilo(voce)));
        QFont f = a->font();
        // The message already in the pane is bold and disabled: it shows the reader's place in the
        // thread and opens nothing.
        f.setWeight(voce.Corrente ? QFont::Bold : QFont::Normal);
        a->setFont(f);
        a->setEnabled(!voce.Corrente);
        connect(a, &QAction::triggered, this,
                [this, altra = voce.Id] { MessageWindow::Apri(window(), parti_, coda_, altra, {}, impostazioni_); });
      }
      pulsanteConversazione_->setText(
          Q("💬  " + formato::Componi(OTranslate::Cultura(), T("ConversazioneN", "Conversazione ({0})"),
                                     {int64_t(voci.size())})));
      pulsanteConversazione_->show();
    }
    // Raised for a thread of one or none as well, but not when the search was stopped, failed or
    // belongs to a message no longer shown.
    ConversazioneCaricata.Solleva();
  });
}

// Works out the choices from adesso alone, so the same moment gives the same menu. The last entry
// carries no time and stands for the date picker.
std::vector<VelLettore::VocePosticipa> VelLettore::VociPosticipa(ODataOra adesso) {
  const auto& c = OTranslate::Cultura();
  std::vector<VocePosticipa> v;
  v.push_back({T("TraTreOre", "Tra 3 ore"), adesso.Aggiungi(ODurata::Ore(3))});
  // True up to 16:59, which keeps this evening's choice more than an hour away. From 17:00 on it
  // is left out.
  if (adesso.Ora() <= 16) {
    ODataOra stasera = Alle(adesso, 18);
    v.push_back({formato::Componi(c, T("StaseraAlle", "Stasera alle {0:HH:mm}"), {stasera}), stasera});
  }
  ODataOra domani = Alle(adesso.Aggiungi(ODurata::Giorni(1)), 8);
  v.push_back({formato::Componi(c, T("DomaniAlle", "Domani alle {0:HH:mm}"), {domani}), domani});
  // Days to the next Monday, with Monday counted as 1: Wednesday (3) gives 5 and Saturday (6)
  // gives 2. On a Monday the result is 0, and 7 is used instead so that the choice falls a week
  // ahead and not on this same morning.
  int giorni = (8 - adesso.GiornoSettimana()) % 7;
  ODataOra lunedi = Alle(adesso.Aggiungi(ODurata::Giorni(giorni == 0 ? 7 : giorni)), 8);
  // On a Sunday tomorrow is Monday, and the two entries would be the same moment.
  if (lunedi.Data() != domani.Data())
    v.push_back({formato::Componi(c, T("LunediAlle", "Lunedì alle {0:HH:mm}"), {lunedi}), lunedi});
  v.push_back({T("ScegliDataOra", "Scegli giorno e ora…"), std::nullopt});
  return v;
}

void VelLettore::PreparaPosticipa() {
  // Rebuilt at every opening, so the times count from now.
  menuPosticipa_->clear();
  for (const auto& voce : VociPosticipa(Adesso())) {
    // The entry without a time is the picker, set apart from the fixed times by a line.
    if (!voce.Quando) menuPosticipa_->addSeparator();
    connect(menuPosticipa_->addAction(Q(voce.Testo)), &QAction::triggered, this,
            [this, quando = voce.Quando] { Posticipa(quando); });
  }
}

// Both ways end in esegui: a given time goes there at once, an empty one first asks the user for a
// date.
void VelLettore::Posticipa(std::optional<ODataOra> quando) {
  auto v = vista_;
  if (!v || v->Id <= 0 || !parti_.Posticipate) return;
  // The id is taken now, so the message snoozed is the one shown when the command was given, even
  // if the pane has moved on while the picker was open. esegui uses this, and therefore runs
  // either directly or inside a Dopo continuation.
  auto esegui = [this, id = v->Id](ODataOra fino) {
    auto lavoro = coda_.Run(
        VelPriorita::Utente, [posticipate = parti_.Posticipate, id, fino] { posticipate->Posticipa({id}, fino); }, {},
        "posticipa");
    Dopo(this, lavoro, [this](VelTask<void> t) {
      (void)Riuscito(t, "posticipa");
      // Raised after a failure too; the failure itself goes to the log.
      AzioneFinita.Solleva();
    });
  };
  if (quando) return esegui(*quando);
  Dopo(this, ChiediDataOra(window(), Alle(Adesso().Aggiungi(ODurata::Giorni(1)), 8)),
       [esegui](VelTask<std::optional<ODataOra>> t) {
         if (!Riuscito(t, "posticipa")) return;
         // Closing the picker without a choice changes nothing and does not raise AzioneFinita.
         if (auto scelta = t.Prendi()) esegui(*scelta);
       });
}

void VelLettore::TornaAdesso() {
  auto v = vista_;
  if (!v || v->Id <= 0 || !parti_.Posticipate) return;
  auto lavoro = coda_.Run(
      VelPriorita::Utente,
      [posticipate = parti_.Posticipate, id = v->Id] { return posticipate->Risveglia(std::vector<int32_t>{id}); }, {},
      "torna adesso");
  Dopo(this, lavoro, [this](VelTask<std::vector<VelRisveglio>> t) {
    // The two buttons swap here without waiting for the message to be loaded again. After a
    // failure they stay as they were, so the command can be repeated.
    if (Riuscito(t, "torna adesso")) {
      pulsanteTorna_->hide();
      pulsantePosticipa_->show();
    }
    AzioneFinita.Solleva();
  });
}

// Each way of unsubscribing asks its own question, because a yes has a different effect: a request
// to the sender, a mail sent out, or a page in the browser. Dove fills {0} as the list, the
// address or the page.
std::string VelLettore::DomandaDisiscrizione(const VelDisiscrizione& d) {
  std::string testo;
  switch (d.Modo) {
    case VelModoDisiscrizione::UnClic:
      testo = T("DisiscrivitiUnClic",
                "Togliersi dalla lista di {0}? Velmaris lo chiede al mittente con un clic, senza aprire pagine.");
      break;
    case VelModoDisiscrizione::Mail:
      testo = T("DisiscrivitiMail", "Togliersi dalla lista? Velmaris manda una mail di disiscrizione a {0}.");
      break;
    case VelModoDisiscrizione::Pagina:
      testo = T("DisiscrivitiPagina", "Il mittente chiede di togliersi dalla sua pagina: {0}. Aprirla nel browser?");
      break;
  }
  return formato::Componi(OTranslate::Cultura(), testo, {d.Dove});
}

// Asks first, then either opens the sender's page or has the engine do the request on the queue.
// The answers arrive after this method has returned, so the continuations carry copies of what
// they need from the message.
void VelLettore::Disiscriviti() {
  auto v = vista_;
  if (!v || v->Id <= 0 || !v->Disiscrizione || !parti_.Cautele) return;
  const VelDisiscrizione d = *v->Disiscrizione;
  const bool pagina = d.Modo == VelModoDisiscrizione::Pagina;
  const std::string titolo = T("Disiscriviti", "Disiscriviti");
  // A page named by the message opens only when it is a web address.
  auto apri = [this](const std::string& indirizzo) {
    // The order of the tests matters: ApriUrl is called when the address has passed Link and a
    // handler is set. A refusal at any of the three points ends in the log line below.
    if (Link(indirizzo) == EsitoLink::Apri && ApriUrl && ApriUrl(indirizzo)) return;
    VelLog::Info("pagina di disiscrizione non aperta: " + indirizzo.substr(0, 300));
  };
  auto domanda = VelConferma::Mostra(window(), titolo, DomandaDisiscrizione(d),
                                     pagina ? T("ApriPagina", "Apri la pagina") : titolo);
  Dopo(this, domanda, [this, v, d, pagina, titolo, apri](VelTask<bool> t) {
    if (!Riuscito(t, "disiscrizione") || !t.Prendi()) return;
    // A page is opened from here without a job, and AzioneFinita is not raised on this path.
    if (pagina) return apri(d.Dove);
    // Keeps a second click from queueing the same request again. The continuation enables the
    // button before it looks at the outcome, so a cancellation or a failure does not leave it
    // stuck.
    pulsanteDisiscriviti_->setEnabled(false);
    auto lavoro = coda_.Run(
        VelPriorita::Utente,
        [cautele = parti_.Cautele, id = v->Id](std::stop_token token) { return cautele->DisiscriviAsync(id, token); },
        annullaAzioni_.get_token(), "disiscrizione");
    Dopo(this, lavoro, [this, titolo, apri](VelTask<VelEsitoDisiscrizione> fine) {
      pulsanteDisiscriviti_->setEnabled(true);
      if (fine.Annullato()) return AzioneFinita.Solleva();
      VelEsitoDisiscrizione e;
      try {
        e = fine.Prendi();
      } catch (const std::exception& x) {
        // Said, not swallowed: the user would otherwise think the list let them go.
        VelLog::Errore("disiscrizione", x);
        // Just the text is set, so no page is offered and the failure is shown by the plain
        // message below.
        e.Messaggio = x.what();
      }
      // The page is a second chance, offered when the request did not succeed and the outcome
      // names one. In the other cases the message is shown and that ends it.
      if (!e.Pagina || e.Riuscita) {
        (void)VelConferma::Mostra(window(), titolo, e.Messaggio);
        return AzioneFinita.Solleva();
      }
      Dopo(this, VelConferma::Mostra(window(), titolo, e.Messaggio, T("ApriPagina", "Apri la pagina")),
           [apri, pagina = *e.Pagina](VelTask<bool> scelta) {
             if (Riuscito(scelta, "disiscrizione") && scelta.Prendi()) apri(pagina);
           });
      // Does not wait for the answer to the question just shown.
      AzioneFinita.Solleva();
    });
  });
}

}  // namespace vel::ui
