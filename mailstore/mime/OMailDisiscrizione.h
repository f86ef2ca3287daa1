#pragma once
// How a mailing-list message lets its recipient leave the list (List-Unsubscribe with the one-click
// extension), and the decision to send the one-click request. The HTTP request itself is made by
// the caller's client: only to https, without cookies or any other context.
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "mailstore/mime/OMimeHash.h"
#include "mailstore/mime/OMimeHeaders.h"

namespace vel {

// The one-click request to make: a POST of `Corpo` to `Url`.
struct ORichiestaUnClic {
  std::string Url;
  std::string Corpo = "List-Unsubscribe=One-Click";
  std::string TipoContenuto = "application/x-www-form-urlencoded; charset=us-ascii";
  bool ConCookie = false;  // never: the request carries no context of the user
  friend bool operator==(const ORichiestaUnClic&, const ORichiestaUnClic&) = default;
};

// Sends the request and returns the HTTP status; transport failures and cancellation are thrown.
using OInvioPost = std::function<int(const ORichiestaUnClic&, std::stop_token)>;

struct OMailDisiscrizione {
  std::optional<std::string> Https;      // the first https target
  std::optional<std::string> Indirizzo;  // the address of the first mailto target
  std::string Oggetto;
  std::string Testo;
  bool UnClic = false;

  // None when the message has no usable target.
  static std::optional<OMailDisiscrizione> Da(const OMimeHeaders& intestazioni);
  // The request to send, or none when one-click does not apply.
  std::optional<ORichiestaUnClic> Richiesta() const;
  // True when the request was sent and answered with 200-299; false without a request when
  // one-click does not apply.
  bool UnClicAsync(const OInvioPost& invia, std::stop_token stop) const;

  std::string ToString() const;
  friend bool operator==(const OMailDisiscrizione&, const OMailDisiscrizione&) = default;
};

}  // namespace vel

template <>
struct std::hash<vel::OMailDisiscrizione> {
  size_t operator()(const vel::OMailDisiscrizione& d) const noexcept {
    return vel::mimehash::Di(d.Https, d.Indirizzo, d.Oggetto, d.Testo, d.UnClic);
  }
};
