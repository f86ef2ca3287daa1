#pragma once
// How a list message lets the user leave the list, and what came of asking.
#include <cstdint>
#include <optional>
#include <string>

namespace vel {

enum class VelModoDisiscrizione : int32_t { UnClic = 0, Mail = 1, Pagina = 2 };

struct VelDisiscrizione {
  VelModoDisiscrizione Modo = VelModoDisiscrizione::UnClic;
  std::string Dove;  // the one-click host, the address to write to, or the page
  bool operator==(const VelDisiscrizione&) const = default;
  std::string ToString() const { return std::to_string(int32_t(Modo)) + " " + Dove; }
};

struct VelEsitoDisiscrizione {
  bool Riuscita = false;
  std::string Messaggio;
  std::optional<std::string> Pagina;  // for the window to open
  bool operator==(const VelEsitoDisiscrizione&) const = default;
  std::string ToString() const {
    return std::string(Riuscita ? "ok " : "no ") + Messaggio + (Pagina ? " " + *Pagina : "");
  }
};

}  // namespace vel
