#pragma once
// The tool catalogue of the assistant server: one table drives both the listed schemas and the
// check of the arguments against them.
#include <stdexcept>
#include <string_view>
#include <vector>

namespace vel::mcp {

struct Proprieta {
  const char* nome;
  const char* tipo;                // "string", "integer", "boolean", "array"
  const char* elementi = nullptr;  // the element type of an array
  const char* descrizione = nullptr;
  bool richiesta = false;
};

struct Voce {
  const char* nome;
  const char* descrizione;
  std::vector<Proprieta> proprieta;
};

const std::vector<Voce>& Catalogo();
const Voce* Trova(std::string_view nome);

constexpr const char* kCartellaNonValida = "Invalid argument folder: not a folder path from velmaris_folders.";

// A job that did not end within the server's wait.
struct LavoroScaduto : std::runtime_error {
  LavoroScaduto() : std::runtime_error("the job did not end within 120 s") {}
};

}  // namespace vel::mcp
