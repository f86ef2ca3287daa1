#include "protocols/net/OHttp.h"

#include <functional>
#include <optional>

#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "core/OAnnullamento.h"
#include "core/OTesto.h"
#include "protocols/net/ONetException.h"

namespace vel::net {

namespace {

void InizializzaCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Stato {
  ORispostaHttp risposta;
  size_t massimo = 0;
  bool troppo = false;
  std::stop_token token;
};

size_t SuCorpo(char* p, size_t, size_t n, void* ud) {
  auto* st = static_cast<Stato*>(ud);
  if (st->risposta.Corpo.size() + n > st->massimo) {
    st->troppo = true;
    return 0;
  }
  st->risposta.Corpo.append(p, n);
  return n;
}

size_t SuIntestazione(char* p, size_t, size_t n, void* ud) {
  auto* st = static_cast<Stato*>(ud);
  std::string_view riga(p, n);
  if (testo::IniziaIgnoraCase(riga, "HTTP/")) {
    st->risposta.Intestazioni.clear();  // a new response (after a redirect or a 100 Continue)
    return n;
  }
  auto dp = riga.find(':');
  if (dp != std::string_view::npos && dp > 0)
    st->risposta.Intestazioni.emplace_back(std::string(testo::Trim(riga.substr(0, dp))),
                                           std::string(testo::Trim(riga.substr(dp + 1))));
  return n;
}

int SuProgresso(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Stato*>(ud)->token.stop_requested() ? 1 : 0;
}

bool ValidaTesto(std::string_view s) {
  for (char c : s)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

}  // namespace

std::string ORispostaHttp::Intestazione(std::string_view nome) const {
  for (const auto& [k, v] : Intestazioni)
    if (testo::UgualeIgnoraCase(k, nome)) return v;
  return {};
}

ORispostaHttp OHttp::Esegui(const ORichiestaHttp& r, std::stop_token token) {
  InizializzaCurl();
  LanciaSeAnnullato(token);
  if (!testo::IniziaIgnoraCase(r.Url, "http://") && !testo::IniziaIgnoraCase(r.Url, "https://"))
    throw ONetException(OGenereErrore::Permanente, "indirizzo HTTP non valido: " + r.Url);
  if (r.Metodo.empty() || !ValidaTesto(r.Metodo) || r.Metodo.find(' ') != std::string::npos || !ValidaTesto(r.Url))
    throw ONetException(OGenereErrore::Permanente, "richiesta HTTP non valida");

  CURL* h = curl_easy_init();
  CURLM* m = curl_multi_init();
  if (!h || !m) {
    if (h) curl_easy_cleanup(h);
    if (m) curl_multi_cleanup(m);
    throw ONetException(OGenereErrore::Imprevisto, "HTTP non disponibile");
  }
  curl_slist* hdr = nullptr;
  Stato st;
  st.massimo = r.CorpoMassimo;
  st.token = token;
  // The wake-up interrupts curl_multi_poll at once when the caller cancels.
  // It is removed before the handles are freed: its destructor waits for a wake-up already running.
  std::optional<std::stop_callback<std::function<void()>>> sveglia;
  sveglia.emplace(token, std::function<void()>([m] { curl_multi_wakeup(m); }));

  auto pulisci = [&] {
    sveglia.reset();
    curl_multi_remove_handle(m, h);
    curl_easy_cleanup(h);
    curl_multi_cleanup(m);
    curl_slist_free_all(hdr);
  };

  for (const auto& [k, v] : r.Intestazioni) {
    if (!ValidaTesto(k) || !ValidaTesto(v) || k.empty() || k.find(':') != std::string::npos) {
      pulisci();
      throw ONetException(OGenereErrore::Permanente, "intestazione HTTP non valida: " + k);
    }
    std::string riga = v.empty() ? k + ";" : k + ": " + v;
    hdr = curl_slist_append(hdr, riga.c_str());
  }
  curl_easy_setopt(h, CURLOPT_URL, r.Url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // GET, POST and HEAD keep curl's own handling (a 303 turns a POST into a GET); other methods
  // are sent as they are.
  if (r.Metodo == "HEAD")
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  else if (r.Metodo != "POST" && !(r.Metodo == "GET" && r.Corpo.empty()))
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.Metodo.c_str());
  bool conCorpo = !r.Corpo.empty() || r.Metodo == "POST" || r.Metodo == "PUT" || r.Metodo == "PATCH";
  if (conCorpo) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, r.Corpo.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.Corpo.size()));
  }
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, r.MaxRedirect > 0 ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(r.MaxRedirect));
  if (r.Decomprimi) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate, br");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdr);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(r.TempoLimite.count()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, SuCorpo);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &st);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, SuIntestazione);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &st);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, SuProgresso);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &st);
  curl_multi_add_handle(m, h);

  CURLcode esito = CURLE_OK;
  for (;;) {
    int attivi = 0;
    CURLMcode mc = curl_multi_perform(m, &attivi);
    if (mc != CURLM_OK) {
      pulisci();
      throw ONetException(OGenereErrore::Http, std::string("HTTP: ") + curl_multi_strerror(mc));
    }
    int rimasti = 0;
    bool finito = false;
    while (CURLMsg* msg = curl_multi_info_read(m, &rimasti)) {
      if (msg->msg == CURLMSG_DONE) {
        esito = msg->data.result;
        finito = true;
      }
    }
    if (finito || attivi == 0) break;
    if (token.stop_requested()) {
      pulisci();
      throw OperazioneAnnullata();
    }
    curl_multi_poll(m, nullptr, 0, 1000, nullptr);
  }
  ORispostaHttp out;
  if (esito == CURLE_OK) {
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &st.risposta.Stato);
    char* finale = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &finale);
    if (finale) st.risposta.UrlFinale = finale;
    out = std::move(st.risposta);
  }
  pulisci();
  if (esito == CURLE_OK) return out;
  if (esito == CURLE_ABORTED_BY_CALLBACK || token.stop_requested()) throw OperazioneAnnullata();
  if (esito == CURLE_OPERATION_TIMEDOUT) throw ONetTempoScaduto("il server HTTP non risponde");
  if (st.troppo)
    throw ONetException(OGenereErrore::Protocollo, "risposta HTTP oltre " + std::to_string(r.CorpoMassimo) + " byte");
  if (esito == CURLE_TOO_MANY_REDIRECTS) throw ONetException(OGenereErrore::Http, "troppi reindirizzamenti HTTP");
  throw ONetException(OGenereErrore::Http, std::string("HTTP: ") + curl_easy_strerror(esito));
}

}  // namespace vel::net
