# Two commands set up, build and use Tessavon on a fresh Debian 12 machine:
#   make run    install what is missing, build, and open the window on the
#               sample place table (a terminal lookup where there is no display)
#   make test   install what is missing, build everything, run every test,
#               then again under AddressSanitizer and UBSan
#   make bench    benchmarks (release build)
#   make fuzz     every fuzz target for FUZZ_SECONDS (clang, libFuzzer)
#   make package  a Debian package of the release build, checked by lintian;
#                 packaging/try-in-chroot.sh installs it in a clean Debian 12
#
# PRESET picks a CMake preset (release, dev); QUERY the place that make run
# looks up when there is no display.

PRESET ?= release
BUILD = build/$(PRESET)
QUERY ?= 北京
JOBS := $(shell nproc 2>/dev/null || echo 2)

# Debian packages that building and running the programs need.
PACKAGES := cmake ninja-build g++ qt6-base-dev libcli11-dev nlohmann-json3-dev libxml2-dev \
            unicode-data bzip2 opencc fp-utils fonts-noto-cjk fonts-arphic-uming xdg-utils \
            qt6-translations-l10n

# And for the tests, the fuzz targets, clang-tidy, the manual pages and the
# Debian package.
TEST_PACKAGES := clang libclang-rt-14-dev clang-tidy libgtest-dev libgmock-dev libbenchmark-dev \
                 locales gdal-bin scdoc man-db desktop-file-utils appstream dpkg-dev file lintian \
                 xvfb xauth openbox

# And for make bench.
BENCH_PACKAGES := hyperfine time

FUZZ_SECONDS ?= 180

.PHONY: setup build run test bench fuzz package clean

test bench fuzz package: PACKAGES += $(TEST_PACKAGES)

setup:
	@missing=""; \
	for package in $(PACKAGES) $(EXTRA_PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$package 2>/dev/null | grep -q '^install ok installed$$' \
	    || missing="$$missing $$package"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  if [ "$$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi; \
	  $$sudo apt-get update -q && \
	  $$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	fi

build: setup
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  exec $(BUILD)/bin/tessavon; \
	else \
	  echo "No display to open the window on; looking up $(QUERY) in the terminal instead."; \
	  exec $(BUILD)/bin/diming lookup '$(QUERY)'; \
	fi

test: build
	ctest --preset $(PRESET) -j $(JOBS)
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan -j $(JOBS)

# Benchmarks of the release build: the formatter, CP936 decoding, the lookup
# and the window's keystroke latency at 10,000 to 1,000,000 places, then the
# full scan against the cost of reading the file, and peak memory.
bench: PRESET := release
bench: EXTRA_PACKAGES := $(BENCH_PACKAGES)
bench: build
	$(BUILD)/bin/lookup_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	$(BUILD)/bin/window_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	bench/compare.sh $(BUILD)

fuzz: setup
	cmake --preset fuzz
	cmake --build --preset fuzz
	fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

# The .deb lands in build/release; lintian's errors fail the target.
package: PRESET := release
package: build
	rm -f $(BUILD)/tessavon_*.deb
	cd $(BUILD) && cpack -G DEB
	lintian --fail-on error $(BUILD)/tessavon_*.deb

clean:
	rm -rf build
