// The system libraries opened on first use, one table each (domain/lazy_library.hpp); their sonames come from
// the build (qv_lazy_library, cmake/modules.cmake).

#include "platform/libraries/argon2.hpp"
#include "platform/libraries/brotli.hpp"
#include "platform/libraries/png.hpp"
#include "platform/libraries/serialport.hpp"
#include "platform/libraries/zip.hpp"

namespace qv::platform {

const Argon2Library* argon2_library() { return lazy_table<Argon2Library>(QV_SONAME_ARGON2, "Argon2"); }

const SerialPortLibrary* serialport_library() {
  return lazy_table<SerialPortLibrary>(QV_SONAME_SERIALPORT, "libserialport");
}

const ZipLibrary* zip_library() { return lazy_table<ZipLibrary>(QV_SONAME_ZIP, "libzip"); }

const PngLibrary* png_library() { return lazy_table<PngLibrary>(QV_SONAME_PNG, "libpng"); }

const BrotliDecoderLibrary* brotli_decoder_library() {
  return lazy_table<BrotliDecoderLibrary>(QV_SONAME_BROTLIDEC, "Brotli");
}

}  // namespace qv::platform
