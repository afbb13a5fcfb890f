#pragma once
// The acceptance check of every PDF that enters the reference library, the object store or the procedure
// sources (rules and messages in reference_protocol/pdf/acceptance.hpp): the page count, or the fixed
// message that says why the file is refused. The file is read by the PDF module, opened on first use; without
// it every file that starts as a PDF is refused with kModuleUnavailableMessage.

#include <cstdint>
#include <span>

#include "reference_protocol/pdf/acceptance.hpp"

namespace qv::platform::pdf {

// Accepts files protected with an empty user password, old 40-bit RC4 files included. The input is never
// changed; the page count refers to it. Reads the bytes only; the caller bounds them (the whole file is held
// in memory).
reference_protocol::Verdict<std::uint32_t> check_pdf_acceptable(std::span<const std::uint8_t> bytes);

}  // namespace qv::platform::pdf
