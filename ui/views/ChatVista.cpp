/*
 * Shows the conversations on the left and the chosen one with its composer on the right, merging
 * the chats of the mail store with those of the registered sources. Reading, sending and marking
 * as read run as small job objects on the worker, and their results return through the interface
 * dispatcher, where a QPointer tells whether the view still exists. Change events restart a short
 * timer that leads to Aggiorna, which reloads the list and then, through MostraChat, the chosen
 * conversation. `richiesta_` numbers these loads, so a result overtaken by a newer one is not
 * drawn. `scelta_` holds the chosen key, which lets the choice survive a change in the order of
 * the list.
 */
#include "ui/views/ChatVista.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <algorithm>
#include <filesystem>

#include "core/OFormato.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "engine/comune/VelNucleoPosta.h"
#include "engine/messaggi/VelAllegati.h"
#include "engine/messaggi/VelChatPosta.h"
#include "engine/messaggi/VelFileMessaggi.h"
#include "engine/messaggi/VelScrittura.h"
#include "platform/VelApri.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OLayout.h"
#include "ui/kit/OTestoMostrabile.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelTheme.h"
#include "ui/kit/VelUi.h"
#include "ui/views/ModelloChat.h"
#include "ui/views/ModelloMessaggiChat.h"
#include "ui/views/TestoTagliato.h"

