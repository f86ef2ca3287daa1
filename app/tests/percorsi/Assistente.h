#pragma once
// An AI assistant's side of the bridge: the built program started with "--mcp" over the profile of
// this process, spoken to in JSON-RPC lines on its standard input and output, from a thread of its
// own so that the windows keep answering (the consent questions are theirs).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "VelPercorsiProva.h"
#include "ui/windows/tests/ProveFinestre.h"

extern char** environ;

namespace vel::percorsi {

class Assistente {
 public:
  Assistente() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    char arg0[] = VELMARIS_ESEGUIBILE, arg1[] = "--mcp";
    char* argv[] = {arg0, arg1, nullptr};
    if (::posix_spawn(&pid_, arg0, &fa, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    scrivi_ = in[1];
    leggi_ = out[0];
  }
  ~Assistente() {
    if (scrivi_ >= 0) ::close(scrivi_);
    if (pid_ > 0) {
      for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) ::usleep(20000);
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (leggi_ >= 0) ::close(leggi_);
  }
  // Sends a request and returns its answer's "result" (or the whole answer on an error); blocking.
  nlohmann::json Chiama(const std::string& metodo, nlohmann::json parametri = nlohmann::json::object()) {
    nlohmann::json r = {{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", metodo}, {"params", parametri}};
    std::string riga = r.dump() + "\n";
    if (::write(scrivi_, riga.data(), riga.size()) != ssize_t(riga.size())) return {};
    for (;;) {
      std::string l = Riga();
      if (l.empty()) return {};
      auto j = nlohmann::json::parse(l, nullptr, false);
      if (j.is_discarded() || !j.contains("id") || j["id"] != id_) continue;
      return j.contains("result") ? j["result"] : j;
    }
  }
  void Inizia() {
    Chiama("initialize", {{"protocolVersion", "2024-11-05"},
                          {"capabilities", nlohmann::json::object()},
                          {"clientInfo", {{"name", "prova"}, {"version", "1"}}}});
    std::string n = R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                    "\n";
    [[maybe_unused]] auto w = ::write(scrivi_, n.data(), n.size());
  }
  // A tool's text answer ("ERRORE: " first when it says it failed).
  std::string Strumento(const std::string& nome, nlohmann::json argomenti = nlohmann::json::object()) {
    auto r = Chiama("tools/call", {{"name", nome}, {"arguments", argomenti}});
    std::string t;
    if (r.contains("content"))
      for (const auto& c : r["content"])
        if (c.value("type", "") == "text") t += c.value("text", "");
    if (r.value("isError", false) || r.contains("error")) t = "ERRORE: " + t + r.dump();
    return t;
  }

  // Ends the bridge: a call blocked on it returns.
  void Ferma() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }
  // Runs `f` (the assistant's calls) on a thread of its own while this thread keeps the windows
  // going; false when it has not ended within `ms` (the bridge is then ended).
  template <class F>
  bool IntantoCheLeFinestreVanno(F&& f, int ms = 60000) {
    std::atomic<bool> fatto = false;
    std::thread t([&] {
      f();
      fatto = true;
    });
    const bool ok = prova::Finche([&] { return fatto.load(); }, ms);
    if (!ok) Ferma();
    t.join();
    return ok;
  }

 private:
  std::string Riga() {
    for (;;) {
      if (size_t p = buf_.find('\n'); p != std::string::npos) {
        std::string l = buf_.substr(0, p);
        buf_.erase(0, p + 1);
        return l;
      }
      char b[4096];
      ssize_t n = ::read(leggi_, b, sizeof b);
      if (n <= 0) return {};
      buf_.append(b, size_t(n));
    }
  }
  pid_t pid_ = -1;
  int scrivi_ = -1, leggi_ = -1;
  int id_ = 0;
  std::string buf_;
};

}  // namespace vel::percorsi
