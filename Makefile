# Thin wrapper over the CMake presets and the web project's npm scripts. `make test` sets up a
# fresh Debian 12 machine (through scripts/bootstrap), builds the web application and then the
# program, runs every test (C++, then the web unit tests, the size budget and the browser tests),
# then runs the soak tests under the sanitizers. `make run` sets up and builds the same way and
# starts the program.
.PHONY: test unit soak asan lint bootstrap web build run web-test web-unit web-size e2e clean

SOAK_SOURCES := $(shell find tests -name '*_soak_test.cpp' 2>/dev/null)

bootstrap:
	./scripts/bootstrap

# web/dist: the build the program embeds and the LAN server serves.
web: bootstrap
	cd web && npm run build

build: web
	cmake --preset dev
	cmake --build --preset dev

# The program as a user starts it (it needs a desktop session; without a display run
# `xvfb-run -a dbus-run-session -- make run`).
run: web
	cmake --preset dev
	cmake --build --preset dev --target tolvex
	build/dev/tolvex

test: build
	ctest --preset dev --output-on-failure
	$(MAKE) --no-print-directory web-test
	$(MAKE) --no-print-directory soak

unit: build
	ctest --preset unit

# The web application's tests; the browser tests need web/dist and build/dev/programs/tolvex-lan.
web-test: web-unit web-size e2e

web-unit:
	cd web && npm test

web-size:
	cd web && npm run check:size

e2e:
	cd web && npm run test:e2e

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
	rm -rf build web/dist
