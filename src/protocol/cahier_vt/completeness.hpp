#pragma once
// What is still missing before a VT book can be closed: the cover page's manager name and date, at least
// one VT sheet, and sheet by sheet the pointages, installation rows, visas and readings not done. Short
// French lines for the user, in book order; empty when the book is complete. Runs on any book, valid or
// not; it reports only.

#include <string>
#include <vector>

#include "protocol/cahier_vt/cahier.hpp"

namespace qv::protocol::cahier_vt {

std::vector<std::string> cahier_completeness_issues(const CahierVt& book);

}  // namespace qv::protocol::cahier_vt
