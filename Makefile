# keyhex: `make run` builds and starts it; `make test` builds and runs every
# test, again under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# fuzz targets (clang) over their seeds and for a short run.

CXX ?= c++
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_CXX ?= clang++
FUZZ_SECONDS ?= 300
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
LINT_BUILD ?= build-lint
PROGRAM_SOURCES = $(wildcard console/*.cpp key_display/*.cpp platform/*.cpp fuzz/*.cpp)
ALL_SOURCES = $(wildcard console/*.[ch]* key_display/*.[ch]* platform/*.[ch]* fuzz/*.cpp tests/*.[ch]*)

.PHONY: all build run test test-plain test-asan test-fuzz fuzz-build fuzz bench install uninstall package lint clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_CXX_COMPILER=$(CXX) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/keyhex

test: test-plain test-asan test-fuzz

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_CXX_COMPILER=$(CXX) -DKEYHEX_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz-build:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DKEYHEX_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

test-fuzz:
	@if command -v $(FUZZ_CXX) >/dev/null 2>&1; then \
	    $(MAKE) --no-print-directory fuzz-build && cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS); \
	elif [ "$${CI:-}" = true ]; then \
	    echo "fuzz tests: $(FUZZ_CXX) not found, and CI skips nothing" >&2; exit 1; \
	else \
	    echo "SKIPPED fuzz tests: $(FUZZ_CXX) not found (Debian: apt-get install clang libclang-rt-14-dev)"; \
	fi

# Each fuzz target for FUZZ_SECONDS, its corpus kept between runs.
fuzz: fuzz-build
	for t in decode_fuzz stream_fuzz; do \
	    mkdir -p $(FUZZ_BUILD)/corpus-$$t && cp -n $(FUZZ_BUILD)/fuzz-corpus/* $(FUZZ_BUILD)/corpus-$$t/ ; \
	    $(FUZZ_BUILD)/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -max_len=512 -artifact_prefix=$(FUZZ_BUILD)/ \
	        $(FUZZ_BUILD)/corpus-$$t || exit 1; \
	done

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Takes away what the last `make install` put down, from its manifest.
uninstall:
	cmake --build $(BUILD) --target uninstall

# keyhex_<version>_<arch>.deb in the top folder.
package: build
	cd $(BUILD) && cpack -G DEB
	cp $(BUILD)/keyhex_*.deb .

# clang-format in check mode, clang-tidy and cppcheck; each fails on a finding.
lint:
	clang-format --dry-run -Werror $(ALL_SOURCES)
	cmake -S . -B $(LINT_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DKEYHEX_LTO=OFF -DKEYHEX_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(LINT_BUILD) -j $(JOBS)
	clang-tidy -p $(LINT_BUILD) --quiet $(filter-out fuzz/%,$(PROGRAM_SOURCES))
	cppcheck --enable=warning,performance,portability --std=c++20 --error-exitcode=1 --inline-suppr \
	    --quiet -I console -I platform -I key_display $(PROGRAM_SOURCES)

bench: build
	python3 bench/bench.py --keyhex $(BUILD)/keyhex

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(LINT_BUILD) keyhex_*.deb
