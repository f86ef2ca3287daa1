#pragma once
// One ordinary table of a SQLite file as its schema describes it.
#include <cstdint>
#include <string>
#include <vector>

namespace vel {

struct OSqliteTabella {
  std::string Nome;
  int32_t Radice = 0;
  std::vector<std::string> Colonne;
  int32_t AliasRowid = -1;  // the column standing for the rowid (INTEGER PRIMARY KEY), or -1
  bool SenzaRowid = false;
  std::string Sql;

  bool operator==(const OSqliteTabella&) const = default;
  std::string ToString() const;
};

}  // namespace vel
