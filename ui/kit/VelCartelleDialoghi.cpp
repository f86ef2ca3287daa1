#include "ui/kit/VelCartelleDialoghi.h"

#include <QDir>
#include <QStandardPaths>
#include <filesystem>
#include <map>
#include <system_error>

#include "ui/kit/OAva.h"

namespace vel::ui {
namespace {
namespace fs = std::filesystem;
using Tipo = VelCartelleDialoghi::Tipo;

std::map<Tipo, std::string>& Ultime() {
  static std::map<Tipo, std::string> m;
  return m;
}

bool Cartella(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

std::string DelDesktop(Tipo tipo) {
  switch (tipo) {
    case Tipo::Pdf:
    case Tipo::Eml:
    case Tipo::Backup:
    case Tipo::Esportazione: return S(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    case Tipo::Allegato: return S(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    default: return {};
  }
}
}  // namespace

std::string VelCartelleDialoghi::Inizio(Tipo tipo) {
  if (auto it = Ultime().find(tipo); it != Ultime().end() && Cartella(it->second)) return it->second;
  if (std::string d = DelDesktop(tipo); Cartella(d)) return d;
  return S(QDir::homePath());
}

std::string VelCartelleDialoghi::Proposta(Tipo tipo, const std::string& nome) {
  const std::string c = Inizio(tipo);
  if (nome.empty()) return c;
  return (fs::path(c) / nome).string();
}

void VelCartelleDialoghi::UsatoFile(Tipo tipo, const std::string& file) {
  if (file.empty()) return;
  UsataCartella(tipo, fs::path(file).parent_path().string());
}

void VelCartelleDialoghi::UsataCartella(Tipo tipo, const std::string& cartella) {
  if (!Cartella(cartella)) return;
  std::error_code ec;
  fs::path p = fs::absolute(cartella, ec);
  Ultime()[tipo] = (ec ? fs::path(cartella) : p.lexically_normal()).string();
}

void VelCartelleDialoghi::Dimentica() { Ultime().clear(); }

}  // namespace vel::ui
