// GLib keeps its quark names in one table that it replaces by a larger copy every 2048
// quarks and never frees the one it replaced, so that readers need no lock. How many
// quarks a test process makes depends on the machine (every GStreamer plug-in installed
// registers its types and names), so whether the leak checker found such a table at exit
// did too. Here the tables GLib lets go of are found at exit (heap blocks of the table's
// sizes that hold a copy of the table in use) and kept in a global: the leak checker sees
// them as reachable, and still reports every other allocation of GLib.
#if defined(__SANITIZE_ADDRESS__)

#include <glib.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

// The allocator's own answers (GCC installs no header for them).
extern "C" int __sanitizer_get_ownership(const volatile void* p);
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));

// The replaced tables, reachable from here. Not static, so that it stays in the binary.
extern "C" {
void* velloraReplacedQuarkTables[32];
}

namespace {

constexpr GQuark kQuarkBlock = 2048;  // GLib's QUARK_BLOCK_SIZE

struct Range {
    std::uintptr_t begin;
    std::uintptr_t end;
};

// The writable segments of libglib, where its table pointer lives.
std::vector<Range> glibDataSegments() {
    std::vector<Range> ranges;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            if (info->dlpi_name == nullptr ||
                std::strstr(info->dlpi_name, "libglib-2.0.so") == nullptr) {
                return 0;
            }
            auto& found = *static_cast<std::vector<Range>*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& header = info->dlpi_phdr[i];
                if (header.p_type == PT_LOAD && (header.p_flags & PF_W) != 0) {
                    const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
                    found.push_back({begin, begin + header.p_memsz});
                }
            }
            return 0;
        },
        &ranges);
    return ranges;
}

// The table in use now: a heap block, pointed to from GLib's data, whose entries are the
// names of the quarks 1 to last.
const char* const* currentTable(const std::vector<Range>& ranges, GQuark last) {
    for (const auto& range : ranges) {
        for (std::uintptr_t at = (range.begin + 7) & ~std::uintptr_t{7}; at + 8 <= range.end;
             at += 8) {
            void* candidate = nullptr;
            std::memcpy(&candidate, reinterpret_cast<const void*>(at), sizeof candidate);
            if (candidate == nullptr || __sanitizer_get_ownership(candidate) == 0 ||
                __sanitizer_get_allocated_size(candidate) < (last + 1) * sizeof(char*)) {
                continue;
            }
            const auto* names = static_cast<const char* const*>(candidate);
            bool matches = names[last] == g_quark_to_string(last);
            for (GQuark q = 1; matches && q < last && q <= 64; ++q) {
                matches = names[q] == g_quark_to_string(q);
            }
            if (matches) {
                return names;
            }
        }
    }
    return nullptr;
}

GQuark newestQuark() {
    static unsigned counter = 0;
    const std::string name = "vellora-test-quark-" + std::to_string(counter++);
    return g_quark_from_string(name.c_str());
}

// Every heap block of a table's size: GLib's later tables are among them. Written from
// the allocator's hook, which must not allocate.
constexpr std::size_t kTableBytes = kQuarkBlock * sizeof(char*);
constexpr std::size_t kCandidates = 1 << 16;
const volatile void* candidates[kCandidates];
std::atomic<std::size_t> candidateCount{0};

void noteAllocation(const volatile void* block, std::size_t size) {
    if (size % kTableBytes == 0) {
        const std::size_t at = candidateCount.fetch_add(1, std::memory_order_relaxed);
        candidates[at % kCandidates] = block;
    }
}

void keepReplacedTables() {
    const auto ranges = glibDataSegments();
    const GQuark last = newestQuark();
    const char* const* current = currentTable(ranges, last);
    if (current == nullptr) {
        return;
    }
    const std::size_t seen = std::min(candidateCount.load(), kCandidates);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < seen && kept < std::size(velloraReplacedQuarkTables); ++i) {
        const volatile void* block = candidates[i];
        if (block == nullptr || block == current || __sanitizer_get_ownership(block) == 0) {
            continue;
        }
        const std::size_t entries = __sanitizer_get_allocated_size(block) / sizeof(char*);
        if (entries == 0 || entries > last) {
            continue;
        }
        // A replaced table was full: every entry after the first names its quark.
        const auto* names = static_cast<const char* const*>(const_cast<const void*>(block));
        bool copy = true;
        for (std::size_t q = 1; copy && q < entries; ++q) {
            copy = names[q] == current[q];
        }
        if (copy) {
            velloraReplacedQuarkTables[kept++] = const_cast<void*>(const_cast<const void*>(block));
        }
    }
}

[[maybe_unused]] const bool watching = [] {
    // The first table was made when GLib was loaded, before this: it is taken as it is.
    const GQuark last = newestQuark();
    if (const char* const* first = currentTable(glibDataSegments(), last)) {
        candidates[candidateCount.fetch_add(1)] = first;
    }
    __sanitizer_install_malloc_and_free_hooks(noteAllocation, nullptr);
    // Run before the leak check, which the sanitizer registered first.
    std::atexit(keepReplacedTables);
    return true;
}();

}  // namespace

#endif
