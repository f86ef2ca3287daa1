/*
 * Downloads images over HTTP and keeps only answers that look like images. ScaricaAsync drops
 * repeated addresses, caps their number and starts a few threads that claim the next index from a
 * shared counter; each passes its address to UnaAsync, which normalizes it, sends the request and
 * judges status, size, type and, for a generic type, the first bytes. Results and the first
 * exception are shared under one mutex. Despite the names, both calls block until the work is
 * done.
 */
#include "engine/messaggi/OImmaginiRemote.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "core/OAnnullamento.h"
#include "core/OTesto.h"
#include "core/OUrl.h"
#include "protocols/net/OHttp.h"
#include "protocols/net/ONetException.h"

namespace vel {

namespace {

bool Privato(const std::string& ip) {
  in_addr v4{};
  if (::inet_pton(AF_INET, ip.c_str(), &v4) == 1) {
    const uint32_t a = ntohl(v4.s_addr);
    return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1u) || (a >> 16) == ((192u << 8) | 168u);
  }
  in6_addr v6{};
  // The mask drops the lowest bit of the first byte, so fc and fd both match, which is the whole
  // of fc00::/7.
  if (::inet_pton(AF_INET6, ip.c_str(), &v6) == 1) return (v6.s6_addr[0] & 0xFE) == 0xFC;
  return false;
}

// The media type of a Content-Type value, trimmed, without parameters.
std::string_view Tipo(std::string_view valore) { return testo::Trim(valore.substr(0, valore.find(';'))); }

}  // namespace

bool OImmaginiRemote::IndirizzoAmmesso(const std::string& ip) { return net::IndirizzoPubblico(ip) || Privato(ip); }

std::optional<std::string> OImmaginiRemote::Indirizzo(std::string_view testo) {
  std::string t(testo::Trim(testo));
  if (t.size() > 1 && t.starts_with("//")) t = "https:" + t;
  auto u = OUrl::Leggi(t);
  if (!u || !u->HaAutorita || u->Host.empty() || (u->Schema != "http" && u->Schema != "https")) return std::nullopt;
  return t;
}

bool OImmaginiRemote::TipoGenerico(std::string_view tipo) {
  return tipo.empty() || testo::UgualeIgnoraCase(tipo, "application/octet-stream") ||
         testo::UgualeIgnoraCase(tipo, "binary/octet-stream");
}

bool OImmaginiRemote::FirmaImmagine(std::string_view b) {
  auto inizia = [&](std::string_view s) { return b.size() >= s.size() && b.substr(0, s.size()) == s; };
  if (b.size() >= 6 && (inizia("GIF87a") || inizia("GIF89a"))) return true;
  if (inizia(std::string_view("\x89PNG\r\n\x1a\n", 8))) return true;
  if (inizia("\xFF\xD8\xFF")) return true;
  // Bytes 4 to 7 hold the RIFF length, which varies, so the format name is looked for at offset 8.
  if (b.size() >= 12 && inizia("RIFF") && b.substr(8, 4) == "WEBP") return true;
  if (b.size() >= 14 && inizia("BM")) return true;
  // The explicit length matters: built from the bare literal, the view would end at the first NUL,
  // be empty and match every input.
  if (b.size() >= 6 && inizia(std::string_view("\0\0\1\0", 4))) return true;
  return false;
}

