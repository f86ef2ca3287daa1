#pragma once
// What the attachments and storage windows list: attachments of the archive, the largest
// messages, the senders by space, attachments stored more than once.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ODataOra.h"

namespace vel {

// One attachment as the catalogue cache keeps it per message.
struct VoceCatalogo {
  std::string Nome;
  std::string Impronta;  // first 16 upper-case hex digits of the SHA-256 of the decoded data
  int64_t Byte = 0;
  int32_t Indice = 0;
  friend bool operator==(const VoceCatalogo&, const VoceCatalogo&) = default;
};

struct VelVoceAllegato {
  int32_t Id = 0;
  int32_t Indice = 0;
  std::string Nome;
  int64_t Byte = 0;
  std::string Impronta;
  std::optional<ODataOra> Data;  // local
  std::string Da;
  std::string Oggetto;
  std::string Cartella;
  std::string ToString() const;
  friend bool operator==(const VelVoceAllegato&, const VelVoceAllegato&) = default;
};

struct VelMailGrande {
  int32_t Id = 0;
  int64_t Byte = 0;
  std::optional<ODataOra> Data;  // local
  std::string Da;
  std::string Oggetto;
  std::string Cartella;
  std::string ToString() const;
  friend bool operator==(const VelMailGrande&, const VelMailGrande&) = default;
};

struct VelMittenteSpazio {
  std::string Indirizzo;
  std::string Nome;
  int32_t Mail = 0;
  int64_t Byte = 0;
  std::string ToString() const;
  friend bool operator==(const VelMittenteSpazio&, const VelMittenteSpazio&) = default;
};

struct VelAllegatoDoppio {
  std::string Nome;
  int64_t Byte = 0;
  std::vector<int32_t> Mail;
  int64_t Spreco = 0;
  std::string ToString() const;
  friend bool operator==(const VelAllegatoDoppio&, const VelAllegatoDoppio&) = default;
};

}  // namespace vel

template <>
struct std::hash<vel::VelVoceAllegato> {
  size_t operator()(const vel::VelVoceAllegato& v) const noexcept {
    return std::hash<int32_t>{}(v.Id) * 31 + std::hash<int32_t>{}(v.Indice) * 7 + std::hash<std::string>{}(v.Impronta);
  }
};
template <>
struct std::hash<vel::VelMailGrande> {
  size_t operator()(const vel::VelMailGrande& v) const noexcept {
    return std::hash<int32_t>{}(v.Id) * 31 + std::hash<int64_t>{}(v.Byte);
  }
};
template <>
struct std::hash<vel::VelMittenteSpazio> {
  size_t operator()(const vel::VelMittenteSpazio& v) const noexcept {
    return std::hash<std::string>{}(v.Indirizzo) * 31 + std::hash<int64_t>{}(v.Byte) + size_t(v.Mail);
  }
};
template <>
struct std::hash<vel::VelAllegatoDoppio> {
  size_t operator()(const vel::VelAllegatoDoppio& v) const noexcept {
    size_t h = std::hash<std::string>{}(v.Nome) * 31 + std::hash<int64_t>{}(v.Byte);
    for (int32_t id : v.Mail) h = h * 31 + size_t(id);
    return h;
  }
};
