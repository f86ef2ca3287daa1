#include "core/records/VelStatoUi.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <system_error>

#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/OConfrontoCultura.h"
#include "core/OTesto.h"
#include "core/OTranslate.h"
#include "core/OUtf8.h"
#include "core/VelLog.h"

namespace vel {

namespace fs = std::filesystem;

ConfrontoRighe::ConfrontoRighe(VelColonna colonna, bool discendente) : colonna_(colonna), discendente_(discendente) {
  if (colonna != VelColonna::Data) collatore_ = std::make_shared<OConfrontoCultura>();
}

int ConfrontoRighe::ConfrontaTesti(const std::string* a, const std::string* b) const {
  if (!a || !b) return a ? 1 : b ? -1 : 0;
  if (collatore_) return collatore_->Confronta(*a, *b);
  std::string x = testo::Minuscolo(*a), y = testo::Minuscolo(*b);
  return x < y ? -1 : x > y ? 1 : 0;
}

int ConfrontoRighe::ConfrontaOggetti(const std::string* a, const std::string* b) const {
  if (!a || !b) return ConfrontaTesti(a, b);
  std::string x = VelStatoUi::SenzaPrefissi(*a), y = VelStatoUi::SenzaPrefissi(*b);
  return ConfrontaTesti(&x, &y);
}

std::string ConfrontoRighe::ChiaveTesto(const std::string& t) const {
  return collatore_->Chiave(colonna_ == VelColonna::Oggetto ? VelStatoUi::SenzaPrefissi(t) : t);
}

namespace {
std::string_view SenzaSpaziIniziali(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    char32_t cp = utf8::Decodifica(s, j);
    if (!u_isUWhiteSpace(UChar32(cp))) break;
    i = j;
  }
  return s.substr(i);
}
}  // namespace

std::string VelStatoUi::SenzaPrefissi(std::string_view oggetto) {
  static const std::string_view prefissi[] = {"r", "i", "re", "aw", "fw", "sv", "tr", "wg", "fwd", "inoltra"};
  std::string_view s = SenzaSpaziIniziali(oggetto);
  for (;;) {
    size_t due = s.find(':');
    if (due == std::string_view::npos || due == 0 || utf8::LunghezzaUtf16(s.substr(0, due)) > 8) return std::string(s);
    std::string p = testo::Minuscolo(testo::Trim(s.substr(0, due)));
    if (std::find(std::begin(prefissi), std::end(prefissi), p) == std::end(prefissi)) return std::string(s);
    s = SenzaSpaziIniziali(s.substr(due + 1));
  }
}

VelFinestra VelStatoUi::DentroGliSchermi(const VelFinestra& f, const std::vector<VelAreaSchermo>& aree, double scala) {
  if (aree.empty()) return f;
  int64_t larg = int64_t(f.L * scala), alt = int64_t(f.A * scala);
  for (const auto& a : aree) {
    int64_t ow =
        std::min<int64_t>(int64_t(f.X) + larg, int64_t(a.Sinistra) + a.Larghezza) - std::max<int64_t>(f.X, a.Sinistra);
    int64_t oh = std::min<int64_t>(int64_t(f.Y) + alt, int64_t(a.Alto) + a.Altezza) - std::max<int64_t>(f.Y, a.Alto);
    if (ow >= 120 && oh >= 80) return f;
  }
  const auto& a = aree.front();
  VelFinestra r = f;
  r.L = std::min(f.L, a.Larghezza / scala * 0.9);
  r.A = std::min(f.A, a.Altezza / scala * 0.9);
  r.X = int32_t(a.Sinistra + std::trunc((a.Larghezza - r.L * scala) * 0.5));
  r.Y = int32_t(a.Alto + std::trunc((a.Altezza - r.A * scala) * 0.5));
  return r;
}

VelStatoUi VelStatoUi::Carica(const fs::path& percorso) {
  std::error_code ec;
  if (!fs::exists(percorso, ec)) return VelStatoUi{};
  std::optional<VelStatoUi> letto;
  try {
    letto = VelJson::Leggi<VelStatoUi>(json::LeggiTestoFile(percorso));
  } catch (const VelJsonErrore&) {
    return VelStatoUi{};
  } catch (const fs::filesystem_error&) {
    return VelStatoUi{};
  }
  if (!letto) return VelStatoUi{};
  letto->LarghezzaCartelle = std::clamp(letto->LarghezzaCartelle, 160.0, 700.0);
  letto->ProporzioneElenco = std::clamp(letto->ProporzioneElenco, 0.15, 0.85);
  return *letto;
}

void VelStatoUi::Salva(const fs::path& percorso) const {
  try {
    if (percorso.has_parent_path()) OCartelle::CreaPrivate(percorso.parent_path());
    OAtomicFile::ScriviTesto(percorso, VelJson::Scrivi(*this), true);
  } catch (const std::system_error& e) {
    VelLog::Info(std::string("ui.json non salvato: ") + e.what());
  }
}

}  // namespace vel
