# keyhex: `make run` builds and starts it; `make test` builds and runs every
# test, again under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# fuzz targets (clang) over their seeds and for a short run. Each first
# installs the Debian packages it needs (scripts/deps.sh). V=1 shows the build.

ifeq ($(origin CXX),default)
CXX = c++
endif
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
WINDOWS_BUILD ?= build-windows
MINGW_TOOLCHAIN = cmake/mingw-w64.cmake
FUZZ_CXX ?= clang++
FUZZ_SECONDS ?= 300
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
LINT_BUILD ?= build-lint
PROGRAM_SOURCES = $(wildcard console/*.cpp key_display/*.cpp pc_keys/*.cpp platform/*.cpp platform/posix/*.cpp fuzz/*.cpp)
ALL_SOURCES = $(wildcard console/*.[ch]* key_display/*.[ch]* pc_keys/*.[ch]* platform/*.h platform/*/*.[ch]* fuzz/*.cpp tests/*.[ch]* tests/windows/*.[ch]* bench/*.cpp)
DEPS = sh scripts/deps.sh

# $(call quietly,command): its output only when it fails, or always with V=1.
ifeq ($(V),1)
quietly = $(1)
else
quietly = log=$$(mktemp) && { $(1) >"$$log" 2>&1 || { cat "$$log"; rm -f "$$log"; exit 1; }; } && rm -f "$$log"
endif
# $(call configure,tree,compiler or toolchain flag,options): the one cmake
# configure line of every build tree, the user's CMAKE_FLAGS last.
configure = $(call quietly,cmake -S . -B $(1) $(2) $(3) $(CMAKE_FLAGS))
native = -DCMAKE_CXX_COMPILER=$(1)
mingw = -DCMAKE_TOOLCHAIN_FILE=$(MINGW_TOOLCHAIN)
strict = -DKEYHEX_WERROR=ON
# The skip reasons of the suites a ctest run in $(1) skipped.
report_skips = grep -h '^SKIPPED ' $(1)/Testing/Temporary/LastTest.log 2>/dev/null || true

.PHONY: all build program run deps-run deps-test deps-windows deps-windows-test test test-plain test-asan test-fuzz test-windows test-clang \
        fuzz-build fuzz bench windows install uninstall package package-deb package-zip lint lint-windows clean

all: build

deps-run:
	@$(DEPS) run

deps-test:
	@$(DEPS) test

deps-windows:
	@$(DEPS) windows

deps-windows-test:
	@$(DEPS) windows-test

# The build tree, configured once; a first configuration leaves the tests out
# (running keyhex needs neither GoogleTest nor Python), `make test` adds them.
# The tree counts as configured by its Makefile, which CMake writes last: a
# configuration cut short leaves a cache without one, and is done again.
$(BUILD)/Makefile:
	@$(call configure,$(BUILD),$(call native,$(CXX)),-DKEYHEX_TESTS=OFF)

# The program alone.
program: deps-run $(BUILD)/Makefile
	@$(call quietly,cmake --build $(BUILD) -j $(JOBS) --target keyhex)

# Everything the build tree is configured for.
build: deps-run $(BUILD)/Makefile
	@$(call quietly,cmake --build $(BUILD) -j $(JOBS))

run: program
	@./$(BUILD)/keyhex

test: test-plain test-asan test-fuzz test-windows

test-plain: deps-test
	@$(call configure,$(BUILD),$(call native,$(CXX)),-DKEYHEX_TESTS=ON $(strict))
	@$(call quietly,cmake --build $(BUILD) -j $(JOBS))
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS); rc=$$?; $(call report_skips,.); exit $$rc

test-asan: deps-test
	@$(call configure,$(ASAN_BUILD),$(call native,$(CXX)),-DKEYHEX_SANITIZE=ON $(strict))
	@$(call quietly,cmake --build $(ASAN_BUILD) -j $(JOBS))
	@cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS); rc=$$?; $(call report_skips,.); exit $$rc

fuzz-build: deps-test
	@$(call configure,$(FUZZ_BUILD),$(call native,$(FUZZ_CXX)),-DKEYHEX_FUZZ=ON $(strict))
	@$(call quietly,cmake --build $(FUZZ_BUILD) -j $(JOBS))

test-fuzz: deps-test
	@if command -v $(FUZZ_CXX) >/dev/null 2>&1; then \
	    $(MAKE) --no-print-directory fuzz-build && cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS); \
	elif [ "$${CI:-}" = true ]; then \
	    echo "fuzz tests: $(FUZZ_CXX) not found, and CI skips nothing" >&2; exit 1; \
	else \
	    echo "SKIPPED fuzz tests: $(FUZZ_CXX) not found (Debian: apt-get install clang libclang-rt-14-dev)"; \
	fi

# The Windows build tree, configured once; as with the POSIX one, a first
# configuration leaves the tests out and `make test-windows` adds them.
$(WINDOWS_BUILD)/Makefile:
	@$(call configure,$(WINDOWS_BUILD),$(mingw),-DKEYHEX_TESTS=OFF)

# keyhex.exe for 64-bit Windows, cross-built with mingw-w64, static.
windows: deps-run deps-windows $(WINDOWS_BUILD)/Makefile
	@$(call quietly,cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target keyhex)
	@echo "$(WINDOWS_BUILD)/keyhex.exe"

# The Windows build's tests under wine, in a wine prefix of their own; a pipe
# must give what the POSIX build gives.
test-windows: deps-test deps-windows deps-windows-test program
	@$(call configure,$(WINDOWS_BUILD),$(mingw),-DKEYHEX_TESTS=ON $(strict) -DKEYHEX_UNIX=$(abspath $(BUILD)/keyhex))
	@$(call quietly,cmake --build $(WINDOWS_BUILD) -j $(JOBS))
	@$(call quietly,cmake --build $(WINDOWS_BUILD) --target zip)
	@cd $(WINDOWS_BUILD) && sh $(CURDIR)/tests/windows/wine_session.sh wineprefix ctest --output-on-failure -j $(JOBS); \
	    rc=$$?; $(call report_skips,.); exit $$rc

# The program and the unit tests built with Clang, warnings as errors, so
# that the build stays clean with both compilers; the unit tests run.
CLANG_BUILD ?= build-clang
test-clang: deps-test
	@$(call configure,$(CLANG_BUILD),$(call native,clang++),-DKEYHEX_TESTS=ON $(strict))
	@$(call quietly,cmake --build $(CLANG_BUILD) -j $(JOBS))
	@cd $(CLANG_BUILD) && ctest --output-on-failure -j $(JOBS) -E '^e2e_'

# Each fuzz target for FUZZ_SECONDS, its corpus kept between runs.
fuzz: fuzz-build
	for t in decode_fuzz stream_fuzz; do \
	    mkdir -p $(FUZZ_BUILD)/corpus-$$t && cp -n $(FUZZ_BUILD)/fuzz-corpus/$$t/* $(FUZZ_BUILD)/corpus-$$t/ ; \
	    $(FUZZ_BUILD)/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -max_len=512 -artifact_prefix=$(FUZZ_BUILD)/ \
	        $(FUZZ_BUILD)/corpus-$$t || exit 1; \
	done

# Installs what is built; unlike run and test it installs no package (the
# build needs what `scripts/deps.sh run` lists).
# The program stripped, as the package has it. The staging folder (DESTDIR)
# is kept beside the manifest, which lists the files without it.
install: $(BUILD)/Makefile
	@$(call quietly,cmake --build $(BUILD) -j $(JOBS))
	cmake --install $(BUILD) --prefix $(PREFIX) --strip
	@printf '%s\n' "$(DESTDIR)" > $(BUILD)/install_destdir

# Takes away what the last `make install` put down, from its manifest, in
# the staging folder it was put in.
uninstall:
	@DESTDIR="$$(cat $(BUILD)/install_destdir 2>/dev/null)" \
	    cmake -DMANIFEST=$(abspath $(BUILD))/install_manifest.txt -P cmake/uninstall.cmake

# keyhex_<version>_<arch>.deb and keyhex-<version>-windows-x86_64.zip in the
# top folder; each on its own with package-deb and package-zip, the .deb
# needing nothing of the Windows build.
package: package-deb package-zip

package-deb: build
	cd $(BUILD) && cpack -G DEB
	cp $(BUILD)/keyhex_*.deb .

package-zip: windows
	@$(call quietly,cmake --build $(WINDOWS_BUILD) --target zip)
	cp $(WINDOWS_BUILD)/keyhex-*-windows-x86_64.zip .

# clang-format in check mode, clang-tidy and cppcheck; each fails on a finding.
lint:
	@$(DEPS) lint
	@clang-format --dry-run -Werror $(ALL_SOURCES)
	@$(call configure,$(LINT_BUILD),$(call native,clang++),-DKEYHEX_LTO=OFF -DKEYHEX_TESTS=OFF $(strict))
	@$(call quietly,cmake --build $(LINT_BUILD) -j $(JOBS))
	@$(call quietly,clang-tidy -p $(LINT_BUILD) --quiet $(filter-out fuzz/%,$(PROGRAM_SOURCES)))
	@cppcheck --enable=warning,performance,portability --std=c++20 --error-exitcode=1 --inline-suppr \
	    --quiet -I console -I platform -I pc_keys -I key_display $(PROGRAM_SOURCES)
	@$(MAKE) --no-print-directory lint-windows

# clang-tidy over the Windows layer, from the Windows build's compile
# commands, with mingw-w64's target and C++ library.
MINGW_GCC_DIR = $(shell dirname "$$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
lint-windows: deps-run deps-windows $(WINDOWS_BUILD)/Makefile
	@$(call quietly,clang-tidy -p $(WINDOWS_BUILD) --quiet --extra-arg=--target=x86_64-w64-mingw32 \
	    --extra-arg=-nostdinc++ --extra-arg=-isystem$(MINGW_GCC_DIR)/include/c++ \
	    --extra-arg=-isystem$(MINGW_GCC_DIR)/include/c++/x86_64-w64-mingw32 \
	    --extra-arg=-isystem$(MINGW_GCC_DIR)/include/c++/backward platform/kbd_status.cpp \
	    $(wildcard platform/windows/*.cpp))

bench: build
	@$(call quietly,cmake --build $(BUILD) --target write_floor)
	python3 bench/bench.py --keyhex $(BUILD)/keyhex --write-floor $(BUILD)/write_floor --markdown

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(LINT_BUILD) $(WINDOWS_BUILD) $(CLANG_BUILD) keyhex_*.deb keyhex-*.zip
