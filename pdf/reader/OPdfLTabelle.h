#pragma once
// Shared read-only tables of the font model, built once on first use.
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace vel::pdfl {
const std::array<std::string, 256>& WinAnsi();
const std::array<std::string, 256>& MacRoman();
const std::array<std::string, 256>& StandardEnc();
const std::unordered_map<std::string, std::string>& Glifi();
// 0 Helvetica, 1 Helvetica-Bold, 2 Times-Roman, 3 Times-Bold, 4 Times-Italic, 5 Times-BoldItalic, 6 Courier.
const int16_t* Larghezze(int indice);
}  // namespace vel::pdfl
