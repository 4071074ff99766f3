# keyhex: `make run` builds and starts it, `make test` builds and runs every
# test, once more under AddressSanitizer and UndefinedBehaviorSanitizer.

CXX ?= c++
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build run test test-plain test-asan clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_CXX_COMPILER=$(CXX) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/keyhex

test: test-plain test-asan

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_CXX_COMPILER=$(CXX) -DKEYHEX_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
