#pragma once
// A browser for sign-in tests: it goes back to the loopback address of the sign-in page at once,
// with a code and the state it was given, from a thread the test joins.
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "core/OTesto.h"
#include "core/OUrl.h"
#include "protocols/net/OHttp.h"

namespace vel::prova {

// `parametri` receives the sign-in page's query parameters when given.
inline std::function<bool(const std::string&)> BrowserDiRitorno(
    std::thread& browser, std::map<std::string, std::string>* parametri = nullptr) {
  return [&browser, parametri](const std::string& indirizzo) {
    auto u = OUrl::Leggi(indirizzo);
    std::map<std::string, std::string> query;
    const std::string domanda = u->Query.value_or("");  // the pieces are views into it
    for (auto pezzo : testo::Dividi(domanda, '&')) {
      auto p = pezzo.find('=');
      query[std::string(pezzo.substr(0, p))] = url::Decodifica(pezzo.substr(p + 1), true);
    }
    if (parametri) *parametri = query;
    if (browser.joinable()) browser.join();
    browser = std::thread([ritorno = query["redirect_uri"], stato = query["state"]] {
      net::ORichiestaHttp r;
      r.Url = ritorno + "?code=codice&state=" + url::Codifica(stato);
      try {
        net::OHttp::Esegui(r);
      } catch (const std::exception&) {
      }
    });
    return true;
  };
}

}  // namespace vel::prova
