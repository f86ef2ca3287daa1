#include "security/openpgp/OPgpTag.h"

namespace vel {

std::string NomeTag(OPgpTag t) {
  switch (t) {
    case OPgpTag::Pkesk: return "Pkesk";
    case OPgpTag::Firma: return "Firma";
    case OPgpTag::Skesk: return "Skesk";
    case OPgpTag::UnPassaggio: return "UnPassaggio";
    case OPgpTag::ChiaveSegreta: return "ChiaveSegreta";
    case OPgpTag::ChiavePubblica: return "ChiavePubblica";
    case OPgpTag::SottochiaveSegreta: return "SottochiaveSegreta";
    case OPgpTag::Compresso: return "Compresso";
    case OPgpTag::Sed: return "Sed";
    case OPgpTag::Marcatore: return "Marcatore";
    case OPgpTag::Letterale: return "Letterale";
    case OPgpTag::Fiducia: return "Fiducia";
    case OPgpTag::IdUtente: return "IdUtente";
    case OPgpTag::SottochiavePubblica: return "SottochiavePubblica";
    case OPgpTag::AttributoUtente: return "AttributoUtente";
    case OPgpTag::Seipd: return "Seipd";
    case OPgpTag::Mdc: return "Mdc";
    case OPgpTag::Imbottitura: return "Imbottitura";
  }
  return std::to_string(static_cast<unsigned>(t));
}

}  // namespace vel
