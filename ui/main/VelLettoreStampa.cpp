// The reader pane's PDF and .eml commands. The PDF is photographed and composed on the job queue,
// from the message shown when the command started.
#include <QPointer>

#include "core/OAtomicFile.h"
#include "core/OFormato.h"
#include "core/OLog.h"
#include "core/OTranslate.h"
#include "core/VelLog.h"
#include "core/records/VelSettings.h"
#include "engine/messaggi/VelFileMessaggi.h"
#include "ui/kit/OAva.h"
#include "ui/kit/OPrintDialog.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/kit/VelPostaUi.h"
#include "ui/main/VelLettore.h"
#include "ui/main/VelPdfMail.h"

namespace vel::ui {

using namespace OAva;

namespace {

// Lets the job hand back the PDF's bytes and the cut flag as one value.
struct FilePdf {
  std::string Byte;
  bool Tagliato = false;
};
}  // namespace

// Makes the PDF on the queue and hands it to poi on the UI thread, together with the message it
// was made from. ApriPdf and SalvaPdf differ just in what they do with the bytes. With no current
// message nothing happens.
void VelLettore::ConPdf(std::function<void(const std::string&, const VelMessaggioVista&)> poi) {
  auto v = Corrente();
  if (!v) return;
  auto t = coda_.Run(
      VelPriorita::Utente,
      [v] {
        FilePdf p;
        // PdfDi fills the bytes through its second argument and returns the page pictures. Just
        // the cut flag is kept from those, so the PNGs are freed with the temporary.
        p.Tagliato = VelPdfMail::PdfDi(*v, p.Byte).Tagliate;
        return p;
      },
      {}, "pdf della mail");
  t.Poi(VelPostaUi::Dispatcher(), [w = QPointer<VelLettore>(this), v, poi = std::move(poi)](VelTask<FilePdf> esito) {
    // If the pane has been closed the PDF is dropped and poi does not run, so no file is written
    // either.
    if (!w) return;
    const std::string titolo = T("PdfTitolo", "PDF della mail");
    FilePdf p;
    try {
      p = esito.Prendi();
      // Inside the try on purpose: what poi throws, for example when the temporary file cannot be
      // written, is reported to the user in the same way as a failed composition.
      poi(p.Byte, *v);
    } catch (const std::exception& e) {
      w->Avvisa(titolo,
                formato::Componi(OTranslate::Cultura(), T("PdfNonRiuscito", "Il PDF non si è potuto creare: {0}"),
                                 {std::string(e.what())}));
      return;
    }
    // Said after poi has had the file, since a shortened PDF is still delivered.
    if (p.Tagliato)
      w->Avvisa(titolo,
                formato::Componi(OTranslate::Cultura(),
                                 T("PdfTagliato", "La mail è troppo lunga: il PDF ne contiene le prime {0} pagine."),
                                 {int64_t(VelPdfMail::kMassimoPagine)}));
  });
}

// The {0} marks in All and PagesInvalid are passed on unfilled; the dialog gets the page count as
// a separate argument.
OPrintTexts VelLettore::TestiStampa() {
  OPrintTexts t;
  t.Title = T("StampaTitolo", "Stampa");
  t.Printer = T("StampaStampante", "Stampante");
  t.Copies = T("StampaCopie", "Copie");
  t.Pages = T("StampaPagine", "Pagine");
  t.All = T("StampaTutte", "Tutte ({0})");
  t.Only = T("StampaSolo", "Solo");
  t.PagesExample = T("StampaSoloEsempio", "1-3, 5");
  t.Colors = T("StampaColori", "Colori");
  t.Color = T("StampaAColori", "A colori");
  t.BlackAndWhite = T("StampaBiancoNero", "Bianco e nero");
  t.BothSides = T("StampaFronteRetro", "Fronte-retro");
  t.Print = T("StampaTitolo", "Stampa");
  t.Cancel = T("Annulla", "Annulla");
  t.NoPrinter = T("StampaNessuna", "Nessuna stampante trovata");
  t.PagesInvalid = T("StampaPagineErrate", "Pagine non valide: scrivi per esempio 1-3, 5 (da 1 a {0})");
  return t;
}

// Goes through three stages: the pages are drawn on the queue, the dialog is shown on the UI
// thread, and the printing goes back to the queue. The pages come first because the dialog needs
// to know how many there are.
void VelLettore::Stampa() {
  auto v = Corrente();
  if (!v || !window()) return;
  auto pagine = coda_.Run(
      VelPriorita::Utente, [v] { return VelPdfMail::PagineDi(*v); }, {}, "pagine della mail");
  pagine.Poi(VelPostaUi::Dispatcher(), [w = QPointer<VelLettore>(this), v](VelTask<VelPdfMail::Pagine> t) {
    if (!w) return;
    VelPdfMail::Pagine p;
    try {
      p = t.Prendi();
    } catch (const std::exception& e) {
      w->Avvisa(T("StampaNonRiuscita", "Stampa non riuscita"), e.what());
      return;
    }
    OPrintSettings inizio;
    // Without settings the dialog starts from the defaults of OPrintSettings.
    if (w->impostazioni_) {
      inizio.Printer = w->impostazioni_->Stampante().value_or("");
      inizio.Color = w->impostazioni_->StampaColore();
      inizio.Duplex = w->impostazioni_->StampaFronteRetro();
    }
    auto scelta = OPrintDialog::Show(w, int32_t(p.Png.size()), TestiStampa(), std::nullopt, inizio);
    // The page count was read in the statement above, before p is moved away here. The pages wait
    // in their compressed form while the dialog is open and are decoded when the user has
    // confirmed.
    scelta.Poi(VelPostaUi::Dispatcher(), [w, v, p = std::move(p)](VelTask<std::optional<OPrintSettings>> s) mutable {
      // The pane may have been closed behind the dialog, so it is tested before anything else. A
      // dialog that was cancelled or failed ends the command without a message.
      if (!w || s.Annullato() || s.Fallito()) return;
      auto impostazioni = s.Prendi();
      if (!impostazioni) return;
      if (auto* i = w->impostazioni_) {
        // Each value is compared first, so printing again with the same choices writes nothing to
        // the settings.
        if (i->Stampante() != impostazioni->Printer) i->Stampante(impostazioni->Printer);
        if (i->StampaColore() != impostazioni->Color) i->StampaColore(impostazioni->Color);
        if (i->StampaFronteRetro() != impostazioni->Duplex) i->StampaFronteRetro(impostazioni->Duplex);
      }
      OPrintJob job;
      job.Title = v->Oggetto;
      // The PNGs carry their resolution, so the decoded images keep the physical size they were
      // drawn for.
      for (const auto& png : p.Png) {
        QImage img;
        img.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG");
        job.Pages.push_back(std::move(img));
      }
      // The next continuation needs this one flag, so the page data is not carried along with it.
      const bool tagliata = p.Tagliate;
      auto stampa = OPrint::PrintAsync(w->coda_, std::move(job), *impostazioni);
      stampa.Poi(VelPostaUi::Dispatcher(), [w, tagliata](VelTask<OPrintResult> r) {
        if (!w) return;
        // A job that threw is turned into a failed result, so one branch below handles it together
        // with the failures the printer reports.
        OPrintResult esito = r.Fallito() ? OPrintResult::Failed("?") : r.Prendi();
        if (!esito.Ok) {
          VelLog::Info("stampa non riuscita: " + esito.Message);
          (void)VelConferma::Mostra(w->window(), T("StampaNonRiuscita", "Stampa non riuscita"), esito.Message);
          return;
        }
        OLog::Log("stampa: " + std::to_string(esito.Pages) + " pagine");
        if (tagliata)
          w->Avvisa(
              T("StampaTitolo", "Stampa"),
              formato::Componi(OTranslate::Cultura(),
                               T("StampaTagliata", "La mail è troppo lunga: se ne sono stampate le prime {0} pagine."),
                               {int64_t(VelPdfMail::kMassimoPagine)}));
      });
    });
  });
}

void VelLettore::ApriPdf() {
  ConPdf([w = QPointer<VelLettore>(this)](const std::string& pdf, const VelMessaggioVista& v) {
    // Written to the folder for temporary PDFs, which is emptied when the program exits. The file
    // is meant for the viewer and not for keeping.
    const std::string file = VelPdfMail::SalvaPerStampa(pdf, v.Oggetto);
    if (w && w->ApriFile && !w->ApriFile(file)) VelLog::Info("pdf della mail non aperto: " + file);
  });
}

// Asks for the destination before any page is drawn, so backing out of the dialog costs no work.
void VelLettore::SalvaPdf() {
  auto v = Corrente();
  if (!v) return;
  auto file = FileDaSalvare(VelCartelleDialoghi::Tipo::Pdf, T("SalvaComePdf", "Salva come PDF…"),
                            VelPdfMail::NomeFile(v->Oggetto), "PDF (*.pdf)");
  if (!file) return;
  // The generation is noted now and compared at the end, to tell whether the pane has since gone
  // on to show something else.
  ConPdf([w = QPointer<VelLettore>(this), f = *file, generazione = generazione_](const std::string& pdf,
                                                                                 const VelMessaggioVista&) {
    try {
      // Has a try of its own so that the message can name the file. Left to ConPdf, the same
      // exception would be reported as a PDF that could not be created.
      OAtomicFile::ScriviByte(f, pdf, true);
    } catch (const std::exception& e) {
      if (w)
        w->Avvisa(
            T("PdfTitolo", "PDF della mail"),
            formato::Componi(OTranslate::Cultura(), T("PdfNonSalvato", "Il PDF non si è potuto salvare in {0}: {1}"),
                             {f, std::string(e.what())}));
      return;
    }
    // The file is saved in any case; the note is skipped when the pane has moved on, where it
    // would appear to be about the wrong message.
    if (w && w->generazione_ == generazione)
      w->Esito(formato::Componi(OTranslate::Cultura(), T("PdfSalvato", "PDF salvato in {0}"), {f}));
  });
}

// Puts a short outcome into the label of the bar above the body, replacing the text that was
// there.
void VelLettore::Esito(const std::string& testo) {
  notaImmagini_->setText(Q(testo));
  // isVisibleTo asks whether the bar would show if the pane did, so a bar inside a pane that is
  // itself hidden still counts as shown and keeps its buttons.
  if (barraCorpo_->isVisibleTo(this)) return;
  // A plain-text message has no HTML or text to switch between: the bar carries the note alone.
  pulsanteHtml_->hide();
  pulsanteTesto_->hide();
  barraCorpo_->show();
}

void VelLettore::SalvaEml() {
  auto v = Corrente();
  if (!v || v->Id <= 0) return;
  const uint64_t generazione = generazione_;
  SalvaComeEml({v->Id}, [w = QPointer<VelLettore>(this), generazione](const std::string& esito) {
    // The same generation test as for the PDF: the outcome is shown if the pane has not moved on
    // since the command.
    if (w && w->generazione_ == generazione) w->Esito(esito);
  });
}

// Copies the messages into a folder the user picks. fatto gets the finished sentence on the UI
// thread; it is not called when the list is empty, the folder dialog is dismissed, the job fails
// or the pane is gone.
void VelLettore::SalvaComeEml(std::vector<int32_t> ids, std::function<void(const std::string&)> fatto) {
  if (!parti_.FileMessaggi || ids.empty()) return;
  const std::string titolo = T("SalvaComeEml", "Salva come .eml…");
  auto cartella = CartellaDaScegliere(VelCartelleDialoghi::Tipo::Eml, titolo);
  if (!cartella) return;
  auto t = coda_.Run(
      VelPriorita::Utente, [file = parti_.FileMessaggi, ids, c = *cartella] { return file->CopiaComeEml(ids, c); }, {},
      "mail in .eml");
  // The number asked for is kept, because the job returns just the files it wrote and the two are
  // compared below.
  t.Poi(VelPostaUi::Dispatcher(), [w = QPointer<VelLettore>(this), c = *cartella, titolo, n = ids.size(),
                                   fatto = std::move(fatto)](VelTask<std::vector<std::string>> esito) {
    if (!w) return;
    std::vector<std::string> scritti;
    try {
      scritti = esito.Prendi();
    } catch (const std::exception& e) {
      w->Avvisa(titolo,
                formato::Componi(OTranslate::Cultura(), T("EmlNonSalvate", "Le mail non si sono potute salvare: {0}"),
                                 {std::string(e.what())}));
      return;
    }
    const auto& cultura = OTranslate::Cultura();
    std::string detto;
    // Fewer files than ids is a partial success, not an error. With 5 asked for and 3 written the
    // text reads "3 di 5 mail salvate".
    if (scritti.size() < n) {
      VelLog::Info("mail in .eml: " + std::to_string(scritti.size()) + " di " + std::to_string(n) + " salvate");
      // {0} is the number asked for and {1} the number written; singular or plural follows the
      // first.
      detto = formato::Componi(
          cultura,
          OTranslate::P("MailSalvateEmlInParte", int64_t(n),
                        "{1} di {0} mail salvata come .eml in {2}: le altre non sono più nell'archivio",
                        "{1} di {0} mail salvate come .eml in {2}: le altre non sono più nell'archivio"),
          {int64_t(n), int64_t(scritti.size()), c});
    } else {
      detto = formato::Componi(cultura,
                               OTranslate::P("MailSalvateEmlIn", int64_t(scritti.size()),
                                             "{0} mail salvata come .eml in {1}", "{0} mail salvate come .eml in {1}"),
                               {int64_t(scritti.size()), c});
    }
    // The folder is not opened when nothing was written to it, but fatto still gets the sentence
    // with the zero.
    if (!scritti.empty() && w->ApriCartella) w->ApriCartella(c);
    if (fatto) fatto(detto);
  });
}

}  // namespace vel::ui
