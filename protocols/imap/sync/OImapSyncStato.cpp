// The two state files: ".omailimap" in every mirrored folder, ".omailimap-account" per account.
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "core/OAtomicFile.h"
#include "core/OCartelle.h"
#include "core/OFile.h"
#include "core/OTesto.h"
#include "protocols/imap/sync/OImapSync.h"

namespace vel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileCartella = ".omailimap";
constexpr const char* kFileAccount = ".omailimap-account";

// Decimal digits only, within `massimo`; anything else reads as 0.
uint64_t Cifre(std::string_view s, uint64_t massimo) {
  if (s.empty() || s.size() > 20) return 0;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    uint64_t d = uint64_t(c - '0');
    if (n > (massimo - d) / 10) return 0;
    n = n * 10 + d;
  }
  return n;
}

std::optional<std::string> NoneSeVuoto(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

size_t Mescola(size_t h, size_t v) { return h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2)); }
size_t HashOpz(const std::optional<std::string>& s) { return s ? std::hash<std::string>()(*s) : 0x5Au; }

std::string Opz(const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : "none"; }

void Controlla(const std::optional<std::string>& s) {
  if (s && !OImapSync::NomeRegistrabile(*s))
    throw OImapException(OGenereErrore::Permanente, "nome di cartella non registrabile: contiene un a capo");
}

}  // namespace

bool OImapSync::NomeRegistrabile(std::string_view nome) {
  return nome.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

size_t OImapSync::Stato::Hash() const {
  size_t h = HashOpz(Nome);
  h = Mescola(h, HashOpz(Uso));
  h = Mescola(h, HashOpz(Delimitatore));
  h = Mescola(h, Validita);
  h = Mescola(h, Ultimo);
  h = Mescola(h, UidNext);
  h = Mescola(h, size_t(Esistenti));
  h = Mescola(h, size_t(ModSeq));
  return Mescola(h, Etichette);
}

std::string OImapSync::Stato::ToString() const {
  return "Stato(nome=" + Opz(Nome) + ", uso=" + Opz(Uso) + ", delim=" + Opz(Delimitatore) +
         ", uidvalidity=" + std::to_string(Validita) + ", ultimo=" + std::to_string(Ultimo) +
         ", uidnext=" + std::to_string(UidNext) + ", esistenti=" + std::to_string(Esistenti) +
         ", modseq=" + std::to_string(ModSeq) + ", etichette=" + (Etichette ? "1" : "0") + ")";
}

size_t OImapSync::StatoAccount::Hash() const {
  size_t h = Mescola(size_t(ModSeq), size_t(Completo));
  for (const auto& c : Cartelle) h = Mescola(h, std::hash<std::string>()(c));
  return h;
}

std::string OImapSync::StatoAccount::ToString() const {
  std::string s =
      "StatoAccount(modseq=" + std::to_string(ModSeq) + ", completo=" + std::to_string(Completo) + ", cartelle=[";
  for (size_t i = 0; i < Cartelle.size(); ++i) s += (i ? ", \"" : "\"") + Cartelle[i] + "\"";
  return s + "])";
}

size_t OImapInfoCartella::Hash() const { return Mescola(Mescola(HashOpz(Nome), HashOpz(Uso)), HashOpz(Delimitatore)); }

std::string OImapInfoCartella::ToString() const {
  return "OImapInfoCartella(nome=" + Opz(Nome) + ", uso=" + Opz(Uso) + ", delim=" + Opz(Delimitatore) + ")";
}

std::vector<std::string> OImapSync::LeggiRighe(const std::string& percorso) {
  std::string testo;
  for (int tentativo = 0;; ++tentativo) {
    std::error_code errore;
    if (auto b = OFile::Leggi(percorso, errore)) {
      testo = std::move(*b);
      break;
    }
    std::error_code ec;
    // A reader can meet the writer's atomic replacement: wait and retry while the file exists.
    if (tentativo >= 5 || !fs::exists(percorso, ec)) throw std::system_error(errore, "lettura di " + percorso);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 << tentativo));
  }
  std::string_view v = testo;
  if (v.size() >= 3 && v.substr(0, 3) == "\xEF\xBB\xBF") v.remove_prefix(3);
  std::vector<std::string> righe;
  size_t i = 0;
  while (i < v.size()) {
    size_t j = v.find_first_of("\r\n", i);
    if (j == std::string_view::npos) {
      righe.emplace_back(v.substr(i));
      break;
    }
    righe.emplace_back(v.substr(i, j - i));
    i = (v[j] == '\r' && j + 1 < v.size() && v[j + 1] == '\n') ? j + 2 : j + 1;
  }
  return righe;
}

