#pragma once
// How the user left the interface ("ui.json"): window placements, pane sizes, the message list's
// sort; plus the ordering of message rows and the subject normaliser the sort by subject uses.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/OConfrontoCultura.h"
#include "core/ODataOra.h"
#include "core/records/VelEnumerazioni.h"
#include "core/records/VelJson.h"

namespace vel {

// A saved window placement: position in screen pixels, size in device-independent units.
struct VelFinestra {
  int32_t X = 0;
  int32_t Y = 0;
  double L = 0;
  double A = 0;
  bool Massimizzata = false;
  friend bool operator==(const VelFinestra&, const VelFinestra&) = default;
};
template <>
struct VelContratto<VelFinestra> {
  static constexpr std::string_view kNome = "VelFinestra";
  static inline const auto Proprieta = std::tuple{
      json::Campo<VelFinestra, int32_t>{"X", &VelFinestra::X}, json::Campo<VelFinestra, int32_t>{"Y", &VelFinestra::Y},
      json::Campo<VelFinestra, double>{"L", &VelFinestra::L}, json::Campo<VelFinestra, double>{"A", &VelFinestra::A},
      json::Campo<VelFinestra, bool>{"Massimizzata", &VelFinestra::Massimizzata}};
};

// A screen's working area in pixels.
struct VelAreaSchermo {
  int32_t Sinistra = 0;
  int32_t Alto = 0;
  int32_t Larghezza = 0;
  int32_t Altezza = 0;
};

// Orders message rows (any type with `Id`, `Data`, `Da`, `Oggetto` and `A`, such as the mail
// engine's row): by the column, texts by the interface culture ignoring case, an absent text first;
// ties go newer date first, then higher id, whatever the direction.
class ConfrontoRighe {
 public:
  ConfrontoRighe(VelColonna colonna, bool discendente);
  template <class R>
  int Confronta(const R& a, const R& b) const {
    int r;
    switch (colonna_) {
      case VelColonna::Da: r = ConfrontaTesti(Testo(a.Da), Testo(b.Da)); break;
      case VelColonna::Oggetto: r = ConfrontaOggetti(Testo(a.Oggetto), Testo(b.Oggetto)); break;
      case VelColonna::A: r = ConfrontaTesti(Testo(a.A), Testo(b.A)); break;
      default: r = Segno(a.Data.Ticks, b.Data.Ticks); break;
    }
    if (discendente_) r = -r;
    if (r != 0) return r;
    if (int d = Segno(b.Data.Ticks, a.Data.Ticks)) return d;
    return Segno(int64_t(b.Id), int64_t(a.Id));
  }
  // Texts by the culture's rules ignoring case; none sorts before any text.
  int ConfrontaTesti(const std::string* a, const std::string* b) const;
  bool PerTesto() const { return collatore_ != nullptr; }
  // The row's sort key for a text column (none for an absent text): its plain order is Confronta's
  // order on that column. `memo` keeps keys by text, as a folder repeats its senders.
  template <class R>
  std::optional<std::string> Chiave(const R& r, std::unordered_map<std::string, std::string>& memo) const {
    const std::string* t = colonna_ == VelColonna::Da        ? Testo(r.Da)
                           : colonna_ == VelColonna::Oggetto ? Testo(r.Oggetto)
                                                             : Testo(r.A);
    if (!t) return std::nullopt;
    auto [it, nuova] = memo.try_emplace(*t);
    if (nuova) it->second = ChiaveTesto(*t);
    return it->second;
  }
  // Confronta's order given the rows' keys.
  template <class R>
  int ConfrontaConChiavi(const R& a, const std::optional<std::string>& ka, const R& b,
                         const std::optional<std::string>& kb) const {
    int r = !ka || !kb ? (ka ? 1 : kb ? -1 : 0) : ka->compare(*kb);
    r = r < 0 ? -1 : r > 0 ? 1 : 0;
    if (discendente_) r = -r;
    if (r != 0) return r;
    if (int d = Segno(b.Data.Ticks, a.Data.Ticks)) return d;
    return Segno(int64_t(b.Id), int64_t(a.Id));
  }

 private:
  int ConfrontaOggetti(const std::string* a, const std::string* b) const;
  std::string ChiaveTesto(const std::string& t) const;
  static int Segno(int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }
  static const std::string* Testo(const std::string& s) { return &s; }
  static const std::string* Testo(const StringaN& s) { return s ? &*s : nullptr; }
  VelColonna colonna_;
  bool discendente_;
  std::shared_ptr<OConfrontoCultura> collatore_;  // none for the date column
};

struct VelStatoUi {
  std::optional<ODizionario<VelFinestra>> Finestre = ODizionario<VelFinestra>{};
  double LarghezzaCartelle = 280;
  double ProporzioneElenco = 0.5;
  VelColonna Ordina = VelColonna::Data;
  bool Discendente = true;
  friend bool operator==(const VelStatoUi&, const VelStatoUi&) = default;

  // The saved state with its sizes clamped; the defaults for a missing, null, malformed or unreadable file.
  static VelStatoUi Carica(const std::filesystem::path& percorso);
  // Atomic and flushed; an I/O or access failure is logged, not raised.
  void Salva(const std::filesystem::path& percorso) const;
  // The placement itself when at least 120 x 80 pixels of it lie on a working area; else fitted
  // to the first area.
  static VelFinestra DentroGliSchermi(const VelFinestra& f, const std::vector<VelAreaSchermo>& aree, double scala);
  template <class R>
  static std::vector<R> Ordinate(const std::vector<R>& righe, VelColonna colonna, bool discendente) {
    ConfrontoRighe c(colonna, discendente);
    if (!c.PerTesto()) {
      std::vector<R> out = righe;
      std::sort(out.begin(), out.end(), [&](const R& a, const R& b) { return c.Confronta(a, b) < 0; });
      return out;
    }
    // A collation key per row, not a collation per comparison.
    std::unordered_map<std::string, std::string> memo;
    std::vector<std::optional<std::string>> chiavi;
    chiavi.reserve(righe.size());
    for (const auto& r : righe) chiavi.push_back(c.Chiave(r, memo));
    std::vector<size_t> ordine(righe.size());
    for (size_t i = 0; i < ordine.size(); ++i) ordine[i] = i;
    std::sort(ordine.begin(), ordine.end(),
              [&](size_t a, size_t b) { return c.ConfrontaConChiavi(righe[a], chiavi[a], righe[b], chiavi[b]) < 0; });
    std::vector<R> out;
    out.reserve(righe.size());
    for (size_t i : ordine) out.push_back(righe[i]);
    return out;
  }
  // The subject without its leading reply and forward prefixes ("Re:", "Fwd:", "I:", ...).
  static std::string SenzaPrefissi(std::string_view oggetto);
};
template <>
struct VelContratto<VelStatoUi> {
  static constexpr std::string_view kNome = "VelStatoUi";
  static inline const auto Proprieta =
      std::tuple{json::Campo<VelStatoUi, std::optional<ODizionario<VelFinestra>>>{"Finestre", &VelStatoUi::Finestre},
                 json::Campo<VelStatoUi, double>{"LarghezzaCartelle", &VelStatoUi::LarghezzaCartelle},
                 json::Campo<VelStatoUi, double>{"ProporzioneElenco", &VelStatoUi::ProporzioneElenco},
                 json::Campo<VelStatoUi, VelColonna>{"Ordina", &VelStatoUi::Ordina},
                 json::Campo<VelStatoUi, bool>{"Discendente", &VelStatoUi::Discendente}};
};

}  // namespace vel
