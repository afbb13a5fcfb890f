#pragma once
// A table of rows that start-up installs once and the rest of the process reads (the router's commands, the
// replicated kinds, the project tables): the first installation stands, a later one is ignored.

#include <mutex>
#include <vector>

namespace qv {

template <class Row>
class InstalledTable {
 public:
  // Installs the rows `make` answers, on the first call only; answers whether this call installed them.
  template <class Make>
  bool install(Make&& make) {
    bool installed = false;
    std::call_once(once_, [&] {
      rows_ = make();
      installed = true;
    });
    return installed;
  }
  // The installed rows; empty until then.
  const std::vector<Row>& rows() const { return rows_; }

 private:
  std::once_flag once_;
  std::vector<Row> rows_;
};

}  // namespace qv
