#pragma once
// libpng, opened on the first company logo checked (domain/lazy_library.hpp). None when it cannot be had
// (logged): the logo is then refused with kPngUnavailableMessage.

#include <png.h>

#include <string_view>

#include "domain/lazy_library.hpp"

namespace qv::platform {

inline constexpr std::string_view kPngUnavailableMessage =
    "PNG indisponible : la bibliothèque libpng ne peut pas être chargée.";

struct PngLibrary {
  QV_LAZY_FUNCTION(png_get_io_ptr);
  QV_LAZY_FUNCTION(png_error);
  QV_LAZY_FUNCTION(png_longjmp);
  QV_LAZY_FUNCTION(png_create_read_struct);
  QV_LAZY_FUNCTION(png_create_info_struct);
  QV_LAZY_FUNCTION(png_destroy_read_struct);
  QV_LAZY_FUNCTION(png_set_longjmp_fn);
  QV_LAZY_FUNCTION(png_set_read_fn);
  QV_LAZY_FUNCTION(png_set_user_limits);
  QV_LAZY_FUNCTION(png_set_chunk_malloc_max);
  QV_LAZY_FUNCTION(png_read_info);
  QV_LAZY_FUNCTION(png_get_IHDR);
  QV_LAZY_FUNCTION(png_set_interlace_handling);
  QV_LAZY_FUNCTION(png_read_update_info);
  QV_LAZY_FUNCTION(png_get_rowbytes);
  QV_LAZY_FUNCTION(png_read_image);
  bool resolve(LazyLibrary& library) {
    return QV_LAZY_RESOLVE(library, png_get_io_ptr) &&
           QV_LAZY_RESOLVE(library, png_error) &&
           QV_LAZY_RESOLVE(library, png_longjmp) &&
           QV_LAZY_RESOLVE(library, png_create_read_struct) &&
           QV_LAZY_RESOLVE(library, png_create_info_struct) &&
           QV_LAZY_RESOLVE(library, png_destroy_read_struct) &&
           QV_LAZY_RESOLVE(library, png_set_longjmp_fn) &&
           QV_LAZY_RESOLVE(library, png_set_read_fn) &&
           QV_LAZY_RESOLVE(library, png_set_user_limits) &&
           QV_LAZY_RESOLVE(library, png_set_chunk_malloc_max) &&
           QV_LAZY_RESOLVE(library, png_read_info) &&
           QV_LAZY_RESOLVE(library, png_get_IHDR) &&
           QV_LAZY_RESOLVE(library, png_set_interlace_handling) &&
           QV_LAZY_RESOLVE(library, png_read_update_info) &&
           QV_LAZY_RESOLVE(library, png_get_rowbytes) &&
           QV_LAZY_RESOLVE(library, png_read_image);
  }
};
const PngLibrary* png_library();

}  // namespace qv::platform
