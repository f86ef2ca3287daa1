#include "import/formati/pst/OPstReader.h"

#include <algorithm>
#include <unordered_set>

#include "import/formati/pst/OPstException.h"
#include "import/formati/pst/OPstHeap.h"
#include "import/formati/pst/OPstTabella.h"

namespace vel {
namespace {

constexpr int kProfonditaCartelle = 64;
constexpr int kProfonditaIncorporati = 8;

OGuid GuidDa(std::string_view b) {
  auto v = OPstHeap::Valore(0x0048, b, std::nullopt);
  if (auto g = std::get_if<OGuid>(&v.V)) return *g;
  return {};
}

}  // namespace

const OGuid OPstReader::PsMapi = *OGuid::Leggi("00020328-0000-0000-C000-000000000046");
const OGuid OPstReader::PsPublicStrings = *OGuid::Leggi("00020329-0000-0000-C000-000000000046");

OPstReader::OPstReader(std::unique_ptr<OPstFile> file) : file_(std::move(file)) {}

std::unique_ptr<OPstCartella> OPstReader::Cartella(uint32_t nid, const OPstCartella* padre) {
  auto nodo = OPstNodoDati::Di(*file_, nid);
  if (!nodo) return nullptr;
  OPstProprieta::Mappa p;
  try {
    p = OPstProprieta::Leggi(*nodo, std::nullopt);
  } catch (const OPstException&) {
    return nullptr;
  }
  auto c = std::make_unique<OPstCartella>();
  c->Nid = nid;
  c->Padre = padre;
  if (auto it = p.find(0x3001); it != p.end() && it->second.Valore.Testo()) c->Nome = *it->second.Valore.Testo();
  if (auto it = p.find(0x3613); it != p.end() && it->second.Valore.Testo()) c->Classe = *it->second.Valore.Testo();
  return c;
}

std::unique_ptr<OPstCartella> OPstReader::Cartelle() {
  std::unique_ptr<OPstCartella> radice;
  try {
    radice = Cartella(kNidRadice, nullptr);
  } catch (const OPstException&) {
  }
  if (!radice) throw OPstException("cartella radice non trovata: file danneggiato");
  std::unordered_set<uint32_t> visti{kNidRadice};
  Figli(*radice, 0, visti);
  return radice;
}

void OPstReader::Figli(OPstCartella& c, int profondita, std::unordered_set<uint32_t>& visti) {
  if (profondita > kProfonditaCartelle) return;
  auto nodo = OPstNodoDati::Di(*file_, (c.Nid & ~0x1Fu) | 0x0D);
  if (!nodo) return;
  std::vector<uint32_t> righe;
  try {
    OPstTabella t(*nodo, std::nullopt);
    for (const auto& r : t.Righe) righe.push_back(uint32_t(r.Id));
  } catch (const OPstException&) {
    return;
  }
  for (uint32_t nid : righe) {
    // Search folders are never listed; a folder reached twice is listed once, which ends a cycle.
    if ((nid & 0x1F) == 0x03) continue;
    if (visti.count(nid)) continue;
    auto figlio = Cartella(nid, &c);
    if (!figlio) continue;
    visti.insert(nid);
    OPstCartella& f = *figlio;
    c.Figli.push_back(std::move(figlio));
    Figli(f, profondita + 1, visti);
  }
}

const OPstCartella* OPstReader::CartellaUtente(const OPstCartella& radice) {
  try {
    auto nodo = OPstNodoDati::Di(*file_, kNidArchivio);
    if (!nodo) return &radice;
    auto p = OPstProprieta::Leggi(*nodo, std::nullopt);
    auto it = p.find(0x35E0);
    if (it == p.end() || !it->second.Valore.Byte() || it->second.Valore.Byte()->Dati.size() < 24) return &radice;
    uint32_t nid = OPstFile::U32(it->second.Valore.Byte()->Dati, 20);
    for (const OPstCartella* c : radice.Tutte())
      if (c->Nid == nid) return c;
  } catch (const OPstException&) {
  }
  return &radice;
}

std::vector<uint32_t> OPstReader::Messaggi(const OPstCartella& cartella) {
  std::vector<uint32_t> out;
  auto nodo = OPstNodoDati::Di(*file_, (cartella.Nid & ~0x1Fu) | 0x0E);
  if (!nodo) return out;
  try {
    OPstTabella t(*nodo, std::nullopt);
    out.reserve(t.Righe.size());
    for (const auto& r : t.Righe) out.push_back(uint32_t(r.Id));
  } catch (const OPstException&) {
    out.clear();
  }
  return out;
}

std::optional<OPstMessaggio> OPstReader::Messaggio(uint32_t nid) {
  auto nodo = OPstNodoDati::Di(*file_, nid);
  if (!nodo) return std::nullopt;
  return LeggiMessaggio(*nodo, 0);
}

OPstMessaggio OPstReader::LeggiMessaggio(OPstNodoDati& nodo, int profondita) {
  OPstMessaggio m;
  m.Proprieta = OPstProprieta::Leggi(nodo, std::nullopt);
  std::optional<int> codifica;
  if (auto it = m.Proprieta.find(0x3FFD); it != m.Proprieta.end())
    if (auto cp = std::get_if<int32_t>(&it->second.Valore.V)) codifica = OPstHeap::CodePage(*cp);
  // In an ANSI file the message's own 8-bit texts are in its code page.
  if (!file_->Unicode() && codifica) m.Proprieta = OPstProprieta::Leggi(nodo, codifica);

  try {
    if (auto t = nodo.Sotto(0x692)) {
      OPstTabella tab(*t, codifica);
      for (auto& r : tab.Righe) m.Destinatari.push_back(std::move(r.Valori));
    }
  } catch (const OPstException&) {
    m.Destinatari.clear();
  }

  std::vector<uint32_t> righe;
  try {
    if (auto t = nodo.Sotto(0x671)) {
      OPstTabella tab(*t, codifica);
      for (const auto& r : tab.Righe) righe.push_back(uint32_t(r.Id));
    }
  } catch (const OPstException&) {
    righe.clear();
  }
  for (uint32_t nid : righe) {
    try {
      auto an = nodo.Sotto(nid);
      if (!an) continue;
      OPstAllegato a;
      a.Proprieta = OPstProprieta::Leggi(*an, codifica);
      if (auto it = a.Proprieta.find(0x3701); it != a.Proprieta.end()) {
        // The bytes move to Dati, so a large attachment is held once.
        if (std::holds_alternative<OPstByte>(it->second.Valore.V)) {
          a.Dati = std::move(std::get<OPstByte>(it->second.Valore.V).Dati);
          a.Proprieta.erase(it);
        } else if (auto o = std::get_if<OPstOggetto>(&it->second.Valore.V); o && profondita < kProfonditaIncorporati) {
          if (auto emb = an->Sotto(o->Nid))
            a.Incorporato = std::make_shared<const OPstMessaggio>(LeggiMessaggio(*emb, profondita + 1));
        }
      }
      m.Allegati.push_back(std::move(a));
    } catch (const OPstException&) {
      // That attachment is left out.
    }
  }
  return m;
}

std::optional<uint16_t> OPstReader::IdConNome(const OGuid& guid, uint32_t dispid) {
  if (!nomi_) {
    nomi_.emplace();
    try {
      auto nodo = OPstNodoDati::Di(*file_, kNidNomi);
      if (nodo) {
        auto p = OPstProprieta::Leggi(*nodo, std::nullopt);
        auto byte = [&](uint16_t id) -> std::string {
          auto it = p.find(id);
          return it != p.end() && it->second.Valore.Byte() ? it->second.Valore.Byte()->Dati : std::string();
        };
        std::string guids = byte(0x0002), voci = byte(0x0003);
        for (size_t pos = 0; pos + 8 <= voci.size(); pos += 8) {
          uint32_t id = OPstFile::U32(voci, pos);
          uint16_t campo = OPstFile::U16(voci, pos + 4);
          uint16_t indice = OPstFile::U16(voci, pos + 6);
          if (campo & 1) continue;  // named by a string
          uint16_t wGuid = uint16_t(campo >> 1);
          OGuid g;
          if (wGuid == 1) g = PsMapi;
          else if (wGuid == 2) g = PsPublicStrings;
          else if (wGuid >= 3 && (size_t(wGuid) - 3) * 16 + 16 <= guids.size())
            g = GuidDa(std::string_view(guids).substr((size_t(wGuid) - 3) * 16, 16));
          (*nomi_)[{g.Byte, id}] = uint16_t(0x8000 + indice);
        }
      }
    } catch (const OPstException&) {
      nomi_->clear();
    }
  }
  auto it = nomi_->find({guid.Byte, dispid});
  if (it == nomi_->end()) return std::nullopt;
  return it->second;
}

}  // namespace vel
