#pragma once
// The small records the profile reader returns.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vel {

struct OThunderbirdProfilo {
  std::string Nome;
  std::string Percorso;
  bool Predefinito = false;
  bool operator==(const OThunderbirdProfilo&) const = default;
  std::string ToString() const;
};

enum class OThunderbirdTipo : uint8_t { Locale = 0, Pop = 1, Imap = 2 };
const char* NomeDi(OThunderbirdTipo t);

struct OThunderbirdCartella {
  std::string Account;  // the server directory the folder belongs to
  OThunderbirdTipo Tipo = OThunderbirdTipo::Locale;
  std::vector<std::string> Percorso;  // below the server directory, one name per level
  std::string Origine;                // the mbox file or the maildir directory
  bool Maildir = false;
  int64_t Dimensione = 0;
  std::string Nome() const;  // Percorso joined with "/"
  bool operator==(const OThunderbirdCartella&) const = default;
  std::string ToString() const;
};

struct OThunderbirdAccount {
  std::string Chiave;
  std::string Indirizzo;
  std::string Nome;
  std::string Tipo;  // "imap" or "pop3"
  std::string Server;
  int32_t Porta = 0;
  int32_t Sicurezza = 0;  // the client's own number, as stored
  std::string Utente;
  std::optional<std::string> Cartella;
  std::optional<std::string> ServerSmtp;
  int32_t PortaSmtp = 0;
  int32_t SicurezzaSmtp = 0;
  bool operator==(const OThunderbirdAccount&) const = default;
  std::string ToString() const;
};

struct OThunderbirdRubrica {
  std::string Nome;
  std::string File;
  bool Raccolti = false;  // the book of addresses the client collects by itself
  bool operator==(const OThunderbirdRubrica&) const = default;
  std::string ToString() const;
};

}  // namespace vel
