#pragma once
// Brotli's decoder, opened on the first packed page asset served (domain/lazy_library.hpp): the window and
// `serve` read the embedded page, `ipc` never does. None when it cannot be had (logged): the asset then reads
// as a damaged one.

#include <brotli/decode.h>

#include "domain/lazy_library.hpp"

namespace qv::platform {

#define QV_BROTLI_DECODER_FUNCTIONS(X) \
  X(BrotliDecoderCreateInstance) X(BrotliDecoderDecompressStream) X(BrotliDecoderDestroyInstance)
struct BrotliDecoderLibrary { QV_LAZY_TABLE(QV_BROTLI_DECODER_FUNCTIONS) };
const BrotliDecoderLibrary* brotli_decoder_library();

}  // namespace qv::platform
