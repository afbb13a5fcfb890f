#pragma once
// libargon2, opened on the first password or recovery phrase hashed (domain/lazy_library.hpp): a start that
// signs nobody in does not load it. None when it cannot be had (logged): the hash then fails.

#include <argon2.h>

#include "domain/lazy_library.hpp"

namespace qv::platform {

struct Argon2Library {
  QV_LAZY_FUNCTION(argon2_hash);
  QV_LAZY_FUNCTION(argon2id_hash_raw);
  bool resolve(LazyLibrary& library) {
    return QV_LAZY_RESOLVE(library, argon2_hash) && QV_LAZY_RESOLVE(library, argon2id_hash_raw);
  }
};
const Argon2Library* argon2_library();

}  // namespace qv::platform
