# The two set-up commands of the README: `make demo` and `make test`.
# Each bootstraps (system packages, .venv, Python packages) and builds first.
SHELL := /bin/bash
PY := .venv/bin/python
JOBS ?= $(shell nproc)
CMAKE := .venv/bin/cmake
CTEST := .venv/bin/ctest --output-on-failure --no-tests=error -j $(JOBS) --test-dir
# The release build that pip makes for the extension (pyproject.toml's build-dir);
# `make test` has it build the C++ tests as well.
WHEEL_BUILD := build/wheel
# A build tree of the C++ tests alone, for each further configuration.
CPP_CONFIG := -G Ninja -DCMAKE_MAKE_PROGRAM=$(CURDIR)/.venv/bin/ninja -DPython_EXECUTABLE=$(CURDIR)/.venv/bin/python \
              -DVESK_BUILD_EXTENSION=OFF -DVESK_BUILD_TESTS=ON

.PHONY: bootstrap demo test test-python test-release test-sanitize test-clang fuzz-build test-fuzz fuzz soak fork-soak \
        fork-soak-asan bench format clean

bootstrap:
	scripts/bootstrap

demo: bootstrap
	$(PY) examples/demo.py

# One target per configuration; each builds the core once and runs its tests.
test:
	scripts/bootstrap --cpp-tests
	$(MAKE) --no-print-directory test-release test-sanitize test-clang test-fuzz

test-python:
	.venv/bin/pytest -q tests/python

# The release build of the extension: pytest, then the C++ suites and the
# layering probes through CTest.
test-release: test-python
	$(CTEST) $(WHEEL_BUILD)

# The C++ tests again under ASan and UBSan (CTest sets their options).
test-sanitize:
	$(CMAKE) -S . -B build/asan $(CPP_CONFIG) -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON >/dev/null
	$(CMAKE) --build build/asan -j $(JOBS)
	$(CTEST) build/asan

# Everything (core, extension, C++ tests) built once more with the release's
# clang and warnings as errors, then its C++ tests and the layering probes.
test-clang:
	scripts/bootstrap --clang --no-build
	CC=clang CXX=clang++ $(CMAKE) -S . -B build/clang $(CPP_CONFIG) -DVESK_BUILD_EXTENSION=ON -DVESK_WERROR=ON \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	$(CMAKE) --build build/clang -j $(JOBS)
	$(CTEST) build/clang

# The fuzz targets (clang's libFuzzer with ASan and UBSan), each run for a few
# seconds over its seed corpus by CTest; `make fuzz` runs each for
# FUZZ_SECONDS and prints each one's executions; new inputs gather in
# build/fuzz/fuzz_corpus, findings in build/fuzz/fuzz_findings.
FUZZ_SECONDS ?= 60
fuzz-build:
	scripts/bootstrap --clang --no-build
	CC=clang CXX=clang++ $(CMAKE) -S . -B build/fuzz -G Ninja -DCMAKE_MAKE_PROGRAM=$(CURDIR)/.venv/bin/ninja \
	  -DVESK_BUILD_EXTENSION=OFF -DVESK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	$(CMAKE) --build build/fuzz -j $(JOBS)

test-fuzz: fuzz-build
	$(CTEST) build/fuzz

fuzz: fuzz-build
	@mkdir -p build/fuzz/fuzz_findings
	@failed=0; for t in build/fuzz/fuzz_*; do [ -f "$$t" ] && [ -x "$$t" ] || continue; n=$$(basename $$t); \
	  ASAN_OPTIONS=detect_leaks=1:allow_user_poisoning=0 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/cpp/leak_suppressions.txt \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $$t -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
	    -artifact_prefix=build/fuzz/fuzz_findings/ build/fuzz/fuzz_corpus/$$n tests/fuzz/corpus/$$n \
	    > build/fuzz/$$n.log 2>&1 && status=ok || { status="FINDING (see build/fuzz/$$n.log)"; failed=1; }; \
	  echo "$$n: $$(grep -m1 '^stat::number_of_executed_units' build/fuzz/$$n.log | cut -d: -f4 | tr -d ' ') executions in $(FUZZ_SECONDS) s: $$status"; \
	done; exit $$failed

# The thread soaks of tests/soak for SOAK_SECONDS in all (not run by `make test`
# or CI): two thirds for one object of every class shared by eight threads,
# which needs the longer run to judge memory growth, one third for arrays
# rewritten while calls read them without the interpreter lock.
SOAK_SECONDS ?= 600
soak: bootstrap
	$(PY) tests/soak/thread_soak.py --seconds $$(( $(SOAK_SECONDS) * 2 / 3 ))
	$(PY) tests/soak/array_races.py --budget $$(( $(SOAK_SECONDS) - $(SOAK_SECONDS) * 2 / 3 ))

# Forks while threads make parallel calls, every child checked for the parent's
# answers and for its exit (tests/soak/fork_soak.py; not run by `make test` or
# CI): FORKS children of the release build, or FORKS_ASAN of the extension built
# with AddressSanitizer (build/asan-ext), its runtime preloaded into the
# interpreter.
FORKS ?= 5000
FORKS_ASAN ?= 1200
fork-soak: bootstrap
	$(PY) tests/soak/fork_soak.py --forks $(FORKS)

fork-soak-asan: bootstrap
	$(CMAKE) -S . -B build/asan-ext $(CPP_CONFIG) -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_EXTENSION=ON -DVESK_SANITIZE=ON \
	  -DCMAKE_BUILD_TYPE=Debug >/dev/null
	$(CMAKE) --build build/asan-ext -j $(JOBS)
	mkdir -p build/asan-ext/pkg/vesk_nlp_core
	ln -sf $(CURDIR)/vesk_nlp_core/*.py $(CURDIR)/build/asan-ext/_native.abi3.so build/asan-ext/pkg/vesk_nlp_core/
	LD_PRELOAD=$$(g++ -print-file-name=libasan.so) ASAN_OPTIONS=detect_leaks=0 PYTHONPATH=build/asan-ext/pkg \
	  $(PY) tests/soak/fork_soak.py --forks $(FORKS_ASAN)

bench:
	scripts/bootstrap --bench
	$(PY) bench/run_all.py

# The C++ tree in the style of .clang-format, with the formatter pinned so that
# every machine lays it out alike (Debian's own versions differ).
CLANG_FORMAT_VERSION := 19.1.7
format: bootstrap
	.venv/bin/pip install -q --disable-pip-version-check clang-format==$(CLANG_FORMAT_VERSION)
	git ls-files -z 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp' 'bench/*.hpp' \
	  | xargs -0 .venv/bin/clang-format -i

clean:
	rm -rf build
