#pragma once
// RSS 0.9x/2.0, RSS 1.0 (RDF) and Atom 1.0 read into one model; a pasted address turned into a feed
// address; one item turned into the mail message that stands for it in the feed's folder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ODataOra.h"
#include "core/OErrore.h"

namespace pugi {
class xml_node;
}

namespace vel {

// The document is not a feed: unreadable XML, no root, or another root.
class OFeedException : public OErrore {
 public:
  explicit OFeedException(const std::string& messaggio) : OErrore(OGenereErrore::Permanente, messaggio) {}
};

struct OFeedMedia {
  std::string Url;
  std::string Tipo;       // a MIME type or a medium word, possibly ""
  int64_t Lunghezza = 0;  // bytes; 0 when the feed gives none

  std::string ToString() const;
  friend bool operator==(const OFeedMedia&, const OFeedMedia&) = default;
};

struct OFeedVoce {
  std::string Id;
  std::string Titolo;  // as in the feed (may hold HTML references or markup)
  std::string Link;
  std::string Autore;
  std::string Contenuto;  // HTML
  std::vector<OFeedMedia> Media;
  std::optional<ODataOraOffset> Data;

  std::string ToString() const;
  friend bool operator==(const OFeedVoce&, const OFeedVoce&) = default;
};

struct OFeed {
  std::string Titolo;
  std::string Link;
  std::vector<OFeedVoce> Voci;

  std::string ToString() const;
  friend bool operator==(const OFeed&, const OFeed&) = default;

  // Documents longer than this are refused unread.
  static constexpr size_t kCaratteriMassimi = 67108864;
  // The fixed sender of feed mail and the domain of its Message-IDs (RFC 2606 names).
  static constexpr std::string_view kMittente = "feed@velmaris.invalid";
  static constexpr std::string_view kDominioId = "feed.velmaris.invalid";

  // Throws OFeedException for anything that is not an RSS or Atom document.
  static OFeed Analizza(std::string_view byte);

  static std::optional<pugi::xml_node> Figlio(const pugi::xml_node& elemento, std::string_view nome);
  static std::string Testo(const std::optional<pugi::xml_node>& elemento, std::string_view nome);
  // A date with offset; a value without zone is UTC. None for an empty or unreadable text.
  static std::optional<ODataOraOffset> Iso(std::string_view testo);
  static std::string LinkAtom(const pugi::xml_node& elemento);

  static std::optional<std::string> IndirizzoMastodon(std::string_view testo);
  static std::vector<std::string> NellaPagina(std::string_view html, std::string_view indirizzo);
  static std::string Eml(const OFeed& feed, const OFeedVoce& voce, std::string_view nome);
  static std::string Media(const OFeedMedia& media);
  static std::optional<std::string> Inizio(std::string_view html);
  // A title as plain text: references decoded, markup dropped, blanks folded (subjects, folder names).
  static std::string Piano(std::string_view titolo);
};

}  // namespace vel