namespace vel::ui {

using namespace OAva;

namespace {

// A time as the user's clock shows it.
ODataOra Locale(ODataOra d) { return d.Tipo == ODataOraTipo::Utc ? d.Locale() : d; }

// Goes through the language's own locale because upper case depends on it: in Turkish "i" becomes
// "İ".
std::string Maiuscole(const std::string& t) { return S(QLocale(Q(OTranslate::Cultura().Nome)).toUpper(Q(t))); }

// Turns a button text into a dialog title: "Nuova chat…" becomes "Nuova chat". The ellipsis takes
// several bytes in UTF-8, so it is removed by the length of the literal and not with pop_back.
std::string SenzaPuntini(std::string t) {
  while (t.ends_with("…")) t.resize(t.size() - std::string_view("…").size());
  while (t.ends_with(".")) t.pop_back();
  return t;
}

std::string Messaggio(const std::exception_ptr& e) {
  try {
    // A null pointer, or an exception not derived from std::exception, ends in "?", so the caller
    // has some text to show.
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
  }
  return "?";
}

}  // namespace

// ---- jobs ----

bool ChatVista::ElencoChat::PiuRecentePrima(const VelChat& a, const VelChat& b) {
  // A chat without a last date counts as the newest and goes on top. The strict comparison makes
  // two such chats equal, which a sort needs.
  const int64_t ta = a.Ultima ? a.Ultima->Ticks : kTicksMassimi, tb = b.Ultima ? b.Ultima->Ticks : kTicksMassimi;
  return ta > tb;
}

std::vector<VelChat> ChatVista::ElencoChat::Esegui(std::stop_token token) const {
  std::vector<VelChat> l;
  // A failure of the store is not caught here and fails the whole list, whereas each source below
  // has its own try: one that cannot be read is logged and the other chats still appear.
  if (Chat) l = Chat->Chat(token);
  for (const auto& f : Fonti) {
    try {
      auto c = f->ComeChat();
      l.insert(l.end(), std::make_move_iterator(c.begin()), std::make_move_iterator(c.end()));
    } catch (const std::exception& e) {
      VelLog::Errore("chat di " + f->Prefisso() + " non lette", e);
    }
  }
  // The stable sort keeps chats of equal date in the order they were gathered, so they do not swap
  // places from one reload to the next.
  std::stable_sort(l.begin(), l.end(), PiuRecentePrima);
  return l;
}

std::vector<VelMessaggioChat> ChatVista::MessaggiDiChat::Esegui(std::stop_token token) const {
  // A source, when there is one, owns the chat and the store is not asked. LeggiChat and InvioChat
  // choose in the same way.
  if (Fonte) return Fonte->Messaggi(Chiave);
  return Chat ? Chat->MessaggiChat(Chiave, token) : std::vector<VelMessaggioChat>{};
}

// The result carries no news, it only gives the task a value; a failure reaches the caller as an
// exception.
bool ChatVista::LeggiChat::Esegui() const {
  if (Fonte) Fonte->SegnaLetta(Chiave);
  else if (Chat) Chat->SegnaChatLetta(Chiave);
  return true;
}

VelRisultatoInvio ChatVista::InvioChat::Esegui(std::stop_token token) const {
  if (Fonte) {
    // Sources answer with an optional error text, where no text means sent. It is turned into the
    // store's result type, so Invia handles one kind of answer.
    auto errore = Fonte->ScriviAsync(Chiave, Testo, token);
    return errore ? VelRisultatoInvio(VelEsitoInvio::Errore, *errore) : VelRisultatoInvio(VelEsitoInvio::Inviato, "");
  }
  if (!Chat) return {VelEsitoInvio::Errore, "?"};
  return Chat->ScriviInChatAsync(Chiave, Testo, token);
}

std::string ChatVista::PreparaAllegato::Esegui() const { return FileMessaggi->PreparaAllegato(Id, Indice); }

// ---- pure parts ----

RigaChat ChatVista::Riga(const VelChat& c, ODataOra oggi) {
  RigaChat r;
  r.Nome = OTestoMostrabile::Isolata(c.Nome);
  if (c.Gruppo) r.Nome = QStringLiteral("👥 ") + r.Nome;
  if (c.Ultima) {
    const ODataOra u = Locale(*c.Ultima);
    // The date is made local before the days are compared, or a message from around midnight could
    // fall on the wrong one: 23:30 UTC on the 4th is already the 5th two hours further east.
    // Today's chats show the time, older ones the day and month.
    r.Ora = Q(formato::Data(OTranslate::Cultura(), u, u.Data() == oggi.Data() ? "HH:mm" : "d MMM"));
  }
  r.Anteprima = OTestoMostrabile::Isolata(c.Anteprima);
  if (c.DaLeggere > 0) r.Badge = QString::number(c.DaLeggere);
  r.Grassetto = c.DaLeggere > 0;
  return r;
}

FumettoChat ChatVista::Fumetto(const VelMessaggioChat& m, bool mittenti) {
  FumettoChat f;
  f.Mio = m.Mio;
  f.Id = m.Id;
  // The sender is named only in groups and only on other people's messages.
  if (mittenti && !m.Mio) f.Mittente = OTestoMostrabile::Isolata(m.Da);
  f.Testo = OTestoMostrabile::Testo(m.Testo);
  for (const auto& a : m.Allegati) {
    // `Allegati` and `Indici` grow together, so the same position in both means the same
    // attachment. The stored index is the message's own and need not equal that position.
    f.Allegati.push_back(QStringLiteral("📎  ") + OTestoMostrabile::Isolata(a.Nome));
    f.Indici.push_back(a.Indice);
  }
  if (m.Data) f.Ora = Q(formato::Data(OTranslate::Cultura(), Locale(*m.Data), "HH:mm"));
  return f;
}

std::string ChatVista::Giorno(ODataOra giorno, ODataOra oggi) {
  if (giorno.Data() == oggi.Data()) return T("Oggi", "Oggi");
  return formato::Data(OTranslate::Cultura(), giorno, "dddd d MMMM yyyy");
}

// Describes the rows of a conversation as plain numbers, without building any bubble. A value from
// 0 up is a message's position; a negative one is the complement of a position in `Giorni`. Two
// messages on one day and one on the next give -1, 0, 1, -2, 2.
ChatVista::Righe ChatVista::Indice(const std::vector<VelMessaggioChat>& messaggi, ODataOra oggi) {
  Righe r;
  r.Indici.reserve(messaggi.size() + 8);
  std::optional<ODataOra> giorno;
  for (size_t k = 0; k < messaggi.size(); ++k) {
    if (const auto& data = messaggi[k].Data) {
      const ODataOra d = Locale(*data).Data();
      // A heading is added whenever the day differs from that of the last dated message. A message
      // without a date gets none and stays under the current heading.
      if (!giorno || *giorno != d) {
        giorno = d;
        // The complement is used because a minus sign could not tell heading 0 from message 0: ~0
        // is -1.
        r.Indici.push_back(~int32_t(r.Giorni.size()));
        r.Giorni.push_back(Q(Giorno(d, oggi)));
      }
    }
    r.Indici.push_back(int32_t(k));
  }
  return r;
}

std::vector<VoceChat> ChatVista::Voci(const std::vector<VelMessaggioChat>& messaggi, bool gruppo, ODataOra oggi) {
  const Righe r = Indice(messaggi, oggi);
  std::vector<VoceChat> voci;
  voci.reserve(r.Indici.size());
  for (int32_t k : r.Indici) {
    // Undoes the coding of Indice: ~(-2) is 1, the second heading.
    if (k < 0) voci.push_back({r.Giorni[size_t(~k)], {}});
    else voci.push_back({std::nullopt, Fumetto(messaggi[size_t(k)], gruppo)});
  }
  return voci;
}

// Splits at commas, semicolons and white space, and keeps only the pieces with an at sign, so a
// name typed before an address falls away. Order and repeats are kept, and nothing else about the
// address is checked.
std::vector<std::string> ChatVista::Indirizzi(const std::string& testo) {
  std::vector<std::string> out;
  std::string pezzo;
  auto chiudi = [&] {
    if (pezzo.find('@') != std::string::npos) out.push_back(pezzo);
    pezzo.clear();
  };
  for (char c : testo) {
    if (c == ',' || c == ';' || testo::IsSpazio(c)) chiudi();
    else pezzo += c;
  }
  // The last piece has no separator after it and would be lost without this call.
  chiudi();
  return out;
}

std::vector<std::string> ChatVista::AltriPartecipanti(const std::vector<std::string>& partecipanti,
                                                      const std::vector<std::string>& miei) {
  std::vector<std::string> out;
  // The user's own addresses are left out whatever their case, and the others keep their order.
  // With no known addresses everyone is listed.
  for (const auto& p : partecipanti)
    if (std::none_of(miei.begin(), miei.end(), [&](const std::string& m) { return testo::UgualeIgnoraCase(m, p); }))
      out.push_back(p);
  return out;
}

// ---- the view ----

ChatVista::ChatVista(Parti parti, VelWorker& worker, VelFontiChat* fonti, QWidget* parent)
    : QWidget(parent), parti_(std::move(parti)), worker_(worker), fonti_(fonti) {
  setObjectName("chatVista");
  // Held as a replaceable function, which AllegatoClic calls with a path and whether that path is
  // a folder.
  Apri = [](const std::string& percorso, bool cartella) {
    return cartella ? VelApri::Cartella(percorso) : VelApri::File(percorso);
  };
  // A burst of changes ends in one reload, 300 ms after the last of them.
  rimbalzo_.setInterval(300);
  rimbalzo_.setSingleShot(true);
  connect(&rimbalzo_, &QTimer::timeout, this, [this] { Ridisegna(); });

  // Column 1 is the 6 pixel gap, so the messages go in column 2. Both builders must have run
  // before MostraVuota and Aggiorna below, which use the widgets they create.
  auto* griglia = Children(Grid("*", "300,6,*"), {Column(ColonnaElenco(), 0, 1), Column(ColonnaMessaggi(), 2, 1)});
  auto* radice = new ODockLayout(this);
  radice->addWidget(Margin(griglia, 12));

  // Engine events arrive on any thread: each only posts a restart of the debounce.
  QPointer<ChatVista> io(this);
  if (parti_.Nucleo)
    iscrizioni_.push_back(parti_.Nucleo->PostaCambiata.Iscrivi([io] {
      // The view is tested inside the posted function, on the interface side, because it may be
      // destroyed between the posting and the run.
      VelPostaUi::Invia([io] {
        if (io) io->Riavvia();
      });
    }));
  if (fonti_) {
    // Sources already registered are heard at once; those added later come in through
    // AscoltaNuove.
    for (const auto& f : fonti_->Elenco()) Ascolta(f);
    registrate_ = fonti_->Registrata().Iscrivi([io] {
      VelPostaUi::Invia([io] {
        if (io) io->AscoltaNuove();
      });
    });
  }
  MostraVuota(T("Caricamento", "Caricamento dell'archivio…"));
  Aggiorna();
}

ChatVista::~ChatVista() {
  // Asks pending jobs to stop and ends the subscriptions. Their callbacks may still be delivered
  // afterwards, which is why they hold a QPointer and not `this`.
  arresto_.request_stop();
  registrate_.Annulla();
  for (auto& i : iscrizioni_) i.Annulla();
}

QWidget* ChatVista::ColonnaElenco() {
  modelloChat_ = new ModelloChat(this);
  elenco_ = new QListView;
  elenco_->setObjectName("elencoChat");
  elenco_->setModel(modelloChat_);
  elenco_->setItemDelegate(new DelegatoRigaChat(elenco_));
  elenco_->setFrameShape(QFrame::NoFrame);
  // Lets the view measure one row and use its height for the rest, so every row must be equally
  // tall.
  elenco_->setUniformItemSizes(true);
  elenco_->setMouseTracking(true);
  elenco_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  elenco_->setSelectionMode(QAbstractItemView::SingleSelection);
  elenco_->viewport()->setAutoFillBackground(false);
  elenco_->setAutoFillBackground(false);
  {
    QPalette pal = elenco_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    elenco_->setPalette(pal);
  }
  connect(elenco_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    // While Aggiorna restores the selection the flag is set; otherwise the restore would count as
    // a user's choice, wipe the status line and load the messages a second time.
    if (!selezioneStaccata_) ChatScelta();
  });
  nuova_ = OnClick(Content(new QPushButton, T("NuovaChat", "Nuova chat…")), [this] { NuovaClic(); });
  nuova_->setObjectName("nuovaChat");
  auto* pannello = Children(DockPanel(), {Dock(Margin(nuova_, 8), OLato::Bottom), elenco_});
  return VelUi::Pannello(Maiuscole(T("SchedaChat", "Chat")), pannello);
}

