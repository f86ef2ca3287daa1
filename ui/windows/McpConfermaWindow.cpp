/*
 * Asks the user to approve what an AI assistant wants to do: send a mail, save a draft with local
 * files, or delete mails for good. Chiedi and ChiediEliminazione post the request to the UI
 * thread, where Apri shows a window and returns a task. The answer is given in the window's
 * destructor from confermato_, which only the confirm button sets, so cancelling, closing, the
 * timeout and quitting end in false. Requests are refused at once while the application closes or
 * too many windows are open. The settings and the window count live in one shared Stato.
 */
#include "ui/windows/McpConfermaWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QScreen>
#include <atomic>
#include <filesystem>

#include "core/OFormato.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/OUtf8.h"
#include "core/VelLog.h"
#include "engine/messaggi/VelAllegati.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelNotifiche.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/kit/VelUi.h"

namespace vel::ui {

using namespace OAva;

namespace {

// Chiuso is atomic because SulThreadUi reads it on the caller's thread; Aperte is plain because
// only window constructors and destructors change it. Attesa starts at 300000 ms, five minutes.
struct Stato {
  std::function<QWidget*()> Principale;
  std::chrono::milliseconds Attesa{300000};
  std::atomic<bool> Chiuso{false};
  int Aperte = 0;  // UI thread
};
Stato& St() {
  static Stato s;
  return s;
}

// A promise that answers false when dropped unanswered (a request posted while the application goes).
struct Risposta {
  VelPromessa<bool> P;
  // Runs after a normal answer as well, so it relies on the first Valore winning. It fires when
  // the last shared copy goes, which is what answers a job that was dropped unrun.
  ~Risposta() { P.Valore(false); }
};

// At most `unita` UTF-16 code units, "…" in place of the rest.
std::string Corto(const std::string& testo, size_t unita) {
  // The ellipsis takes one unit itself: with a limit of 40, a text of 45 keeps at most 39 and
  // gains "…". The limit must be at least 1, since 0 - 1 wraps around in size_t.
  if (utf8::LunghezzaUtf16(testo) <= unita) return testo;
  return std::string(utf8::TagliaUtf16(testo, unita - 1)) + "…";
}

QLabel* Valore(const std::string& testo) {
  auto* l = Resource(Wrap(Margin(FontSize(TextBlock(testo), 12.5), 0, 2, 0, 2)), OProprieta::Primo, "VelTesto");
  l->setTextFormat(Qt::PlainText);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return l;
}
}  // namespace

void McpConfermaWindow::ImpostaPrincipale(std::function<QWidget*()> principale) {
  St().Principale = std::move(principale);
}
void McpConfermaWindow::ImpostaAttesa(std::chrono::milliseconds attesa) { St().Attesa = attesa; }
// Makes new requests answer false, both before posting and in Apri; windows already open are not
// closed by it.
void McpConfermaWindow::ImpostaChiusura(bool inChiusura) { St().Chiuso = inChiusura; }
int McpConfermaWindow::Aperte() { return St().Aperte; }

// Spells out characters that leave no mark or change the reading order, so the user approves the
// text as it really is. U+202E becomes "⟨U+202E⟩"; a tab is kept when righe is true and becomes
// "⟨U+0009⟩" otherwise.
std::string McpConfermaWindow::Visibile(const std::string& testo, bool righe) {
  const QString q = Q(testo);
  QString out;
  // Goes by whole code points, not UTF-16 units: a format character above U+FFFF would otherwise
  // appear as two surrogates and its category would be missed.
  for (char32_t c : q.toUcs4()) {
    auto cat = QChar::category(c);
    bool lecito = righe && (c == '\n' || c == '\t');
    // U+2028 and U+2029 are named separately because their categories are line and paragraph
    // separator, not control or format.
    if (!lecito && (cat == QChar::Other_Format || cat == QChar::Other_Control || c == 0x2028 || c == 0x2029)) {
      out += QString("⟨U+%1⟩").arg(QString::number(uint(c), 16).toUpper().rightJustified(4, '0'));
    } else {
      out += QString::fromUcs4(&c, 1);
    }
  }
  return S(out);
}

namespace {
// Runs `mostra` on the UI thread; its answer, or false when it fails or the application goes first.
VelTask<bool> SulThreadUi(std::function<VelTask<bool>()> mostra) {
  auto r = std::make_shared<Risposta>();
  auto task = r->P.Task();
  if (St().Chiuso) {
    r->P.Valore(false);
    return task;
  }
  VelPostaUi::Invia([r, mostra = std::move(mostra)] {
    mostra().Poi(VelPostaUi::Dispatcher(), [r](VelTask<bool> t) {
      bool si = false;
      // A failure that Risultato throws counts as a refusal, since si is still false.
      try {
        si = t.Risultato();
      } catch (...) {
      }
      r->P.Valore(si);
    });
  });
  return task;
}
}  // namespace

VelTask<bool> McpConfermaWindow::Chiedi(const VelBozza& bozza, const std::string& mittente,
                                        const std::string& assistente, bool soloBozza) {
  // The request owns copies of the arguments, because the references may be gone by the time the
  // UI thread gets to it.
  return SulThreadUi([q = Richiesta{bozza, mittente, assistente, soloBozza}]() mutable { return q.Mostra(); });
}

VelTask<bool> McpConfermaWindow::ChiediEliminazione(std::vector<VelMcp::Definitivo> definitivi,
                                                    const std::string& assistente) {
  return SulThreadUi([definitivi = std::move(definitivi), assistente] {
    // Capturing by reference is enough here: Apri calls crea before it returns and does not keep
    // it.
    return Apri(assistente,
                [&](QWidget* principale) { return new McpConfermaWindow(definitivi, assistente, principale); });
  });
}

VelTask<bool> McpConfermaWindow::Richiesta::Mostra() {
  return Apri(Assistente, [this](QWidget* principale) {
    return new McpConfermaWindow(Bozza, Mittente, Assistente, principale, SoloBozza);
  });
}

VelTask<bool> McpConfermaWindow::Apri(const std::string& assistente,
                                      const std::function<McpConfermaWindow*(QWidget*)>& crea) {
  Fine fine;
  auto task = fine.Promessa->Task();
  // Checked again although SulThreadUi did so: the shutdown may have begun between the posting and
  // this call.
  if (St().Chiuso || QCoreApplication::closingDown()) {
    fine.Promessa->Valore(false);
    return task;
  }
  // The count rises in the constructor, so the window about to be made is not in it yet, and >=
  // stops at exactly kMassimoAperte.
  if (St().Aperte >= kMassimoAperte) {
    VelLog::Info("richiesta dell'assistente " + assistente + " rifiutata: già " + std::to_string(kMassimoAperte) +
                 " conferme aperte");
    fine.Promessa->Valore(false);
    return task;
  }
  QWidget* principale = St().Principale ? St().Principale() : nullptr;
  // A window owned by a minimized one may stay hidden with it. Just the minimized bit is cleared,
  // so a maximized window comes back maximized.
  if (principale && principale->isMinimized())
    principale->setWindowState((principale->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  McpConfermaWindow* w = crea(principale);
  // Deleting on close is what produces the answer and frees the place in Aperte, since both happen
  // in the destructor.
  w->setAttribute(Qt::WA_DeleteOnClose);
  // Answered as the window goes, with its confirmed flag.
  w->fine_ = fine.Promessa;
  QPointer<McpConfermaWindow> wp(w);
  // Timing out closes the window as Annulla does, with confermato_ still false.
  w->timer_.callOnTimeout(w, [wp] {
    if (wp) wp->close();
  });
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, w, [wp] {
    if (wp) wp->close();
  });
  w->show();
  return task;
}

McpConfermaWindow::McpConfermaWindow(const VelBozza& bozza, const std::string& mittente, const std::string& assistente,
                                     QWidget* proprietario, bool soloBozza)
    : QWidget(proprietario, Qt::Window | Qt::WindowStaysOnTopHint) {
  ++St().Aperte;
  setObjectName("mcpConferma");
  if (proprietario) setWindowModality(Qt::WindowModal);
  auto* spiega = Resource(
      Wrap(FontWeight(
          FontSize(TextBlock(formato::Componi(OTranslate::Cultura(),
                                              soloBozza ? T("AiBozzaTesto",
                                                            "{0} vuole salvare questa bozza di {1} con file del "
                                                            "tuo computer: le bozze vanno anche sul server. "
                                                            "Controlla gli allegati: è salvata solo se premi «Salva "
                                                            "bozza».")
                                                        : T("AiConfermaTesto",
                                                            "{0} vuole spedire questa mail da {1}. Controlla "
                                                            "destinatari e testo: parte solo se premi «Invia»."),
                                              {Visibile(assistente, false), Visibile(mittente, false)})),
                   13),
          600)),
      OProprieta::Primo, "VelTesto");
  spiega->setTextFormat(Qt::PlainText);
  spiega->setObjectName("spiegazione");

  std::vector<std::pair<std::string, std::string>> righe;
  righe.emplace_back(T("CampoDa", "Da"), mittente);
  righe.emplace_back(T("CampoA", "A"), bozza.A.value_or(""));
  // Cc and Ccn get a row when they hold more than blanks, which also means the optional has a
  // value; Da, A and Oggetto are shown even when empty.
  if (!testo::Trim(bozza.Cc.value_or("")).empty()) righe.emplace_back(T("CampoCc", "Cc"), *bozza.Cc);
  if (!testo::Trim(bozza.Ccn.value_or("")).empty()) righe.emplace_back(T("CampoCcn", "Ccn"), *bozza.Ccn);
  righe.emplace_back(T("CampoOggetto", "Oggetto"), bozza.Oggetto.value_or(""));
  std::string allegati;
  for (const auto& f : bozza.FileAllegati.value_or(std::vector<std::string>{})) {
    std::error_code ec;
    // The error_code form does not throw: a file whose size cannot be read is still listed by its
    // path, without a size.
    auto n = std::filesystem::file_size(f, ec);
    allegati += (allegati.empty() ? "" : "\n") + f + (ec ? "" : " (" + VelAllegati::Dimensione(int64_t(n)) + ")");
  }
  for (const auto& m : bozza.AllegatiDaMessaggio.value_or(std::vector<VelAllegatoDaMessaggio>{}))
    allegati += (allegati.empty() ? "" : "\n") + m.Nome.value_or("") + " (" + VelAllegati::Dimensione(m.Byte) + ")";
  if (!allegati.empty()) righe.emplace_back(T("Allegati", "Allegati"), allegati);

  std::string righeGriglia;
  for (size_t i = 0; i < righe.size(); ++i) righeGriglia += (i ? ",Auto" : "Auto");
  auto* griglia = Grid(righeGriglia, "Auto,12,*");
  for (size_t i = 0; i < righe.size(); ++i) {
    auto* l = Resource(Margin(FontSize(TextBlock(righe[i].first + ":"), 12.5), 0, 2, 0, 2), OProprieta::Primo,
                       "VelTestoTenue");
    auto* v = Valore(Visibile(righe[i].second, true));
    v->setObjectName("campo" + Q(righe[i].first));
    Children(griglia, {Row(Column(l, 0, 1), int(i), 1), Row(Column(v, 2, 1), int(i), 1)});
  }

  auto* corpo = new QPlainTextEdit(Q(Visibile(bozza.Testo.value_or(""), true)));
  corpo->setObjectName("corpo");
  corpo->setReadOnly(true);
  // A longer body scrolls inside its own box and leaves the buttons in view.
  corpo->setMaximumHeight(360);
  FontSize(corpo, 13);

  Componi(soloBozza ? T("AiBozzaTitolo", "Un assistente AI vuole salvare una bozza con file del computer")
                    : T("AiConfermaTitolo", "Un assistente AI vuole spedire una mail"),
          {spiega, griglia, corpo}, soloBozza ? T("SalvaBozza", "Salva bozza") : T("AiInvia", "Invia"));
}

McpConfermaWindow::McpConfermaWindow(const std::vector<VelMcp::Definitivo>& definitivi, const std::string& assistente,
                                     QWidget* proprietario)
    : QWidget(proprietario, Qt::Window | Qt::WindowStaysOnTopHint) {
  ++St().Aperte;
  setObjectName("mcpElimina");
  if (proprietario) setWindowModality(Qt::WindowModal);
  auto* spiega = Resource(
      Wrap(FontSize(TextBlock(formato::Componi(
                        OTranslate::Cultura(),
                        OTranslate::P("AiEliminaTesto", int64_t(definitivi.size()),
                                      "{1} vuole eliminare per sempre {0} mail: è già nel Cestino (o l'account non "
                                      "ne ha uno) e non si potrà recuperare.",
                                      "{1} vuole eliminare per sempre {0} mail: sono già nel Cestino (o l'account non "
                                      "ne ha uno) e non si potranno recuperare."),
                        {int64_t(definitivi.size()), Visibile(assistente, false)})),
                    13)),
      OProprieta::Primo, "VelTesto");
  spiega->setTextFormat(Qt::PlainText);
  spiega->setObjectName("spiegazione");

  // Which mails: date, sender, subject and folder, each on one line and cut, so that a long
  // subject or many mails never push the buttons off the screen.
  const auto& cultura = OTranslate::Cultura();
  const size_t mostrati = std::min(definitivi.size(), kMassimiMostrati);
  std::string righeGriglia;
  // Two rows per mail: three mails give six times "Auto". In the columns below, 1 and 3 are gaps
  // of 10.
  for (size_t i = 0; i < mostrati * 2; ++i) righeGriglia += (i ? ",Auto" : "Auto");
  auto* griglia = Grid(righeGriglia, "Auto,10,Auto,10,*");
  griglia->setObjectName("mail");
  // Per mail two lines: date, sender and folder; below them the subject.
  for (size_t i = 0; i < mostrati; ++i) {
    const auto& m = definitivi[i];
    const std::string data = m.Data == ODataOra::Minimo()
                                 ? ""
                                 : formato::Data(cultura, m.Data, "d") + " " + formato::Data(cultura, m.Data, "t");
    const std::string oggetto = m.Oggetto.empty() ? T("SenzaOggetto", "(senza oggetto)") : m.Oggetto;
    // The subject sits in the mail's second row, from column 2 across 3 columns, so for i = 1 it
    // lands in grid row 3. testo is a reference, which holds because data and oggetto live through
    // this turn of the loop.
    struct Campo {
      const std::string& testo;
      size_t unita;
      int riga, colonna, larghe;
    } campi[] = {{data, 20, 0, 0, 1}, {m.Da, 40, 0, 2, 1}, {oggetto, 80, 1, 2, 3}, {m.Cartella, 40, 0, 4, 1}};
    for (int c = 0; c < 4; ++c) {
      // Escaped first and cut afterwards, since escaping lengthens the text: a single U+202E
      // becomes eight units.
      auto* v = Valore(Corto(Visibile(campi[c].testo, false), campi[c].unita));
      v->setWordWrap(false);
      v->setObjectName(QString("mail%1_%2").arg(i).arg(c));
      if (c == 3) Resource(v, OProprieta::Primo, "VelTestoTenue");
      Children(griglia, {Row(Column(v, campi[c].colonna, campi[c].larghe), int(i) * 2 + campi[c].riga, 1)});
    }
  }
  std::vector<QWidget*> parti{spiega, griglia};
  if (definitivi.size() > mostrati) {
    auto* altre = Resource(
        FontSize(TextBlock(formato::Componi(cultura,
                                            OTranslate::P("AiEliminaAltre", int64_t(definitivi.size() - mostrati),
                                                          "…e un'altra mail.", "…e altre {0} mail."),
                                            {int64_t(definitivi.size() - mostrati)})),
                 12.5),
        OProprieta::Primo, "VelTestoTenue");
    altre->setObjectName("altre");
    parti.push_back(altre);
  }
  Componi(T("AiEliminaTitolo", "Un assistente AI vuole eliminare mail per sempre"), parti,
          T("AiEliminaConferma", "Elimina per sempre"));
}

void McpConfermaWindow::Componi(const std::string& titolo, std::vector<QWidget*> parti, const std::string& si) {
  titolo_ = titolo;
  VelUi::Finestra(this, "Velmaris · " + titolo);
  setMinimumWidth(480);
  auto* pila = Margin(Stack(Qt::Vertical, 12), 18, 4, 18, 18);
  annulla_ = OnClick(Content(new QPushButton, T("Annulla", "Annulla")), [this] { close(); });
  annulla_->setObjectName("annulla");
  invia_ = VelUi::PulsantePrincipale(si, [this] {
    // Has to be set before close(), which leads to the destructor that reads it.
    confermato_ = true;
    close();
  });
  invia_->setObjectName("invia");
  // A stray Enter or Space never sends: neither button is a default one, and the focus rests on "Annulla".
  for (auto* b : {annulla_, invia_}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  // Tab passes over this button, so it cannot bring the keyboard focus here.
  invia_->setFocusPolicy(Qt::ClickFocus);
  auto* bottoni = HAlign(Children(Stack(Qt::Horizontal, 8), {annulla_, invia_}), OAllinea::Fine);
  for (auto* p : parti) Children(pila, {p});
  Children(pila, {bottoni});
  auto* carta = VelUi::Pannello(S(Q(titolo).toUpper()), pila);
  auto* radice = new OStackLayout(Qt::Vertical, this);
  radice->setContentsMargins(12, 12, 12, 12);
  radice->addWidget(carta);
  VelUi::AdattaAltezza(this, 640);
  setMinimumWidth(480);
  setMaximumWidth(QWIDGETSIZE_MAX);
  if (auto* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());

  timer_.setSingleShot(true);
  // Read once per window: a later ImpostaAttesa affects just windows built after it. The timer is
  // started in showEvent, so the wait counts from the first showing.
  timer_.setInterval(int(St().Attesa.count()));
}

McpConfermaWindow::~McpConfermaWindow() {
  --St().Aperte;
  // Apri sets fine_; a window constructed directly has none and answers nobody.
  if (fine_) fine_->Valore(confermato_);
}

void McpConfermaWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Restoring a minimized window can send another show event; without the flag it would take the
  // focus, notify again and restart the timeout.
  if (portata_) return;
  portata_ = true;
  annulla_->setFocus(Qt::OtherFocusReason);
  raise();
  activateWindow();
  // The desktop may refuse to raise a window: the urgency hint and a notification say it is there.
  QApplication::alert(this);
  VelNotifiche::Mostra(S(windowTitle()), titolo_, std::nullopt);
  timer_.start();
}

}  // namespace vel::ui
