// The remote id and folder maps of JMAP and Graph accounts: two line files in the archive's
// control folder. Lines that do not follow the format are skipped; the rest is used.
#include "engine/account/VelMappaRemota.h"

#include <charconv>
#include <filesystem>

#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/OFile.h"
#include "core/OTesto.h"
#include "mailstore/archive/OArchivioErrore.h"

namespace vel {
namespace fs = std::filesystem;

namespace {

// Every line of a text file ended by LF; a last line without one was cut short and is dropped.
std::vector<std::string_view> Righe(const std::string& testo) {
  // The views point into `testo`, which must outlive them. An unended last line is left out
  // because its id may be cut and would pair a uid with a wrong one.
  std::vector<std::string_view> righe;
  size_t i = 0;
  for (size_t fine; (fine = testo.find('\n', i)) != std::string::npos; i = fine + 1)
    righe.emplace_back(testo.data() + i, fine - i);
  return righe;
}

void Scrivi(const std::string& percorso, const std::string& testo) {
  OCartelle::CreaPrivate(fs::path(percorso).parent_path());
  OAtomicFile::ScriviTesto(percorso, testo, true);
}

std::optional<uint32_t> Numero(std::string_view s) {
  // None for an empty text, a sign or any non-digit. 4294967296 passes the digit test, but
  // from_chars reports it out of range, so it is refused instead of wrapping to 0.
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  uint32_t n = 0;
  auto [fine, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || fine != s.data() + s.size()) return std::nullopt;
  return n;
}

}  // namespace

bool VelMappeRemote::MappaRemota::Registrabile(std::string_view id) {
  // Tab parts the columns and LF ends the line, so an id holding one would load as something else.
  // The explicit length 4 keeps the NUL in the set; without it the set would end before the NUL.
  return !id.empty() && id.find_first_of(std::string_view("\t\r\n\0", 4)) == std::string_view::npos;
}

// The sum is made in 64 bits: a `minimo` of 4294967295 gives 2^32, which Nuovo refuses, where 32
// bits would wrap to 0.
VelMappeRemote::MappaRemota::MappaRemota(std::string percorso, uint32_t minimo)
    : percorso_(std::move(percorso)), prossimo_(uint64_t(minimo) + 1) {
  auto testo = OFile::LeggiSeEsiste(percorso_);
  if (!testo) return;
  for (std::string_view riga : Righe(*testo)) {
    auto tab = riga.find('\t');
    if (tab == std::string_view::npos || tab == 0) continue;
    auto uid = Numero(riga.substr(0, tab));
    if (!uid) continue;
    // Done before an empty id is refused, because the header line Salva writes has none: 41 with
    // an empty id makes no pair but moves the counter to 42.
    if (*uid >= prossimo_) prossimo_ = uint64_t(*uid) + 1;
    std::string id(riga.substr(tab + 1));
    if (id.empty() || *uid == 0) continue;
    perUid_[*uid] = id;
    perId_[std::move(id)] = *uid;
  }
}

std::optional<uint32_t> VelMappeRemote::MappaRemota::Uid(const std::string& id) const {
  std::lock_guard g(lock_);
  auto it = perId_.find(id);
  if (it == perId_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> VelMappeRemote::MappaRemota::Id(uint32_t uid) const {
  std::lock_guard g(lock_);
  if (uid == 0) return std::nullopt;
  auto it = perUid_.find(uid);
  if (it == perUid_.end()) return std::nullopt;
  return it->second;
}

uint32_t VelMappeRemote::MappaRemota::Nuovo(const std::string& id) {
  std::lock_guard g(lock_);
  // A known id gets the uid it already has, even when the uids are used up. The refusals come
  // before any change, so a throw leaves the pairs and the counter as they were.
  if (auto it = perId_.find(id); it != perId_.end()) return it->second;
  if (!Registrabile(id)) throw OArchivioException("identificativo remoto non registrabile");
  if (prossimo_ > UINT32_MAX) throw OArchivioException("uid esauriti per l'account");
  uint32_t uid = uint32_t(prossimo_++);
  perUid_[uid] = id;
  perId_[id] = uid;
  cambiata_ = true;
  return uid;
}

void VelMappeRemote::MappaRemota::Imposta(uint32_t uid, const std::string& id) {
  if (uid == 0 || !Registrabile(id)) throw OArchivioException("identificativo remoto non registrabile");
  std::lock_guard g(lock_);
  if (auto it = perUid_.find(uid); it != perUid_.end()) perId_.erase(it->second);
  perUid_[uid] = id;
  perId_[id] = uid;
  // A uid set from outside at or above the counter moves it on, or Nuovo would later hand out the
  // same number.
  if (uid >= prossimo_) prossimo_ = uint64_t(uid) + 1;
  cambiata_ = true;
}

void VelMappeRemote::MappaRemota::Togli(uint32_t uid) {
  std::lock_guard g(lock_);
  auto it = perUid_.find(uid);
  if (it == perUid_.end()) return;
  // The id may meanwhile stand for another uid (two lines of the file named it).
  if (auto j = perId_.find(it->second); j != perId_.end() && j->second == uid) perId_.erase(j);
  perUid_.erase(it);
  // prossimo_ stays where it is, so the freed uid is not given again.
  cambiata_ = true;
}

void VelMappeRemote::MappaRemota::Salva() {
  std::lock_guard g(lock_);
  if (!cambiata_) return;
  // The counter goes first, as a line without an id: with prossimo_ at 42 it is 41 and a tab,
  // which the constructor reads back as 42 even if the pair of 41 was removed.
  std::string testo = std::to_string(prossimo_ - 1) + "\t\n";
  for (const auto& [uid, id] : perUid_) testo += std::to_string(uid) + "\t" + id + "\n";
  Scrivi(percorso_, testo);
  cambiata_ = false;
}

uint32_t VelMappeRemote::MappaRemota::Prossimo() const {
  std::lock_guard g(lock_);
  // 2^32, the exhausted state, does not fit the result and would read as 0; it is given as
  // 4294967295.
  return uint32_t(std::min<uint64_t>(prossimo_, UINT32_MAX));
}

size_t VelMappeRemote::MappaRemota::Dimensione() const {
  std::lock_guard g(lock_);
  return perUid_.size();
}

VelMappeRemote::CartelleRemote::CartelleRemote(std::string percorso) : Percorso(std::move(percorso)) {
  auto testo = OFile::LeggiSeEsiste(Percorso);
  if (!testo) return;
  for (std::string_view riga : Righe(*testo)) {
    auto pezzi = testo::Dividi(riga, '\t');
    // The link column may be absent or empty; both load as no link, and Salva writes a missing
    // link as an empty column.
    if (pezzi.size() < 2 || pezzi[0].empty()) continue;
    Voce v{std::string(pezzi[1]), std::nullopt};
    if (pezzi.size() > 2 && !pezzi[2].empty()) v.Link = std::string(pezzi[2]);
    Voci[std::string(pezzi[0])] = std::move(v);
  }
}

std::optional<std::string> VelMappeRemote::CartelleRemote::Link(const std::string& id) const {
  auto it = Voci.find(id);
  if (it == Voci.end()) return std::nullopt;
  return it->second.Link;
}

std::optional<std::string> VelMappeRemote::CartelleRemote::IdDi(const std::string& relativo) const {
  for (const auto& [id, v] : Voci)
    if (v.Relativo == relativo) return id;
  return std::nullopt;
}

// Subfolders follow: from `a/Old` to `a/New`, `a/Old/2020` becomes `a/New/2020`, while `a/Older`
// stays, as the character after the prefix must be a slash. Only memory changes until Salva.
void VelMappeRemote::CartelleRemote::Rinomina(const std::string& vecchio, const std::string& nuovo) {
  for (auto& [id, v] : Voci) {
    if (v.Relativo == vecchio) v.Relativo = nuovo;
    else if (v.Relativo.size() > vecchio.size() && v.Relativo.compare(0, vecchio.size(), vecchio) == 0 &&
             v.Relativo[vecchio.size()] == '/')
      v.Relativo = nuovo + v.Relativo.substr(vecchio.size());
  }
}

void VelMappeRemote::CartelleRemote::Salva() const {
  std::string testo;
  for (const auto& [id, v] : Voci) {
    // Nothing from the server that would break the line apart reaches the file.
    if (!MappaRemota::Registrabile(id) || !MappaRemota::Registrabile(v.Relativo) ||
        (v.Link && !MappaRemota::Registrabile(*v.Link)))
      continue;
    testo += id + "\t" + v.Relativo + "\t" + v.Link.value_or("") + "\n";
  }
  Scrivi(Percorso, testo);
}

}  // namespace vel
