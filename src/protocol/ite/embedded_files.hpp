#pragma once
// The files compiled into the protocol library at build time (cmake/parts/ite.cmake writes their table): the
// workbook descriptor and the maintenance sheet's cell bindings.

#include <span>

#include "domain/embedded_files.hpp"

namespace qv::protocol::ite::embedded {

std::span<const EmbeddedFile> files();

}  // namespace qv::protocol::ite::embedded
