#include "import/VelFilePst.h"

#include "engine/messaggi/VelAllegati.h"

namespace vel {

std::string VelFilePst::Dimensione() const { return VelAllegati::Dimensione(Byte); }

}  // namespace vel
