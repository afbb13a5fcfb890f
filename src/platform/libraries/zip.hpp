#pragma once
// libzip, opened on the first archive read or written (domain/lazy_library.hpp): workbooks, map layers and
// update packages, none of which a start needs. None when it cannot be had (logged): the archive then reads or
// writes as a damaged one does.

#include <zip.h>

#include "domain/lazy_library.hpp"

namespace qv::platform {

#define QV_ZIP_FUNCTIONS(X) \
  X(zip_close) X(zip_discard) X(zip_error_fini) X(zip_error_init) X(zip_fclose) X(zip_file_add) \
  X(zip_file_get_external_attributes) X(zip_file_set_dostime) X(zip_file_set_external_attributes) \
  X(zip_fopen_index) X(zip_fread) X(zip_get_name) X(zip_get_num_entries) X(zip_name_locate) \
  X(zip_open_from_source) X(zip_set_file_compression) X(zip_source_buffer) X(zip_source_buffer_create) \
  X(zip_source_close) X(zip_source_free) X(zip_source_keep) X(zip_source_open) X(zip_source_read) \
  X(zip_source_stat) X(zip_stat_index) X(zip_stat_init)
struct ZipLibrary { QV_LAZY_TABLE(QV_ZIP_FUNCTIONS) };
const ZipLibrary* zip_library();

}  // namespace qv::platform
