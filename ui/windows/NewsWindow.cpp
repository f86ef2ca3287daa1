/*
 * Lets the user set up news servers, search their groups and follow or leave them. The form shows
 * one server at a time, held in mostrato_ and empty for a new one, which saving, searching and
 * subscribing refer to. Ricarica reads the servers from the engine and passes one to Mostra, which
 * fills the form. Slow work runs on the worker with copies of what it needs; its outcome comes
 * back through Poi on the interface dispatcher, where a QPointer tells whether the window still
 * exists. Changes to the followed groups are also reported through CartelleCambiate.
 */
#include "ui/windows/NewsWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>

#include "core/OFormato.h"
#include "core/ONumeri.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "core/VelWorker.h"
#include "engine/news/VelGruppiNews.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OTestoMostrabile.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelTheme.h"
#include "ui/kit/VelUi.h"
#include "ui/windows/HostLocale.h"
#include "ui/windows/SchedaScorrevole.h"

namespace vel::ui {

using namespace OAva;

namespace {

// Used for the host, user, name and address; the password is read without it, since blanks may
// belong to it.
std::string Tr(const QLineEdit* c) { return std::string(testo::Trim(S(c->text()))); }

// Qt::UserRole itself holds the raw group name, so the detail takes the next role.
constexpr int kRuoloDettaglio = Qt::UserRole + 1;
const QColor kAmbra(0xE0, 0x8A, 0x1E);

// A group line: the detail at the end in the muted colour, the name in the rest; plain text.
class DelegatoGruppo : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Sizes are in pixels at 96 dpi, turned into points: 13 px is 13 * 72 / 96 = 9.75 pt. The height
  // must follow the same font that paint uses for the name, plus 8 of air.
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex&) const override {
    QFont f = o.font;
    f.setPointSizeF(13 * 72.0 / 96.0);
    return {o.rect.width(), QFontMetrics(f).height() + 8};
  }
  // Draws the detail first, because the width it takes decides how much is left for the name. Both
  // are elided, so a long name or a long problem text cannot run over the other.
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    p->save();
    if (o.state & QStyle::State_Selected) {
      QColor c = VelTheme::Accento;
      // 0x38 is 56 out of 255, about 22% opaque, so the text colours stay readable on a selected
      // row.
      c.setAlpha(0x38);
      p->fillRect(o.rect, c);
    }
    const QRect r = o.rect.adjusted(8, 0, -8, 0);
    const int flag = int(Qt::AlignVCenter) | Qt::TextSingleLine;
    QFont fd = o.font, fn = o.font;
    fd.setPointSizeF(12 * 72.0 / 96.0);
    fn.setPointSizeF(13 * 72.0 / 96.0);
    const QString dettaglio = i.data(kRuoloDettaglio).toString();
    int ld = 0;
    if (!dettaglio.isEmpty()) {
      p->setFont(fd);
      // The detail gets at most half of the row: with 300 available and a text of 220 it is cut to
      // 150, and the name keeps the rest.
      ld = std::min(p->fontMetrics().horizontalAdvance(dettaglio), r.width() / 2);
      // QRect::right() is the last column inside the rectangle, hence the + 1. visualRect mirrors
      // the place in right-to-left layouts, as it does for the name below.
      const QRect rd = QStyle::visualRect(o.direction, r, QRect(r.right() - ld + 1, r.top(), ld, r.height()));
      p->setPen(VelTheme::Colore("VelTestoTenue"));
      p->drawText(rd, flag | Qt::AlignTrailing, p->fontMetrics().elidedText(dettaglio, Qt::ElideRight, ld));
      // A gap of 8 before the detail. Without a detail ld stays 0 and the name has the full width.
      ld += 8;
    }
    p->setFont(fn);
    p->setPen(VelTheme::Colore("VelTesto"));
    const QRect rn = QStyle::visualRect(o.direction, r, QRect(r.left(), r.top(), r.width() - ld, r.height()));
    p->drawText(rn, flag | Qt::AlignLeading,
                p->fontMetrics().elidedText(i.data(Qt::DisplayRole).toString(), Qt::ElideRight, rn.width()));
    p->restore();
  }
};

