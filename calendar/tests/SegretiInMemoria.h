/*
 * Keeps secrets as plain strings in a map, with one mutex around each operation. Saving under a
 * key already present replaces its text, reading an unknown key gives nullopt, and deleting one
 * does nothing.
 */
#pragma once
// A secret store in memory for the calendar tests.
#include <map>
#include <mutex>
#include <string>

#include "platform/VelSegreti.h"

namespace vel::prova {

struct SegretiInMemoria : IVelSegreti {
  void Salva(std::string_view chiave, std::string_view testo) override {
    std::lock_guard g(blocco);
    voci[std::string(chiave)] = std::string(testo);
  }
  std::optional<std::string> Leggi(std::string_view chiave) override {
    std::lock_guard g(blocco);
    auto it = voci.find(std::string(chiave));
    if (it == voci.end()) return std::nullopt;
    // The text is copied out while the lock is still held.
    return it->second;
  }
  void Elimina(std::string_view chiave) override {
    std::lock_guard g(blocco);
    voci.erase(std::string(chiave));
  }
  std::mutex blocco;
  std::map<std::string, std::string> voci;
};

}  // namespace vel::prova
