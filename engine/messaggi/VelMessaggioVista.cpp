/*
 * Resolves image references in an opened message to their bytes and works out the view's weight
 * for the cache. A lookup tries the inline parts first, then one snapshot of the downloaded
 * images. Writers copy that map, extend the copy and swap it in atomically, and the map swapped
 * out is kept, since lookups hand out raw pointers into it.
 */
#include "engine/messaggi/VelMessaggioVista.h"

#include "core/OTesto.h"
#include "core/OUtf8.h"

namespace vel {

std::string VelMessaggioVista::ChiaveCid(std::string_view contentId) {
  std::string_view id = testo::Trim(contentId);
  // Angle brackets go only as a pair, with the blanks inside them: Logo1 in brackets gives
  // "cid:logo1".
  if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = testo::Trim(id.substr(1, id.size() - 2));
  return "cid:" + testo::Minuscolo(id);
}

const VelMessaggioVista::Byte* VelMessaggioVista::Incorporato(std::string_view riferimento) const {
  auto it = Incorporate.find(testo::Minuscolo(testo::Trim(riferimento)));
  return it == Incorporate.end() ? nullptr : &it->second;
}

std::shared_ptr<const VelMessaggioVista::MappaRemota::Mappa> VelMessaggioVista::MappaRemota::Leggi() const {
  static const auto vuota = std::make_shared<const Mappa>();
  auto m = p_.load();
  return m ? m : vuota;
}

void VelMessaggioVista::MappaRemota::Sostituisci(std::shared_ptr<const Mappa> m) {
  auto vecchia = p_.exchange(std::move(m));
  if (!vecchia) return;
  std::lock_guard g(bloccoVecchie_);
  vecchie_.push_back(std::move(vecchia));
}

VelMessaggioVista::Byte& VelMessaggioVista::MappaRemota::operator[](const std::string& indirizzo) {
  auto nuova = std::make_shared<Mappa>(*Leggi());
  Byte& b = (*nuova)[indirizzo];
  Sostituisci(std::move(nuova));
  return b;
}

const VelMessaggioVista::Byte* VelMessaggioVista::Immagine(std::string_view riferimento) const {
  if (const Byte* b = Incorporato(riferimento)) return b;
  auto mappa = Remote.Leggi();
  // Unlike inline keys, addresses keep their case. The pointer outlives this local snapshot
  // because the view holds the map, as current or as replaced.
  auto it = mappa->find(std::string(testo::Trim(riferimento)));
  return it == mappa->end() ? nullptr : &it->second;
}

int64_t VelMessaggioVista::Peso() const {
  auto unita = [](const std::string& t) { return int64_t(utf8::LunghezzaUtf16(t)); };
  // The header fields count as the texts do: a Subject or a To can be megabytes too.
  int64_t caratteri = unita(Testo) + (Html ? unita(*Html) : 0) + unita(Oggetto) + unita(Da) + unita(A) + unita(Cc);
  for (const auto& a : AvvisiMittente) caratteri += unita(a);
  int64_t immagini = 0;
  for (const auto& [k, v] : Incorporate) immagini += int64_t(v.size());
  int64_t allegati = 0;
  for (const auto& a : Allegati) allegati += int64_t(sizeof a + a.Nome.size() + a.Tipo.size());
  // With ten characters of text and nothing else: 2 * 10 + 1024 = 1044.
  return 2 * caratteri + immagini + allegati + 1024;
}

}  // namespace vel
