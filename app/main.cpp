// Entry point of Velmaris. The desktop window and the assistant and installer modes join here as
// they are built; until then the program says plainly what it cannot do yet.
#include <cstdio>
#include <string_view>

#include "core/VelInfo.h"

int main(int argc, char** argv) {
  std::string_view primo = argc > 1 ? argv[1] : "";
  if (primo == "--versione") {
    std::printf("Velmaris %s\n", vel::VelInfo::Versione().c_str());
    return 0;
  }
  if (primo == "--installa" || primo == "--mcp") {
    std::fprintf(stderr, "Velmaris %s: la modalità %s non è ancora disponibile in questa versione.\n",
                 vel::VelInfo::Versione().c_str(), argv[1]);
    return 2;
  }
  std::fprintf(stderr, "Velmaris %s: la finestra principale non è ancora disponibile in questa versione.\n",
               vel::VelInfo::Versione().c_str());
  return 2;
}
