// The system libraries opened on first use, one table each (domain/lazy_library.hpp); their sonames come from
// the build (qv_lazy_library, cmake/modules.cmake).

#include "platform/libraries/argon2.hpp"
#include "platform/libraries/brotli.hpp"
#include "platform/libraries/png.hpp"
#include "platform/libraries/serialport.hpp"
#include "platform/libraries/zip.hpp"

namespace qv::platform {

const Argon2Library* argon2_library() {
  static LazyApi<Argon2Library> api(QV_SONAME_ARGON2, "Argon2");
  return api.get();
}

const SerialPortLibrary* serialport_library() {
  static LazyApi<SerialPortLibrary> api(QV_SONAME_SERIALPORT, "libserialport");
  return api.get();
}

const ZipLibrary* zip_library() {
  static LazyApi<ZipLibrary> api(QV_SONAME_ZIP, "libzip");
  return api.get();
}

const PngLibrary* png_library() {
  static LazyApi<PngLibrary> api(QV_SONAME_PNG, "libpng");
  return api.get();
}

const BrotliDecoderLibrary* brotli_decoder_library() {
  static LazyApi<BrotliDecoderLibrary> api(QV_SONAME_BROTLIDEC, "Brotli");
  return api.get();
}

}  // namespace qv::platform
