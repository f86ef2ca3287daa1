#pragma once
// Coalesces updates by key: of the actions recorded for one key before a batch runs, only the
// latest runs, and every pending key runs in one batch, in the order in which each key was first
// recorded since the previous batch. At most one batch is ever asked for at a time. Qt-free: the
// UI builds its batcher on this one with a post operation over its event loop.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/VelDispatcher.h"
#include "core/VelLavoro.h"

namespace vel {

class VelBatcher {
 public:
  // Takes the batch to run and arranges for it to run once on the owning thread.
  using Accoda = std::function<void(VelLavoro)>;

  explicit VelBatcher(Accoda accoda);
  // Batches run as work posted to `dispatcher`, one per dispatcher turn at most.
  explicit VelBatcher(std::shared_ptr<VelDispatcher> dispatcher);
  VelBatcher(const VelBatcher&) = delete;
  VelBatcher& operator=(const VelBatcher&) = delete;

  // Any thread; returns at once. Keys compare exactly (case-sensitive).
  void Imposta(const std::string& chiave, VelLavoro azione);
  // Runs the pending batch on the calling thread; what is recorded meanwhile waits for the next
  // batch, asked for once. Nothing is caught: an action that throws ends its batch, and the actions
  // after it in that batch are dropped. A batch asked for after the batcher is gone does nothing.
  void Applica();

 private:
  struct Stato {
    std::mutex m;
    std::map<std::string, VelLavoro> azioni;
    std::vector<std::string> ordine;
    bool inviato = false;
    void Applica();
  };
  Accoda accoda_;
  std::shared_ptr<Stato> s_ = std::make_shared<Stato>();
};

}  // namespace vel
