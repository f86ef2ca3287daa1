#pragma once
// The one table of the program's keyboard shortcuts, and matching key events against them.
#include <QKeyEvent>
#include <Qt>
#include <array>
#include <optional>
#include <string>

namespace vel::ui {

struct VelGesto {
  Qt::Key Tasto = Qt::Key_unknown;
  Qt::KeyboardModifiers Modificatori = Qt::NoModifier;
  friend bool operator==(const VelGesto& a, const VelGesto& b) {
    return a.Tasto == b.Tasto && a.Modificatori == b.Modificatori;
  }
};

struct VelTasto {
  VelGesto Gesto;
  std::string Azione;
  std::string Dove;
  friend bool operator==(const VelTasto&, const VelTasto&) = default;
};

class VelTasti {
 public:
  static inline const VelGesto Nuovo{Qt::Key_N, Qt::ControlModifier};
  static inline const VelGesto Rispondi{Qt::Key_R, Qt::ControlModifier};
  static inline const VelGesto RispondiTutti{Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier};
  static inline const VelGesto Inoltra{Qt::Key_L, Qt::ControlModifier};
  static inline const VelGesto Cerca{Qt::Key_F, Qt::ControlModifier};
  static inline const VelGesto Annulla{Qt::Key_Z, Qt::ControlModifier};
  static inline const VelGesto Impostazioni{Qt::Key_Comma, Qt::ControlModifier};
  static inline const VelGesto Ricevi{Qt::Key_F5, Qt::NoModifier};
  static inline const VelGesto Apri{Qt::Key_Return, Qt::NoModifier};
  static inline const VelGesto Elimina{Qt::Key_Delete, Qt::NoModifier};
  static inline const VelGesto Letto{Qt::Key_M, Qt::NoModifier};
  static inline const VelGesto NessunaEtichetta{Qt::Key_0, Qt::NoModifier};
  static inline const VelGesto DaLeggere{Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier};
  static inline const VelGesto Invia{Qt::Key_Return, Qt::ControlModifier};
  static inline const VelGesto SalvaBozza{Qt::Key_S, Qt::ControlModifier};
  static inline const VelGesto Chiudi{Qt::Key_Escape, Qt::NoModifier};
  static inline const VelGesto Copia{Qt::Key_C, Qt::ControlModifier};
  static inline const VelGesto SelezionaTutto{Qt::Key_A, Qt::ControlModifier};
  static inline const VelGesto Precedente{Qt::Key_Left, Qt::NoModifier};
  static inline const VelGesto Successivo{Qt::Key_Right, Qt::NoModifier};
  static inline const VelGesto Oggi{Qt::Key_T, Qt::NoModifier};

  // The 22 rows, translated at first use.
  static const std::array<VelTasto, 22>& Elenco();
  // Key equal, Alt and Shift equal, Ctrl and Meta counting as one.
  static bool Premuto(const VelGesto& g, const QKeyEvent& e);
  static bool Premuto(const VelGesto& g, Qt::Key tasto, Qt::KeyboardModifiers mod);
  static std::string Testo(const VelGesto& g);
  // The label digit of a key: main-row digits by their key position (so Shift+7 on any layout is 7)
  // and keypad digits; none with Alt, Ctrl or Meta held.
  static std::optional<int> NumeroEtichetta(const QKeyEvent& e);
};

}  // namespace vel::ui
