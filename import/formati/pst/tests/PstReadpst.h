#pragma once
// Runs Debian's independent reader (readpst, from pst-utils) on a file and gathers what it wrote:
// folder path -> the messages' texts, each folder's messages in file-name order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/OBase64.h"

namespace vel::prova {

inline bool ReadpstPresente() { return std::filesystem::exists("/usr/bin/readpst"); }

// Empty map and a test failure when readpst refuses the file.
inline std::map<std::string, std::vector<std::string>> Readpst(const std::filesystem::path& pst,
                                                               const std::filesystem::path& uscita) {
  std::map<std::string, std::vector<std::string>> out;
  std::filesystem::create_directories(uscita);
  // -j 0: no parallel children, whose files could still be half written when readpst returns.
  std::string cmd =
      "/usr/bin/readpst -j 0 -8 -e -D -o '" + uscita.string() + "' '" + pst.string() + "' >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << "readpst refused " << pst;
  if (rc != 0) return out;
  std::vector<std::filesystem::path> file;
  for (const auto& e : std::filesystem::recursive_directory_iterator(uscita))
    if (e.is_regular_file()) file.push_back(e.path());
  // 1.eml, 2.eml, ... in number order.
  std::sort(file.begin(), file.end(), [](const auto& a, const auto& b) {
    if (a.parent_path() != b.parent_path()) return a.parent_path() < b.parent_path();
    return std::atoi(a.stem().c_str()) < std::atoi(b.stem().c_str());
  });
  for (const auto& p : file) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    out[std::filesystem::relative(p.parent_path(), uscita).string()].push_back(ss.str());
  }
  return out;
}

// The value of a header field of a message readpst wrote (first occurrence, unfolded), or "".
inline std::string Campo(const std::string& msg, const std::string& nome) {
  std::string cerca = "\n" + nome + ": ";
  size_t p = ("\n" + msg).find(cerca);
  if (p == std::string::npos) return "";
  size_t inizio = p + cerca.size() - 1;
  size_t fine = msg.find('\n', inizio);
  std::string v = msg.substr(inizio, fine == std::string::npos ? std::string::npos : fine - inizio);
  if (!v.empty() && v.back() == '\r') v.pop_back();
  // readpst writes non-ASCII subjects as one UTF-8 encoded word.
  if (v.rfind("=?utf-8?B?", 0) == 0 && v.size() > 12 && v.compare(v.size() - 2, 2, "?=") == 0)
    return vel::base64::DecodificaTollerante(v.substr(10, v.size() - 12));
  return v;
}

}  // namespace vel::prova
