#pragma once
// One services row a higher family or layer hands a lower one at start (commands/all_services.cpp): installed
// once, before any command runs, then read by the lower one's bodies. The lower one instantiates it in its own
// source file (its install and accessor functions), so that the core holds the one installed row that every
// caller reads, a test program's included.

#include <mutex>

namespace qv {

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

// Installs a complete row (every hook set); false, and nothing installed, otherwise.
template <class Row>
bool install_complete(const Row& row, bool complete) {
  if (complete) InstalledRow<Row>::install(row);
  return complete;
}

}  // namespace qv
