#pragma once
// What the Thunderbird import shows of a profile and what the user chooses from it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vel {

struct VelProfiloTb {
  std::string Nome;
  std::string Percorso;
  bool Predefinito = false;
  bool InUso = false;  // the client is using the profile now
  bool operator==(const VelProfiloTb&) const = default;
  std::string ToString() const;
};

struct VelAccountTb {
  std::string Indirizzo;
  std::string Nome;
  std::string Tipo;  // "imap" or "pop3"
  std::string Server;
  int32_t Porta = 0;
  int32_t IndiceSicurezza = 0;  // 0 TLS from the first byte, 1 STARTTLS, 2 no TLS
  std::optional<std::string> ServerSmtp;
  int32_t PortaSmtp = 0;
  int32_t IndiceSicurezzaSmtp = 0;
  bool GiaPresente = false;
  std::string Nota;
  std::optional<std::string> Cartella;
  bool Imap() const { return Tipo == "imap"; }
  bool operator==(const VelAccountTb&) const = default;
  std::string ToString() const;
};

struct VelCartellaTb {
  std::string Chiave;   // the folder's file or maildir directory: the mail copy's key
  std::string Account;  // the archive folder that receives it
  std::string Nome;
  std::string Tipo;  // "Locale", "Pop" or "Imap"
  int64_t Byte = 0;
  bool Scelta = false;
  std::string Nota;
  std::string Dimensione() const;
  bool operator==(const VelCartellaTb&) const = default;
  std::string ToString() const;
};

struct VelSceltaTb {
  std::vector<VelAccountTb> Account;  // to add to the program
  bool ConPosta = false;
  bool CartelleLocali = false;
  bool Rubrica = false;
  std::vector<VelAccountTb> PostaDi;  // present accounts whose missing mail is taken
  bool operator==(const VelSceltaTb&) const = default;
  std::string ToString() const;
};

struct VelTrovatoTb {
  VelProfiloTb Profilo;
  int32_t Account = 0;
  int32_t Contatti = 0;
  int32_t Cartelle = 0;
  int64_t Byte = 0;
  bool operator==(const VelTrovatoTb&) const = default;
  std::string ToString() const;
};

struct VelRubricaTb {
  std::string Nome;
  std::string File;
  int32_t Contatti = 0;
  bool Raccolti = false;
  bool Scelta = false;
  std::string Nota;
  bool operator==(const VelRubricaTb&) const = default;
  std::string ToString() const;
};

}  // namespace vel
