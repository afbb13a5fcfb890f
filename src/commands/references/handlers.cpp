// The reference library commands as the router calls them.

#include "commands/references/handlers.hpp"

#include "commands/references/inspect_pdf.hpp"
#include "router/bind.hpp"

namespace qv::references {
namespace {

const router::HandlerRow kHandlers[] = {
    router::async_command<&inspect_reference_pdf_of, "path">("inspect_reference_pdf"),
};

}  // namespace

std::span<const router::HandlerRow> handlers() { return kHandlers; }

}  // namespace qv::references
