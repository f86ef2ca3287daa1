#pragma once
// A scripted HTTP transport for OCalHttp: answers by method and address, in the order given (the
// last answer repeats), 404 for anything else; every request is recorded.
#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "calendar/remote/OCalHttp.h"

namespace vel::prova {

class TrasportoFinto {
 public:
  struct Risposta {
    long Stato = 200;
    std::string Corpo;
    net::OIntestazioni Intestazioni;
    std::string UrlFinale;  // empty: the address asked
  };

  void Aggiungi(const std::string& metodo, const std::string& url, Risposta r) {
    std::lock_guard g(s_->blocco);
    s_->copione[metodo + " " + url].push_back(std::move(r));
  }
  void Aggiungi(const std::string& metodo, const std::string& url, long stato, std::string corpo = {},
                net::OIntestazioni intestazioni = {}) {
    Aggiungi(metodo, url, Risposta{stato, std::move(corpo), std::move(intestazioni), {}});
  }

  std::vector<net::ORichiestaHttp> Richieste() const {
    std::lock_guard g(s_->blocco);
    return s_->richieste;
  }
  size_t Conta(const std::string& metodo) const {
    size_t n = 0;
    for (const auto& r : Richieste()) n += r.Metodo == metodo;
    return n;
  }

  // The transport to put into OCalHttp::Gestore; it shares this script.
  OCalHttp::Trasporto Gestore() const {
    auto s = s_;
    return [s](const net::ORichiestaHttp& q, std::stop_token) {
      std::lock_guard g(s->blocco);
      s->richieste.push_back(q);
      net::ORispostaHttp r;
      r.UrlFinale = q.Url;
      auto it = s->copione.find(q.Metodo + " " + q.Url);
      if (it == s->copione.end() || it->second.empty()) {
        r.Stato = 404;
        return r;
      }
      Risposta a = it->second.front();
      if (it->second.size() > 1) it->second.pop_front();
      r.Stato = a.Stato;
      r.Corpo = a.Corpo;
      r.Intestazioni = a.Intestazioni;
      if (!a.UrlFinale.empty()) r.UrlFinale = a.UrlFinale;
      return r;
    };
  }

  OCalHttp Http() const {
    OCalHttp h;
    h.UserAgent = "Velmaris/prova";
    h.Gestore = Gestore();
    return h;
  }

  // The first value of a request's header, ignoring case; empty when absent.
  static std::string Intestazione(const net::ORichiestaHttp& q, std::string_view nome) {
    for (const auto& [n, v] : q.Intestazioni)
      if (n.size() == nome.size() && std::equal(n.begin(), n.end(), nome.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          }))
        return v;
    return {};
  }

 private:
  struct Stato {
    mutable std::mutex blocco;
    std::map<std::string, std::deque<Risposta>> copione;
    std::vector<net::ORichiestaHttp> richieste;
  };
  std::shared_ptr<Stato> s_ = std::make_shared<Stato>();
};

// A multistatus body of the given responses.
inline std::string Multistatus(const std::string& risposte) {
  return "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\" "
         "xmlns:cs=\"http://calendarserver.org/ns/\" xmlns:ic=\"http://apple.com/ns/ical/\">" +
         risposte + "</d:multistatus>";
}

}  // namespace vel::prova
