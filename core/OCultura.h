#pragma once
// A culture: how numbers and dates are written for one interface language (separators, month and
// day names, standard date patterns). Digits are always ASCII. Built from ICU's data once per name.
#include <array>
#include <string>
#include <string_view>

namespace vel {

class OCultura {
 public:
  // "it-IT", "en", "zh-CN", ...; an unknown name gives the invariant culture.
  static const OCultura& Di(std::string_view nome);
  static const OCultura& Invariante();
  static bool Esiste(std::string_view nome);

  std::string Nome;  // empty for the invariant culture
  std::string SeparatoreDecimale = ".";
  std::string SeparatoreMigliaia = ",";
  std::string SegnoMeno = "-";
  std::string SeparatoreData = "/";
  std::string SimboloPercentuale = "%";
  bool SpazioPrimaDiPercentuale = false;
  std::array<std::string, 12> Mesi, MesiGenitivo, MesiBrevi, MesiBreviGenitivo;
  std::array<std::string, 7> Giorni, GiorniBrevi;  // from Sunday
  std::string Am = "AM", Pm = "PM";
  // Standard date and time patterns ("d", "D", "t", "T").
  std::string DataBreve = "MM/dd/yyyy", DataLunga = "dddd, dd MMMM yyyy", OraBreve = "HH:mm", OraLunga = "HH:mm:ss";
};

}  // namespace vel
