#pragma once
// The update machinery's network and file steps: reading the signed feed, downloading and
// unpacking a package.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "maintenance/OElencoAggiornamenti.h"
#include "protocols/net/OClienteHttp.h"

namespace vel {

struct OAggiornamento {
  // The feed and its ".sig" from `indirizzo`, used only once the signature verifies over the
  // exact bytes received. OAggiornamentoException for a bad signature or an unreadable feed; the
  // HTTP layer's own errors for the transport, an error status among them.
  static OElencoAggiornamenti LeggiElencoAsync(const net::OClienteHttp& http, const std::string& indirizzo,
                                               const std::string& chiavePubblica, std::stop_token token = {});
  // An ECDSA P-256 / SHA-256 signature in the 64-octet r||s form, Base64 (blanks around it
  // ignored), under a Base64 DER SubjectPublicKeyInfo. False for anything that does not verify.
  static bool FirmaValida(std::string_view byte, std::string_view firma, std::string_view chiavePubblica);

  // The package at `destinazione` once its size and digest match the feed; meanwhile it is
  // "<destinazione>.parziale", deleted when it does not match. http(s) through the client, file
  // addresses read locally under the same checks.
  static void ScaricaAsync(const net::OClienteHttp& http, const OPacchettoAggiornamento& pacchetto,
                           const std::string& destinazione, const std::function<void(int64_t)>& byte = nullptr,
                           std::stop_token token = {});
  // 64 lower-case hex digits.
  static std::string Sha256(const std::string& file);

  // Empties `cartella` and unpacks the archive into it: ZIP when the name ends in ".zip" (any case),
  // else gzip-compressed tar. Entries never leave the folder: files are created beneath it only,
  // links only to places inside it, hard links, devices and FIFOs skipped, modes at most 0755.
  // Percentages 0-100, rising, 100 once at the end.
  static void Estrai(const std::string& archivio, const std::string& cartella,
                     const std::function<void(int)>& percento = nullptr);
  static void EstraiZip(const std::string& archivio, const std::string& radice, const std::function<void(int)>& p);
  static void EstraiTarGz(const std::string& archivio, const std::string& radice, const std::function<void(int)>& p);
  // The entry's place below `radice` ("/" and "\" separate, "." and ".." applied, a leading "/"
  // taken as relative), as a path relative to it ("" for the root itself); OAggiornamentoException
  // "voce del pacchetto fuori dalla cartella: " when it leaves the root.
  static std::string Dentro(const std::string& radice, std::string_view voce);

  // ---- the program folder (the installer's steps) ----
  // Replaces the program folder with a copy of `nuova`, the previous version kept in
  // "<cartella>.prima": the copy is made beside it ("<cartella>.nuova-<32 hex>", modes kept, on
  // the disk) and swapped in with one exchange of names, so the folder always holds one whole
  // version. Each step is written to the journal first. OAggiornamentoException on failure (its
  // cause nested), the program folder as it was.
  static void Installa(const std::string& nuova, const std::string& cartella);
  // The previous version back in place (the rejected one removed); false when none was set aside.
  static bool RimettiPrima(const std::string& cartella);
  // Finishes or undoes, from the journal, an installation or roll-back that was cut short; true
  // when there was one. Then the journal goes.
  static bool Recupera();
  // The installation is over (confirmed, or left as it is): the journal goes.
  static void Concludi();
  // Removes the "<cartella>.vecchia-*" siblings; how many went.
  static int PulisciVecchie(const std::string& cartella);
  // Whether this user can replace the folder: not a packaged install, and files can be created
  // and removed beside it and inside it.
  static bool Sostituibile(const std::string& cartella);
  // A copy of the tree: regular files with their modes (at most 0755) made durable, links as
  // links, folders; anything else skipped; never over an existing entry.
  static void CopiaCartella(const std::string& da, const std::string& a);
  // "aggiornamenti/installazione.json" in the default data folder.
  static std::filesystem::path FileDiario();
  // Tests: called with each step's name once its journal entry is written; and a file system
  // that refuses the exchange of names.
  static inline std::function<void(std::string_view)> AlPasso;
  static inline bool SenzaScambio = false;

  // An archive may unpack to at most this many times its own size.
  static constexpr int64_t kEspansione = 20;

  // The limits a feed may not pass: the document and its signature.
  static constexpr size_t kElencoMassimo = size_t(1) << 20;
  static constexpr size_t kFirmaMassima = 4096;
};

}  // namespace vel
