#pragma once
// The small VT book of tests/fixtures/cahier_vt/book.json: valid, in execution, and incomplete in one way
// per sheet kind. Tests change copies of it.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "protocol/cahier_vt/cahier.hpp"

namespace qv::protocol::cahier_vt::testing {

inline const CahierVt& fixture_book() {
  static const CahierVt book = [] {
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/cahier_vt/book.json");
    std::stringstream text;
    text << in.rdbuf();
    auto read = cahier_vt_from_json(text.str());
    if (!read) ADD_FAILURE() << "fixture book: " << read.error().text();
    return read.value_or(CahierVt{});
  }();
  return book;
}

}  // namespace qv::protocol::cahier_vt::testing
