# Thin wrapper over the CMake presets. `make test` sets up a fresh Debian 12 machine (through
# scripts/bootstrap), builds, runs every test, then runs the soak tests under the sanitizers.
.PHONY: test unit soak asan lint bootstrap build clean

SOAK_SOURCES := $(shell find tests -name '*_soak_test.cpp' 2>/dev/null)

bootstrap:
	./scripts/bootstrap

build: bootstrap
	cmake --preset dev
	cmake --build --preset dev

test: build
	ctest --preset dev --output-on-failure
	$(MAKE) --no-print-directory soak

unit: build
	ctest --preset unit

soak: bootstrap
ifneq ($(SOAK_SOURCES),)
	cmake --preset asan
	cmake --build --preset asan --target soak_tests programs
	ctest --preset soak --output-on-failure
endif

asan: bootstrap
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan --output-on-failure

# clang-tidy with the checks of .clang-tidy over every source file of the dev build (the fuzz
# targets need clang and their own preset), and clang-format's verdict on the whole tree.
lint: build
	./scripts/bootstrap lint
	run-clang-tidy -p build/dev -quiet "$(CURDIR)/(src|tests|bench)/" > build/lint.log 2>&1 \
	  || { grep -E "(warning|error):" build/lint.log | sort -u; exit 1; }
	git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror

clean:
	rm -rf build