QWidget* ChatVista::ColonnaMessaggi() {
  titolo_ = new TestoTagliato;
  titolo_->setObjectName("titoloChat");
  FontWeight(FontSize(titolo_, 15), 600);
  partecipanti_ = new TestoTagliato;
  partecipanti_->setObjectName("partecipantiChat");
  partecipanti_->ImpostaColore("VelTestoTenue");
  FontSize(partecipanti_, 12);

  scrivi_ = new QPlainTextEdit;
  scrivi_->setObjectName("composer");
  scrivi_->setPlaceholderText(
      Q(T("ScriviMessaggioChat", "Scrivi un messaggio (Invio per mandare, Maiusc+Invio per andare a capo)")));
  scrivi_->setMinimumHeight(38);
  scrivi_->setMaximumHeight(140);
  scrivi_->setTabChangesFocus(true);
  // Brings the composer's keys to eventFilter, where Enter sends.
  scrivi_->installEventFilter(this);
  connect(scrivi_, &QPlainTextEdit::textChanged, this, [this] { AdattaComposer(); });
  AdattaComposer();
  invia_ = OnClick(Content(new QPushButton, T("Invia", "Invia")), [this] { Invia(); });
  invia_->setObjectName("invia");
  auto* composer =
      Margin(Children(DockPanel(), {Dock(VAlign(Margin(invia_, 8, 0, 0, 0), OAllinea::Fine), OLato::Right), scrivi_}),
             14, 4, 14, 12);

  stato_ = Resource(Wrap(FontSize(TextBlock(), 12)), OProprieta::Primo, "VelTestoTenue");
  stato_->setObjectName("statoChat");
  stato_->hide();

  vuota_ = Resource(Wrap(FontSize(TextBlock(), 13)), OProprieta::Primo, "VelTestoTenue");
  vuota_->setObjectName("vuotaChat");
  VAlign(vuota_, OAllinea::Inizio);
  auto* paginaVuota = Margin(Children(Stack(Qt::Vertical, 0), {Margin(vuota_, 0, 10, 0, 10)}), 14, 4, 14, 8);

  modelloMessaggi_ = new ModelloMessaggiChat(this);
  messaggi_ = new QListView;
  messaggi_->setObjectName("messaggiChat");
  messaggi_->setModel(modelloMessaggi_);
  auto* delegato = new DelegatoFumetto(messaggi_);
  // The delegate paints the attachments and is no widget of its own for each of them, so it
  // reports a click with the message id and the attachment index.
  delegato->Allegato = [this](int32_t id, int32_t indice) { AllegatoClic(id, indice); };
  messaggi_->setItemDelegate(delegato);
  // Layouts are cached by row: another conversation's rows must be measured afresh.
  connect(modelloMessaggi_, &QAbstractItemModel::modelAboutToBeReset, delegato, [delegato] { delegato->Dimentica(); });
  messaggi_->setFrameShape(QFrame::NoFrame);
  messaggi_->setSelectionMode(QAbstractItemView::NoSelection);
  messaggi_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  messaggi_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  messaggi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  messaggi_->setResizeMode(QListView::Adjust);
  // Rows are laid out 200 at a time, returning to the event loop in between, so a long
  // conversation does not freeze the window.
  messaggi_->setLayoutMode(QListView::Batched);
  messaggi_->setBatchSize(200);
  messaggi_->setFocusPolicy(Qt::NoFocus);
  messaggi_->viewport()->setAutoFillBackground(false);
  {
    QPalette pal = messaggi_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    messaggi_->setPalette(pal);
  }
  pannello_ = new QStackedWidget;
  // The order matters: page 0 is the notice and page 1 the messages, and MostraVuota, MostraChat
  // and Vuota use these numbers.
  pannello_->addWidget(paginaVuota);
  pannello_->addWidget(Margin(messaggi_, 0, 4, 0, 8));

  auto* colonna =
      Children(DockPanel(),
               {Dock(Margin(titolo_, 14, 2, 14, 0), OLato::Top), Dock(Margin(partecipanti_, 14, 0, 14, 8), OLato::Top),
                Dock(composer, OLato::Bottom), Dock(Margin(stato_, 14, 0, 14, 4), OLato::Bottom), pannello_});
  return VelUi::Pannello(Maiuscole(T("MessaggiChat", "Messaggi")), colonna);
}

