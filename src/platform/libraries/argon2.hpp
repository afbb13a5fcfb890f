#pragma once
// libargon2, opened on the first password or recovery phrase hashed (domain/lazy_library.hpp): a start that
// signs nobody in does not load it. None when it cannot be had (logged): the hash then fails.

#include <argon2.h>

#include "domain/lazy_library.hpp"

namespace qv::platform {

#define QV_ARGON2_FUNCTIONS(X) \
  X(argon2_hash) X(argon2id_hash_raw)
struct Argon2Library { QV_LAZY_TABLE(QV_ARGON2_FUNCTIONS) };
const Argon2Library* argon2_library();

}  // namespace qv::platform
