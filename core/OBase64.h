#pragma once
// Base64 of RFC 4648: the standard alphabet with padding, the URL-safe one without, a strict
// reader for protocol data and a tolerant one for mail bodies.
#include <optional>
#include <string>
#include <string_view>

namespace vel::base64 {

std::string Codifica(std::string_view byte);     // standard alphabet, "=" padding
std::string CodificaUrl(std::string_view byte);  // "-" and "_" for "+" and "/", no padding
// Appends the standard encoding to `out` as lines of `larghezza` characters (a multiple of four),
// each, the last too, ended by CRLF; nothing for no bytes. The body form of a MIME part.
void AggiungiRighe(std::string& out, std::string_view byte, size_t larghezza = 76);

// None unless the text is whole standard Base64: a multiple of four characters of the alphabet,
// at most two "=" and only at the end.
std::optional<std::string> Decodifica(std::string_view testo);
// URL-safe Base64 with or without its padding; none for any other character or a length that
// cannot be Base64.
std::optional<std::string> DecodificaUrl(std::string_view testo);
// Never fails: characters outside the standard alphabet (line breaks, blanks, foreign bytes) are
// skipped, the first "=" ends the data, and a last character that cannot make a byte is dropped.
std::string DecodificaTollerante(std::string_view testo);

}  // namespace vel::base64
