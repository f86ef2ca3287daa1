// A second process for the instance tests.
//   aiuto tieni <folder>   takes the lock, prints "pronto", prints "mostra" at every wake-up,
//                          and ends (releasing the lock) when its standard input closes.
//   aiuto prendi <folder>  tries to take the lock: exit 0 taken, 2 refused.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/OIstanzaUnica.h"

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  std::string modo = argv[1];
  if (modo == "prendi") {
    auto v = vel::VelIstanza::Prendi(argv[2]);
    return v ? 0 : 2;
  }
  if (modo == "tieni") {
    auto v = vel::VelIstanza::Prendi(argv[2]);
    if (!v) return 2;
    auto iscrizione = v->Mostra.Iscrivi([] {
      static const char m[] = "mostra\n";
      [[maybe_unused]] auto r = ::write(STDOUT_FILENO, m, sizeof m - 1);
    });
    static const char p[] = "pronto\n";
    [[maybe_unused]] auto r = ::write(STDOUT_FILENO, p, sizeof p - 1);
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
  }
  return 64;
}