QListWidget* Elenco(const char* nome, int altezza) {
  auto* l = new QListWidget;
  l->setObjectName(nome);
  // The view does not take ownership of a delegate, so the list is made its parent and deletes it.
  l->setItemDelegate(new DelegatoGruppo(l));
  // Rows all have the same height, so the view can measure one of them instead of each, which
  // matters for long search results.
  l->setUniformItemSizes(true);
  l->setFixedHeight(altezza);
  return l;
}

QLabel* Titoletto(const std::string& testo) {
  return Margin(Resource(FontWeight(FontSize(TextBlock(testo), 13.5), 600), OProprieta::Primo, "VelTesto"), 0, 8, 0, 0);
}

// One row of the form: its label and its field, 3 above and below.
void Riga(QWidget* griglia, int riga, const std::string& etichetta, QWidget* campo) {
  // Without a label the first column stays empty and the field still goes in the second, in line
  // with the others.
  if (!etichetta.empty())
    Children(griglia,
             {Row(Column(VAlign(Resource(FontSize(TextBlock(etichetta), 13), OProprieta::Primo, "VelTestoTenue"),
                                OAllinea::Centro),
                         0, 1),
                  riga, 1)});
  Children(griglia, {Row(Column(Margin(campo, 0, 3, 0, 3), 1, 1), riga, 1)});
}

QLineEdit* Campo(const char* nome, const std::string& segnaposto = {}) {
  auto* c = new QLineEdit;
  c->setObjectName(nome);
  c->setPlaceholderText(Q(segnaposto));
  return c;
}

}  // namespace

// The count comes from the article numbers, both ends included: 100 to 149 gives 50. An empty
// group may be given with its last number below the first, as 1 and 0, and the result is held at 0
// or more. Numbers missing within the range are not known here, so it is an upper estimate.
RigaGruppo NewsWindow::RigaTrovato(const ONntpGruppo& g) {
  const int64_t articoli = g.Ultimo - g.Primo + 1 > 0 ? g.Ultimo - g.Primo + 1 : 0;
  std::string d = OTranslate::P("ArticoliNelGruppo", articoli, "{0} articolo", "{0} articoli");
  if (!g.Scrivibile) d += " · " + T("SoloLettura", "solo lettura");
  return {g.Nome, d};
}

// Keeps the first kRigheMassime groups in the order received. Cerca calls it inside the worker's
// job, so only the rows to be shown come back to the window.
std::vector<RigaGruppo> NewsWindow::Righe(const std::vector<ONntpGruppo>& gruppi) {
  std::vector<RigaGruppo> r;
  r.reserve(std::min(gruppi.size(), kRigheMassime));
  for (const auto& g : gruppi) {
    if (r.size() >= kRigheMassime) break;
    r.push_back(RigaTrovato(g));
  }
  return r;
}

// Changes the port only when it is empty or one of the two defaults, so a port the user chose
// survives a change of security. With security 0, "119" becomes "563"; with 1 or 2, "563" becomes
// "119"; "8119" comes back as it was.
std::string NewsWindow::PortaPer(int sicurezza, const std::string& porta) {
  const std::string p(testo::Trim(porta));
  if (p != "563" && p != "119" && !p.empty()) return porta;
  return sicurezza == 0 ? "563" : "119";
}

// Accepts 1 to 65535, blanks around it allowed: " 563 " gives 563, while "0" and "65536" give
// none. The range check comes before the cast to 32 bits, so a huge number is refused rather than
// cut.
std::optional<int32_t> NewsWindow::Porta(const std::string& testo) {
  const auto n = numeri::LeggiInt64(testo::Trim(testo));
  if (!n || *n < 1 || *n > 65535) return std::nullopt;
  return int32_t(*n);
}

// Gives the host to warn about, or none when there is nothing to warn of. All conditions must
// hold: no encryption, a host, a user name, and a host that HostLocale does not accept as local.
// Without a user name no login is expected, so there is no warning.
std::optional<std::string> NewsWindow::InChiaro(int sicurezza, const std::string& host, const std::string& utente) {
  const std::string h(testo::Trim(host));
  if (sicurezza != int(VelSicurezzaNews::Nessuna) || h.empty() || testo::Trim(utente).empty() || HostLocale(h))
    return std::nullopt;
  return h;
}

