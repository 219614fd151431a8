# Entry points: `make run` starts a working station, `make test` runs every suite.
.PHONY: deps build windows run test clean

JOBS ?= $(shell nproc)

deps:
	@scripts/setup-deps

build: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

# The Windows platform layer, cross-compiled, so it never stops compiling.
windows: deps
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows -j $(JOBS)

run: build
	build/korvane

test: build windows
	ctest --preset release -j $(JOBS)
	npm run --silent typecheck
	npm run --silent test:unit
	npm run --silent test:e2e

clean:
	rm -rf build
