#pragma once
#include <string>
#include <string_view>

namespace vel {

// The queued remote deletions of one list: its Id, a line feed, the remote key.
struct DiElenco {
  std::string Id;
  bool Vale(std::string_view voce) const {
    return voce.size() > Id.size() && voce.starts_with(Id) && voce[Id.size()] == '\n';
  }
};

}  // namespace vel