NewsWindow::NewsWindow(std::shared_ptr<VelGruppiNews> posta, VelWorker& worker, QWidget* proprietario)
    : QDialog(proprietario), posta_(std::move(posta)), worker_(worker) {
  const std::string titolo = T("Newsgroup", "Newsgroup");
  VelUi::Finestra(this, titolo + " · Velmaris");
  setObjectName("newsWindow");
  resize(820, 760);
  setMinimumSize(600, 560);

  server_ = new QListWidget;
  server_->setObjectName("server");
  server_->setMinimumWidth(280);
  server_->setFixedHeight(110);
  connect(server_, &QListWidget::itemSelectionChanged, this, [this] { ServerScelto(); });
  nuovo_ = OnClick(Content(new QPushButton, T("NuovoServer", "Nuovo server")), [this] {
    // Clearing the selection already shows an empty form through ServerScelto, but sends no signal
    // when nothing was selected; the call below covers that case and drops what was typed.
    server_->clearSelection();
    Mostra(std::nullopt);
  });
  nuovo_->setObjectName("nuovo");

  host_ = Campo("host", "news.example.org");
  host_->setMinimumWidth(300);
  porta_ = Campo("porta");
  porta_->setFixedWidth(80);
  sicurezza_ = new QComboBox;
  sicurezza_->setObjectName("sicurezza");
  // The order matters: the index is cast to and from VelSicurezzaNews, and PortaPer takes index 0
  // as the one that goes with port 563.
  sicurezza_->addItems({"SSL/TLS (563)", "STARTTLS (119)", Q(T("SicurezzaNessuna", "Nessuna (sconsigliata)"))});
  sicurezza_->setFixedWidth(200);
  connect(sicurezza_, &QComboBox::currentIndexChanged, this, [this] { SicurezzaCambiata(); });
  utente_ = Campo("utente");
  password_ = Campo("password");
  password_->setEchoMode(QLineEdit::Password);
  // 8226 is the code of the round bullet, set here so that the mask does not depend on the style.
  password_->setStyleSheet("QLineEdit { lineedit-password-character: 8226; }");
  nome_ = Campo("nome");
  email_ = Campo("email");
  // The warning depends on these two fields and on the security box, which updates it through
  // SicurezzaCambiata.
  for (auto* c : {host_, utente_}) connect(c, &QLineEdit::textChanged, this, [this] { AggiornaAvviso(); });
  avviso_ = Wrap(FontSize(TextBlock(), 12.5));
  avviso_->setObjectName("avviso");
  VelTheme::Dipingi(avviso_, OProprieta::Primo, kAmbra);
  avviso_->hide();
  salva_ = VelUi::PulsantePrincipale(T("SalvaEProva", "Salva e prova"), [this] { SalvaAsync(); });
  salva_->setObjectName("salva");
  togli_ = OnClick(Content(new QPushButton, T("TogliServer", "Togli il server")), [this] { TogliServer(); });
  togli_->setObjectName("togli");

  auto* modulo = Margin(Grid("Auto,Auto,Auto,Auto,Auto,Auto,Auto,Auto", "160,*"), 0, 6, 0, 6);
  Riga(modulo, 0, T("ServerNews", "Server (indirizzo e porta)"), Children(Stack(Qt::Horizontal, 8), {host_, porta_}));
  Riga(modulo, 1, T("Sicurezza", "Sicurezza"), HAlign(sicurezza_, OAllinea::Inizio));
  Riga(modulo, 2, T("UtenteSeServe", "Utente (se serve)"), utente_);
  Riga(modulo, 3, T("Password", "Password"), password_);
  Riga(modulo, 4, T("NomeNegliArticoli", "Nome negli articoli"), nome_);
  Riga(modulo, 5, T("IndirizzoNegliArticoli", "Indirizzo negli articoli"), email_);
  Riga(modulo, 6, "", avviso_);
  Riga(modulo, 7, "", HAlign(Children(Stack(Qt::Horizontal, 8), {salva_, togli_}), OAllinea::Inizio));

  // The pattern shown is only a placeholder: a field left untouched sends an empty pattern to the
  // search.
  modello_ = Campo("modello", "it.*");
  connect(modello_, &QLineEdit::returnPressed, this, [this] { Cerca(); });
  cerca_ = OnClick(Content(new QPushButton, T("CercaGruppi", "Cerca")), [this] { Cerca(); });
  cerca_->setObjectName("cerca");
  trovati_ = Elenco("trovati", 200);
  iscriviti_ = OnClick(Content(new QPushButton, T("Iscriviti", "Iscriviti")), [this] { Iscriviti(); });
  iscriviti_->setObjectName("iscriviti");
  seguiti_ = Elenco("seguiti", 140);
  disiscriviti_ = OnClick(Content(new QPushButton, T("DisiscrivitiGruppo", "Disiscriviti dal gruppo…")),
                          [this] { DisiscrivitiClic(); });
  disiscriviti_->setObjectName("disiscriviti");
  stato_ = Resource(Wrap(FontSize(TextBlock(), 12.5)), OProprieta::Primo, "VelTestoTenue");
  stato_->setObjectName("stato");

  auto* colonna = Children(Margin(Stack(Qt::Vertical, 8), 16, 4, 16, 16),
                           {Children(Stack(Qt::Horizontal, 8), {server_, VAlign(nuovo_, OAllinea::Inizio)}), modulo,
                            Titoletto(T("CercaGruppiTitolo", "Cerca i gruppi del server")),
                            Children(DockPanel(), {Dock(Margin(cerca_, 8, 0, 0, 0), OLato::Right), modello_}), trovati_,
                            HAlign(iscriviti_, OAllinea::Inizio), Titoletto(T("GruppiSeguiti", "Gruppi seguiti")),
                            seguiti_, HAlign(disiscriviti_, OAllinea::Inizio), stato_});
  // Upper case follows the language chosen in the program, since the rules differ: Turkish turns i
  // into a dotted capital. With no language name the default locale is used.
  const QString maiuscolo = OTranslate::Cultura().Nome.empty()
                                ? QLocale().toUpper(Q(titolo))
                                : QLocale(Q(OTranslate::Cultura().Nome)).toUpper(Q(titolo));
  scorrimento_ = SchedaScorrevole(this, S(maiuscolo), colonna);
  // Comes last because it writes to nearly all the widgets made above. The stored servers are read
  // later, when the window is first shown.
  Mostra(std::nullopt);
}

