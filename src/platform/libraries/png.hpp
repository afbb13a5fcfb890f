#pragma once
// libpng, opened on the first company logo checked (domain/lazy_library.hpp). None when it cannot be had
// (logged): the logo is then refused with kPngUnavailableMessage.

#include <png.h>

#include <string_view>

#include "domain/lazy_library.hpp"

namespace qv::platform {

inline constexpr std::string_view kPngUnavailableMessage =
    "PNG indisponible : la bibliothèque libpng ne peut pas être chargée.";

#define QV_PNG_FUNCTIONS(X) \
  X(png_get_io_ptr) X(png_error) X(png_longjmp) X(png_create_read_struct) X(png_create_info_struct) \
  X(png_destroy_read_struct) X(png_set_longjmp_fn) X(png_set_read_fn) X(png_set_user_limits) \
  X(png_set_chunk_malloc_max) X(png_read_info) X(png_get_IHDR) X(png_set_interlace_handling) \
  X(png_read_update_info) X(png_get_rowbytes) X(png_read_image)
struct PngLibrary { QV_LAZY_TABLE(QV_PNG_FUNCTIONS) };
const PngLibrary* png_library();

}  // namespace qv::platform