void ChatVista::AdattaComposer() {
  const int righe = std::max(1, scrivi_->document()->lineCount());
  // Text lines plus document margins, frame and 4 spare pixels: three lines of 16 with a margin of
  // 4 and a frame of 1 make 48 + 8 + 2 + 4 = 62. Below 38 or above 140 the limit is used, and
  // longer text scrolls.
  const int h = righe * scrivi_->fontMetrics().lineSpacing() + 2 * int(scrivi_->document()->documentMargin()) +
                scrivi_->frameWidth() * 2 + 4;
  scrivi_->setFixedHeight(std::clamp(h, 38, 140));
}

void ChatVista::Ascolta(const std::shared_ptr<IVelFonteChat>& fonte) {
  // The set of source addresses makes this harmless to repeat: AscoltaNuove passes the whole list
  // each time, and a second subscription would answer each change twice.
  if (!fonte || !ascoltate_.insert(fonte.get()).second) return;
  QPointer<ChatVista> io(this);
  iscrizioni_.push_back(fonte->Cambiato().Iscrivi([io] {
    VelPostaUi::Invia([io] {
      if (io) io->Riavvia();
    });
  }));
}

void ChatVista::AscoltaNuove() {
  for (const auto& f : fonti_->Elenco()) Ascolta(f);
  Riavvia();
}

