#pragma once
// One services row a higher family hands a lower one at start (commands/all_services.cpp): installed once,
// before any command runs, then read by the lower family's bodies.

#include <mutex>

namespace qv::commands {

template <class Row>
class InstalledRow {
 public:
  // The first call installs the row; a later one is ignored.
  static void install(const Row& row) {
    Cell& cell = cell_();
    std::call_once(cell.once, [&] { cell.row = row; });
  }
  static const Row& get() { return cell_().row; }

 private:
  struct Cell {
    std::once_flag once;
    Row row;
  };
  static Cell& cell_() {
    static Cell cell;
    return cell;
  }
};

}  // namespace qv::commands
