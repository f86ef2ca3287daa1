#pragma once
// Reading WebDAV answers with pugixml: elements matched by namespace URI and local name, whatever
// prefix the server chose. pugixml's defaults read no DTD and expand no entity of a document's own.
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vel::xmldav {

inline constexpr std::string_view kDav = "DAV:";
inline constexpr std::string_view kCalDav = "urn:ietf:params:xml:ns:caldav";
inline constexpr std::string_view kCalServer = "http://calendarserver.org/ns/";
inline constexpr std::string_view kApple = "http://apple.com/ns/ical/";

// The document of a body; OCalDavException (status 207) when it is not well-formed XML.
void Analizza(pugi::xml_document& doc, std::string_view corpo);
// The namespace URI of an element, from the xmlns declarations on it and its ancestors.
std::string_view Spazio(const pugi::xml_node& n);
std::string_view Locale(const pugi::xml_node& n);
bool E(const pugi::xml_node& n, std::string_view spazio, std::string_view locale);
pugi::xml_node Figlio(const pugi::xml_node& n, std::string_view spazio, std::string_view locale);
std::vector<pugi::xml_node> Figli(const pugi::xml_node& n, std::string_view spazio, std::string_view locale);
// The first match in document order below n (n itself excluded).
pugi::xml_node Discendente(const pugi::xml_node& n, std::string_view spazio, std::string_view locale);
// Every match below n, in document order.
std::vector<pugi::xml_node> Discendenti(const pugi::xml_node& n, std::string_view spazio, std::string_view locale);
// The text content of an element (its text and CDATA children), or none when there is no element.
std::string Testo(const pugi::xml_node& n);

}  // namespace vel::xmldav
