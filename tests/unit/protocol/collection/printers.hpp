#pragma once
// Readable failure messages for the records of the collected-dossier parsers.

#include <ostream>

#include "protocol/collection/ocr_text.hpp"

namespace qv::protocol::collection {

inline void PrintTo(const CepRow& r, std::ostream* os) {
  *os << "{" << r.post << "|" << r.pep << "|" << r.label << "|" << r.pip << "|" << r.source << "|" << r.cep << "|"
      << r.page << "}";
}

}  // namespace qv::protocol::collection
