#pragma once
// The objects of a PDF file being written. Each writes its own syntax (Emit) without the frame of
// number and "obj"; OPdfWriter numbers them and frames them. An object belongs to the graph of one
// document and is written by one writer.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/writer/OPdfBuffer.h"

namespace vel {

class OPdfObj {
 public:
  virtual ~OPdfObj() = default;
  virtual void Emit(OPdfBuffer& out) = 0;

  int64_t Offset = 0;  // where the object's opening line starts in the file
  int32_t Number = 0;  // 0 until registered with a writer; generation is always 0
};

using OPdfObjPtr = std::shared_ptr<OPdfObj>;

class OPdfNum : public OPdfObj {
 public:
  explicit OPdfNum(double v = 0) : Value(v) {}
  void Emit(OPdfBuffer& out) override;
  double Value;
};

class OPdfName : public OPdfObj {
 public:
  explicit OPdfName(std::string v = {}) : Value(std::move(v)) {}
  void Emit(OPdfBuffer& out) override;
  std::string Value;  // without the slash
};

// Written unchanged: "null", dates already in parentheses, hex strings already in brackets.
class OPdfRaw : public OPdfObj {
 public:
  explicit OPdfRaw(std::string v = {}) : Value(std::move(v)) {}
  void Emit(OPdfBuffer& out) override;
  std::string Value;
};

class OPdfStr : public OPdfObj {
 public:
  explicit OPdfStr(std::string v = {}) : Value(std::move(v)) {}
  void Emit(OPdfBuffer& out) override;
  std::string Value;  // UTF-8
};

// Does not own its target: the writer owns what it registered, and pages point back at their
// parent, so owning references would make cycles.
class OPdfRef : public OPdfObj {
 public:
  explicit OPdfRef(const OPdfObjPtr& target) : Target(target) {}
  void Emit(OPdfBuffer& out) override;
  std::weak_ptr<OPdfObj> Target;
};

class OPdfArr : public OPdfObj {
 public:
  void Emit(OPdfBuffer& out) override;
  OPdfArr& Add(OPdfObjPtr o) {
    Items.push_back(std::move(o));
    return *this;
  }
  OPdfArr& AddNum(double v);
  std::vector<OPdfObjPtr> Items;
};

class OPdfDict : public OPdfObj {
 public:
  void Emit(OPdfBuffer& out) override;
  // Replaces an equal key in place (keeping its position), else appends. Keys without the slash.
  OPdfDict& Set(std::string_view key, OPdfObjPtr value);
  OPdfDict& SetName(std::string_view key, std::string name);
  OPdfDict& SetNum(std::string_view key, double v);
  // The value under a key, or null.
  OPdfObjPtr Get(std::string_view key) const;

  std::vector<std::string> Keys;
  std::vector<OPdfObjPtr> Values;
};

class OPdfStream : public OPdfObj {
 public:
  void Emit(OPdfBuffer& out) override;
  // Raw data, compressed on output when Compress is set.
  void SetData(std::vector<uint8_t> data);
  // One byte per UTF-16 unit, its low 8 bits: content streams are ASCII.
  void SetText(std::string_view testo);
  // Data already encoded: never compressed again; a non-empty filter name sets /Filter.
  void SetEncodedData(std::vector<uint8_t> data, std::string_view filter);
  // Compresses once when due and sets /Length to the data's length.
  void Prepare();

  // zlib format (RFC 1950), default level, 32 KiB window.
  static std::vector<uint8_t> Deflate(std::span<const uint8_t> dati);
  // At most `limite` bytes: the rest of the stream is then left unread. Throws OPdfException
  // (Compressione) on corrupt data and on a stream that ends before its end or the limit.
  static std::vector<uint8_t> Inflate(std::span<const uint8_t> dati, uint64_t limite = UINT64_MAX);
  // Inflate's checks without keeping the output; returns the inflated length (at most `limite`).
  static uint64_t InflatedLength(std::span<const uint8_t> dati, uint64_t limite = UINT64_MAX);

  OPdfDict Dict;
  std::vector<uint8_t> Data;
  bool Prepared = false;
  bool Compress = true;
};

}  // namespace vel
