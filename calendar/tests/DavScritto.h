/*
 * Builds the XML bodies that tests queue as server replies, one for each question of a pass: has
 * the collection changed, what does it hold, and what is in the files asked for.
 */
#pragma once
// Scripted CalDAV answers for a collection under /cal/: its tag, its listing and a multiget.
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "calendar/remote/tests/TrasportoFinto.h"

namespace vel::prova {

// Lets quoted tags and calendar text stand as element content; quotes and > need no escaping
// there.
inline std::string XmlEscape(const std::string& t) {
  std::string o;
  for (char c : t) o += c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
  return o;
}

inline std::string CTag(const std::string& tag) {
  return Multistatus("<d:response><d:href>/cal/</d:href><d:propstat><d:prop><cs:getctag>" + tag +
                     "</cs:getctag></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>");
}

// A listing of (href, etag) pairs under /cal/.
inline std::string Elenco(const std::vector<std::pair<std::string, std::string>>& voci) {
  // The collection itself comes first, as in a real listing, and must not be taken for an event.
  std::string r =
      "<d:response><d:href>/cal/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/>"
      "</d:resourcetype></d:prop></d:propstat></d:response>";
  // An empty tag gives an empty getetag, which tests use for an untagged file.
  for (const auto& [h, e] : voci)
    r += "<d:response><d:href>" + h + "</d:href><d:propstat><d:prop><d:getetag>" + XmlEscape(e) +
         "</d:getetag><d:resourcetype/></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
  return Multistatus(r);
}

// Each entry is address, tag and iCalendar text.
inline std::string Dati(const std::vector<std::tuple<std::string, std::string, std::string>>& voci) {
  std::string r;
  for (const auto& [h, e, d] : voci)
    r += "<d:response><d:href>" + h + "</d:href><d:propstat><d:prop><d:getetag>" + XmlEscape(e) +
         "</d:getetag><c:calendar-data>" + XmlEscape(d) + "</c:calendar-data></d:prop></d:propstat></d:response>";
  return Multistatus(r);
}

}  // namespace vel::prova
