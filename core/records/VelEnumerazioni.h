/*
 * Pairs each persisted enum with a VelEnumInfo specialisation that holds its type name and a table
 * of member names and numbers. C++ code cannot list the members of an enum, so LeggiEnum and
 * NomeMembro in VelJson.cpp scan tables of this pair type instead. Name and number stand twice, in
 * the enum and in its table, and the compiler does not compare the two, so a change to one needs
 * the same change in the other.
 */
#pragma once
// Every enumeration a persisted record holds. Each is a signed 32-bit value; the JSON contract
// writes a member by name (a value that is no member as a number) and reads a name without regard
// to case, a number, or a string holding a number.
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/records/OImapSicurezza.h"
#include "core/records/VelJson.h"

namespace vel {

// Records may hold the numbers, so renumbering a member changes what stored data means. Numbers
// outside the list are accepted too: reading 7 as VelTema gives a value equal to none of its
// members, and a switch over it must cope.
enum class VelTema : int32_t { Automatico = 0, Chiaro = 1, Scuro = 2 };
enum class VelDisposizione : int32_t { TrePannelli = 0, FinestraSeparata = 1 };
enum class VelColonna : int32_t { Data = 0, Da = 1, Oggetto = 2, A = 3 };
enum class VelAutenticazione : int32_t { Password = 0, Google = 1, Microsoft = 2 };
enum class VelProtocollo : int32_t { Imap = 0, Pop3 = 1, Graph = 2, Jmap = 3 };
enum class VelSicurezzaNews : int32_t { Tls = 0, StartTls = 1, Nessuna = 2 };
enum class VelAzioneRegola : int32_t { Sposta = 0, Etichetta = 1, SegnaLetta = 2, Stella = 3, Cestino = 4 };
// Da and A are 0 and 1 here but 1 and 3 in VelColonna, so a number cannot be carried from one enum
// to the other.
enum class VelCampoRegola : int32_t { Da = 0, A = 1, Oggetto = 2, Testo = 3, Account = 4 };
enum class VelConfrontoRegola : int32_t { Contiene = 0, NonContiene = 1, Uguale = 2, IniziaCon = 3, FinisceCon = 4 };
enum class VelOrigineChiave : int32_t { Propria = 0, Importata = 1, Autocrypt = 2 };
enum class VelTipoElencoAttivita : int32_t { Locale = 0, CalDav = 1, ToDo = 2 };
enum class VelTipoRubrica : int32_t { CardDav = 0, Google = 1, Microsoft = 2 };

// An explicit specialisation must be visible before anything instantiates VelEnumInfo for that
// type. Its static constexpr members are implicitly inline, so several source files can include
// this header.
template <>
struct VelEnumInfo<VelTema> {
  static constexpr std::string_view kNome = "VelTema";
  static constexpr std::array<std::pair<std::string_view, int32_t>, 3> kMembri{
      {{"Automatico", 0}, {"Chiaro", 1}, {"Scuro", 2}}};
};
template <>
struct VelEnumInfo<VelDisposizione> {
  static constexpr std::string_view kNome = "VelDisposizione";
  // The array length must equal the number of members. Too many entries do not compile, but too
  // few leave a last pair with an empty name and the value 0.
  static constexpr std::array<std::pair<std::string_view, int32_t>, 2> kMembri{
      {{"TrePannelli", 0}, {"FinestraSeparata", 1}}};
};
template <>
struct VelEnumInfo<VelColonna> {
  static constexpr std::string_view kNome = "VelColonna";
  static constexpr std::array<std::pair<std::string_view, int32_t>, 4> kMembri{
      {{"Data", 0}, {"Da", 1}, {"Oggetto", 2}, {"A", 3}}};
};
template <>
struct VelEnumInfo<VelAutenticazione> {
  static constexpr std::string_view kNome = "VelAutenticazione";
  static constexpr std::array<std::pair<std::string_view, int32_t>, 3> kMembri{
      {{"Password", 0}, {"Google", 1}, {"Microsoft", 2}}};
};
template <>
struct VelEnumInfo<VelProtocollo> {
  static constexpr std::string_view kNome = "VelProtocollo";
  // Names are tried before numbers: "pop3" gives 1 through its name, while the string "3" matches
  // no name and gives Jmap.
  static constexpr std::array<std::pair<std::string_view, int32_t>, 4> kMembri{
      {{"Imap", 0}, {"Pop3", 1}, {"Graph", 2}, {"Jmap", 3}}};
};
// The enum itself comes from the included header, so this table has to follow that declaration.
template <>
struct VelEnumInfo<OImapSicurezza> {
  static constexpr std::string_view kNome = "OImapSicurezza";
  static constexpr std::array<std::pair<std::string_view, int32_t>, 3> kMembri{
      {{"Tls", 0}, {"StartTls", 1}, {"Nessuna", 2}}};
};
// Same names and numbers as OImapSicurezza, yet a separate type and table: a change to one does
// not reach the other.
template <>
struct VelEnumInfo<VelSicurezzaNews> {
  static constexpr std::string_view kNome = "VelSicurezzaNews";
  static constexpr std::array<std::pair<std::string_view, int32_t>, 3> kMembri{
      {{"Tls", 0}, {"StartTls", 1}, {"Nessuna", 2}}};
};
template <>
struct VelEnumInfo<VelAzioneRegola> {
  static constexpr std::string_view kNome = "VelAzioneRegola";
  static constexpr std::array<std::pair<std::string_view, int32_t>, 5> kMembri{
      {{"Sposta", 0}, {"Etichetta", 1}, {"SegnaLetta", 2}, {"Stella", 3}, {"Cestino", 4}}};
};
template <>
struct VelEnumInfo<VelCampoRegola> {
  static constexpr std::string_view kNome = "VelCampoRegola";
  static constexpr std::array<std::pair<std::string_view, int32_t>, 5> kMembri{
      {{"Da", 0}, {"A", 1}, {"Oggetto", 2}, {"Testo", 3}, {"Account", 4}}};
};
template <>
struct VelEnumInfo<VelConfrontoRegola> {
  static constexpr std::string_view kNome = "VelConfrontoRegola";
  static constexpr std::array<std::pair<std::string_view, int32_t>, 5> kMembri{
      {{"Contiene", 0}, {"NonContiene", 1}, {"Uguale", 2}, {"IniziaCon", 3}, {"FinisceCon", 4}}};
};
template <>
struct VelEnumInfo<VelOrigineChiave> {
  static constexpr std::string_view kNome = "VelOrigineChiave";
  static constexpr std::array<std::pair<std::string_view, int32_t>, 3> kMembri{
      {{"Propria", 0}, {"Importata", 1}, {"Autocrypt", 2}}};
};
template <>
struct VelEnumInfo<VelTipoElencoAttivita> {
  static constexpr std::string_view kNome = "VelTipoElencoAttivita";
  static constexpr std::array<std::pair<std::string_view, int32_t>, 3> kMembri{
      {{"Locale", 0}, {"CalDav", 1}, {"ToDo", 2}}};
};
template <>
struct VelEnumInfo<VelTipoRubrica> {
  static constexpr std::string_view kNome = "VelTipoRubrica";
  static constexpr std::array<std::pair<std::string_view, int32_t>, 3> kMembri{
      {{"CardDav", 0}, {"Google", 1}, {"Microsoft", 2}}};
};

}  // namespace vel
