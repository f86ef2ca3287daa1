#pragma once
// Checks of the mail library: warnings that a received message's sender may not be who it claims
// to be, and the mention of an attachment in a text being written. Hand-written matchers only.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mailstore/mime/OMailMessage.h"
#include "mailstore/mime/OMimeHash.h"

namespace vel {

enum class OMailSospetto {
  AutenticazioneFallita = 0,
  NomeConAltroIndirizzo = 1,
  NomeDiUnContatto = 2,
  DominioSimile = 3
};

struct OMailAvvisoMittente {
  OMailSospetto Motivo = OMailSospetto::AutenticazioneFallita;
  std::string Dettaglio;
  std::string ToString() const;
  friend bool operator==(const OMailAvvisoMittente&, const OMailAvvisoMittente&) = default;
};

// The known senders; filled completely before the checks read it.
struct OMailNoti {
  std::unordered_map<std::string, std::string> Nomi;  // normalised display name -> first address
  std::unordered_set<std::string> Indirizzi;          // lower-cased
  std::vector<std::string> Domini;                    // normalised, in the order added

  void Aggiungi(std::string_view nome, std::string_view indirizzo);
  std::optional<std::string> IndirizzoDi(std::string_view nomeNormale) const;
  bool ConosceIndirizzo(std::string_view indirizzo) const;
  bool ConosceDominio(std::string_view dominio) const;

 private:
  std::unordered_set<std::string> dominiVisti_;
};

// Where a domain as written departs from the known one it imitates: the characters put in place of
// others, added or left out (one side empty), in order.
struct OMailDifferenza {
  std::u32string Scritto, Noto;
  friend bool operator==(const OMailDifferenza&, const OMailDifferenza&) = default;
};

struct OMailControlli {
  static std::vector<OMailAvvisoMittente> ControllaMittente(const OMailMessage& m, const OMailNoti& noti);
  static std::optional<std::string> CitaAllegato(std::string_view testo);
  static std::string Dominio(std::string_view indirizzo);
  static std::string NomeNormale(std::string_view nome);
  // A known domain that `dominio` imitates, or none.
  static std::optional<std::string> DominioImitato(std::string_view dominio, const std::vector<std::string>& noti);
  // The fewest single-character changes from `noto` to `scritto` (letters compared without case);
  // none for a text longer than a domain can be.
  static std::vector<OMailDifferenza> Differenze(std::string_view scritto, std::string_view noto);
};

}  // namespace vel

template <>
struct std::hash<vel::OMailAvvisoMittente> {
  size_t operator()(const vel::OMailAvvisoMittente& a) const noexcept {
    return vel::mimehash::Di(int(a.Motivo), a.Dettaglio);
  }
};
