/*
 * Gives the archive tests whole-file reading and writing, hex dumps, ready-made raw messages and a
 * crash run. The crash run forks a child that reports saved ids through a pipe; the parent waits,
 * kills it, reaps it and only then reads the ids.
 */
#pragma once
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "core/tests/TestUtil.h"

namespace vel::prova {

// A file that is absent and one that is empty both give an empty string.
inline std::string Leggi(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void Scrivi(const std::string& p, const std::string& d) {
  std::filesystem::create_directories(std::filesystem::path(p).parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << d;
}

inline std::string Hex(const std::string& b) {
  static const char* h = "0123456789abcdef";
  std::string r;
  // The unsigned type keeps the shift within 0 to 15 for high bytes: 0xE9 gives "e9".
  for (unsigned char c : b) {
    if (!r.empty()) r += ' ';
    r += h[c >> 4];
    r += h[c & 15];
  }
  return r;
}

inline std::string Messaggio(const std::string& da, const std::string& a, const std::string& oggetto,
                             const std::string& corpo, const std::string& allegato = "") {
  // The Message-ID depends on subject and body alone, so two messages sharing both get the same id
  // even with different senders or attachments.
  std::string m = "From: " + da + "\r\nTo: " + a + "\r\nSubject: " + oggetto +
                  "\r\nDate: Fri, 01 Mar 2024 10:00:00 +0100\r\nMessage-ID: <" +
                  std::to_string(std::hash<std::string>()(oggetto + corpo)) + "@prova>\r\n";
  if (allegato.empty()) return m + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + corpo + "\r\n";
  return m +
         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: "
         "text/plain\r\n\r\n" +
         corpo + "\r\n--b1\r\nContent-Type: application/pdf; name=\"" + allegato +
         "\"\r\nContent-Disposition: attachment; filename=\"" + allegato + "\"\r\n\r\nJVBERi0=\r\n--b1--\r\n";
}

// Runs `lavoro` in a child process that is killed with SIGKILL after `attesa`; the child passes
// each id it has been told is saved to `conferma`. Returns those ids, or none when the child did
// not die by the kill (then `uccisa` is false).
inline std::set<int32_t> UccidiDopo(std::chrono::milliseconds attesa,
                                    const std::function<void(const std::function<void(int32_t)>&)>& lavoro,
                                    bool& uccisa) {
  int tubo[2];
  uccisa = false;
  if (::pipe(tubo) != 0) return {};
  // Only the calling thread lives on in the child, so `lavoro` cannot count on threads started
  // earlier.
  pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    ::close(tubo[0]);
    // Each way out of the child is _exit, so it never returns into the test runner it was copied
    // from.
    try {
      lavoro([&](int32_t id) {
        if (::write(tubo[1], &id, sizeof id) != sizeof id) ::_exit(3);
      });
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  ::close(tubo[1]);
  std::this_thread::sleep_for(attesa);
  ::kill(pid, SIGKILL);
  int stato = 0;
  ::waitpid(pid, &stato, 0);
  // False when the child had already ended through _exit, for instance because `lavoro` finished
  // before `attesa`.
  uccisa = WIFSIGNALED(stato);
  std::set<int32_t> confermati;
  int32_t id;
  while (::read(tubo[0], &id, sizeof id) == sizeof id) confermati.insert(id);
  ::close(tubo[0]);
  return confermati;
}

}  // namespace vel::prova
