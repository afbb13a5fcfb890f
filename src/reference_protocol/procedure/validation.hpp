#pragma once
// The gate every procedure document passes before it is kept or used: the library's downloads and cached
// copies, and the document a procedure session embeds. The mode comes from the document itself: no
// `publicationMode` is strict publication, "editorial" relaxes five rules, any other value is refused.

#include "reference_protocol/procedure/checks.hpp"
#include "reference_protocol/procedure/document.hpp"

namespace qv::reference_protocol::procedure {

// Nothing when the document is acceptable, else the message of the first rule it breaks. Every float of an
// accepted document is finite, so its compact text always reads back.
CheckResult validate_procedure_document(const Document& document);

// True when the document has a source PDF and some figure block (image, annotated_figure, diagram) has no
// picture of its own: its figures are drawn from the source.
bool needs_source_figures(const Document& document);

// The figure kinds: image, annotated_figure and diagram.
constexpr bool is_figure_kind(Kind k) {
  return k == Kind::kImage || k == Kind::kAnnotatedFigure || k == Kind::kDiagram;
}

}  // namespace qv::reference_protocol::procedure
