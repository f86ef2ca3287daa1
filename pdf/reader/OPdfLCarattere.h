#pragma once
// One font resource: codes of a shown string, their Unicode text, their widths, the embedded
// program for the painter and a style guess for a system fallback. Bounded maps only.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vel {

class OPdfLDocumento;
class OPdfLDiz;

enum class OPdfLFamiglia : int { SansSerif = 0, Serif = 1, Monospaziato = 2 };

class OPdfLCarattere {
 public:
  // Codes a ToUnicode map or a W array may define, in all.
  static constexpr size_t kVociMassime = 1 << 20;

  OPdfLCarattere(OPdfLDocumento& doc, const OPdfLDiz& font);
  OPdfLCarattere() = default;

  std::optional<std::string> Programma;
  // The program is a Type 1 one (FontFile): its glyphs are found by name, not by a cmap.
  bool ProgrammaType1 = false;
  // Glyph names the Differences give codes; empty for the others.
  std::array<std::string, 256> NomiGlifi;
  // No named encoding: codes without a Differences name are the program's built-in ones.
  bool CodificaPropria = false;
  std::optional<std::string> MappaCid;
  std::unordered_map<uint32_t, std::string> Unicode;  // UTF-8
  std::array<std::string, 256> TestoCodici;
  std::unordered_map<uint32_t, double> Larghezze;
  const int16_t* LarghezzeStandard = nullptr;  // 224 entries for codes 32..255
  double LarghezzaPredefinita = 0;
  double ScalaType3 = 0.001;
  OPdfLFamiglia Famiglia = OPdfLFamiglia::SansSerif;
  bool Cid = false;
  bool Grassetto = false;
  bool Corsivo = false;
  bool Type3 = false;

  void Codici(std::string_view bytes, std::vector<uint32_t>& out) const;
  const std::string& Testo(uint32_t codice) const;
  double Larghezza(uint32_t codice) const;
  int64_t GlifoCid(uint32_t codice) const;

  // UTF-8 text of a glyph name; empty when unknown. Raises std::invalid_argument for a
  // "uniXXXX"/"uXXXX" name that is a surrogate code.
  static std::string DaNomeGlifo(std::string_view nome);
  static const std::array<std::string, 256>* Codifica(std::string_view nome);
  // Text of the codes of the built-in encoding in the cleartext part of a Type 1 program (PFA or
  // PFB); none when the program defines no encoding there.
  static std::optional<std::array<std::string, 256>> CodificaType1(std::string_view programma);
  // name: lower-case font name; famiglia 0/1/2.
  static const int16_t* Standard(std::string_view nome, int famiglia, bool grassetto, bool corsivo);
  // Parses a ToUnicode CMap into Unicode (exposed for tests).
  void LeggiToUnicode(std::string_view dati);

 private:
  void LeggiW(OPdfLDocumento& doc, const OPdfLDiz& desc);
  static std::optional<std::array<std::string, 256>> CodificaIncorporata(OPdfLDocumento& doc, const OPdfLDiz& desc);
};

namespace pdfl {
// First code point of UTF-8 text, or -1 when empty.
int64_t PrimoCodice(std::string_view s);
}  // namespace pdfl

}  // namespace vel
