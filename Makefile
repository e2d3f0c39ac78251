# SPDX-License-Identifier: MIT
# Thin wrapper: installs what is missing (Debian packages), then configures and builds with CMake.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=

# Build tools and libraries, then the real programs the tests talk to.
PACKAGES := cmake ninja-build g++ pkg-config git \
	qt6-base-dev qt6-svg-dev qt6-wayland qcoro-qt6-dev libsecret-1-dev libicu-dev libglib2.0-dev libsqlite3-dev \
	clang-format locales python3 nodejs dbus gnome-keyring openssl desktop-file-utils \
	appstream dpkg-dev file libbenchmark-dev perl man-db \
	qt6-base-private-dev libwayland-dev plasma-wayland-protocols wayland-protocols \
	bash-completion zsh fish xvfb xfwm4 x11-utils xdotool

# make test SANITIZE=1: the whole suite under AddressSanitizer, UBSan and LeakSanitizer.
# make test FUZZ=1: the libFuzzer targets (clang), each replaying its corpus for a few seconds.
ifeq ($(SANITIZE),1)
BUILD_DIR := build-sanitize
CMAKE_FLAGS += -DQUOTAGLASS_SANITIZE=ON
TEST_ENV := QUOTAGLASS_SOAK_CYCLES=300 ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp:print_suppressions=0
endif
# make test WAYLAND=1: only the tests under real compositors (sway, KWin), each started headless.
ifeq ($(WAYLAND),1)
BUILD_DIR := build-wayland
PACKAGES += sway grim wtype kwin-wayland
CMAKE_FLAGS += -DQUOTAGLASS_WAYLAND_TESTS=ON
BUILD_TARGET := --target test_wayland
CTEST_FLAGS := -L wayland
endif
# make test MINIMAL=1: the suite of a build without the optional platform pieces (Wayland placement,
# the Secret Service, the desktop's lock and power on D-Bus), in build-minimal/.
ifeq ($(MINIMAL),1)
BUILD_DIR := build-minimal
CMAKE_FLAGS += -DQUOTAGLASS_WAYLAND=OFF -DQUOTAGLASS_SECRET_SERVICE=OFF -DQUOTAGLASS_DESKTOP_DBUS=OFF
endif
ifeq ($(FUZZ),1)
BUILD_DIR := build-fuzz
PACKAGES += clang-16 libclang-rt-16-dev
CMAKE_FLAGS += -DQUOTAGLASS_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-16
endif

# make test REPEAT=N: every test N times over, in random order, as many at once as there are cores
# (REPEAT_JOBS=4 for fewer), until one fails. A bare -j would run them one by one with CMake 3.25.
TEST_JOBS := 2
ifneq ($(REPEAT),)
REPEAT_JOBS ?= $(shell nproc)
TEST_JOBS := $(REPEAT_JOBS)
CTEST_FLAGS += --schedule-random --repeat until-fail:$(REPEAT)
endif

SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)
# Seconds to wait for another apt (unattended-upgrades, say) to let go of the package locks; apt-get
# update does not wait for the lists' lock itself, so it is tried again for as long.
APT_LOCK_WAIT := 300

PREFIX ?= /usr/local

.PHONY: all deps configure build run test fuzz bench install uninstall package clean

all: build

deps:
	@missing=""; \
	for package in $(PACKAGES); do \
		dpkg-query -W -f='$${Status}' "$$package" 2>/dev/null | grep -q 'install ok installed' \
			|| missing="$$missing $$package"; \
	done; \
	if [ -n "$$missing" ]; then \
		echo "Installing:$$missing"; \
		tries=0; \
		until $(SUDO) apt-get -o DPkg::Lock::Timeout=$(APT_LOCK_WAIT) update; do \
			tries=$$((tries + 1)); [ $$tries -lt 30 ] || exit 1; \
			echo "Trying again in 10 s: another apt may be holding the package lists."; sleep 10; \
		done; \
		$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$(APT_LOCK_WAIT) \
			install -y --no-install-recommends $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) $(BUILD_TARGET)

# Without a graphical session the tray cannot start; the status command shows the same data.
# Only the programs it may start are built (and the manual, for man build/man/quotaglass.1), not
# the tests.
run: BUILD_TARGET := --target quotaglass quotaglass-tray quotaglass-https manual
run: build
	@if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then exec $(BUILD_DIR)/bin/quotaglass; \
	else echo "No graphical session: running 'quotaglass status' instead."; exec $(BUILD_DIR)/bin/quotaglass status; fi

test: CMAKE_FLAGS += -DQUOTAGLASS_WERROR=ON
test: build
	$(TEST_ENV) ctest --test-dir $(BUILD_DIR) --output-on-failure --parallel $(TEST_JOBS) $(CTEST_FLAGS)

# A longer fuzzing run of every target: make fuzz FUZZ_SECONDS=600
FUZZ_SECONDS ?= 300
fuzz:
	$(MAKE) build FUZZ=1
	tests/fuzz/run-all.sh build-fuzz $(FUZZ_SECONDS)

# Every benchmark side by side, in a release build of its own.
bench: BUILD_DIR = build-bench
bench: BUILD_TYPE = Release
bench: PACKAGES += xvfb xfce4-panel xfconf libxcb-damage0-dev
bench: CMAKE_FLAGS += -DQUOTAGLASS_BENCH=ON -DQUOTAGLASS_BUILD_TESTS=OFF
bench: build
	python3 bench/run.py $(BUILD_DIR) $(CURDIR)
	python3 bench/history.py $(BUILD_DIR) $(CURDIR)
	python3 bench/status.py $(BUILD_DIR) $(CURDIR)

# What was installed is listed apart from CMake's own manifest, which each later install (the
# installation test's too) replaces; uninstall removes what the list names.
INSTALLED := $(BUILD_DIR)/installed-files.txt
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)
	cat $(BUILD_DIR)/install_manifest.txt $$([ -f $(INSTALLED) ] && echo $(INSTALLED)) | sort -u >$(INSTALLED).new
	mv $(INSTALLED).new $(INSTALLED)

uninstall:
	@[ -f $(INSTALLED) ] || { echo "Nothing installed from $(BUILD_DIR)."; exit 0; }; \
	while IFS= read -r file; do \
		if [ -e "$$file" ] || [ -L "$$file" ]; then rm -f "$$file" && echo "Removed $$file" || exit 1; fi; \
	done <$(INSTALLED); \
	for folder in $$(grep -oE '^.*/(share|libexec|share/doc)/quotaglass/' $(INSTALLED) | sort -ru); do \
		find "$$folder" -depth -type d -empty -delete 2>/dev/null; \
	done; \
	rm -f $(INSTALLED); \
	echo "Kept: the settings, the history and the autostart entry (README, \"Removing it\")."

# A Debian package, built apart from the test build: apt install ./build-release/quotaglass_*.deb
package: BUILD_DIR = build-release
package: BUILD_TYPE = Release
package: CMAKE_FLAGS += -DQUOTAGLASS_BUILD_TESTS=OFF
package: build
	cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR)
