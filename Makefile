# Thin wrapper over CMake presets. `make test` sets up a fresh Debian 12 machine, builds and runs
# every test; `make run` builds and starts the program.
.PHONY: test unit asan bootstrap build clean

bootstrap:
	./scripts/bootstrap

build: bootstrap
	cmake --preset dev
	cmake --build --preset dev

test: build
	ctest --preset dev --output-on-failure

unit: build
	ctest --preset unit

asan: bootstrap
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan --output-on-failure

clean:
	rm -rf build