std::shared_ptr<IVelFonteChat> ChatVista::FonteDi(const std::string& chiave) const {
  // Null means that no source owns the key, and the jobs then turn to the store.
  return fonti_ ? fonti_->FonteDi(chiave) : nullptr;
}

std::vector<std::string> ChatVista::Miei() const {
  std::vector<std::string> miei;
  if (parti_.Nucleo)
    for (const auto& a : parti_.Nucleo->Account()) miei.push_back(a.Indirizzo.value_or(""));
  return miei;
}

void ChatVista::Riavvia() {
  // Restarting the timer pushes the reload back, so it waits until changes pause for the full
  // interval.
  rimbalzo_.stop();
  rimbalzo_.start();
}

void ChatVista::Ridisegna() {
  rimbalzo_.stop();
  // Hidden, the change is dropped: showing the tab reloads.
  if (isVisible() && window()) Aggiorna();
}

// Reloads the list and then the chosen conversation, one load at a time. `poi` runs at the end,
// after the messages when a chat is shown; it is dropped if the load fails or is overtaken.
void ChatVista::Aggiorna(std::function<void()> poi) {
  if (caricamento_) {
    // The reload that follows the running one does what this one was asked to.
    inAttesa_ = true;
    if (poi) poiInAttesa_.push_back(std::move(poi));
    return;
  }
  // Callbacks left by calls that found a load running are joined with this one and run in the
  // order they were asked for.
  if (!poiInAttesa_.empty()) {
    auto tutti = std::move(poiInAttesa_);
    poiInAttesa_.clear();
    if (poi) tutti.push_back(std::move(poi));
    poi = [tutti = std::move(tutti)] {
      for (const auto& f : tutti) f();
    };
  }
  caricamento_ = true;
  // Raising the number makes older results stale. ChatScelta raises it too, so a list still
  // loading when the user picks a chat is discarded and does not disturb the choice.
  const uint32_t richiesta = ++richiesta_;
  // The job gets its own copy of the shared pointers, so the sources stay alive while the worker
  // reads them and the view's members are not used there.
  ElencoChat job{parti_.Chat, fonti_ ? fonti_->Elenco() : std::vector<std::shared_ptr<IVelFonteChat>>{}};
  worker_
      .Run(
          VelPriorita::Visibile, [job](std::stop_token t) { return job.Esegui(t); }, arresto_.get_token(),
          "elenco delle chat")
      .Poi(VelPostaUi::Dispatcher(), [io = QPointer<ChatVista>(this), richiesta,
                                      poi = std::move(poi)](VelTask<std::vector<VelChat>> t) mutable {
        if (!io) return;
        // Cleared before any of the returns below, or a failed load would block all later ones.
        io->caricamento_ = false;
        std::vector<VelChat> lista;
        try {
          lista = t.Prendi();
        } catch (const OperazioneAnnullata&) {
          return;
        } catch (const std::exception& e) {
          io->Errore(T("ChatNonLette", "Chat non lette"), e.what());
          return;
        }
        // Comes before the check of the number, so a reload asked for meanwhile is started even
        // when this result is itself out of date.
        if (io->inAttesa_) {
          io->inAttesa_ = false;
          io->Riavvia();
        }
        if (richiesta != io->richiesta_) return;
        io->lista_ = std::move(lista);
        // Held until the selection is back in place: filling the model and selecting the row must
        // both go unnoticed by ChatScelta.
        io->selezioneStaccata_ = true;
        io->modelloChat_->Imposta(io->lista_, ODataOra::Adesso());
        // The chat is sought by key because a new message may have moved its row.
        const ConChiave cerca{io->scelta_.value_or("")};
        int trovata = -1;
        for (size_t i = 0; i < io->lista_.size() && trovata < 0; ++i)
          if (cerca.Vale(io->lista_[i])) trovata = int(i);
        if (trovata >= 0) {
          const QModelIndex i = io->modelloChat_->index(trovata);
          io->elenco_->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect);
          io->elenco_->selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
        }
        io->selezioneStaccata_ = false;
        if (io->lista_.empty()) {
          io->MostraVuota(T("NessunaChat",
                            "Nessuna chat. Qui arrivano i messaggi di Delta Chat dei tuoi account; per cominciarne "
                            "una: «Nuova chat…»."));
        } else if (trovata >= 0) {
          // The same number is passed on, so list and messages count as one request, and `poi`
          // moves along to run once the messages are up.
          io->MostraChat(io->lista_[size_t(trovata)], richiesta, std::move(poi));
          return;
        } else {
          // The chosen key is kept although its chat is not in the list, so it is selected again
          // if a later reload brings it back.
          io->MostraVuota(T("ScegliChat", "Scegli una chat a sinistra."));
        }
        if (poi) poi();
      });
}

