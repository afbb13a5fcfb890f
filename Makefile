# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Let ccache share objects between clones in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# The precompiled headers go through ccache too.
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: deps configure build run test test-sanitizers bench bench-web fuzz clean

deps:
	bash scripts/install-deps.sh

# `make test` (and so CI) compiles the test programs several files to a unit (QV_UNITY); `make build` and
# `make run` compile each file alone, so that a file missing an include fails there. Going from one to the
# other configures the folder again; each way's objects stay, so only what changed is compiled again.
# `make test UNITY=OFF` keeps the files apart.
UNITY ?= OFF
test: UNITY = ON
# Full debug information where one debugs: a folder first made by `make build` or `make run`. A folder first
# made by `make test` (and CI) carries line tables only, which cost a third less to compile and still give
# the file and line of a failure; the folder keeps what it was first given.
DEBUG_INFO ?= $(if $(CI),lines,full)
test: DEBUG_INFO = lines

configure:
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(CI),-DQV_WERROR=ON) \
	    -DQV_DEBUG_INFO=$(DEBUG_INFO) -DQV_UNITY=$(UNITY) $(CMAKE_FLAGS); \
	elif ! grep -qx 'QV_UNITY:BOOL=$(UNITY)' $(BUILD_DIR)/CMakeCache.txt; then \
	  cmake -S . -B $(BUILD_DIR) -DQV_UNITY=$(UNITY) >/dev/null; \
	fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# A newcomer has no central platform to sign in to: `make run` opens the local mode, where every
# built feature works on this machine. `make run RUN_ARGS=` opens the central mode.
RUN_ARGS ?= --legacy-migration
run: deps build
	./$(BUILD_DIR)/quentrovia-studio $(RUN_ARGS)

CTEST_ARGS ?=
# The plain suite waits more than it computes (browser stories, servers, time-outs): half as many tests again as
# there are cores keeps the cores busy. The sanitizer suite computes: one test a core.
CTEST_JOBS ?= $(shell echo $$(( ($(JOBS) * 3 + 1) / 2 )))
test: deps build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(CTEST_JOBS) $(CTEST_ARGS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of its own (ccache
# shares the cache with the plain build), each test program run as one test (see QV_TEST_PROGRAMS_WHOLE). The browser end-to-end tests are left to the plain build, and so
# are warnings as errors: the sanitizers make GCC warn about code it cannot see through.
# UndefinedBehaviorSanitizer leaves out three checks whose sites were most of its compile time and of the start of
# every test process (a record per site, relocated at each start): a null access is already reported by
# AddressSanitizer, x86-64 reads misaligned data, and a pointer moved out of its object is reported when used.
SAN_FLAGS := -fsanitize=address,undefined -fno-sanitize=null,alignment,pointer-overflow -fno-omit-frame-pointer \
  -fno-sanitize-recover=undefined
test-sanitizers:
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp $(MAKE) test BUILD_DIR=build-sanitizers CTEST_ARGS='-E ^e2e_' CTEST_JOBS=$(JOBS) \
	  CMAKE_FLAGS="-DQV_WERROR=OFF -DQV_BUILD_BENCH=OFF -DQV_OPTIMIZE=1 -DQV_DEBUG_INFO=lines -DQV_TEST_PROGRAMS_WHOLE=ON \
	  -DCMAKE_C_FLAGS='$(SAN_FLAGS)' -DCMAKE_CXX_FLAGS='$(SAN_FLAGS)' \
	  -DCMAKE_EXE_LINKER_FLAGS='$(SAN_FLAGS)' -DCMAKE_SHARED_LINKER_FLAGS='$(SAN_FLAGS)'"

bench: deps build
	for b in $(BUILD_DIR)/bench_*; do $$b --benchmark_min_time=0.2; done
	cd bench/ui && NODE_PATH=$(CURDIR)/web/node_modules node $(CURDIR)/web/node_modules/@playwright/test/cli.js test --config playwright.config.ts

# The web UI's own work (calculations, PDF and Excel exports), measured in Node and in headless chromium.
bench-web:
	QV_TEST_TMP=$(CURDIR)/$(BUILD_DIR)/test-tmp NODE_PATH=$(CURDIR)/web/node_modules QV_BINARY=$(CURDIR)/$(BUILD_DIR)/quentrovia-studio \
	  node web/node_modules/@playwright/test/cli.js test --config bench/web/playwright.config.ts

# The libFuzzer target of the JSON reader, built with Debian's clang-16 (clang 14 cannot compile the code)
# in a build folder of its own; new inputs it finds stay in that folder.
FUZZ_DIR ?= build-fuzz
FUZZ_TIME ?= 60
fuzz:
	@command -v clang++-16 >/dev/null || { echo "clang-16 is needed: apt-get install clang-16 libclang-rt-16-dev"; exit 1; }
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-16 \
	  -DCMAKE_CXX_COMPILER=clang++-16 -DQV_FUZZ=ON -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF
	cmake --build $(FUZZ_DIR) --target fuzz_json -j $(JOBS)
	mkdir -p $(FUZZ_DIR)/corpus
	$(FUZZ_DIR)/fuzz_json -max_total_time=$(FUZZ_TIME) $(FUZZ_DIR)/corpus fuzz/corpus/json

clean:
	rm -rf $(BUILD_DIR)
