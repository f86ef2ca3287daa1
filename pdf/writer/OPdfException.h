#pragma once
// The PDF writer's one error type. Callers tell failures apart by their kind (a bad argument, an
// input the writer does not handle, damaged input data, ...), the message is short untranslated
// Italian beginning with the class that raised it.
#include <string>

#include "core/OErrore.h"

namespace vel {

enum class OPdfErrore {
  Argomento,            // a missing or unusable argument
  NonSupportato,        // valid input the writer does not handle
  DatiNonValidi,        // damaged or inconsistent input data
  OperazioneNonValida,  // a call at the wrong moment (an unregistered reference)
  FuoriIntervallo,      // a read past the end of the input, or a size beyond what fits
  Compressione,         // corrupt or truncated zlib data
};

// Its area kind: Imprevisto for a call at the wrong moment, Permanente for the rest.
class OPdfException : public OErrore {
 public:
  OPdfException(OPdfErrore tipo, const std::string& messaggio)
      : OErrore(tipo == OPdfErrore::OperazioneNonValida ? OGenereErrore::Imprevisto : OGenereErrore::Permanente,
                messaggio),
        tipo_(tipo) {}
  OPdfErrore Tipo() const noexcept { return tipo_; }

 private:
  OPdfErrore tipo_;
};

}  // namespace vel