OImapSync::Stato OImapSync::LeggiStato(const std::string& percorso) {
  Stato s;
  std::error_code ec;
  if (!fs::exists(percorso, ec)) return s;
  for (const auto& riga : LeggiRighe(percorso)) {
    size_t uguale = riga.find('=');
    if (uguale == std::string::npos || uguale == 0) continue;
    std::string chiave(testo::Trim(std::string_view(riga).substr(0, uguale)));
    std::string_view valore = std::string_view(riga).substr(uguale + 1);
    std::string_view pulito = testo::Trim(valore);
    uint32_t numero = uint32_t(Cifre(pulito, UINT32_MAX));
    if (chiave == "uidvalidity") s.Validita = numero;
    else if (chiave == "ultimo") s.Ultimo = numero;
    else if (chiave == "uidnext") s.UidNext = numero;
    else if (chiave == "esistenti") s.Esistenti = int32_t(std::min<uint32_t>(numero, INT32_MAX));
    else if (chiave == "modseq") s.ModSeq = Cifre(pulito, UINT64_MAX);
    else if (chiave == "etichette") s.Etichette = numero == 1;
    else if (chiave == "nome") s.Nome = NoneSeVuoto(valore);
    else if (chiave == "uso") s.Uso = NoneSeVuoto(pulito);
    else if (chiave == "delim") s.Delimitatore = NoneSeVuoto(valore);
  }
  return s;
}

void OImapSync::ScriviStato(const std::string& percorso, const Stato& s) {
  // One key per line: a text that holds a line break would add keys of its own.
  Controlla(s.Nome);
  Controlla(s.Uso);
  Controlla(s.Delimitatore);
  std::string t;
  t += "nome=" + s.Nome.value_or("") + "\n";
  t += "uso=" + s.Uso.value_or("") + "\n";
  t += "delim=" + s.Delimitatore.value_or("") + "\n";
  t += "uidvalidity=" + std::to_string(s.Validita) + "\n";
  t += "ultimo=" + std::to_string(s.Ultimo) + "\n";
  if (s.ModSeq != 0) {
    t += "uidnext=" + std::to_string(s.UidNext) + "\n";
    t += "esistenti=" + std::to_string(s.Esistenti) + "\n";
    t += "modseq=" + std::to_string(s.ModSeq) + "\n";
    t += std::string("etichette=") + (s.Etichette ? "1" : "0") + "\n";
  }
  OAtomicFile::ScriviTesto(percorso, t, true);
}

std::string OImapSync::FileAccount() {
  return (fs::path(archivio_.PercorsoAssoluto(archivio_.Cartella(account_, {}))) / kFileAccount).string();
}

std::string OImapSync::FileStatoDi(const std::string& locale) const {
  return (fs::path(archivio_.PercorsoAssoluto(locale)) / kFileCartella).string();
}

OImapSync::StatoAccount OImapSync::LeggiStatoAccount() {
  StatoAccount s;
  std::string percorso = FileAccount();
  std::error_code ec;
  if (!fs::exists(percorso, ec)) return s;
  for (const auto& riga : LeggiRighe(percorso)) {
    size_t uguale = riga.find('=');
    if (uguale == std::string::npos || uguale == 0) continue;
    std::string_view chiave = std::string_view(riga).substr(0, uguale);
    std::string_view valore = std::string_view(riga).substr(uguale + 1);
    if (chiave == "modseq") s.ModSeq = Cifre(valore, UINT64_MAX);
    else if (chiave == "completo") s.Completo = int64_t(Cifre(valore, INT64_MAX));
    else if (chiave == "cartella") s.Cartelle.emplace_back(valore);
  }
  return s;
}

void OImapSync::ScriviStatoAccount(const StatoAccount& s) {
  std::string t = "modseq=" + std::to_string(s.ModSeq) + "\ncompleto=" + std::to_string(s.Completo) + "\n";
  for (const auto& c : s.Cartelle) {
    if (!NomeRegistrabile(c))
      throw OImapException(OGenereErrore::Permanente, "nome di cartella non registrabile: contiene un a capo");
    t += "cartella=" + c + "\n";
  }
  OAtomicFile::ScriviTesto(FileAccount(), t, true);
}

OImapInfoCartella OImapSync::InfoCartella(const std::string& directory) {
  Stato s = LeggiStato((fs::path(directory) / kFileCartella).string());
  return {s.Nome, s.Uso, s.Delimitatore};
}

void OImapSync::SegnaCartellaLocale(const std::string& directory, const std::optional<std::string>& uso) {
  OCartelle::CreaPrivate(directory);
  std::string file = (fs::path(directory) / kFileCartella).string();
  std::error_code ec;
  if (fs::exists(file, ec)) return;
  Stato s;
  s.Uso = uso;
  ScriviStato(file, s);
}

}  // namespace vel