void ChatVista::ChatScelta() {
  const auto righe = elenco_->selectionModel()->selectedRows();
  const VelChat* c = righe.isEmpty() ? nullptr : modelloChat_->Chat(righe.first().row());
  if (c) scelta_ = c->Chiave;
  else scelta_.reset();
  stato_->clear();
  stato_->hide();
  // The new number overtakes any load in progress: after quick clicks on two chats only the second
  // one's messages are drawn, whichever arrives first.
  if (c) MostraChat(*c, ++richiesta_);
}

bool ChatVista::Scegli(const std::string& chiave) {
  for (int i = 0; i < modelloChat_->rowCount(); ++i)
    if (modelloChat_->Chat(i)->Chiave == chiave) {
      // Changing the current row selects it and so leads to ChatScelta, which loads the messages.
      // If the row is already selected nothing changes and nothing is reloaded, but the answer is
      // still true.
      elenco_->setCurrentIndex(modelloChat_->index(i));
      return true;
    }
  return false;
}

void ChatVista::MostraChat(const VelChat& chat, uint32_t richiesta, std::function<void()> poi) {
  // The previous conversation stays on screen until the new messages arrive. The callback keeps a
  // copy of the chat, as the list may be replaced meanwhile.
  MessaggiDiChat job{parti_.Chat, FonteDi(chat.Chiave), chat.Chiave};
  worker_
      .Run(
          VelPriorita::Visibile, [job](std::stop_token t) { return job.Esegui(t); }, arresto_.get_token(),
          "messaggi della chat")
      .Poi(VelPostaUi::Dispatcher(), [io = QPointer<ChatVista>(this), chat, richiesta,
                                      poi = std::move(poi)](VelTask<std::vector<VelMessaggioChat>> t) {
        if (!io) return;
        std::vector<VelMessaggioChat> messaggi;
        try {
          messaggi = t.Prendi();
        } catch (const OperazioneAnnullata&) {
          return;
        } catch (const std::exception& e) {
          io->Errore(T("ChatNonMostrata", "Chat non mostrata"), e.what());
          return;
        }
        if (richiesta != io->richiesta_) return;
        io->titolo_->setText(OTestoMostrabile::Riga(chat.Nome));
        QStringList altri;
        for (const auto& p : AltriPartecipanti(chat.Partecipanti, io->Miei())) altri << OTestoMostrabile::Isolata(p);
        io->partecipanti_->setText(altri.join(", "));
        // Painting is held back while the rows are replaced, so no half-filled state is drawn.
        io->messaggi_->setUpdatesEnabled(false);
        io->modelloMessaggi_->Imposta(std::move(messaggi), chat.Gruppo.has_value(), ODataOra::Adesso());
        io->messaggi_->setUpdatesEnabled(true);
        io->pannello_->setCurrentIndex(1);
        io->vuota_->clear();
        io->scrivi_->setEnabled(true);
        io->invia_->setEnabled(true);
        // Posted and not called directly, because the view still has to lay out its new rows
        // before it knows where the bottom is.
        VelPostaUi::InviaSfondo([io] {
          if (io) io->messaggi_->scrollToBottom();
        });
        if (poi) poi();
        if (chat.DaLeggere <= 0) return;
        // Marked as read only once the messages are on screen, so a failed or overtaken load
        // leaves the chat unread. It runs at background priority, and only a failure is reported.
        LeggiChat leggi{io->parti_.Chat, io->FonteDi(chat.Chiave), chat.Chiave};
        io->worker_
            .Run(
                VelPriorita::Sfondo, [leggi] { return leggi.Esegui(); }, io->arresto_.get_token(), "chat letta")
            .Poi(VelPostaUi::Dispatcher(), [io](VelTask<bool> t) {
              if (t.Annullato() || !t.Fallito()) return;
              if (io) io->Errore(T("ChatNonSegnata", "Chat non segnata come letta"), Messaggio(t.Errore()));
            });
      });
}

