#pragma once
// INN on loopback (inn.sh): its ports, articles fed through innd, and ctlinnd commands.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/peers/Peer.h"

namespace vel::prova {

struct Inn : Peer {
  Inn() : Peer("inn.sh", {"NNTP_PORT", "NNTPS_PORT", "INND_PORT"}) {}
  // Articles FIRST.. of GROUP through innd's feed port; how many it took.
  int Alimenta(const std::string& gruppo, int primo, int quanti) {
    const std::string cmd = "python3 '" VELMARIS_SOURCE_DIR "/tests/peers/nntp_ihave.py' " +
                            std::to_string(Porta("INND_PORT")) + " " + gruppo + " " + std::to_string(primo) + " " +
                            std::to_string(quanti);
    FILE* p = ::popen(cmd.c_str(), "r");
    int n = -1;
    if (p && std::fscanf(p, "%d", &n) != 1) n = -1;
    if (p) ::pclose(p);
    return n;
  }
  int Ctlinnd(const std::string& argomenti) {
    return std::system(("INNCONF='" + Cartella() +
                        "/inn/etc/inn.conf' setpriv --reuid=news --regid=news --init-groups "
                        "/usr/lib/news/bin/ctlinnd -s " +
                        argomenti + " >/dev/null 2>&1")
                           .c_str());
  }
};

}  // namespace vel::prova
