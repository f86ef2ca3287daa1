#pragma once
// The keys looked up that no table held while the interface was in another language than the
// defaults' one: texts a person saw untranslated. Read by the window galleries.
#include <map>
#include <string>

namespace vel::traduzioni {

// Key -> default text, since the last reset.
std::map<std::string, std::string> Mancate();
void AzzeraMancate();

}  // namespace vel::traduzioni
