# Thin wrapper over the CMake presets and the web project's npm scripts that does only what
# changed: the set-up step checks every package in one query, the web build runs only when one of
# its inputs changed, each build folder is configured once (CMake configures again by itself when
# a CMakeLists.txt changes), and the C++ build embeds the web build again only when it changed.
#
# `make test` sets up a fresh Debian 12 machine (through scripts/bootstrap), checks the formatting
# of the C++ sources and runs ESLint over web/ (seconds, so a slip stops it before the build),
# builds the web application and then the program, checks that a second build would do nothing,
# runs clang-tidy over the sources of that build, runs every test (C++, then the web unit tests,
# the size budget and the browser tests), then runs the soak tests under the sanitizers. `make
# run` sets up and builds the same way and starts the program; `make dev` starts it against the
# web development server; `make package` builds the Debian package.
.PHONY: test unit soak asan lint format-check tidy web-lint bootstrap web build program run dev package web-test \
  web-unit web-size e2e clean
# A recipe that fails leaves no target behind that would look up to date.
.DELETE_ON_ERROR:

SOAK_SOURCES := $(shell find tests -name '*_soak_test.cpp' 2>/dev/null)

bootstrap:
	./scripts/bootstrap

# Everything the web build and its type check read.
WEB_INPUTS := $(sort $(shell find web/src web/public web/scripts web/test-support web/e2e web/bench -type f \
  2>/dev/null) $(wildcard web/*.json web/*.ts web/*.js web/*.mjs web/*.html web/.npmrc))
# The list of inputs is an input too, so that removing a file builds again. It is rewritten only
# when it changes.
WEB_INPUT_LIST := build/web-inputs.txt
$(shell mkdir -p build && printf '%s\n' $(WEB_INPUTS) >$(WEB_INPUT_LIST).new && \
  { cmp -s $(WEB_INPUT_LIST).new $(WEB_INPUT_LIST) && rm $(WEB_INPUT_LIST).new || \
    mv $(WEB_INPUT_LIST).new $(WEB_INPUT_LIST); })

# web/dist: the build the program embeds and the LAN server serves. Every build writes its
# index.html anew, so that file stands for the folder.
WEB_BUILD := web/dist/index.html
$(WEB_BUILD): $(WEB_INPUTS) $(WEB_INPUT_LIST) | bootstrap
	cd web && npm run build

web: $(WEB_BUILD)

# A build folder is configured once, and again when the presets change.
build/%/.configured: CMakePresets.json | bootstrap
	cmake --preset $*
	touch $@

build: $(WEB_BUILD) build/dev/.configured
	cmake --build --preset dev

program: $(WEB_BUILD) build/dev/.configured
	cmake --build --preset dev --target tolvex

# The program as a user starts it (it needs a desktop session; without a display run
# `xvfb-run -a dbus-run-session -- make run`).
run: program
	build/dev/tolvex

# The web development server on 127.0.0.1:1420 and `tolvex-dev`, whose window loads its page from
# that server and reloads with it.
dev: build/dev/.configured | bootstrap
	./scripts/dev

# build/tolvex_<version>_<architecture>.deb from the release build.
package: $(WEB_BUILD) build/release/.configured
	cmake --build --preset release --target tolvex
	./scripts/package build/release build

# The cheap checks come first: a formatting slip or an ESLint finding fails in seconds, before the
# build and the tests spend their minutes. clang-tidy reads the dev build's compile database and
# generated sources, so it follows the build, and a finding stops the command before the tests.
test: bootstrap
	$(MAKE) --no-print-directory format-check web-lint
	$(MAKE) --no-print-directory build
	MAKE="$(MAKE)" ./scripts/check-incremental
	$(MAKE) --no-print-directory tidy
	ctest --preset dev --output-on-failure
	$(MAKE) --no-print-directory web-test
	$(MAKE) --no-print-directory soak

unit: build
	ctest --preset unit

# The web application's tests; the browser tests need web/dist and build/dev/programs/tolvex-lan.
web-test: web-unit web-size e2e

web-unit:
	cd web && npm test

# ESLint over web/ (TypeScript, the rules of hooks, complete dependency lists), no warning allowed.
web-lint: | bootstrap
	cd web && npm run lint

web-size:
	cd web && npm run check:size

e2e:
	cd web && npm run test:e2e

ifneq ($(SOAK_SOURCES),)
soak: build/asan/.configured
	cmake --build --preset asan --target soak_tests programs
	ctest --preset soak --output-on-failure
else
soak:
endif

asan: $(WEB_BUILD) build/asan/.configured
	cmake --build --preset asan
	ctest --preset asan --output-on-failure

# clang-tidy with the checks of .clang-tidy over every source file of the dev build (the fuzz
# targets need clang and their own preset), with that build's compile database, so that the
# findings do not depend on the machine; the preset's warnings-as-errors is left to the compiler.
# Only headers of this tree count.
tidy: build
	run-clang-tidy -p build/dev -quiet -extra-arg=-Wno-error -header-filter="^$(CURDIR)/(src|tests|bench)/" \
	  "^$(CURDIR)/(src|tests|bench)/" > build/lint.log 2>&1 \
	  || { grep -E "(warning|error):" build/lint.log | sort -u; exit 1; }

# clang-format's verdict on every C++ file in the repository: no difference allowed.
format-check: | bootstrap
	git rev-parse --git-dir >/dev/null
	git ls-files -z '*.cpp' '*.hpp' | xargs -0 -r clang-format --dry-run --Werror

lint: tidy format-check

clean:
	rm -rf build web/dist
