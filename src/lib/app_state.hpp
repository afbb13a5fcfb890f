#pragma once
// The shared state registered by the setup hook and reached by every command.

namespace qv {

struct AppState {};

}  // namespace qv