// Asks the jobs started with this token to stop. Their continuations may still run afterwards,
// which is why each one tests its QPointer before touching the window.
NewsWindow::~NewsWindow() { arresto_.request_stop(); }

// The window deletes itself on closing, so the pointer returned must not be used after that. The
// callback is set before show, and the window is centred after it, when its size is settled: an
// owner centre of (599, 499) less (409, 379) for an 820 by 760 window puts it at (190, 120).
NewsWindow* NewsWindow::Apri(QWidget* proprietario, std::shared_ptr<VelGruppiNews> posta, VelWorker& worker,
                             std::function<void()> cartelleCambiate) {
  auto* w = new NewsWindow(std::move(posta), worker, proprietario);
  w->setAttribute(Qt::WA_DeleteOnClose);
  w->setModal(false);
  w->CartelleCambiate = std::move(cartelleCambiate);
  w->show();
  if (proprietario) w->move(proprietario->window()->geometry().center() - w->rect().center());
  return w;
}

void NewsWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Show events come again when a window is hidden and shown; reloading then would wipe what the
  // user was typing.
  if (aperta_) return;
  aperta_ = true;
  Ricarica(std::nullopt);
}

QString NewsWindow::StatoTesto() const { return stato_->text(); }

void NewsWindow::Stato(const std::string& testo) {
  stato_->setText(Q(testo));
  // The state line is under the group lists: a short window would hide the answer to a click.
  if (!testo.empty() && scorrimento_) scorrimento_->ensureWidgetVisible(stato_);
}

