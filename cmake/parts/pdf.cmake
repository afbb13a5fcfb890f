# The features' PDF reading and writing (reference acceptance, collected dossiers, NS1 request, ITE maintenance
# sheet): qpdf lives in the module libqv_pdf.so, opened by the core on the first PDF read or written
# (platform/pdf/pdf_service.cpp): a start never loads qpdf and the TLS stack it brings (GnuTLS, p11-kit, IDN,
# nettle, GMP) with libjpeg.
qv_module(qv_pdf_module qv_pdf ${CMAKE_SOURCE_DIR}/src/platform/pdf/pdf_module.cpp PkgConfig::QPDF PkgConfig::ZLIB)

# The tests and benchmarks that make or inspect their documents with qpdf itself link it directly.
if(QV_BUILD_TESTS OR QV_BUILD_BENCH)
  function(qv_pdf_tool_links)
    foreach(target test_platform_pdf test_ite_maintenance_pdf test_commands_collection
                   bench_ns1_pdf bench_collection_pdf bench_reference_search_index)
      if(TARGET ${target})
        target_link_libraries(${target} PRIVATE PkgConfig::QPDF)
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER CALL qv_pdf_tool_links)
endif()
