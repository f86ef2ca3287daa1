// The reader pane's invitation card: what the event is, when and where, and the answer buttons;
// the answer goes out through the engine and the card's status line tells how it went.
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "engine/contatti/VelInviti.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OControlli.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelTheme.h"
#include "ui/main/VelLettore.h"

namespace vel::ui {

using namespace OAva;

namespace {

// Plain text is forced because titles and places come from the message: a QLabel left to guess
// would render markup in them instead of showing it.
QLabel* Riga(const std::string& testo, double dimensione, int peso, const char* colore) {
  auto* l = Resource(FontWeight(FontSize(TextBlock(testo), dimensione), peso), OProprieta::Primo, colore);
  l->setTextFormat(Qt::PlainText);
  return l;
}

std::string HaiRisposto(const std::string& stato) {
  return formato::Componi(OTranslate::Cultura(), T("HaiRisposto", "Hai risposto: {0}"), {VelLettore::Stato(stato)});
}
}  // namespace

// The comparison is exact, and a state not listed here is returned as it came, so "DELEGATED"
// would be shown as "DELEGATED".
std::string VelLettore::Stato(const std::string& stato) {
  if (stato == "ACCEPTED") return T("StatoAccettato", "accettato");
  if (stato == "TENTATIVE") return T("StatoForse", "forse");
  if (stato == "DECLINED") return T("StatoRifiutato", "rifiutato");
  return stato;
}

// REQUEST and every method not named here share the plain heading.
std::string VelLettore::TitoloInvito(const VelInvito& i) {
  if (i.Metodo == "CANCEL") return T("InvitoAnnullato", "L'organizzatore ha annullato questo evento.");
  if (i.Metodo == "REPLY") return T("RispostaPartecipante", "Risposta a un tuo invito");
  return T("Invito", "Invito");
}

// An event from 14:00 to 15:30 reads as the long date, then "14:00 – 15:30". When it ends on
// another day, month and day are put before the end time. An all-day event shows its start date
// and the end is not looked at; without a start the text is empty.
std::string VelLettore::TempoInvito(const VelInvito& i) {
  if (!i.Inizio) return {};
  const auto& c = OTranslate::Cultura();
  std::string s = formato::Data(c, *i.Inizio, "D");
  if (i.TuttoIlGiorno) return s;
  s += ", " + formato::Data(c, *i.Inizio, "t");
  if (i.Fine) {
    s += " – ";
    if (i.Fine->Data() != i.Inizio->Data()) s += formato::Data(c, *i.Fine, "M") + " ";
    s += formato::Data(c, *i.Fine, "t");
  }
  return s;
}

std::vector<std::string> VelLettore::RigheInvito(const VelInvito& i) {
  std::vector<std::string> r;
  // Pushed even when the event has no start, in which case the row is empty or holds just the note
  // that it repeats.
  r.push_back(TempoInvito(i) + (i.Ricorrente ? " · " + T("Ricorrente", "si ripete") : ""));
  if (!i.Luogo.empty()) r.push_back(i.Luogo);
  // A reply is an answer to the user's own invitation, so naming the organizer there would tell
  // them nothing.
  if (!i.Organizzatore.empty() && i.Metodo != "REPLY")
    r.push_back(
        formato::Componi(OTranslate::Cultura(), T("Organizzato", "organizzato da {0}"), {Isolato(i.Organizzatore)}));
  r.insert(r.end(), i.Risposte.begin(), i.Risposte.end());
  return r;
}

// Rebuilds the card from nothing for each message. A message without an invitation leaves the host
// empty and hidden.
void VelLettore::MostraInvito(const VelMessaggioVista& v) {
  // findChildren returns a list of its own, so deleting while going through it is fine. The old
  // status label goes with the old card, and the pointer to it must be cleared before the early
  // return below, because RispondiInvito tests it.
  for (auto* c : ospiteInvito_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete c;
  statoInvito_ = nullptr;
  ospiteInvito_->setVisible(v.Invito.has_value());
  if (!v.Invito) return;
  const VelInvito& i = *v.Invito;

  auto* risposte = Margin(Stack(Qt::Horizontal, 6), 0, 8, 0, 0);
  risposte->setObjectName("rispostaInvito");
  auto bottone = [&](const std::string& testo, const char* nome, std::function<void()> clic) {
    auto* b = FontSize(Content(new QPushButton, testo), 12);
    b->setStyleSheet("padding: 3px 10px;");
    b->setObjectName(nome);
    connect(b, &QPushButton::clicked, this, std::move(clic));
    risposte->layout()->addWidget(b);
  };
  // A request can be answered and a cancelled event can be taken off the calendar. Other methods,
  // such as REPLY, get no button, and their row holds the status text alone.
  if (i.Metodo == "REQUEST") {
    bottone(T("Accetta", "Accetta"), "accetta", [this] { RispondiInvito("ACCEPTED"); });
    bottone(T("Forse", "Forse"), "forse", [this] { RispondiInvito("TENTATIVE"); });
    bottone(T("Rifiuta", "Rifiuta"), "rifiuta", [this] { RispondiInvito("DECLINED"); });
  } else if (i.Metodo == "CANCEL") {
    bottone(T("TogliDalCalendario", "Togli dal calendario"), "togliDalCalendario", [this] {
      auto v = vista_;
      if (!v || v->Id <= 0 || !parti_.Inviti) return;
      auto t = coda_.Run(
          VelPriorita::Utente, [inviti = parti_.Inviti, id = v->Id] { inviti->TogliInvitoAnnullato(id); }, {},
          "togli invito annullato");
      // A failure is logged even when the pane has been closed meanwhile; the pane is needed just
      // for raising AzioneFinita.
      t.Poi(VelPostaUi::Dispatcher(), [w = QPointer<VelLettore>(this)](VelTask<void> fine) {
        try {
          fine.Risultato();
        } catch (const std::exception& e) {
          VelLog::Errore("togli invito annullato", e);
        }
        if (w) w->AzioneFinita.Solleva();
      });
    });
  }
  // An answer given from this pane outlives a refresh of the same message.
  std::string stato = i.MioStato ? HaiRisposto(*i.MioStato) : std::string();
  // statoRisposta_ pairs a message id with the last text written for it, so an answer given for
  // one message does not turn up on another. It wins over the state stored in the invitation, and
  // it also brings back "Invio in corso…" while the answer is still going out. An empty text gives
  // way to the stored state.
  if (statoRisposta_.first == v.Id && !statoRisposta_.second.empty()) stato = statoRisposta_.second;
  // Created even when there is nothing to say yet, because RispondiInvito writes into this label
  // and does nothing without it.
  statoInvito_ = Margin(Riga(stato, 12.5, 400, "VelTestoTenue"), 8, 0, 0, 0);
  statoInvito_->setObjectName("statoInvito");
  VAlign(statoInvito_, OAllinea::Centro);
  risposte->layout()->addWidget(statoInvito_);

  auto* titolo = Wrap(Riga(i.Titolo, 15, 600, "VelTesto"));
  titolo->setObjectName("titoloInvito");
  auto* righe = Wrap(Riga("", 12.5, 400, "VelTestoTenue"));
  righe->setObjectName("righeInvito");
  std::string testo;
  // The line break depends on what has been gathered so far, so an empty first row does not leave
  // a blank line at the top.
  for (const auto& r : RigheInvito(i)) testo += (testo.empty() ? "" : "\n") + r;
  righe->setText(Q(testo));
  auto* testa = Riga("", 11, 600, "VelTestoTenue");
  testa->setObjectName("testaInvito");
  // Upper case is made on the QString and not on the UTF-8 bytes, so accented letters change too.
  testa->setText(Q(TitoloInvito(i)).toUpper());
  Direzione(titolo);
  auto* contenuto = Children(Stack(Qt::Vertical, 2), {testa, titolo, righe, HAlign(risposte, OAllinea::Inizio)});
  contenuto->setContentsMargins(12, 8, 12, 8);

  // The accent edge on the left only, then the card's content.
  auto* bordo = new QWidget;
  bordo->setFixedWidth(3);
  // A plain QWidget does not paint its palette's window colour unless it is told to fill its
  // background.
  bordo->setAutoFillBackground(true);
  QPalette p = bordo->palette();
  p.setColor(QPalette::Window, VelTheme::Accento);
  bordo->setPalette(p);
  auto* carta = new OBordo;
  carta->setObjectName("cartaInvito");
  carta->ImpostaRaggio(4);
  carta->ImpostaFiglio(Children(DockPanel(), {Dock(bordo, OLato::Left), contenuto}));
  Resource(carta, OProprieta::Sfondo, "VelPannello");
  // The layout makes the card a direct child of the host, which is how the next call finds it and
  // deletes it.
  ospiteInvito_->layout()->addWidget(carta);
}

// Shows "sending" at once, queues the answer, then replaces the text with the outcome. Without a
// card on screen it does nothing.
void VelLettore::RispondiInvito(const std::string& risposta) {
  auto v = vista_;
  if (!v || v->Id <= 0 || !parti_.Inviti || !statoInvito_) return;
  const int32_t id = v->Id;
  // Remembers the text under the id, and touches the label just when the pane still shows that
  // message. If the user has moved on, the outcome is kept and MostraInvito picks it up on the way
  // back. The pane is a parameter because the continuation reaches it through the QPointer.
  auto scrivi = [id](VelLettore& l, const std::string& testo) {
    l.statoRisposta_ = {id, testo};
    if (l.vista_ && l.vista_->Id == id && l.statoInvito_) l.statoInvito_->setText(Q(testo));
  };
  scrivi(*this, T("InvioInCorso", "Invio in corso…"));
  auto lavoro = coda_.Run(
      VelPriorita::Utente,
      [inviti = parti_.Inviti, id = v->Id, risposta](std::stop_token t) {
        return inviti->RispondiInvitoAsync(id, risposta, t);
      },
      annullaAzioni_.get_token(), "risposta all'invito");
  lavoro.Poi(VelPostaUi::Dispatcher(),
             [w = QPointer<VelLettore>(this), scrivi, risposta](VelTask<VelRisultatoInvio> t) {
               if (!w) return;
               std::string testo;
               // A cancelled send clears the remembered text, so the next rebuild falls back to
               // the stored state. AzioneFinita is not raised here.
               if (t.Annullato()) return scrivi(*w, "");
               try {
                 const VelRisultatoInvio r = t.Prendi();
                 // The engine can report a failure as a result and not as an exception; its own
                 // message is then shown as it is.
                 if (r.Esito == VelEsitoInvio::Errore) testo = r.Messaggio;
                 else {
                   testo = HaiRisposto(risposta);
                   // Queued, or waiting out the send delay: either way it is in the outbox.
                   if (r.Esito == VelEsitoInvio::InCoda || r.Esito == VelEsitoInvio::Programmato)
                     testo += " · " + T("InUscitaTitolo", "Posta in uscita");
                 }
               } catch (const std::exception& e) {
                 // Never left at "sending": the failure is said and logged.
                 VelLog::Errore("risposta all'invito", e);
                 testo = formato::Componi(OTranslate::Cultura(), T("RispostaNonMandata", "Risposta non mandata: {0}"),
                                          {std::string(e.what())});
               }
               // Reached after success, a reported error and an exception alike, so "Invio in
               // corso…" gets replaced in all three.
               scrivi(*w, testo);
               w->AzioneFinita.Solleva();
             });
}

}  // namespace vel::ui
