#pragma once
// A certificate authority of the test's own (ca.pem, ca.key in a folder), for fakes whose
// certificates it issues (HttpFinto's `cartellaCa`).
#include <cstdlib>
#include <string>

namespace vel::prova {

// True when the folder now holds ca.pem and ca.key.
inline bool CreaCa(const std::string& cartella) {
  return std::system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + cartella + "/ca.key' -out '" + cartella +
                      "/ca.pem' -days 2 -subj '/CN=Prova CA' 2>/dev/null")
                         .c_str()) == 0;
}

}  // namespace vel::prova