// Shows a notice instead of a conversation. The composer is disabled here and enabled again by
// MostraChat, so there is nothing to type into while no chat is shown.
void ChatVista::MostraVuota(const std::string& testo) {
  titolo_->setText({});
  partecipanti_->setText({});
  modelloMessaggi_->Imposta({}, false, ODataOra::Adesso());
  vuota_->setText(Q(testo));
  pannello_->setCurrentIndex(0);
  scrivi_->setEnabled(false);
  invia_->setEnabled(false);
}

void ChatVista::Errore(const std::string& cosa, const std::string& perche) {
  VelLog::Info("chat: " + cosa + ": " + perche);
  // The text stays through reloads, until another chat is chosen or the next send sets the line
  // anew.
  stato_->setText(Q(cosa + ": " + perche));
  stato_->show();
}

bool ChatVista::eventFilter(QObject* o, QEvent* e) {
  if (o == scrivi_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Covers both the main Enter key and the one on the keypad. With Shift the key goes on to the
    // editor, which breaks the line; without it, returning true keeps a line break out of the
    // text.
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !(k->modifiers() & Qt::ShiftModifier)) {
      Invia();
      return true;
    }
  }
  return QWidget::eventFilter(o, e);
}

void ChatVista::Invia() {
  const std::string testo(testo::Trim(S(scrivi_->toPlainText())));
  if (testo.empty() || !scelta_) return;
  // The text is sent trimmed but kept as typed, so a failed send can give it back with its spaces
  // and line breaks.
  const std::string originale = S(scrivi_->toPlainText());
  scrivi_->clear();
  invia_->setEnabled(false);
  // The key is copied now, so choosing another chat while the message is on its way does not
  // change where it goes.
  InvioChat job{parti_.Chat, FonteDi(*scelta_), *scelta_, testo};
  worker_
      .Run(
          VelPriorita::Utente, [job](std::stop_token t) { return job.Esegui(t); }, arresto_.get_token(),
          "messaggio di chat")
      .Poi(VelPostaUi::Dispatcher(), [io = QPointer<ChatVista>(this), originale](VelTask<VelRisultatoInvio> t) {
        if (!io) return;
        auto ridai = [&] {
          // Text typed meanwhile stays after what comes back.
          const QString dopo = io->scrivi_->toPlainText();
          // With "ciao" failing after the user has typed "come va", the composer holds "ciao" and
          // "come va" on two lines, with the cursor at the end.
          io->scrivi_->setPlainText(Q(originale) + (dopo.isEmpty() ? QString() : "\n" + dopo));
          io->scrivi_->moveCursor(QTextCursor::End);
        };
        std::optional<VelRisultatoInvio> r;
        try {
          r = t.Prendi();
        } catch (const OperazioneAnnullata&) {
          return;
        } catch (const std::exception& e) {
          io->Errore(T("ChatNonInviata", "Messaggio non inviato"), e.what());
          ridai();
        }
        // Empty after an exception, whose text and status were dealt with above.
        if (r) {
          io->stato_->setText(r->Esito == VelEsitoInvio::Inviato ? QString() : Q(r->Messaggio));
          io->stato_->setVisible(r->Esito != VelEsitoInvio::Inviato && !r->Messaggio.empty());
          // Only a plain error returns the text. An outcome that is neither sent nor error shows
          // its message but leaves the composer as it is, since the message is not to be typed
          // again.
          if (r->Esito == VelEsitoInvio::Errore) ridai();
        }
        io->invia_->setEnabled(true);
        io->scrivi_->setFocus(Qt::OtherFocusReason);
        if (r) io->Aggiorna();
      });
}

