#include "import/formati/pst/OPstTabella.h"

#include "import/formati/pst/OPstException.h"
#include "import/formati/pst/OPstHeap.h"
#include "import/formati/pst/OPstTipo.h"

namespace vel {

OPstTabella::OPstTabella(OPstNodoDati& nodo, std::optional<int> codifica) {
  OPstHeap heap(nodo);
  if (heap.TipoCliente() != 0x7C) throw OPstException("non è una tabella");
  std::string info = heap.Leggi(heap.Radice());
  if (info.size() < 22 || uint8_t(info[0]) != 0x7C) throw OPstException("tabella non valida");
  const size_t cCols = uint8_t(info[1]);
  const size_t inizioBitmap = OPstFile::U16(info, 6);
  const size_t dimRiga = OPstFile::U16(info, 8);
  const uint32_t hnidRighe = OPstFile::U32(info, 14);
  for (size_t i = 0; i < cCols && 30 + 8 * i <= info.size(); ++i) {
    size_t p = 22 + 8 * i;
    uint32_t tag = OPstFile::U32(info, p);
    Colonne.push_back(
        {uint16_t(tag >> 16), uint16_t(tag), OPstFile::U16(info, p + 4), uint8_t(info[p + 6]), uint8_t(info[p + 7])});
  }
  if (hnidRighe == 0 || dimRiga == 0) return;

  std::vector<std::string> pezzi;
  if ((hnidRighe & 0x1F) == 0) {
    pezzi.push_back(heap.Leggi(hnidRighe));
  } else {
    auto sotto = nodo.Sotto(hnidRighe);
    if (!sotto) return;
    pezzi = sotto->Blocchi();
  }
  for (const std::string& pezzo : pezzi) {
    for (size_t r = 0; r + dimRiga <= pezzo.size(); r += dimRiga) {
      Riga riga;
      riga.Id = int32_t(OPstFile::U32(pezzo, r));
      for (const Colonna& c : Colonne) {
        size_t posBit = r + inizioBitmap + c.Bit / 8;
        if (posBit >= pezzo.size() || (uint8_t(pezzo[posBit]) & (0x80 >> (c.Bit % 8))) == 0) continue;
        size_t posCella = r + c.Inizio;
        if (posCella > pezzo.size() || pezzo.size() - posCella < c.Dimensione) continue;
        std::string_view cella(pezzo.data() + posCella, c.Dimensione);
        int fisso = OPstTipo::Dimensione(c.Tipo);
        try {
          if (fisso < 0 || fisso > 8 || (c.Tipo & OPstTipo::kMultiplo)) {
            std::string byte = heap.LeggiHnid(OPstFile::U32(cella, 0));
            if (c.Tipo == 0x000D && byte.size() >= 8)
              riga.Valori[c.Id] = OPstValore{OPstOggetto{OPstFile::U32(byte, 0), OPstFile::U32(byte, 4)}};
            else riga.Valori[c.Id] = OPstHeap::Valore(c.Tipo, byte, codifica);
          } else {
            riga.Valori[c.Id] = OPstHeap::Valore(c.Tipo, cella, codifica);
          }
        } catch (const OPstException&) {
          // That cell is left out; the row stays.
        }
      }
      Righe.push_back(std::move(riga));
    }
  }
}

}  // namespace vel
