# The two set-up commands of the README: `make demo` and `make test`.
# Each bootstraps (system packages, .venv, Python packages) and builds first.
SHELL := /bin/bash
PY := .venv/bin/python
JOBS ?= $(shell nproc)
CMAKE := .venv/bin/cmake
CPP_CONFIG := -G Ninja -DCMAKE_MAKE_PROGRAM=$(CURDIR)/.venv/bin/ninja -DPython_EXECUTABLE=$(CURDIR)/.venv/bin/python \
              -DVESK_BUILD_EXTENSION=OFF -DVESK_BUILD_TESTS=ON

.PHONY: bootstrap demo test test-python test-cpp test-sanitize test-clang bench clean

bootstrap:
	scripts/bootstrap

demo: bootstrap
	$(PY) examples/demo.py

test: bootstrap
	$(MAKE) --no-print-directory test-python test-cpp test-sanitize test-clang

test-python:
	.venv/bin/pytest -q tests/python

test-cpp:
	$(CMAKE) -S . -B build/cpp $(CPP_CONFIG) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	$(CMAKE) --build build/cpp -j $(JOBS)
	build/cpp/vesk_core_tests --gtest_brief=1
	build/cpp/vesk_binding_tests --gtest_brief=1

# allow_user_poisoning=0: the installed Abseil libraries are not instrumented, so
# the slot poisoning that newer Abseil headers add under ASan cannot be kept
# consistent across them; our own code poisons nothing.
test-sanitize:
	$(CMAKE) -S . -B build/asan $(CPP_CONFIG) -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON >/dev/null
	$(CMAKE) --build build/asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:allow_user_poisoning=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 build/asan/vesk_core_tests --gtest_brief=1
	PYTHONMALLOC=malloc ASAN_OPTIONS=detect_leaks=0:allow_user_poisoning=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 build/asan/vesk_binding_tests --gtest_brief=1

# Everything (core, extension, C++ tests) built once more with the release's
# clang and warnings as errors, then its C++ tests: through CTest when the build
# registers them, else each test program it made.
test-clang:
	scripts/bootstrap --clang --no-build
	CC=clang CXX=clang++ $(CMAKE) -S . -B build/clang $(CPP_CONFIG) -DVESK_BUILD_EXTENSION=ON -DVESK_WERROR=ON \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	$(CMAKE) --build build/clang -j $(JOBS)
	@if .venv/bin/ctest --test-dir build/clang -N | grep -q 'Total Tests: [1-9]'; then \
	  set -x; .venv/bin/ctest --test-dir build/clang --output-on-failure; \
	else \
	  for t in build/clang/vesk_*_tests; do (set -x; $$t --gtest_brief=1) || exit 1; done; \
	fi

bench:
	scripts/bootstrap --bench
	$(PY) bench/run_all.py

clean:
	rm -rf build