void ChatVista::NuovaClic() {
  if (!parti_.Scrittura || !window()) return;
  const auto account = parti_.Scrittura->AccountPer(std::nullopt);
  if (!account) return;
  const std::string titolo = SenzaPuntini(T("NuovaChat", "Nuova chat…"));
  auto domanda = VelDomanda::Chiedi(
      window(), titolo, T("IndirizziChat", "Indirizzi email, separati da virgole (con più persone è un gruppo)"), "",
      T("Crea", "Crea"));
  domanda.Poi(VelPostaUi::Dispatcher(), [io = QPointer<ChatVista>(this), titolo,
                                         id = account->Id.value_or("")](VelTask<std::optional<std::string>> t) {
    // A dialog that is closed gives no value and ends the process quietly, as does a text without
    // any address.
    if (!io || t.Annullato() || t.Fallito() || !t.Risultato()) return;
    auto indirizzi = Indirizzi(*t.Risultato());
    if (indirizzi.empty()) return;
    // One address opens a direct chat, marked by the absent group name; two or more lead to a
    // second question for the name.
    if (indirizzi.size() == 1) return io->Crea(id, std::move(indirizzi), std::nullopt);
    VelDomanda::Chiedi(io->window(), titolo, T("NomeGruppoChat", "Nome del gruppo"), "", T("Crea", "Crea"))
        .Poi(VelPostaUi::Dispatcher(), [io, id, indirizzi](VelTask<std::optional<std::string>> g) {
          if (!io || g.Annullato() || g.Fallito() || !g.Risultato()) return;
          io->Crea(id, indirizzi, *g.Risultato());
        });
  });
}

void ChatVista::Crea(const std::string& accountId, std::vector<std::string> indirizzi,
                     std::optional<std::string> gruppo) {
  worker_
      .Run(
          VelPriorita::Utente,
          [chat = parti_.Chat, accountId, indirizzi, gruppo] { return chat->NuovaChat(accountId, indirizzi, gruppo); },
          arresto_.get_token(), "nuova chat")
      .Poi(VelPostaUi::Dispatcher(), [io = QPointer<ChatVista>(this)](VelTask<std::string> t) {
        if (!io) return;
        try {
          // The new key becomes the choice before the reload, which then finds and opens the chat
          // by itself.
          io->scelta_ = t.Prendi();
        } catch (const OperazioneAnnullata&) {
          return;
        } catch (const std::exception& e) {
          io->Errore(T("ChatNonCreata", "Chat non creata"), e.what());
          return;
        }
        // The focus is set in the callback because the composer may be disabled until MostraChat
        // has shown the chat, and a disabled widget does not take focus.
        io->Aggiorna([io] {
          if (io) io->scrivi_->setFocus(Qt::OtherFocusReason);
        });
      });
}

void ChatVista::AllegatoClic(int32_t id, int32_t indice) {
  if (!parti_.FileMessaggi) return;
  // The file is prepared on the worker, and only the resulting path comes back to be opened.
  PreparaAllegato job{parti_.FileMessaggi, id, indice};
  worker_
      .Run(
          VelPriorita::Utente, [job] { return job.Esegui(); }, arresto_.get_token(), "allegato della chat")
      .Poi(VelPostaUi::Dispatcher(), [io = QPointer<ChatVista>(this)](VelTask<std::string> t) {
        if (!io) return;
        std::string percorso;
        try {
          percorso = t.Prendi();
        } catch (const OperazioneAnnullata&) {
          return;
        } catch (const std::exception& e) {
          io->Errore(T("AllegatoChatNonAperto", "Allegato non aperto"), e.what());
          return;
        }
        // A file that could run is shown in its folder, never started.
        if (VelAllegati::Pericoloso(percorso)) {
          // Only the file name goes to the log, not the folders above it.
          VelLog::Info("allegato " + std::filesystem::path(percorso).filename().string() +
                       " non aperto: mostrato nella sua cartella");
          io->Apri(std::filesystem::path(percorso).parent_path().string(), true);
        } else {
          io->Apri(percorso, false);
        }
      });
}

QString ChatVista::Titolo() const { return titolo_->text(); }
QString ChatVista::Partecipanti() const { return partecipanti_->text(); }
// Gives the notice only while its page is the one shown, and an empty text when the messages are
// up.
QString ChatVista::Vuota() const { return pannello_->currentIndex() == 0 ? vuota_->text() : QString(); }
QString ChatVista::StatoTesto() const { return stato_->text(); }
const std::vector<VoceChat>& ChatVista::VociMostrate() const { return modelloMessaggi_->Voci(); }

}  // namespace vel::ui
