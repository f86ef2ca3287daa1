// The "Aspetto" page: the theme and the main window's layout, each a group of radio buttons that
// writes its setting when a button becomes selected with another value.
#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>

#include "core/OTranslate.h"
#include "core/records/VelSettings.h"
#include "ui/kit/OAva.h"
#include "ui/kit/VelTheme.h"
#include "ui/windows/SettingsWindow.h"

namespace vel::ui {

using namespace OAva;

namespace {

// One radio button per value, the current one selected before the handler connects.
template <class E>
void Gruppo(QWidget* pagina, const char* nome, const std::vector<std::pair<E, std::string>>& voci, E attuale,
            std::function<void(E)> scegli) {
  // Each call makes its own group. The page holds two sets of radio buttons under one parent, and
  // without separate groups Qt would let a choice in one set clear the choice in the other.
  auto* gruppo = new QButtonGroup(pagina);
  gruppo->setObjectName(nome);
  for (const auto& [valore, testo] : voci) {
    auto* r = Resource(new QRadioButton(Q(testo)), OProprieta::Primo, "VelTesto");
    r->setObjectName(QString(nome) + QString::number(int(valore)));
    // When attuale equals none of the listed values, no button starts selected.
    r->setChecked(valore == attuale);
    // The value doubles as the button id, and the handler casts that id back to E. An enum value
    // of -1 would not survive this, because addButton takes -1 as a request to assign an id
    // itself.
    gruppo->addButton(r, int(valore));
    Children(pagina, {r});
  }
  QObject::connect(gruppo, &QButtonGroup::idToggled, pagina, [scegli = std::move(scegli)](int id, bool acceso) {
    // One click toggles two buttons, the old one off and the new one on. Passing on just the
    // second means scegli runs once per change, with the new value.
    if (acceso) scegli(E(id));
  });
}
}  // namespace

QWidget* SettingsWindow::Aspetto() {
  VelSettings& imp = *imp_;
  auto* pagina = Sezione();
  Children(pagina, {Resource(FontWeight(FontSize(TextBlock(T("AspettoTema", "Tema dell'interfaccia")), 14), 600),
                             OProprieta::Primo, "VelTesto")});
  std::vector<std::pair<VelTema, std::string>> temi;
  for (VelTema t : {VelTema::Automatico, VelTema::Chiaro, VelTema::Scuro}) temi.emplace_back(t, VelTheme::Nome(t));
  // E is written out because a lambda cannot be deduced as std::function<void(E)>. The handler
  // holds a reference to the settings, so they must outlive the page.
  Gruppo<VelTema>(pagina, "tema", temi, imp.Tema(), [&imp](VelTema t) { imp.Tema(t); });
  Children(pagina, {Margin(Testo(T("AspettoTemaNota",
                                   "Automatico segue il tema del sistema operativo. Il cambio è "
                                   "immediato.")),
                           0)});
  Children(pagina, {Titolo(T("AspettoDisposizione", "Disposizione della finestra principale"))});
  Gruppo<VelDisposizione>(
      pagina, "disposizione",
      {{VelDisposizione::TrePannelli,
        T("DisposizioneTrePannelli", "Tre pannelli: elenco in alto, lettura della mail in basso")},
       {VelDisposizione::FinestraSeparata,
        T("DisposizioneFinestra",
          "Elenco a tutta altezza: la mail si apre in una finestra separata (doppio clic o Invio)")}},
      imp.Disposizione(), [&imp](VelDisposizione d) { imp.Disposizione(d); });
  return pagina;
}

}  // namespace vel::ui
