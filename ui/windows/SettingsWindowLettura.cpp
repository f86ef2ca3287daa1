// The "Lettura" page: how messages open and show, the suspicious-sender warning, and the trusted
// senders whose remote images always show.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "core/OTranslate.h"
#include "core/records/VelSettings.h"
#include "ui/kit/OAva.h"
#include "ui/windows/McpConfermaWindow.h"
#include "ui/windows/SettingsWindow.h"

namespace vel::ui {

using namespace OAva;

// Builds the page in one pass from the stored settings and returns it. The switches write straight
// back to the settings object, and their callbacks hold a reference to that object, not to the
// local name, so it must outlive the page. The trusted senders are read once as a snapshot, and
// removing one changes the stored list and then asks for the whole page again instead of deleting
// a single row.
QWidget* SettingsWindow::Lettura() {
  VelSettings& imp = *imp_;
  auto* pagina = Sezione();
  auto* letto = Scelta(T("ImpSegnaLetto", "Aprire una mail la segna come letta"), imp.SegnaLettoAllApertura(),
                       [&imp](bool v) { imp.SegnaLettoAllApertura(v); });
  letto->setObjectName("segnaLetto");
  auto* html = Scelta(T("ImpMostraHtml", "Mostra le mail HTML formattate (altrimenti come testo semplice)"),
                      imp.MostraHtml(), [&imp](bool v) {
                        imp.MostraHtml(v);
                        // The hook may be unset, hence the test. It runs after the setting is
                        // stored, so a hook that reads the setting finds the new value.
                        if (InterruttoreHtml) InterruttoreHtml(v);
                      });
  html->setObjectName("mostraHtml");
  auto* avvisa = Scelta(T("ImpAvvisaMittenti", "Avvisa dei mittenti sospetti"), imp.AvvisaMittentiSospetti(),
                        [&imp](bool v) { imp.AvvisaMittentiSospetti(v); });
  avvisa->setObjectName("avvisaMittenti");
  Children(pagina, {letto, html, avvisa,
                    Nota(T("ImpAvvisaMittentiNota",
                           "Un riquadro arancione sopra la mail quando il server non ha potuto verificare il mittente, "
                           "o quando nome o dominio imitano qualcuno che conosci.")),
                    Titolo(T("ImpMittentiFidati", "Mittenti fidati (immagini remote sempre mostrate)"))});
  std::vector<std::string> fidati = imp.MittentiFidati().value_or(std::vector<std::string>{});
  // Sorts the local list only. The comparison is by bytes, so "Zoe@x" comes before "anna@x".
  std::sort(fidati.begin(), fidati.end());
  if (fidati.empty())
    Children(pagina, {Nota(T("ImpNessunFidato", "Nessuno: le immagini remote si mostrano solo su richiesta."))});
  for (const auto& indirizzo : fidati) {
    auto* via = Content(new QPushButton, T("Rimuovi", "Rimuovi"));
    via->setObjectName("rimuoviFidato");
    // The address is captured by value because the list ends with this method while the button
    // lives on. It is the raw address that gets removed; the label shows the Visibile form of it.
    OnClick(via, [this, indirizzo] {
      imp_->ImpostaFidato(indirizzo, false);
      MostraPoi("Lettura");
    });
    auto* testo = VAlign(
        Resource(FontSize(TextBlock(McpConfermaWindow::Visibile(indirizzo, false)), 13), OProprieta::Primo, "VelTesto"),
        OAllinea::Centro);
    testo->setObjectName("fidato");
    auto* riga = Children(DockPanel(), {Dock(via, OLato::Right), testo});
    riga->setObjectName("rigaFidato");
    Children(pagina, {riga});
  }
  return pagina;
}

}  // namespace vel::ui
