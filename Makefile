# Entry points: `make run` starts a working station, `make test` runs every suite.
.PHONY: deps build windows run test bench fuzz clean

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
	scripts/run-station

test: build windows
	ctest --preset release -j $(JOBS)
	npm run --silent typecheck
	npm run --silent test:unit
	npm run --silent test:e2e

# Measurements printed for the record, never pass/fail.
bench: build
	build/tests/kvn_bench_tx
	cmake --build --preset release --target dsp-bench
	KVN_BENCH=1 npx vitest run --config vitest.e2e.config.ts e2e/latency.test.ts e2e/audio-bench.test.ts

# Coverage-guided fuzzing of everything that parses outside input, 60 s each.
FUZZ_SECONDS ?= 60
fuzz: deps
	@mkdir -p build/fuzz/civ-corpus
	clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc \
		tests/fuzz/civ_fuzz.cpp src/radio/civ.cpp -o build/fuzz/civ_fuzz
	build/fuzz/civ_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=8192 build/fuzz/civ-corpus
	cmake --build --preset release --target dsp-fuzz

clean:
	rm -rf build
