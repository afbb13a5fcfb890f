#pragma once
// libzip, opened on the first archive read or written (domain/lazy_library.hpp): workbooks, map layers and
// update packages, none of which a start needs. None when it cannot be had (logged): the archive then reads or
// writes as a damaged one does.

#include <zip.h>

#include "domain/lazy_library.hpp"

namespace qv::platform {

struct ZipLibrary {
  QV_LAZY_FUNCTION(zip_close);
  QV_LAZY_FUNCTION(zip_discard);
  QV_LAZY_FUNCTION(zip_error_fini);
  QV_LAZY_FUNCTION(zip_error_init);
  QV_LAZY_FUNCTION(zip_fclose);
  QV_LAZY_FUNCTION(zip_file_add);
  QV_LAZY_FUNCTION(zip_file_get_external_attributes);
  QV_LAZY_FUNCTION(zip_file_set_dostime);
  QV_LAZY_FUNCTION(zip_file_set_external_attributes);
  QV_LAZY_FUNCTION(zip_fopen_index);
  QV_LAZY_FUNCTION(zip_fread);
  QV_LAZY_FUNCTION(zip_get_name);
  QV_LAZY_FUNCTION(zip_get_num_entries);
  QV_LAZY_FUNCTION(zip_name_locate);
  QV_LAZY_FUNCTION(zip_open_from_source);
  QV_LAZY_FUNCTION(zip_set_file_compression);
  QV_LAZY_FUNCTION(zip_source_buffer);
  QV_LAZY_FUNCTION(zip_source_buffer_create);
  QV_LAZY_FUNCTION(zip_source_close);
  QV_LAZY_FUNCTION(zip_source_free);
  QV_LAZY_FUNCTION(zip_source_keep);
  QV_LAZY_FUNCTION(zip_source_open);
  QV_LAZY_FUNCTION(zip_source_read);
  QV_LAZY_FUNCTION(zip_source_stat);
  QV_LAZY_FUNCTION(zip_stat_index);
  QV_LAZY_FUNCTION(zip_stat_init);
  bool resolve(LazyLibrary& library) {
    return QV_LAZY_RESOLVE(library, zip_close) &&
           QV_LAZY_RESOLVE(library, zip_discard) &&
           QV_LAZY_RESOLVE(library, zip_error_fini) &&
           QV_LAZY_RESOLVE(library, zip_error_init) &&
           QV_LAZY_RESOLVE(library, zip_fclose) &&
           QV_LAZY_RESOLVE(library, zip_file_add) &&
           QV_LAZY_RESOLVE(library, zip_file_get_external_attributes) &&
           QV_LAZY_RESOLVE(library, zip_file_set_dostime) &&
           QV_LAZY_RESOLVE(library, zip_file_set_external_attributes) &&
           QV_LAZY_RESOLVE(library, zip_fopen_index) &&
           QV_LAZY_RESOLVE(library, zip_fread) &&
           QV_LAZY_RESOLVE(library, zip_get_name) &&
           QV_LAZY_RESOLVE(library, zip_get_num_entries) &&
           QV_LAZY_RESOLVE(library, zip_name_locate) &&
           QV_LAZY_RESOLVE(library, zip_open_from_source) &&
           QV_LAZY_RESOLVE(library, zip_set_file_compression) &&
           QV_LAZY_RESOLVE(library, zip_source_buffer) &&
           QV_LAZY_RESOLVE(library, zip_source_buffer_create) &&
           QV_LAZY_RESOLVE(library, zip_source_close) &&
           QV_LAZY_RESOLVE(library, zip_source_free) &&
           QV_LAZY_RESOLVE(library, zip_source_keep) &&
           QV_LAZY_RESOLVE(library, zip_source_open) &&
           QV_LAZY_RESOLVE(library, zip_source_read) &&
           QV_LAZY_RESOLVE(library, zip_source_stat) &&
           QV_LAZY_RESOLVE(library, zip_stat_index) &&
           QV_LAZY_RESOLVE(library, zip_stat_init);
  }
};
const ZipLibrary* zip_library();

}  // namespace qv::platform
