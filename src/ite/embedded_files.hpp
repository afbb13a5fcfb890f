#pragma once
// The ITE resources compiled in at build time from src/ite/assets (cmake/parts/ite.cmake writes their table),
// declared once: the workbook and the maintenance PDF both read them, and may share a unit of the build.

#include <span>

#include "domain/embedded_files.hpp"

namespace qv::ite::embedded {

std::span<const EmbeddedFile> files();

}  // namespace qv::ite::embedded
