# ITE: the workbook descriptor of the adjustment calculation, checked at build time (its invariants, and
# the count of cells still "à compléter") and embedded in the pure protocol library.

find_program(QV_PYTHON3 python3 REQUIRED)
set(QV_ITE_DESCRIPTOR ${CMAKE_SOURCE_DIR}/src/protocol/ite/workbook_descriptor.json)
set(QV_ITE_DESCRIPTOR_CHECKED ${CMAKE_BINARY_DIR}/generated/ite_descriptor.checked)
add_custom_command(
  OUTPUT ${QV_ITE_DESCRIPTOR_CHECKED}
  COMMAND ${QV_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/ite_descriptor.py --check ${QV_ITE_DESCRIPTOR}
  COMMAND ${CMAKE_COMMAND} -E touch ${QV_ITE_DESCRIPTOR_CHECKED}
  DEPENDS ${QV_ITE_DESCRIPTOR} ${CMAKE_SOURCE_DIR}/scripts/ite_descriptor.py
  COMMENT "Checking the ITE workbook descriptor"
  VERBATIM)
set(QV_ITE_DESCRIPTOR_CPP ${CMAKE_BINARY_DIR}/generated/ite_descriptor.cpp)
# With the cell binding map of the maintenance sheet.
qv_embed_files(qv_protocol qv::protocol::ite::embedded ${QV_ITE_DESCRIPTOR_CPP} ${QV_ITE_DESCRIPTOR}
  ${CMAKE_SOURCE_DIR}/src/protocol/ite/maintenance_bindings.json)
# The check is a step of the descriptor's object library, so that a descriptor that fails it is never compiled in.
target_sources(${QV_EMBEDDED_TARGET} PRIVATE ${QV_ITE_DESCRIPTOR_CHECKED})
set_source_files_properties(${QV_ITE_DESCRIPTOR_CPP} PROPERTIES OBJECT_DEPENDS ${QV_ITE_DESCRIPTOR_CHECKED})

# The resources of the ITE maintenance sheet, embedded in the core: the PDF template, its field map and the
# glyph map of the product font (scripts/ite_pdf_template.py), and the workbook template
# (scripts/ite_workbook_template.py).
set(QV_ITE_ASSETS
  ${CMAKE_SOURCE_DIR}/src/ite/assets/maintenance_template.pdf
  ${CMAKE_SOURCE_DIR}/src/ite/assets/maintenance_field_map.json
  ${CMAKE_SOURCE_DIR}/src/ite/assets/maintenance_glyph_map.json
  ${CMAKE_SOURCE_DIR}/src/ite/assets/maintenance_template.xlsx)
qv_embed_files(qv_core qv::ite::embedded ${CMAKE_BINARY_DIR}/generated/ite_assets.cpp ${QV_ITE_ASSETS})
