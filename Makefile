# Entry points: `make run` starts a working station, `make test` runs every suite.
.PHONY: deps build run test test-cpp test-web test-e2e clean

JOBS ?= $(shell nproc)

deps:
	@scripts/setup-deps

build: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

run: build
	build/korvane

test: build
	ctest --preset release -j $(JOBS)
	npm run --silent typecheck
	npm run --silent test:unit
	npm run --silent test:e2e

clean:
	rm -rf build
