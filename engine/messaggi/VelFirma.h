#pragma once
// HTML signatures: made from an image or an HTML file, cleaned of active content, and turned
// into the HTML alternative of a message with the embedded images as inline parts. Linear-time
// patterns only: a pasted signature of any size never stalls the caller.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vel {

class VelFirma {
 public:
  static const std::vector<std::string> EstensioniImmagine;
  static constexpr int64_t kMassimoImmagine = 524'288;
  static constexpr int64_t kMassimoHtml = 1'048'576;

  struct Immagine {
    std::string ContentId;
    std::string Tipo;
    std::string Dati;
    bool operator==(const Immagine&) const = default;
  };
  struct Composta {
    bool Riuscito = false;
    std::string Html;
    std::vector<Immagine> Immagini;
  };
  // (signature HTML, problem text): exactly one of them is set.
  using Esito = std::pair<std::optional<std::string>, std::optional<std::string>>;

  static Esito DaImmagine(const std::string& percorso);
  static Esito DaFileHtml(const std::string& percorso);
  // Removes what would run or load on its own; the HTML reader drops active content anyway.
  static std::string Pulisci(std::string_view html);
  static Composta Componi(std::string_view testo, std::string_view blocco, std::string_view firmaHtml);
  static void Paragrafi(std::string& out, std::string_view testo);
  static std::optional<std::string> TipoImmagine(std::string_view nome);
  static std::string CodificaHtml(std::string_view testo);
};

}  // namespace vel
