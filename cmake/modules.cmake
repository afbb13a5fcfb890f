# A library made of every .cpp under one source folder (shared or static: QV_LIBRARY_TYPE).
function(qv_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} ${QV_LIBRARY_TYPE} ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARGN})
  if(QV_PCH)
    target_precompile_headers(${name} PRIVATE ${QV_CORE_PCH})
  endif()
endfunction()

# Turns files into a C++ source holding their bytes: NAME_files[] of {name, data, size}.
# Used for the schema migrations and the ITE resources. The source is compiled in an object library of its own
# (qv_embedded_<namespace>, returned in QV_EMBEDDED_TARGET), handed to the target: a custom command of the
# target itself would wait until every library the target links was built, and every unit of the target with it.
function(qv_embed_files target namespace out_cpp)
  set(inputs ${ARGN})
  add_custom_command(
    OUTPUT ${out_cpp}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out_cpp} -DNAMESPACE=${namespace} "-DINPUTS=${inputs}"
            -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${inputs} ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    VERBATIM)
  string(MAKE_C_IDENTIFIER "${namespace}" id)
  set(objects qv_embedded_${id})
  add_library(${objects} OBJECT ${out_cpp})
  set_target_properties(${objects} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # The table's row type is domain/embedded_files.hpp's.
  target_include_directories(${objects} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${objects}>)
  set(QV_EMBEDDED_TARGET ${objects} PARENT_SCOPE)
endfunction()

# A module of ours opened with dlopen on first use (platform/modules/module_loader.hpp): one source file,
# its own libraries, nothing of the core; only its C entry point is exported. It is written beside the
# programs (where the loader looks first) and built whenever the core is.
function(qv_module target output source)
  add_library(${target} MODULE ${source})
  set_target_properties(${target} PROPERTIES PREFIX "lib" OUTPUT_NAME ${output}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE ${ARGN})
  target_link_options(${target} PRIVATE -Wl,--as-needed -Wl,--no-undefined)
  add_dependencies(qv_core ${target})
  # The program exports what the modules share with it (CMakeLists.txt, qv_program_exports).
  set_property(GLOBAL APPEND PROPERTY QV_OPENED_OBJECTS ${target})
  install(TARGETS ${target} LIBRARY DESTINATION lib/quentrovia-studio)
endfunction()

# A system library that only some work needs (domain/lazy_library.hpp): the code opens it by its soname on that
# work's first use, and the program does not link it, so that a start does not load it. The soname is read from
# the library the build finds (`lib`, as -l names it) and given to `target` as the definition `define`. The
# project's libraries keep linking it (`package`), for the tests and benchmarks that call it themselves.
function(qv_lazy_library target define lib package)
  find_library(QV_LAZY_${lib} NAMES ${lib} REQUIRED)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${QV_LAZY_${lib}} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  string(REGEX MATCH "SONAME[ \t]+([^ \t\r\n]+)" found "${dump}")
  if(failed OR NOT found)
    message(FATAL_ERROR "No soname read from ${QV_LAZY_${lib}}")
  endif()
  target_compile_definitions(${target} PRIVATE ${define}="${CMAKE_MATCH_1}")
  set_property(GLOBAL APPEND PROPERTY QV_LAZY_PACKAGES ${package})
endfunction()
