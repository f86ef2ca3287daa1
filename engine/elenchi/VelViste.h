#pragma once
// Ready-made records the windows bind to: folder-tree nodes, message-list rows, search outcomes
// and the outcome of opening protected mail. Windows never parse mail or walk the archive.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/ODataOra.h"
#include "mailstore/archive/OMailTable.h"

namespace vel {

// One node of the folder tree.
class VelCartellaVista {
 public:
  std::string Nome;
  std::string Chiave;                   // the key the window passes back to the engine
  std::string AccountId;                // account roots only
  std::string Percorso;                 // display names below the root, joined by "/"
  std::optional<std::string> Problema;  // account roots only
  std::vector<VelCartellaVista> Figli;
  std::string Ricerca;  // saved searches only
  int32_t Totale = 0;
  int32_t NonLette = 0;
  bool Radice = false;
  bool Uscita = false;  // lists show recipients instead of senders

  // "Posta in arrivo (3)", or the name alone with nothing unread.
  std::string ToString() const;
  bool operator==(const VelCartellaVista&) const = default;
};

// One row of a message list.
struct RigaMessaggio {
  int32_t Id = 0;
  ODataOra Data;  // local time; the minimum without a date
  std::string Da;
  std::string Oggetto;
  bool Letto = false;
  std::string A;
  std::vector<std::string> Etichette;
  bool Allegati = false;
  bool Contrassegnata = false;
  int32_t NelFilo = 0;  // messages of the conversation the row stands for, 0 for a single message

  // `uscita`: a folder of outgoing mail, whose rows show the recipients where the sender goes.
  static RigaMessaggio DaRecord(const OMailRecord& r, bool uscita = false);
  // The sender as a list shows it: display name, else address, else the raw text.
  static std::string Mittente(const std::string& da);
  // Every recipient as its display name, else its address, joined by ", ".
  static std::string Destinatari(const std::optional<std::string>& a);
  std::string ToString() const;
  bool operator==(const RigaMessaggio&) const = default;
};

// One row of a folder's list known by its place alone: what orders, filters and counts it, no texts.
struct VoceElenco {
  int64_t Ticks = 0;  // the row's local date (RigaMessaggio::Data), the minimum without a date
  int32_t Id = 0;
  bool Letto = false;
  bool operator==(const VoceElenco&) const = default;
};

// The outcome of one search.
struct VelEsitoRicerca {
  std::vector<RigaMessaggio> Righe;
  double Millisecondi = 0;
  std::optional<std::string> Errore;
  bool Completa = false;
  int32_t Trovati = 0;

  std::string ToString() const;
  bool operator==(const VelEsitoRicerca&) const = default;
};

// The outcome of opening signed or encrypted mail.
struct VelSicurezza {
  bool Cifrato = false;
  bool Decifrato = false;
  bool Firmato = false;
  bool FirmaValida = false;
  bool Attendibile = false;
  std::string Firmatario;
  std::optional<std::string> Problema;
  std::string Metodo;  // "S/MIME" or "OpenPGP"
  bool ChiaveSconosciuta = false;

  // Nothing to warn about: no problem, a valid and trusted signature, decrypted when encrypted.
  bool Buona() const;
  // Worth a red warning: a signature that fails (not merely an unknown key), or mail left encrypted.
  bool Grave() const;
  std::string ToString() const;
  bool operator==(const VelSicurezza&) const = default;
};

// One message of a conversation.
struct VelVoceConversazione {
  int32_t Id = 0;
  std::optional<ODataOra> Data;  // local time
  std::string Da;
  std::string Oggetto;
  std::string Cartella;
  bool Letto = false;
  bool Corrente = false;  // the message the conversation was opened from

  std::string ToString() const { return "#" + std::to_string(Id) + " " + Cartella + ": " + Oggetto; }
  bool operator==(const VelVoceConversazione&) const = default;
};

}  // namespace vel

template <>
struct std::hash<vel::VelVoceConversazione> {
  size_t operator()(const vel::VelVoceConversazione& v) const noexcept {
    return std::hash<int32_t>()(v.Id) ^ (std::hash<std::string>()(v.Cartella) << 1) ^ (size_t(v.Letto) << 2) ^
           (size_t(v.Corrente) << 3);
  }
};
template <>
struct std::hash<vel::RigaMessaggio> {
  size_t operator()(const vel::RigaMessaggio& r) const noexcept {
    return std::hash<int32_t>()(r.Id) ^ (std::hash<int64_t>()(r.Data.Ticks) << 1) ^
           (std::hash<std::string>()(r.Oggetto) << 2) ^ (size_t(r.Letto) << 3) ^ (size_t(r.NelFilo) << 5);
  }
};
template <>
struct std::hash<vel::VelSicurezza> {
  size_t operator()(const vel::VelSicurezza& s) const noexcept {
    size_t b = size_t(s.Cifrato) | size_t(s.Decifrato) << 1 | size_t(s.Firmato) << 2 | size_t(s.FirmaValida) << 3 |
               size_t(s.Attendibile) << 4 | size_t(s.ChiaveSconosciuta) << 5;
    return b ^ (std::hash<std::string>()(s.Firmatario) << 6) ^ std::hash<std::string>()(s.Metodo);
  }
};
template <>
struct std::hash<vel::VelEsitoRicerca> {
  size_t operator()(const vel::VelEsitoRicerca& e) const noexcept {
    size_t h = std::hash<int32_t>()(e.Trovati) ^ (size_t(e.Completa) << 1);
    for (const auto& r : e.Righe) h = h * 31 + std::hash<vel::RigaMessaggio>()(r);
    return h;
  }
};
