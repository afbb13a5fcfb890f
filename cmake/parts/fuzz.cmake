# libFuzzer target of the record JSON reader, built only with clang 16 or later and QV_FUZZ=ON, never by CI
# (clang 14 cannot compile the code). `make fuzz` does it with Debian's clang-16 and libclang-rt-16-dev:
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_C_COMPILER=clang-16 -DQV_FUZZ=ON
#   cmake --build build-fuzz --target fuzz_json && build-fuzz/fuzz_json -max_total_time=60 build-fuzz/corpus fuzz/corpus/json
# The target takes inputs up to 1 MiB unless -max_len says otherwise.
option(QV_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(QV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
    message(WARNING "QV_FUZZ needs clang 16 or later (clang++-16); the fuzz targets are left out")
  else()
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_FLAGS "-std=c++2b")
    check_cxx_source_compiles("#include <expected>\nstd::expected<int, int> e{1};\nint main() { return *e - 1; }"
                              QV_HAS_STD_EXPECTED)
    unset(CMAKE_REQUIRED_FLAGS)
    file(GLOB QV_JSON_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/domain/json/*.cpp)
    add_executable(fuzz_json ${CMAKE_SOURCE_DIR}/fuzz/json_fuzz.cpp ${QV_JSON_SOURCES})
    target_include_directories(fuzz_json PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests/unit/domain/json)
    target_link_libraries(fuzz_json PRIVATE nlohmann_json::nlohmann_json)
    target_compile_options(fuzz_json PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
    target_link_options(fuzz_json PRIVATE -fsanitize=fuzzer,address,undefined)
    if(NOT QV_HAS_STD_EXPECTED)
      # libstdc++ 12 offers std::expected only to compilers that announce C++20 concepts in full.
      target_compile_options(fuzz_json PRIVATE -D__cpp_concepts=202002L -Wno-builtin-macro-redefined -Wno-macro-redefined)
    endif()
  endif()
endif()