// Reads the servers again and selects the one with this id, or the first when the id is empty or
// no longer there. Row numbers must match the indexes of elenco_, since ServerScelto uses one for
// the other. It goes through Mostra, so the password typed and the groups found are cleared too.
void NewsWindow::Ricarica(const std::optional<std::string>& id) {
  if (!posta_) return;
  elenco_ = posta_->ServerDiNews();
  // Clearing and filling the list would otherwise run ServerScelto on half-built contents; Mostra
  // is called once at the end instead.
  QSignalBlocker blocco(server_);
  server_->clear();
  int scelto = elenco_.empty() ? -1 : 0;
  for (size_t i = 0; i < elenco_.size(); ++i) {
    server_->addItem(OTestoMostrabile::Riga(elenco_[i].Host.value_or("")));
    if (id && elenco_[i].Id == id) scelto = int(i);
  }
  if (scelto >= 0) {
    server_->setCurrentRow(scelto);
    Mostra(elenco_[size_t(scelto)]);
  } else {
    Mostra(std::nullopt);
  }
}

void NewsWindow::ServerScelto() {
  const int r = server_->currentRow();
  // clearSelection leaves the current row where it was, so the row alone does not prove that a
  // server is chosen.
  if (server_->selectedItems().isEmpty() || r < 0 || size_t(r) >= elenco_.size()) Mostra(std::nullopt);
  else Mostra(elenco_[size_t(r)]);
}

void NewsWindow::Riempi(QListWidget* l, const std::vector<RigaGruppo>& righe) {
  // Repainting is held back until the list is complete, so many rows cost one redraw.
  l->setUpdatesEnabled(false);
  l->clear();
  for (const auto& r : righe) {
    auto* i = new QListWidgetItem(OTestoMostrabile::Riga(r.Nome));
    i->setData(kRuoloDettaglio, OTestoMostrabile::Riga(r.Dettaglio));
    // The name as the engine gave it: what subscribing sends.
    i->setData(Qt::UserRole, Q(r.Nome));
    l->addItem(i);
  }
  l->setUpdatesEnabled(true);
}

// Makes this server the current one and rewrites the whole form from it; none means a new server.
// What was typed and not saved is lost.
void NewsWindow::Mostra(const std::optional<VelServerNews>& server) {
  mostrato_ = server;
  host_->setText(Q(server ? server->Host.value_or("") : ""));
  {
    // Showing a server is not a choice by the user, so SicurezzaCambiata must not run. The stored
    // port is written next as it is: STARTTLS saved on port 563 still shows 563.
    QSignalBlocker blocco(sicurezza_);
    const int s = server ? int(server->Sicurezza) : 0;
    // A stored value outside the three choices falls back to the first, SSL/TLS.
    sicurezza_->setCurrentIndex(s >= 0 && s <= 2 ? s : 0);
  }
  porta_->setText(Q(server ? numeri::Testo(server->Porta) : std::string("563")));
  utente_->setText(Q(server ? server->Utente.value_or("") : ""));
  // The saved password is not put in the field; when the server has a user name, the placeholder
  // says that one need only be typed to change it.
  password_->clear();
  password_->setPlaceholderText(server && !server->Utente.value_or("").empty()
                                    ? Q(T("PasswordGiaSalvata", "(già salvata: scrivi solo per cambiarla)"))
                                    : QString());
  std::string nome = server ? server->Nome.value_or("") : "";
  // A new server starts with the name of the first mail account, if there is one; its address is
  // left empty for the user to decide.
  if (!server && posta_) {
    const auto account = posta_->Nucleo().Account();
    if (!account.empty()) nome = account.front().Nome.value_or("");
  }
  nome_->setText(Q(nome));
  email_->setText(Q(server ? server->Email.value_or("") : ""));
  std::vector<RigaGruppo> seguiti;
  if (server)
    for (const auto& g : server->Gruppi.value_or(std::vector<VelGruppoNews>{}))
      seguiti.push_back({g.Nome.value_or(""), g.Problema.value_or("")});
  Riempi(seguiti_, seguiti);
  // Results belong to the server they were searched on. Left here, a row could be subscribed to
  // with the id of another server.
  trovati_->clear();
  // The text fields signal only when their content changes and the security box was blocked, so
  // the warning is worked out once more from the finished form.
  AggiornaAvviso();
}

