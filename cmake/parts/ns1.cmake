# NS1: the shared PDF template and the glyph map of its product font (made by scripts/ite_pdf_template.py
# for the ITE maintenance sheet), embedded for the NS1 request PDF.

qv_embed_files(qv_core qv::commands::ns1::embedded ${CMAKE_BINARY_DIR}/generated/ns1_pdf_assets.cpp
  ${CMAKE_SOURCE_DIR}/src/ite/assets/maintenance_template.pdf
  ${CMAKE_SOURCE_DIR}/src/ite/assets/maintenance_glyph_map.json)
