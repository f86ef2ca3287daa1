#pragma once
// Protection of small data for the current user: AES-256-GCM under one random 256-bit master key
// per user. The key lives in the desktop's Secret Service when a session bus answers, else in a
// 0600 key file outside every folder that a backup or a configuration export copies (never
// beside what it protects). Neither the key nor the protected data is ever logged.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vel {

struct OProtezioneDati {
  using Chiave = std::array<uint8_t, 32>;

  // Blob: version byte 1, 12-byte nonce, cipher text, 16-byte tag. The version byte and
  // `entropia` are authenticated as associated data, never used as key material.
  static std::string Proteggi(std::string_view dati, std::string_view entropia);
  // None when the blob is damaged, of another version, or made with another key or entropy.
  static std::optional<std::string> Sproteggi(std::string_view blob, std::string_view entropia);

  static std::string ProteggiCon(const Chiave& k, std::string_view dati, std::string_view entropia);
  static std::optional<std::string> SproteggiCon(const Chiave& k, std::string_view blob, std::string_view entropia);

  // The master key; with `crea` false none when no key exists yet. Throws OPiattaformaException
  // when the key file is not private or not a key file (it is never replaced then).
  static std::optional<Chiave> ChiaveMaestra(bool crea);
  // "Velmaris/chiave-segreti" in the XDG state folder; with a profile, "stato/chiave-segreti"
  // inside the profile.
  static std::filesystem::path FileChiave();

  // Where the master key in use lives: the Secret Service, the key file, or nowhere yet (no
  // secret saved so far). May ask the Secret Service: not on the UI thread.
  enum class Deposito { Servizio, File, Nessuno };
  static Deposito DepositoInUso();

  static constexpr uint8_t kVersione = 1;
};

}  // namespace vel
