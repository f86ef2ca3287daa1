#pragma once
// The same look for every window without a style sheet: the program's images, the titled card,
// the primary button and the memory of window placements.
#include <QIcon>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "ui/kit/OControlli.h"

namespace vel {
struct VelStatoUi;
}

namespace vel::ui {

class VelUi {
 public:
  static QIcon Icona();
  static QPixmap Immagine(std::string_view file);
  // A card: header (accent bar, title in semibold 12) over the content, rounded, bordered.
  static OBordo* Pannello(std::string_view titolo, QWidget* contenuto, QWidget* destra = nullptr);
  static OBottone* PulsantePrincipale(std::string_view testo, std::function<void()> azione);
  // Restores the window's placement saved under the key and records it when the window closes.
  static void Ricorda(QWidget* finestra, const std::string& chiave);
  // The UI state the placements live in (the application's, set once at start).
  static void ImpostaStato(VelStatoUi* stato);
  static VelStatoUi* Stato();
  // A window "height fitted to its content" at a fixed width.
  static void AdattaAltezza(QWidget* finestra, int larghezza);
  // A window's frame: title, icon, background bound to "VelSfondo" (or the key given).
  static void Finestra(QWidget* finestra, std::string_view titolo, std::string_view sfondo = "VelSfondo");
  // Qt's own texts (standard buttons, file, print and colour dialogs) in the interface language;
  // replaces what an earlier call loaded. False when the system has no translation for it.
  static bool LinguaQt(std::string_view lingua);
};

}  // namespace vel::ui
