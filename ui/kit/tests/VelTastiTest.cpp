/*
 * Checks VelTasti with hand-built key events: which events match a gesture, how a gesture is
 * written for the user, which digit key an event stands for, and how the shortcut table is
 * grouped. The events go straight to VelTasti, so no window, focus or event loop takes part.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "ui/kit/VelTasti.h"

namespace vel::ui {
namespace {

// The native scan code tells which physical key was pressed; left at 0, the event carries only the
// Qt key and the modifiers.
QKeyEvent Evento(int tasto, Qt::KeyboardModifiers mod, quint32 codice = 0) {
  return QKeyEvent(QEvent::KeyPress, tasto, mod, codice, 0, 0);
}

TEST(Tasti, Premuto) {
  struct Caso {
    VelGesto g;
    int tasto;
    Qt::KeyboardModifiers mod;
    bool atteso;
  };
  const auto C = Qt::ControlModifier, M = Qt::MetaModifier, A = Qt::AltModifier, S = Qt::ShiftModifier;
  // Ctrl and Meta count as the same modifier, alone or together, while an extra Alt or Shift
  // breaks the match. Ctrl+Return belongs to Invia and not to Apri, and Enter on the keypad
  // matches a plain Return although Qt adds KeypadModifier.
  for (const Caso& c : {Caso{VelTasti::Nuovo, Qt::Key_N, C, true}, Caso{VelTasti::Nuovo, Qt::Key_N, M, true},
                        Caso{VelTasti::Nuovo, Qt::Key_N, C | M, true}, Caso{VelTasti::Nuovo, Qt::Key_N, {}, false},
                        Caso{VelTasti::Nuovo, Qt::Key_N, C | A, false}, Caso{VelTasti::Nuovo, Qt::Key_N, C | S, false},
                        Caso{VelTasti::Apri, Qt::Key_Return, C, false}, Caso{VelTasti::Invia, Qt::Key_Return, C, true},
                        Caso{VelTasti::Apri, Qt::Key_Enter, Qt::KeypadModifier, true},
                        Caso{VelTasti::RispondiTutti, Qt::Key_R, C | S, true}}) {
    auto e = Evento(c.tasto, c.mod);
    EXPECT_EQ(VelTasti::Premuto(c.g, e), c.atteso) << VelTasti::Testo(c.g) << " mod " << int(c.mod);
  }
}

TEST(Tasti, Testo) {
  EXPECT_EQ(VelTasti::Testo(VelTasti::DaLeggere), "Ctrl+Maiusc+U");
  EXPECT_EQ(VelTasti::Testo(VelTasti::Elimina), "Canc");
  EXPECT_EQ(VelTasti::Testo(VelTasti::Impostazioni), "Ctrl+,");
  EXPECT_EQ(VelTasti::Testo(VelTasti::NessunaEtichetta), "0");
  EXPECT_EQ(VelTasti::Testo(VelTasti::Invia), "Ctrl+Invio");
  EXPECT_EQ(VelTasti::Testo(VelTasti::Ricevi), "F5");
  EXPECT_EQ(VelTasti::Testo(VelTasti::Precedente), "←");
  EXPECT_EQ(VelTasti::Testo(VelGesto{Qt::Key_X, Qt::MetaModifier | Qt::AltModifier}), "Win+Alt+X");
}

TEST(Tasti, NumeroEtichetta) {
  // Shift+7 on an Italian layout gives "/", but the key is the 7 of the digit row (X keycode 16).
  EXPECT_EQ(VelTasti::NumeroEtichetta(Evento(Qt::Key_Slash, Qt::ShiftModifier, 16)), 7);
  // Keycode 79 is the keypad's 7, outside the digit row (keycodes 10 to 19 for 1 to 0), so the
  // digit comes from the Qt key.
  EXPECT_EQ(VelTasti::NumeroEtichetta(Evento(Qt::Key_7, Qt::KeypadModifier, 79)), 7);
  EXPECT_EQ(VelTasti::NumeroEtichetta(Evento(Qt::Key_0, {}, 19)), 0);
  EXPECT_EQ(VelTasti::NumeroEtichetta(Evento(Qt::Key_7, Qt::ControlModifier, 16)), std::nullopt);
  EXPECT_EQ(VelTasti::NumeroEtichetta(Evento(Qt::Key_7, Qt::AltModifier, 16)), std::nullopt);
  EXPECT_EQ(VelTasti::NumeroEtichetta(Evento(Qt::Key_A, {}, 38)), std::nullopt);
  EXPECT_EQ(VelTasti::NumeroEtichetta(Evento(Qt::Key_3, {})), 3);  // no key code (offscreen, tests)
}

TEST(Tasti, Tabella) {
  const auto& e = VelTasti::Elenco();
  // An assertion that ends the test, because the fixed indexes below need all 22 rows.
  ASSERT_EQ(e.size(), 22u);
  for (size_t i = 0; i < e.size(); ++i) {
    const char* atteso = i < 14 ? "Posta" : i < 17 ? "Scrittura" : i < 19 ? "Lettura" : "Calendario";
    EXPECT_EQ(e[i].Dove, atteso) << i;
  }
  EXPECT_EQ(e[11].Gesto.Tasto, Qt::Key_1);
  EXPECT_EQ(e[16].Gesto, VelTasti::Chiudi);
}

}  // namespace
}  // namespace vel::ui
