#pragma once
// The running connections of a chat engine, one per account: each loop on a thread of its own,
// its state replaced whole, its client shown only while connected. Stopping asks every loop to
// end, sends the goodbyes together (each at most 2 s) and joins the threads.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "chat/VelAttesa.h"
#include "chat/VelStatoIrc.h"
#include "core/OAnnullamento.h"

namespace vel {

template <class C>
class VelCollegamenti {
 public:
  static constexpr std::chrono::milliseconds kCongedo{2000};

  // What one loop does, by its engine's rules.
  struct Giro {
    // A connected client; none when the account is gone, which ends the loop quietly.
    std::function<std::shared_ptr<C>(std::stop_token)> Apri;
    std::function<std::string(C&)> Identita;          // what `Stato` shows as connected
    std::function<void(C&, std::stop_token)> Pronto;  // log, rooms, event
    std::function<void(C&, std::stop_token)> Leggi;   // reads until it fails
    // A failure the loop retries after `attesa`: log and event.
    std::function<void(const std::exception&, std::chrono::seconds attesa)> Fallito;
    std::function<void(C&)> Saluta;  // the goodbye, bounded by Congedo
    // What `Stato` shows for a failure; none: the error's own text.
    std::function<std::string(const std::exception&)> Spiega;
  };

  ~VelCollegamenti() { FermaTutti(); }

  // Starts a loop for `id` unless one runs.
  void Avvia(const std::string& id, Giro giro, VelOrologioChat orologio) {
    std::lock_guard lk(m_);
    if (voci_.contains(id)) return;
    auto v = std::make_shared<Voce>();
    v->giro = std::move(giro);
    voci_[id] = v;
    v->filo = std::jthread([v, orologio = std::move(orologio)] { Esegui(*v, v->stop.get_token(), orologio); });
  }
  void Ferma(const std::string& id) {
    std::shared_ptr<Voce> v;
    {
      std::lock_guard lk(m_);
      auto it = voci_.find(id);
      if (it == voci_.end()) return;
      v = it->second;
      voci_.erase(it);
    }
    Ferma(std::vector{v});
  }
  void FermaTutti() {
    std::vector<std::shared_ptr<Voce>> tutte;
    {
      std::lock_guard lk(m_);
      for (auto& [id, v] : voci_) tutte.push_back(v);
      voci_.clear();
    }
    Ferma(std::move(tutte));
  }
  VelStatoIrc Stato(const std::string& id) const {
    auto v = Trova(id);
    if (!v) return {};
    std::lock_guard lk(v->m);
    return v->stato;
  }
  std::shared_ptr<C> Client(const std::string& id) const {
    auto v = Trova(id);
    if (!v) return nullptr;
    std::lock_guard lk(v->m);
    return v->stato.Collegato ? v->client : nullptr;
  }

 private:
  struct Voce {
    Giro giro;
    std::stop_source stop;
    std::mutex m;
    std::shared_ptr<C> client;
    VelStatoIrc stato;
    std::jthread filo;
  };

  std::shared_ptr<Voce> Trova(const std::string& id) const {
    std::lock_guard lk(m_);
    auto it = voci_.find(id);
    return it == voci_.end() ? nullptr : it->second;
  }

  static void Imposta(Voce& v, std::shared_ptr<C> client, VelStatoIrc stato) {
    std::lock_guard lk(v.m);
    v.client = std::move(client);
    v.stato = std::move(stato);
  }

  static void Esegui(Voce& v, std::stop_token token, const VelOrologioChat& orologio) {
    VelAttesa attesa;
    while (!token.stop_requested()) {
      std::shared_ptr<C> client;
      bool fine = false;
      try {
        client = v.giro.Apri(token);
        if (!client) break;
        Imposta(v, client, VelStatoIrc{true, v.giro.Identita(*client), std::nullopt});
        attesa.Riuscita();
        v.giro.Pronto(*client, token);
        v.giro.Leggi(*client, token);
      } catch (const std::exception& e) {
        // Every failure but our own cancellation is shown and tried again.
        Imposta(v, nullptr, VelStatoIrc{false, "", v.giro.Spiega ? v.giro.Spiega(e) : std::string(e.what())});
        fine = token.stop_requested();
        if (!fine) v.giro.Fallito(e, attesa.Attuale());
      }
      Imposta(v, nullptr, v.stato);
      if constexpr (requires { client->Dispose(); })
        if (client) client->Dispose();
      if (fine || !attesa.Attendi(orologio, token)) break;
    }
    Imposta(v, nullptr, VelStatoIrc{});
  }

  static void Ferma(std::vector<std::shared_ptr<Voce>> voci) {
    for (auto& v : voci) v->stop.request_stop();
    std::vector<std::jthread> congedi;
    for (auto& v : voci) {
      std::shared_ptr<C> client;
      {
        std::lock_guard lk(v->m);
        client = v->client;
      }
      if (client) congedi.emplace_back([client, saluta = v->giro.Saluta] { saluta(*client); });
    }
    congedi.clear();  // joins: every goodbye went out or gave up
    for (auto& v : voci) {
      if (!v->filo.joinable()) continue;
      if (v->filo.get_id() == std::this_thread::get_id()) v->filo.detach();
      else v->filo.join();
    }
  }

  mutable std::mutex m_;
  std::map<std::string, std::shared_ptr<Voce>> voci_;
};

}  // namespace vel