void NewsWindow::SicurezzaCambiata() {
  porta_->setText(Q(PortaPer(sicurezza_->currentIndex(), S(porta_->text()))));
  AggiornaAvviso();
}

// The text set here is also the question that Salva asks before an unencrypted login, so it has to
// match the fields at all times.
void NewsWindow::AggiornaAvviso() {
  const auto host = InChiaro(sicurezza_->currentIndex(), S(host_->text()), S(utente_->text()));
  avviso_->setText(host ? Q("⚠ " + formato::Componi(OTranslate::Cultura(),
                                                    T("SenzaCifratura",
                                                      "Senza cifratura la password e la posta "
                                                      "viaggiano in chiaro verso {0}."),
                                                    {*host}))
                        : QString());
  avviso_->setVisible(host.has_value());
}

void NewsWindow::SalvaAsync() { Salva(false); }

// Checks the form, asks first if a password would travel unencrypted, then saves on the worker.
// `confermato` is true only when the method calls itself after a yes.
void NewsWindow::Salva(bool confermato) {
  if (!posta_) return;
  const std::string host = Tr(host_);
  const auto porta = Porta(S(porta_->text()));
  if (host.empty() || !porta) {
    Stato(T("ServerNewsIncompleto", "Scrivi l'indirizzo del server e una porta valida."));
    return;
  }
  VelServerNews s;
  // With an id an existing server is being saved; without one it is new.
  if (mostrato_) s.Id = mostrato_->Id;
  s.Host = host;
  s.Porta = *porta;
  // A combo box with nothing chosen has index -1, raised here to 0.
  s.Sicurezza = VelSicurezzaNews(std::max(0, sicurezza_->currentIndex()));
  s.Utente = Tr(utente_);
  s.Nome = Tr(nome_);
  s.Email = Tr(email_);
  // None means that nothing was typed, which is different from an empty password and matches the
  // placeholder's promise to change it only when written.
  const std::optional<std::string> password =
      password_->text().isEmpty() ? std::nullopt : std::optional<std::string>(S(password_->text()));

  // Before a password leaves in the clear for another machine, the user agrees once.
  const auto inChiaro = InChiaro(int(s.Sicurezza), host, s.Utente.value_or(""));
  // The agreement is remembered per host while the window lives: saving again for the same host
  // does not ask, a different host does.
  if (inChiaro && !confermato && confermatoInChiaro_ != inChiaro) {
    VelConferma::Mostra(this, T("ConfermaServerTitolo", "Conferma i server"), S(avviso_->text()),
                        T("Continua", "Continua"))
        .Poi(VelPostaUi::Dispatcher(), [io = QPointer<NewsWindow>(this), inChiaro](VelTask<bool> t) {
          // A closed window, a cancelled or failed question and a plain no all end here, with
          // nothing saved.
          if (!io || t.Annullato() || t.Fallito() || !t.Risultato()) return;
          io->confermatoInChiaro_ = inChiaro;
          io->Salva(true);
        });
    return;
  }

  Stato(T("ProvaConnessione", "Provo a collegarmi…"));
  // Off until the continuation runs, so a second click cannot start another save meanwhile.
  salva_->setEnabled(false);
  // The job holds its own share of the engine and does not touch the window, which may be closed
  // while it runs.
  auto posta = posta_;
  worker_
      .Run(
          VelPriorita::Utente,
          [posta, s, password](std::stop_token t) { return posta->SalvaServerNewsAsync(s, password, t); },
          arresto_.get_token(), "server dei newsgroup")
      .Poi(VelPostaUi::Dispatcher(),
           [io = QPointer<NewsWindow>(this), id = s.Id](VelTask<std::optional<std::string>> t) {
             if (!io) return;
             // Done before looking at the outcome, so the button comes back after an error or a
             // cancellation as well.
             io->salva_->setEnabled(true);
             std::optional<std::string> errore;
             try {
               // Failure can arrive in two ways, as a text returned by the engine or as an
               // exception; both end up in `errore` and on the state line. A cancelled job says
               // nothing.
               errore = t.Prendi();
             } catch (const OperazioneAnnullata&) {
               return;
             } catch (const std::exception& e) {
               errore = e.what();
             }
             if (errore) return io->Stato(*errore);
             io->Stato(T("ServerNewsSalvato", "Server salvato: ora cerca i gruppi e iscriviti."));
             io->Ricarica(id);
           });
}

