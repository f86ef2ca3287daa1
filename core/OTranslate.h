#pragma once
// Every user-visible text is a stable key plus its Italian default, looked up at run time in the
// interface language's table, then in the English one, then the default. Tables are set once at
// start (VelLingua::Imposta) and only read afterwards, from any thread.
// Never touches the process's C locale: persisted numbers must not get comma decimals.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/OCultura.h"

namespace vel {

class OTranslate {
 public:
  using Tabella = std::unordered_map<std::string, std::string>;
  using Caricatore = std::function<std::optional<std::string>(std::string_view codice)>;

  static void Imposta(std::string_view codice, const Caricatore& caricatore, std::string_view sorgente,
                      std::string_view ripiego);
  static std::string T(std::string_view chiave, std::string_view predefinito);
  static std::string P(std::string_view chiave, int64_t conteggio, std::string_view singolare,
                       std::string_view plurale);
  static std::string Categoria(std::string_view lingua, int64_t n);
  static std::string DiSistema(const std::vector<std::string>& codici, std::string_view predefinito);
  static std::string Lingua();
  static const OCultura& Cultura();

  // Parses a table's text; malformed lines are skipped (and logged under `nome` when given).
  static Tabella Analizza(std::string_view testo, std::string_view nome = {});
  // The system's interface language as the process found it at start ("de-CH", "pt", ...).
  static std::string CulturaDiSistema();
};

struct VelLingua {
  struct Voce {
    const char* Codice;
    const char* Nome;
  };
  static const std::vector<Voce>& Lingue();
  static void Imposta(std::string_view impostazioneLingua);
  static std::string DiSistema();
  // The embedded table "lingue.<code>.txt", without a leading byte-order mark.
  static std::optional<std::string> File(std::string_view codice);
};

}  // namespace vel
