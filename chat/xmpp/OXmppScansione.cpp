#include "chat/xmpp/OXmppScansione.h"

#include "chat/xmpp/OXmppException.h"

namespace vel {

size_t OXmppScansione::FineTag(std::string_view d, size_t da) {
  char virgolette = 0;
  for (size_t i = da + 1; i < d.size(); ++i) {
    char c = d[i];
    if (virgolette) {
      if (c == virgolette) virgolette = 0;
    } else if (c == '"' || c == '\'') {
      virgolette = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

std::optional<OXmppUnita> OXmppScansione::FineStanza(std::string_view d) {
  constexpr auto npos = std::string_view::npos;
  if (pos_ == 0) {
    size_t i = 0;
    while (i < d.size() && (d[i] == 9 || d[i] == 10 || d[i] == 13 || d[i] == 32)) ++i;
    if (i > 0) return OXmppUnita{i, true, false};
    if (d.empty()) return std::nullopt;
    if (d[0] != '<') return OXmppUnita{1, false, false};
  }
  size_t i = pos_;
  for (;;) {
    pos_ = i;  // an incomplete unit goes on from here at the next scan
    if (i >= d.size()) return std::nullopt;
    if (d[i] != '<') {
      ++i;
      continue;
    }
    if (Inizia(d, i, "<?")) {
      size_t e = Cerca(d, i + 2, "?>");
      if (e == npos) return std::nullopt;
      i = e + 2;
      if (profondita_ == 0) return OXmppUnita{i, true, false};
      continue;
    }
    if (Inizia(d, i, "<!--")) {
      size_t e = Cerca(d, i + 4, "-->");
      if (e == npos) return std::nullopt;
      i = e + 3;
      if (profondita_ == 0) return OXmppUnita{i, true, false};
      continue;
    }
    if (Inizia(d, i, "<![CDATA[")) {
      size_t e = Cerca(d, i + 9, "]]>");
      if (e == npos) return std::nullopt;
      i = e + 3;
      continue;
    }
    std::string_view resto = d.substr(i);
    if (resto.size() < 9 &&
        (std::string_view("<![CDATA[").starts_with(resto) || std::string_view("<!--").starts_with(resto)))
      return std::nullopt;
    if (profondita_ == 0 && Inizia(d, i, "<!")) throw OXmppException("costrutto XML non ammesso dal server");
    size_t e = FineTag(d, i);
    if (e == npos) return std::nullopt;
    if (i + 1 < d.size() && d[i + 1] == '/') {
      if (profondita_ == 0) return OXmppUnita{e + 1, true, Inizia(d, i, "</stream:stream")};
      if (--profondita_ == 0) return OXmppUnita{e + 1, false, false};
    } else if (d[e - 1] == '/') {
      if (profondita_ == 0) return OXmppUnita{e + 1, false, false};
    } else if (profondita_ == 0 && Inizia(d, i, "<stream:stream")) {
      return OXmppUnita{e + 1, true, false};
    } else {
      ++profondita_;
    }
    i = e + 1;
  }
}

}  // namespace vel
