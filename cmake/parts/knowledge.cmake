# The knowledge engine: pure text and proof rules over the domain library, with ICU for the Unicode
# properties (Alphabetic, numeric categories) and the full lower-case mapping.
# (QV_ICU is found with the other packages, for the domain library too.)
qv_library(qv_knowledge src/knowledge qv_domain PkgConfig::QV_ICU)
target_link_libraries(qv_core PUBLIC qv_knowledge)
