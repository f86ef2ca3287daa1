#pragma once
// Numbers the objects of one document and assembles them into a PDF 1.4 file with a classic
// cross-reference table. Every object a written object refers to must be registered first.
#include <memory>
#include <vector>

#include "pdf/writer/OPdfObj.h"

namespace vel {

class OPdfWriter {
 public:
  // Gives the object the next number unless it already has one.
  template <class T>
  std::shared_ptr<T> Register(std::shared_ptr<T> o) {
    if (o->Number > 0) return o;
    Objects.push_back(o);
    o->Number = static_cast<int32_t>(Objects.size());
    return o;
  }
  template <class T>
  std::shared_ptr<OPdfRef> Ref(std::shared_ptr<T> o) {
    return std::make_shared<OPdfRef>(Register(std::move(o)));
  }
  // The whole file; `info` may be null.
  std::vector<uint8_t> Build(const OPdfObjPtr& root, const OPdfObjPtr& info);

  std::vector<OPdfObjPtr> Objects;
};

}  // namespace vel