bool OImmaginiRemote::FirmaImmagine(const Byte& b) {
  return FirmaImmagine(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

std::optional<OImmaginiRemote::Byte> OImmaginiRemote::UnaAsync(const std::string& indirizzo,
                                                               std::stop_token token) const {
  auto url = Indirizzo(indirizzo);
  if (!url) return std::nullopt;
  net::ORichiestaHttp r;
  r.Url = *url;
  r.Intestazioni = {{"User-Agent", "Mozilla/5.0"}, {"Accept", "image/*"}};
  r.TempoLimite = TempoPerImmagine;
  // Connecting may not outlast the image's whole allowance: the defaults give 8000 ms, but a
  // TempoPerImmagine of 3000 lowers it to 3000.
  r.TempoConnessione = std::min(TempoConnessione, TempoPerImmagine);
  r.MaxRedirect = MaxRedirect;
  r.Decomprimi = true;
  r.CorpoMassimo = DimensioneMassima;  // past it, declared or not, the request fails
  r.Indirizzi = Indirizzi;
  net::ORispostaHttp risposta;
  try {
    risposta = Http.Esegui(std::move(r), token);
  } catch (const OperazioneAnnullata&) {
    // Only a stop on the caller's token counts as a cancel; the same exception without one is a
    // lost image.
    if (token.stop_requested()) throw;
    return std::nullopt;
  } catch (const ONetException&) {
    // A stop can also surface as a network error, so the token decides whether it is reported as a
    // cancel.
    if (token.stop_requested()) throw OperazioneAnnullata();
    return std::nullopt;
  } catch (const ONetTempoScaduto&) {
    if (token.stop_requested()) throw OperazioneAnnullata();
    return std::nullopt;
  }
  if (risposta.Stato < 200 || risposta.Stato > 299) return std::nullopt;
  if (risposta.Corpo.size() > DimensioneMassima) return std::nullopt;
  // Tipo returns a view into this string, so it needs a name that outlives the checks below.
  const std::string tipoIntero = risposta.Intestazione("Content-Type");
  const std::string_view tipo = Tipo(tipoIntero);
  const bool immagine = tipo.size() >= 6 && testo::IniziaIgnoraCase(tipo, "image/");
  // "text/html" ends here, "image/png" passes on its declared type, and a generic or empty type
  // must still show a known signature.
  if (!immagine && !TipoGenerico(tipo)) return std::nullopt;
  if (!immagine && !FirmaImmagine(risposta.Corpo)) return std::nullopt;
  return Byte(risposta.Corpo.begin(), risposta.Corpo.end());
}

std::map<std::string, OImmaginiRemote::Byte> OImmaginiRemote::ScaricaAsync(const std::vector<std::string>& indirizzi,
                                                                           std::stop_token token) const {
  std::vector<std::string> scelti;
  std::unordered_set<std::string> visti;
  for (const auto& a : indirizzi) {
    if (scelti.size() >= MassimoImmagini) break;
    if (visti.insert(a).second) scelti.push_back(a);
  }
  std::map<std::string, Byte> out;
  std::mutex bloccoOut;
  std::atomic<size_t> prossimo{0};
  std::exception_ptr errore;
  std::stop_source ferma;
  // Workers listen to a private source, so one failing thread can stop the others while the
  // caller's stop still reaches them.
  std::stop_callback inoltra(token, [&] { ferma.request_stop(); });
  auto lavoratore = [&] {
    // Each increment hands out an index once; a worker ends when its number is past the list.
    for (size_t i; (i = prossimo++) < scelti.size();) {
      if (ferma.stop_requested()) return;
      try {
        if (auto b = UnaAsync(scelti[i], ferma.get_token())) {
          std::lock_guard g(bloccoOut);
          out.emplace(scelti[i], std::move(*b));
        }
      } catch (...) {
        std::lock_guard g(bloccoOut);
        // Cancellations that follow in the other threads must not replace the error that caused
        // them.
        if (!errore) errore = std::current_exception();
        ferma.request_stop();
        return;
      }
    }
  };
  {
    // Leaving this block joins the threads, so the reads of errore and out after it need no lock.
    std::vector<std::jthread> fili;
    // Zero or negative Paralleli still gives one thread, two addresses never start more than two,
    // and an empty list starts none.
    const size_t n = std::min<size_t>(size_t(std::max(1, Paralleli)), scelti.size());
    for (size_t i = 0; i < n; ++i) fili.emplace_back(lavoratore);
  }
  if (errore) std::rethrow_exception(errore);
  // Workers that see the stop between images return silently, so without this check a partial map
  // would pass for a complete one.
  if (token.stop_requested()) throw OperazioneAnnullata();
  return out;
}

}  // namespace vel
