# Tallowin: build, run, test and bench entry points. Every target installs what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_BUILD_TYPE ?= RelWithDebInfo

.PHONY: all deps configure build run test bench soak fuzz clean package

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(CMAKE_BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) -- --no-print-directory

run: build
	@bash scripts/run-with-simulator.sh $(BUILD_DIR)

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: build
	@bash bench/run-benchmarks.sh $(BUILD_DIR)

# The fault campaign at length: SOAK_SECONDS seconds (default 300), or SOAK_COUNT scenarios when given, SOAK_LANES
# scenarios at once, from SOAK_SEED on (default: the time, so that each soak draws new scenarios).
SOAK_SECONDS ?= 300
SOAK_LANES ?= 64
SOAK_SEED ?= $(shell date +%s)
soak: build
	@$(BUILD_DIR)/tests/campaign/tallowin-campaign --lanes $(SOAK_LANES) --seed $(SOAK_SEED) \
	    $(if $(SOAK_COUNT),--count $(SOAK_COUNT),--seconds $(SOAK_SECONDS))

# Fuzz targets, built with clang in a build dir of their own; each runs FUZZ_SECONDS seconds.
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 300
fuzz: deps
	@bash fuzz/run-fuzzers.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS)

# The Debian package, from a build tree of its own: no tests or benchmarks, Debian's hardening flags, installed
# under /usr. Leaves $(PACKAGE_BUILD_DIR)/tallowin_<version>_<arch>.deb and shows what lintian says about it.
PACKAGE_BUILD_DIR ?= build-deb
package: deps
	@DEB_BUILD_MAINT_OPTIONS=hardening=+all; export DEB_BUILD_MAINT_OPTIONS; \
	cmake -S . -B $(PACKAGE_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
	    -DCMAKE_INSTALL_PREFIX=/usr \
	    -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" >/dev/null
	@cmake --build $(PACKAGE_BUILD_DIR) -j $(JOBS) -- --no-print-directory
	@cd $(PACKAGE_BUILD_DIR) && cpack -G DEB
	@lintian --fail-on error $(PACKAGE_BUILD_DIR)/tallowin_*.deb

clean:
	rm -rf $(BUILD_DIR)
