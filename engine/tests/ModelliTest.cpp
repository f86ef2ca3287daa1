// Templates and the first name they greet.
#include <gtest/gtest.h>

#include "engine/messaggi/VelModelli.h"

using namespace vel;

TEST(ModelliMail, PrimoNome) {
  struct {
    const char* destinatari;
    const char* atteso;
  } casi[] = {
      {"\"Rossi, Mario\" <m@x.it>", "Mario"},
      {"Anna Maria Bianchi <a@x.it>, Bea <b@x.it>", "Anna"},
      {"giulia_bianchi@x.it", "Giulia"},
      {"mario.rossi@x.it", "Mario"},
      {"élodie-durand@x.fr", "Élodie"},
      {".strano@x.it", ""},
      {"", ""},
      {"   ", ""},
  };
  // After a comma comes the given name, so "Rossi, Mario" gives Mario. A bare address uses the
  // part before the first ".", "_" or "-", and when that part is empty so is the result.
  for (const auto& c : casi) EXPECT_EQ(VelModelli::PrimoNome(c.destinatari), c.atteso) << c.destinatari;
}

TEST(ModelliMail, CompilaOgniSegnapostoInOgniCaso) {
  // A fixed time with a one-digit hour and minute, to show the padding: 9 and 7 become "09:07".
  const ODataOra quando = *ODataOra::Da(2024, 3, 5, 9, 7);
  const std::string r =
      VelModelli::Compila("Ciao {NOME}, {Nome}! {ora} {mittente} {x}", "\"Rossi, Mario\" <m@x.it>", "Io", quando);
  EXPECT_EQ(r.find("Ciao Mario, Mario! "), 0u) << r;
  // An unknown placeholder such as {x} stays in the text as it is.
  EXPECT_NE(r.find("09:07 Io {x}"), std::string::npos) << r;
  EXPECT_EQ(VelModelli::Compila("{nome}", "{nome}@x.it", "", quando), "{nome}");  // replaced once, never again
}
