/*
 * Stores each secret as a file of its own, passing the text through OProtezioneDati on the way in
 * and out. Salva, Leggi and Elimina all get their path from NomeFile, which throws on a bad key
 * before the disk is touched. Reading needs the same kEntropia that was used for writing, so
 * changing it makes the stored files unreadable.
 */
#include "platform/VelSegreti.h"

#include <openssl/crypto.h>
#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/OFile.h"
#include "core/OUtf8.h"
#include "platform/OProtezioneDati.h"

namespace fs = std::filesystem;

namespace vel {

std::unique_ptr<IVelSegreti> VelSegreti::PerSistema(const fs::path& cartella) {
  return std::make_unique<VelSegretiDpapi>(cartella);
}

std::string VelSegreti::NomeFile(std::string_view chiave) {
  bool ok = !chiave.empty();
  // Neither "/" nor "." is allowed, so a key such as "../x" cannot lead out of the folder.
  for (char c : chiave) {
    bool ammesso = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    ok = ok && ammesso;
  }
  if (!ok) throw std::invalid_argument("chiave non valida: " + std::string(chiave));
  return std::string(chiave) + ".bin";
}

void VelSegretiDpapi::Salva(std::string_view chiave, std::string_view testo) {
  std::string nome = VelSegreti::NomeFile(chiave);
  std::string chiaro = utf8::Ripara(testo);
  std::string blob = OProtezioneDati::Proteggi(chiaro, kEntropia);
  // Wipes the working copy; unlike a plain memset, this call is not optimized away.
  OPENSSL_cleanse(chiaro.data(), chiaro.size());
  // The folder is private: the file names tell which accounts have secrets.
  if (!fs::exists(cartella_) && OCartelle::CreaPrivate(cartella_)) fs::permissions(cartella_, fs::perms::owner_all);
  OAtomicFile::ScriviByte(cartella_ / nome, blob, true, fs::perms::owner_read | fs::perms::owner_write);
}

std::optional<std::string> VelSegretiDpapi::Leggi(std::string_view chiave) {
  fs::path p = cartella_ / VelSegreti::NomeFile(chiave);
  auto blob = OFile::LeggiSeEsiste(p);
  if (!blob) return std::nullopt;
  auto chiaro = OProtezioneDati::Sproteggi(*blob, kEntropia);
  if (!chiaro) return std::nullopt;
  std::string testo = utf8::Ripara(*chiaro);
  OPENSSL_cleanse(chiaro->data(), chiaro->size());
  return testo;
}

void VelSegretiDpapi::Elimina(std::string_view chiave) {
  fs::path p = cartella_ / VelSegreti::NomeFile(chiave);
  std::error_code ec;
  // remove gives false without an error when the file is not there, so deleting an absent key
  // succeeds quietly and only a real failure throws.
  if (!fs::remove(p, ec) && ec && ec != std::errc::no_such_file_or_directory)
    throw std::system_error(ec, "impossibile eliminare " + p.string());
}

}  // namespace vel
