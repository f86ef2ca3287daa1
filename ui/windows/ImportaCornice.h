#pragma once
// What the two import windows share: their frame (a titled card, the scrolling content, the
// status note, Interrompi, Chiudi and Importa, the progress bar), notes and section labels, the
// progress text, and outside text shown as plain text.
#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "import/VelImportaTb.h"

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace vel::ui {

class OBottone;

struct ImportaCornice {
  QWidget* Contenuto = nullptr;  // the scrolling stack the window fills
  QLabel* Stato = nullptr;
  QProgressBar* Barra = nullptr;
  QPushButton* Interrompi = nullptr;
  QPushButton* Chiudi = nullptr;
  OBottone* Importa = nullptr;

  // Builds the frame into the window, titled "<titolo> · Velmaris".
  static ImportaCornice Costruisci(QDialog* finestra, const std::string& titolo);

  // A wrapping note of size 12.5 (plain text).
  static QLabel* Nota(std::string_view testo, std::string_view colore = "VelTestoTenue");
  // A section label: size 14, weight 600, top margin 8.
  static QLabel* Etichetta(std::string_view testo);
  // Outside text (names, paths) kept apart from the text around it in either direction.
  static QString Isolato(std::string_view s);
  // The same as a check box's text, where "&" would mark an access key.
  static QString PerCasella(std::string_view s);
  // "restano circa 3 min", "restano circa 12 s", or empty.
  static std::string Restano(const std::optional<std::chrono::duration<double>>& restante);
  // "<folder> · <n> messaggi · restano circa …"
  static std::string TestoAvanzamento(const VelAvanzamentoTb& a);
  // The bar's position, 0 to 1000 (a folder that grows meanwhile passes its total).
  static int PosizioneBarra(const VelAvanzamentoTb& a);
  // The progress report shown in the frame.
  void Avanzamento(const VelAvanzamentoTb& a) const;
};

}  // namespace vel::ui
