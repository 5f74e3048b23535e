# Entry points for people and CI. Every target installs what is missing first.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_GEN = -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
# The plug-in template's sources hold placeholders, so they are no C++ to format.
SOURCES = $(shell git ls-files '*.cpp' '*.h' ':!templates/' 2>/dev/null)

.PHONY: deps test release run deb install bridge-demo bench fuzz format format-check clean

deps:
	@scripts/install-deps

# All tests, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test: deps
	cmake -S . -B $(BUILD)/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVELLORA_SANITIZE=ON
	cmake --build $(BUILD)/test -j $(JOBS)
	cd $(BUILD)/test && ctest --output-on-failure -j $(JOBS)

# The optimised vellora program, warnings as errors as in every build (the optimiser
# finds some that a debug build cannot); run and deb use it, and CI builds it.
release: deps
	cmake -S . -B $(BUILD)/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/release -j $(JOBS) --target vellora

# The demo application in a window. Without a display it runs under Xvfb and writes
# a screenshot of the window once the page has loaded.
DEMO_HOME ?= $(BUILD)/demo-home
run: release
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
		$(BUILD)/release/vellora run examples/demo --home $(DEMO_HOME); \
	else \
		xvfb-run -a -s "-screen 0 1280x1024x24" env GSK_RENDERER=cairo GTK_A11Y=none \
			$(BUILD)/release/vellora run examples/demo --home $(DEMO_HOME) \
			--screenshot $(BUILD)/demo.png --exit-after 60 && \
		echo "No display here: the demo's window is in $(BUILD)/demo.png"; \
	fi

# The vellora command as a Debian package (build/vellora_<version>_<arch>.deb), for
# developers; applications made with `vellora package` carry their own runtime instead.
# The maintainer is DEBFULLNAME <DEBEMAIL>.
deb: release
	scripts/make-deb $(BUILD)/release $(BUILD)

# The vellora program, its plug-in folder and the plug-in SDK (headers, vellora-plugin.pc,
# the runtime library plug-ins' tests link) under PREFIX, staged under DESTDIR.
PREFIX ?= /usr/local
DESTDIR ?=
install: deps
	cmake -S . -B $(BUILD)/install $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVELLORA_TESTS=OFF \
		-DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD)/install -j $(JOBS) --target vellora vellora_plugin_runtime
	DESTDIR=$(DESTDIR) cmake --install $(BUILD)/install

# The bridge alone: a batch of calls from a page through to the echo plug-in, printing
# every script the bridge would evaluate in the page.
bridge-demo: deps
	cmake -S . -B $(BUILD)/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/release -j $(JOBS) --target vellora-bridge-demo
	$(BUILD)/release/vellora-bridge-demo examples/bridge-demo/batch.json

# The web view benchmarks need a display; without one, every benchmark runs under Xvfb.
BENCH_DISPLAY = $(if $(DISPLAY)$(WAYLAND_DISPLAY),,xvfb-run -a -s "-screen 0 1280x1024x24" env GSK_RENDERER=cairo GTK_A11Y=none)

bench: deps
	cmake -S . -B $(BUILD)/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVELLORA_BENCH=ON -DVELLORA_TESTS=OFF
	cmake --build $(BUILD)/bench -j $(JOBS)
	@set -o pipefail; for bench in $(BUILD)/bench/bench/*_bench; do echo "== $$bench"; \
		$(BENCH_DISPLAY) $$bench || exit 1; done 2>&1 | tee $(BUILD)/bench/output.txt
	@echo; scripts/bench-summary < $(BUILD)/bench/output.txt | tee $(BUILD)/bench/summary.md

# Coverage-guided fuzzing (clang and libFuzzer) of the readers of outside input: the
# bridge, PDF structure, config.xml and Info.plist, URLs, response heads and multipart
# bodies, SQL batch arguments; FUZZ_SECONDS each, new findings kept in build/fuzz/<name>.
FUZZ_SECONDS ?= 60
FUZZERS = bridge:corpus json:json-corpus pdf:pdf-corpus config:config-corpus url:url-corpus http:http-corpus sql:sql-corpus
fuzz: deps
	CXX=clang++ CC=clang cmake -S . -B $(BUILD)/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORA_FUZZ=ON -DVELLORA_TESTS=OFF
	cmake --build $(BUILD)/fuzz -j $(JOBS) --target $(foreach f,$(FUZZERS),$(firstword $(subst :, ,$(f)))_fuzzer)
	@set -e; for f in $(FUZZERS); do name=$${f%%:*}; seeds=$${f#*:}; mkdir -p $(BUILD)/fuzz/$$name; \
		echo "== $$name"; $(BUILD)/fuzz/fuzz/$${name}_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
			$(BUILD)/fuzz/$$name fuzz/$$seeds; done

format:
	clang-format -i $(SOURCES)

format-check:
	clang-format --dry-run --Werror $(SOURCES)

clean:
	rm -rf $(BUILD)