// Searches on the saved server, not on what the form holds now: the job gets only its id and the
// pattern.
void NewsWindow::Cerca() {
  if (!mostrato_ || !posta_) {
    Stato(T("SalvaPrimaIlServer", "Salva prima il server."));
    return;
  }
  Stato(T("CercoGruppi", "Cerco i gruppi…"));
  cerca_->setEnabled(false);
  auto posta = posta_;
  // The pattern is read from its field while the lambda is being built, on this thread; the job
  // works on the copy.
  worker_
      .Run(
          VelPriorita::Utente,
          [posta, id = mostrato_->Id.value_or(""), modello = S(modello_->text())](std::stop_token t) {
            return Righe(posta->CercaGruppiAsync(id, modello, t));
          },
          arresto_.get_token(), "cerca gruppi")
      .Poi(VelPostaUi::Dispatcher(), [io = QPointer<NewsWindow>(this)](VelTask<std::vector<RigaGruppo>> t) {
        if (!io) return;
        io->cerca_->setEnabled(true);
        try {
          const auto righe = t.Prendi();
          // The number reported below is that of the rows listed, so it does not go above
          // kRigheMassime.
          io->Riempi(io->trovati_, righe);
          io->Stato(
              OTranslate::P("GruppiTrovati", int64_t(righe.size()), "{0} gruppo trovato.", "{0} gruppi trovati."));
        } catch (const OperazioneAnnullata&) {
        } catch (const std::exception& e) {
          io->Stato(e.what());
        }
      });
}

void NewsWindow::Cambiate() {
  // Calling an empty std::function throws, and the window works without a callback too.
  if (CartelleCambiate) CartelleCambiate();
}

void NewsWindow::Iscriviti() {
  auto* voce = trovati_->currentItem();
  // A list can have a current item that is not selected, so both are required before acting.
  if (!mostrato_ || !posta_ || !voce || !voce->isSelected()) return;
  // The raw name, not the text on screen, which has been adapted for display and might not match
  // the group on the server.
  const std::string gruppo = S(voce->data(Qt::UserRole).toString());
  Stato(formato::Componi(OTranslate::Cultura(), T("ScaricoGruppo", "Scarico gli ultimi articoli di {0}…"), {gruppo}));
  iscriviti_->setEnabled(false);
  auto posta = posta_;
  // Copied now, because the user may show another server before the answer; the reload below then
  // returns to the one subscribed on.
  const std::string id = mostrato_->Id.value_or("");
  worker_
      .Run(
          VelPriorita::Utente, [posta, id, gruppo](std::stop_token t) { return posta->IscrivitiAsync(id, gruppo, t); },
          arresto_.get_token(), "iscriviti al gruppo")
      .Poi(VelPostaUi::Dispatcher(), [io = QPointer<NewsWindow>(this), id, gruppo](VelTask<int32_t> t) {
        if (!io) return;
        io->iscriviti_->setEnabled(true);
        try {
          const int32_t n = t.Prendi();
          // The count picks the singular or plural and fills {0}, the group fills {1}: 50 and
          // it.test give "Iscritto a it.test: 50 articoli."
          io->Stato(formato::Componi(
              OTranslate::Cultura(),
              OTranslate::P("IscrittoAlGruppo", n, "Iscritto a {1}: {0} articolo.", "Iscritto a {1}: {0} articoli."),
              {n, gruppo}));
        } catch (const OperazioneAnnullata&) {
          return;
        } catch (const std::exception& e) {
          VelLog::Errore("iscrizione a " + gruppo + " non riuscita", e);
          io->Stato(e.what());
          return;
        }
        // Reload first, so the new group is in the followed list before the owner hears of the
        // change. The search results are emptied by it.
        io->Ricarica(id);
        io->Cambiate();
      });
}

