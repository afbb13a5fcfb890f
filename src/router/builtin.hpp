#pragma once
// The commands answered inside the router itself.

#include "router/router.hpp"

namespace qv::router::builtin {

Outcome cloud_login_resume(Call& call);
Outcome management_collection_cancel(Call& call);

}  // namespace qv::router::builtin
