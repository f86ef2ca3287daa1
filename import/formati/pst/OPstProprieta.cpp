#include "import/formati/pst/OPstProprieta.h"

#include "import/formati/pst/OPstException.h"
#include "import/formati/pst/OPstHeap.h"
#include "import/formati/pst/OPstTipo.h"

namespace vel {

OPstProprieta::Mappa OPstProprieta::Leggi(OPstNodoDati& nodo, std::optional<int> codifica) {
  OPstHeap heap(nodo);
  if (heap.TipoCliente() != 0xBC) throw OPstException("non è un contesto di proprietà");
  Mappa out;
  for (const auto& [chiave, dati] : heap.Bth(heap.Radice())) {
    uint16_t id = OPstFile::U16(chiave, 0);
    uint16_t tipo = OPstFile::U16(dati, 0);
    uint32_t hnid = OPstFile::U32(dati, 2);
    int fisso = OPstTipo::Dimensione(tipo);
    std::string byte;
    if (fisso >= 1 && fisso <= 4) {
      byte = dati.substr(2, 4);
    } else {
      try {
        byte = heap.LeggiHnid(hnid);
      } catch (const OPstException&) {
        continue;
      }
    }
    Voce v;
    v.Tipo = tipo;
    if (tipo == 0x000D && byte.size() >= 8) v.Valore.V = OPstOggetto{OPstFile::U32(byte, 0), OPstFile::U32(byte, 4)};
    else if (tipo == 0x0102)
      v.Valore.V = OPstByte{std::move(byte)};  // binary as it stands: no second copy of a large one
    else v.Valore = OPstHeap::Valore(tipo, byte, codifica);
    out[id] = std::move(v);
  }
  return out;
}

}  // namespace vel