// Asks, then leaves the group on the worker. The name is taken before the question, so a change of
// selection meanwhile does not change which group is left.
void NewsWindow::DisiscrivitiClic() {
  auto* voce = seguiti_->currentItem();
  if (!posta_ || !voce || !voce->isSelected()) return;
  const std::string gruppo = S(voce->data(Qt::UserRole).toString());
  const std::string titolo = T("DisiscrivitiGruppo", "Disiscriviti dal gruppo…");
  VelConferma::Mostra(this, titolo,
                      formato::Componi(OTranslate::Cultura(),
                                       T("DisiscrivitiGruppoDomanda",
                                         "Smettere di seguire {0}? La cartella sparisce con "
                                         "i suoi articoli (sul server restano)."),
                                       {gruppo}),
                      titolo)
      .Poi(VelPostaUi::Dispatcher(), [io = QPointer<NewsWindow>(this), gruppo](VelTask<bool> t) {
        if (!io || t.Annullato() || t.Fallito() || !t.Risultato()) return;
        // Disabled only after a yes; a refusal leaves the window untouched.
        io->disiscriviti_->setEnabled(false);
        auto posta = io->posta_;
        io->worker_
            .Run(
                VelPriorita::Utente, [posta, gruppo] { posta->Disiscriviti(gruppo); }, io->arresto_.get_token(),
                "disiscriviti dal gruppo")
            .Poi(VelPostaUi::Dispatcher(), [io, gruppo](VelTask<void> t) {
              if (!io) return;
              io->disiscriviti_->setEnabled(true);
              try {
                // The task has no value to give; the call is made for the exception it throws if
                // the job failed or was cancelled.
                t.Risultato();
              } catch (const OperazioneAnnullata&) {
                return;
              } catch (const std::exception& e) {
                VelLog::Errore("disiscrizione da " + gruppo + " non riuscita", e);
                io->Stato(e.what());
                return;
              }
              // Keeps the server now on show selected, so only its followed groups change for the
              // user.
              io->Ricarica(io->mostrato_ ? io->mostrato_->Id : std::nullopt);
              io->Cambiate();
            });
      });
}

void NewsWindow::TogliServer() {
  if (!mostrato_ || !posta_) return;
  // A copy, so the question and the removal speak of the same server even if the form moves to
  // another.
  const VelServerNews s = *mostrato_;
  // The number of followed groups goes into the question, where it also picks the wording: one
  // folder is lost with 1, several with 3.
  const int64_t gruppi = int64_t(s.Gruppi.value_or(std::vector<VelGruppoNews>{}).size());
  const std::string titolo = T("TogliServer", "Togli il server");
  VelConferma::Mostra(
      this, titolo,
      formato::Componi(OTranslate::Cultura(),
                       OTranslate::P("TogliServerDomanda", gruppi,
                                     "Togliere il server {1}? Sparisce anche la cartella del suo {0} "
                                     "gruppo.",
                                     "Togliere il server {1}? Spariscono anche le cartelle dei suoi {0} "
                                     "gruppi."),
                       {gruppi, s.Host.value_or("")}),
      titolo)
      .Poi(VelPostaUi::Dispatcher(), [io = QPointer<NewsWindow>(this), id = s.Id.value_or("")](VelTask<bool> t) {
        if (!io || t.Annullato() || t.Fallito() || !t.Risultato()) return;
        io->togli_->setEnabled(false);
        auto posta = io->posta_;
        io->worker_
            .Run(
                VelPriorita::Utente, [posta, id] { posta->TogliServerNews(id); }, io->arresto_.get_token(),
                "togli server dei newsgroup")
            .Poi(VelPostaUi::Dispatcher(), [io](VelTask<void> t) {
              if (!io) return;
              io->togli_->setEnabled(true);
              try {
                t.Risultato();
              } catch (const OperazioneAnnullata&) {
                return;
              } catch (const std::exception& e) {
                VelLog::Errore("server dei newsgroup non tolto", e);
                io->Stato(e.what());
                return;
              }
              // The id no longer exists, so the first remaining server is shown, or an empty form
              // when none is left.
              io->Ricarica(std::nullopt);
              io->Cambiate();
            });
      });
}

}  // namespace vel::ui
