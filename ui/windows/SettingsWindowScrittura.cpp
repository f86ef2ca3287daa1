// The "Scrittura" page: the plain and the HTML signature with its preview, quoting, the
// forgotten-attachment check, the send delay and the reply templates. The stored HTML signature is always the cleaned
// one; the source box keeps what the user typed.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "core/OFormato.h"
#include "core/OTranslate.h"
#include "core/VelWorker.h"
#include "core/records/VelSettings.h"
#include "engine/messaggi/VelFirma.h"
#include "render/view/OHtmlView.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OControlli.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/windows/SettingsWindow.h"

namespace vel::ui {

using namespace OAva;

namespace {

std::string Secondi(int s) { return OTranslate::P("SecondiN", s, "{0} secondo", "{0} secondi"); }

// Typed HTML beyond this is refused rather than cleaned and stored into every message.
constexpr size_t kMassimoDigitato = 1'048'576;

class CasellaFirma : public QPlainTextEdit {
 public:
  std::function<void()> Uscita;

 protected:
  void focusOutEvent(QFocusEvent* e) override {
    QPlainTextEdit::focusOutEvent(e);
    if (Uscita) Uscita();
  }
};
}  // namespace

void SettingsWindow::ImpostaControllaAllegati(bool v) { imp_->ControllaAllegati(v); }
void SettingsWindow::ImpostaAvvisaMittenti(bool v) { imp_->AvvisaMittentiSospetti(v); }

QComboBox* SettingsWindow::RitardoInvio() {
  auto* c = new QComboBox;
  c->setObjectName("ritardoInvio");
  c->setFixedWidth(200);
  int attuale = imp_->RitardoInvioSecondi();
  int scelta = -1;
  for (size_t i = 0; i < kRitardi.size(); ++i) {
    int s = kRitardi[i];
    c->addItem(Q(s == 0 ? T("SubitoSenzaAttesa", "Subito (senza «Annulla invio»)") : Secondi(s)));
    if (s == attuale) scelta = int(i);
  }
  // A stored delay the list lacks keeps an entry of its own instead of passing for "at once".
  if (scelta < 0) {
    auto pos = std::find_if(kRitardi.begin(), kRitardi.end(), [&](int s) { return s > attuale; });
    scelta = int(pos - kRitardi.begin());
    c->insertItem(scelta, Q(Secondi(attuale)));
  }
  c->setCurrentIndex(scelta);
  std::vector<int> valori(kRitardi.begin(), kRitardi.end());
  if (int(valori.size()) < c->count()) valori.insert(valori.begin() + scelta, attuale);
  QObject::connect(c, &QComboBox::currentIndexChanged, c, [this, valori](int i) {
    if (i >= 0 && i < int(valori.size())) imp_->RitardoInvioSecondi(valori[size_t(i)]);
  });
  return c;
}

QWidget* SettingsWindow::FirmaHtml() {
  auto* blocco = Margin(Stack(Qt::Vertical, 6), 0, 6, 0, 0);
  auto* anteprima = new OHtmlView(worker_);
  anteprima->setObjectName("anteprimaFirma");
  anteprima->setMaximumHeight(220);
  anteprima->setMinimumHeight(60);
  auto* cornice = new OBordo;
  cornice->ImpostaSpessore(1);
  cornice->ImpostaBordo(QColor("#C8C8C8"));
  cornice->ImpostaRaggio(4);
  cornice->ImpostaImbottitura(QMargins(8, 8, 8, 8));
  cornice->ImpostaSfondo(QBrush(Qt::white));
  cornice->ImpostaFiglio(anteprima);
  auto* nessuna = Nota(T("FirmaNessuna", "Nessuna firma HTML: si usa solo quella di testo."));
  nessuna->setObjectName("firmaNessuna");
  auto* errore = Wrap(FontSize(TextBlock(), 12.5));
  errore->setObjectName("erroreFirma");
  VelTheme::Dipingi(errore, OProprieta::Primo, QColor("#E5484D"));
  errore->hide();
  auto* sorgente = new QPlainTextEdit;
  sorgente->setObjectName("sorgenteFirma");
  sorgente->setFixedHeight(140);
  // Source wraps anywhere: a data URL is one word of hundreds of KB, and breaking it at word
  // boundaries first made opening the box take most of a minute.
  sorgente->setWordWrapMode(QTextOption::WrapAnywhere);
  QFont f;
  f.setFamilies({"Consolas", "Menlo", "DejaVu Sans Mono", "monospace"});
  f.setStyleHint(QFont::Monospace);
  f.setPixelSize(12);
  sorgente->setFont(f);
  sorgente->hide();
  auto* togli = Margin(Content(new QPushButton, T("FirmaTogli", "Togli")), 0, 0, 8, 6);
  togli->setObjectName("togliFirma");
  auto* modifica = Margin(Content(new QPushButton, T("FirmaModificaHtml", "Modifica HTML")), 0, 0, 8, 6);
  modifica->setObjectName("modificaFirma");
  auto* immagine = Margin(Content(new QPushButton, T("FirmaScegliImmagine", "Scegli immagine…")), 0, 0, 8, 6);
  immagine->setObjectName("firmaImmagine");
  auto* file = Margin(Content(new QPushButton, T("FirmaApriHtml", "Apri file HTML…")), 0, 0, 8, 6);
  file->setObjectName("firmaFileHtml");

  // The preview, the note and "Togli" follow the stored signature; the box too unless typed in.
  // The hidden box stays empty: laying out a picture's data URL (hundreds of KB on one line)
  // costs the page half a second or more, so the text goes in only when the box is opened.
  auto riempi = [this, sorgente] {
    QSignalBlocker blocca(sorgente);
    sorgente->setPlainText(Q(imp_->FirmaHtml().value_or("")));
  };
  auto aggiorna = [this, anteprima, cornice, nessuna, togli, sorgente, riempi](bool daSorgente) {
    std::string html = imp_->FirmaHtml().value_or("");
    anteprima->SetHtml(html.empty() ? std::nullopt : std::optional<std::string>(html));
    cornice->setVisible(!html.empty());
    togli->setVisible(!html.empty());
    nessuna->setVisible(html.empty());
    if (daSorgente) return;
    if (!sorgente->isHidden()) {
      riempi();
    } else {
      QSignalBlocker blocca(sorgente);
      sorgente->clear();
    }
  };
  auto mostraErrore = [errore](const std::optional<std::string>& e) {
    errore->setText(e ? Q(*e) : QString());
    errore->setVisible(e.has_value());
  };
  aggiorna(false);
  QObject::connect(sorgente, &QPlainTextEdit::textChanged, sorgente, [this, sorgente, aggiorna, mostraErrore] {
    if (!sorgente->isVisible()) return;
    std::string testo = S(sorgente->toPlainText());
    if (testo.size() > kMassimoDigitato) {
      mostraErrore(formato::Componi(OTranslate::Cultura(),
                                    T("FirmaImmagineGrande",
                                      "Il file è troppo grande per una firma (massimo {0} KB): ogni "
                                      "mail lo porterebbe con sé."),
                                    {int64_t(kMassimoDigitato / 1024)}));
      return;
    }
    mostraErrore(std::nullopt);
    imp_->FirmaHtml(VelFirma::Pulisci(testo));
    aggiorna(true);
  });
  OnClick(modifica, [sorgente, modifica, riempi] {
    if (sorgente->isHidden()) riempi();
    sorgente->setVisible(!sorgente->isVisible());
    Content(modifica,
            sorgente->isVisible() ? T("FirmaNascondiHtml", "Nascondi HTML") : T("FirmaModificaHtml", "Modifica HTML"));
  });
  OnClick(togli, [this, aggiorna, mostraErrore] {
    mostraErrore(std::nullopt);
    imp_->FirmaHtml(std::string());
    aggiorna(false);
  });
  // Only the last pick counts: an earlier one ending later must not put back its picture or error.
  auto ultima = std::make_shared<int>(0);
  auto converti = [this, aggiorna, mostraErrore, blocco, ultima](std::function<VelFirma::Esito()> lavoro) {
    QPointer<QWidget> vivo(blocco);
    const int questa = ++*ultima;
    worker_.Run(VelPriorita::Utente, std::move(lavoro))
        .Poi(VelPostaUi::Dispatcher(),
             [this, vivo, aggiorna, mostraErrore, ultima, questa](VelTask<VelFirma::Esito> t) {
               if (!vivo || t.Annullato() || questa != *ultima) return;
               if (t.Fallito()) {
                 mostraErrore(std::string("?"));
                 return;
               }
               const auto& [firma, problema] = t.Risultato();
               mostraErrore(problema);
               if (firma) imp_->FirmaHtml(*firma);
               aggiorna(false);
             });
  };
  OnClick(immagine, [this, converti] {
    QString filtro = Q(T("FirmaImmagini", "Immagini (png, jpg, gif, webp)")) + " (";
    for (const auto& e : VelFirma::EstensioniImmagine) filtro += "*" + Q(e) + " ";
    filtro = filtro.trimmed() + ")";
    auto scelto = ScegliFile(T("FirmaScegliImmagine", "Scegli immagine…"), S(filtro), VelCartelleDialoghi::Tipo::Altro);
    if (scelto) converti([p = *scelto] { return VelFirma::DaImmagine(p); });
  });
  OnClick(file, [this, converti] {
    auto scelto = ScegliFile(T("FirmaApriHtml", "Apri file HTML…"),
                             T("FirmaFileHtml", "Pagine HTML") + " (*.html *.htm)", VelCartelleDialoghi::Tipo::Altro);
    if (scelto) converti([p = *scelto] { return VelFirma::DaFileHtml(p); });
  });
  auto* bottoni = Children(WrapPanel(0), {immagine, file, modifica, togli});
  Children(blocco, {Titolo(T("ImpFirmaHtml", "Firma in HTML o con immagine")),
                    Nota(T("ImpFirmaHtmlNota",
                           "Nei messaggi inviati prende il posto della firma di testo (chi legge "
                           "solo testo vede quella di testo). Un logo o la firma scansionata "
                           "viaggiano dentro la mail, non come allegato.")),
                    cornice, nessuna, bottoni, errore, sorgente});
  return blocco;
}

QWidget* SettingsWindow::Scrittura() {
  VelSettings& imp = *imp_;
  auto* pagina = Sezione();
  auto* firma = new CasellaFirma;
  firma->setObjectName("firma");
  firma->setPlainText(Q(imp.Firma().value_or("")));
  firma->setFixedHeight(90);
  auto salva = [firma, &imp] {
    std::string t = S(firma->toPlainText());
    if (t != imp.Firma().value_or("")) imp.Firma(t);
  };
  QObject::connect(firma, &QPlainTextEdit::textChanged, firma, salva);
  firma->Uscita = salva;
  auto* cita = Scelta(T("ImpCita", "Nelle risposte cita il messaggio originale"), imp.CitaNelleRisposte(),
                      [&imp](bool v) { imp.CitaNelleRisposte(v); });
  cita->setObjectName("cita");
  auto* allegati =
      Scelta(T("ImpControllaAllegati", "Prima di inviare, chiedi se il testo parla di un allegato che manca"),
             imp.ControllaAllegati(), [this](bool v) { ImpostaControllaAllegati(v); });
  allegati->setObjectName("controllaAllegati");
  Children(pagina, {Titolo(T("ImpFirma", "Firma")),
                    Nota(T("ImpFirmaNota", "Aggiunta in fondo ai messaggi nuovi e alle risposte, dopo la riga «-- ».")),
                    firma, FirmaHtml(), cita, allegati, Titolo(T("ImpAnnullaInvio", "Annulla invio")),
                    HAlign(RitardoInvio(), OAllinea::Inizio),
                    Nota(T("ImpAnnullaInvioNota",
                           "Dopo «Invia» il messaggio aspetta questi secondi prima di partire: "
                           "nella barra in basso c'è «Annulla invio» per ripensarci.")),
                    ElencoModelli()});
  return pagina;
}

}  // namespace vel::ui
