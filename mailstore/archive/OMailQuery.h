#pragma once
// The search language: words, OR, -exclusions, "phrases", prefix*, field prefixes and filters.
// Parsing never fails; problems become warnings for the user.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ODataOra.h"
#include "mailstore/archive/OMailFlags.h"
#include "mailstore/archive/OPostings.h"

namespace vel {

struct OMailRecord;
struct OMailFissi;

struct OTermineQuery {
  std::string Testo;
  bool Prefisso = false;
  std::optional<OMailField> Campo;
  bool operator==(const OTermineQuery&) const = default;
  std::string ToString() const;
};

// A quoted piece of one field whose words are all stop words: the index holds none of them, so
// the field's text is checked for the phrase instead.
struct OFraseCampo {
  OMailField Campo = OMailField::Oggetto;
  std::vector<std::string> Parole;
  bool operator==(const OFraseCampo&) const = default;
};

struct OMailQuery {
  std::vector<std::vector<OTermineQuery>> Gruppi;
  std::vector<OTermineQuery> Esclusi;
  std::vector<std::vector<std::string>> Frasi;
  std::vector<OFraseCampo> FrasiNelCampo;
  std::optional<std::string> Cartella;
  std::optional<std::string> Account;
  bool NonLetto = false;
  std::optional<ODataOraOffset> Dopo;
  std::optional<ODataOraOffset> Prima;
  std::vector<std::string> Avvisi;

  bool HaFiltri() const { return Cartella || Account || Dopo || Prima || NonLetto; }
  // A query of phrases alone (their words all stop words) is not empty: the phrase check finds it.
  bool Vuota() const { return Gruppi.empty() && Esclusi.empty() && !HaFrasi() && !HaFiltri(); }
  bool HaFrasi() const { return !Frasi.empty() || !FrasiNelCampo.empty(); }
  // Every phrase, those of a field as well: a message holds each in its words.
  std::vector<std::vector<std::string>> TutteLeFrasi() const;
  std::string ToString() const;
  // The filters, as the caller's filter callback applies them to a record.
  bool Accetta(const OMailRecord& r) const;
  // The same from a record's fixed fields (the filters read none of its texts).
  bool Accetta(const OMailFissi& r) const;
  // The two halves of those: the flag and date filters, and the account and folder filters on a
  // folder's path in the archive (the same for all of its records, so a search decides it once).
  bool AccettaStato(OMailFlags flag, const std::optional<ODataOraOffset>& data) const;
  bool FiltraCartella() const { return Cartella || Account; }
  bool AccettaCartella(std::string_view cartella) const;

  // Another language's words for the operators and their values, lower case, each to the Italian
  // one ("from" -> "da", "attachment" -> "allegato"); the Italian words always work.
  using Sinonimi = std::unordered_map<std::string, std::string>;
  static OMailQuery Analizza(std::string_view testo, const Sinonimi& sinonimi = {});
  static std::vector<std::string> Pezzi(std::string_view testo, std::vector<std::string>& avvisi);
  static std::string TogliVirgolette(std::string_view testo);
  static std::vector<OTermineQuery> Termini(std::string_view testo, std::optional<OMailField> campo, bool virgolette);
  static std::optional<ODataOraOffset> Data(std::string_view testo, std::vector<std::string>& avvisi);
};

}  // namespace vel

template <>
struct std::hash<vel::OTermineQuery> {
  size_t operator()(const vel::OTermineQuery& t) const noexcept {
    return std::hash<std::string>()(t.Testo) ^ (size_t(t.Prefisso) << 1) ^
           (size_t(t.Campo ? int(*t.Campo) + 1 : 0) << 2);
  }
};
