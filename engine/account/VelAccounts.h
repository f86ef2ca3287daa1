#pragma once
// The account file "accounts.json": read leniently (an unreadable file is set aside as ".bak"),
// written atomically.
#include <string>

#include "core/records/VelAccount.h"

namespace vel {

struct VelAccounts {
  static ListVelAccount Carica(const std::string& percorso);
  static void Salva(const std::string& percorso, const ListVelAccount& account);
};

}  // namespace vel
