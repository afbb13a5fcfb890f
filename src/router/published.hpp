#pragma once
// The row type of the published command list (commands/published.cpp), kept apart so that the list itself
// includes nothing else.

#include <string_view>

namespace qv::router {

// One published command. `params` lists its parameters in reading order, comma-separated: "state", "app",
// or "key:kind" with kind s (text), i (integer), f (number), b (boolean), v (record or list); a trailing '?'
// makes it optional.
struct Published {
  std::string_view name;
  bool async;
  std::string_view params;
};

}  // namespace qv::router
