#pragma once
// One iCalendar component with its properties and child components in text order. Unknown content
// stays here and is written back unchanged. References into the lists stay valid until the list
// they live in grows or shrinks.
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/ical/OICalProprieta.h"
#include "core/OTesto.h"

namespace vel {

// The elements of a list whose name equals one name ignoring case, found as the walk goes. The
// iterators point into the sequence object: walk it while that object lives.
template <class T>
class OICalConNome {
 public:
  class iterator {
   public:
    using value_type = std::remove_const_t<T>;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using pointer = T*;
    using iterator_category = std::forward_iterator_tag;

    iterator() = default;
    iterator(T* p, T* fine, const std::string* nome) : p_(p), fine_(fine), nome_(nome) { Salta(); }
    T& operator*() const { return *p_; }
    T* operator->() const { return p_; }
    iterator& operator++() {
      ++p_;
      Salta();
      return *this;
    }
    iterator operator++(int) {
      iterator prima = *this;
      ++*this;
      return prima;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.p_ == b.p_; }

   private:
    void Salta() {
      while (p_ != fine_ && !testo::UgualeIgnoraCase(p_->Nome, *nome_)) ++p_;
    }
    T* p_ = nullptr;
    T* fine_ = nullptr;
    const std::string* nome_ = nullptr;
  };

  OICalConNome(T* inizio, T* fine, std::string_view nome) : inizio_(inizio), fine_(fine), nome_(nome) {}
  iterator begin() const { return iterator(inizio_, fine_, &nome_); }
  iterator end() const { return iterator(fine_, fine_, &nome_); }

 private:
  T* inizio_;
  T* fine_;
  std::string nome_;
};

struct OICalComponente {
  std::string Nome;  // upper case as read
  std::vector<OICalProprieta> Proprieta;
  std::vector<OICalComponente> Figli;

  OICalComponente() = default;
  explicit OICalComponente(std::string nome) : Nome(std::move(nome)) {}

  // Every name comparison below ignores case.
  const OICalProprieta* Prima(std::string_view nome) const;
  OICalProprieta* Prima(std::string_view nome);

  // Lazy sequences; the component must not change while one is walked.
  OICalConNome<const OICalProprieta> Tutte(std::string_view nome) const {
    return {Proprieta.data(), Proprieta.data() + Proprieta.size(), nome};
  }
  OICalConNome<OICalProprieta> Tutte(std::string_view nome) {
    return {Proprieta.data(), Proprieta.data() + Proprieta.size(), nome};
  }
  OICalConNome<const OICalComponente> FigliDi(std::string_view nome) const {
    return {Figli.data(), Figli.data() + Figli.size(), nome};
  }
  OICalConNome<OICalComponente> FigliDi(std::string_view nome) {
    return {Figli.data(), Figli.data() + Figli.size(), nome};
  }

  void TogliProprieta(std::string_view nome);
  // Both remove every property of that name and append one, named in upper case: so a rewritten
  // property moves to the end. The reference is valid until the property list changes.
  OICalProprieta& ImpostaTesto(std::string_view nome, std::string_view testo);  // value escaped
  OICalProprieta& Imposta(std::string_view nome, std::string_view valore,
                          std::initializer_list<std::pair<std::string_view, std::string_view>> parametri = {});

  friend bool operator==(const OICalComponente&, const OICalComponente&) = default;
};

}  // namespace vel
