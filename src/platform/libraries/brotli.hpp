#pragma once
// Brotli's decoder, opened on the first packed page asset served (domain/lazy_library.hpp): the window and
// `serve` read the embedded page, `ipc` never does. None when it cannot be had (logged): the asset then reads
// as a damaged one.

#include <brotli/decode.h>

#include "domain/lazy_library.hpp"

namespace qv::platform {

struct BrotliDecoderLibrary {
  QV_LAZY_FUNCTION(BrotliDecoderCreateInstance);
  QV_LAZY_FUNCTION(BrotliDecoderDecompressStream);
  QV_LAZY_FUNCTION(BrotliDecoderDestroyInstance);
  bool resolve(LazyLibrary& library) {
    return QV_LAZY_RESOLVE(library, BrotliDecoderCreateInstance) &&
           QV_LAZY_RESOLVE(library, BrotliDecoderDecompressStream) &&
           QV_LAZY_RESOLVE(library, BrotliDecoderDestroyInstance);
  }
};
const BrotliDecoderLibrary* brotli_decoder_library();

}  // namespace qv::platform
