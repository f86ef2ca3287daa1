// Texts from outside the archive: queries, action lines, directory names, words.
#include "mailstore/archive/OFolderName.h"
#include "mailstore/archive/OMailAzioni.h"
#include "mailstore/archive/OMailQuery.h"
#include "mailstore/archive/OTokenizer.h"

// Passes the same bytes to each parser as text, whether valid UTF-8 or not; results are discarded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  auto q = vel::OMailQuery::Analizza(s);
  (void)q.ToString();
  // A line that parses is written out and parsed again, so the writer's output is exercised too.
  if (auto a = vel::OMailAzione::DaRiga(s)) (void)vel::OMailAzione::DaRiga(a->Riga());
  (void)vel::OFolderName::FromFs(s);
  if (!s.empty()) (void)vel::OFolderName::NomeDirectory(s);
  std::vector<std::string> v;
  vel::OTokenizer::Parole(s, v, true, 1);
  vel::OTokenizer::Indirizzo(s, s, v);
  (void)vel::OTokenizer::ContieneFrase(s, v);
  return 0;
}
