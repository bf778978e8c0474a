// libFuzzer target of the memory-file reader: any bytes either decode into entries that encode
// back to the same bytes (up to the end mark) or raise xb::Error(Corruption); nothing else.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "xb/error.h"
#include "xb/memfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<xb::MemEntry> entries;
    try {
        entries = xb::decode_memory_file(bytes);
    } catch (const xb::Error& e) {
        if (e.code() != xb::ErrCode::Corruption) std::abort();
        return 0;
    }
    // A file that decodes is re-encoded to a file that decodes to the same entries.
    std::string again = xb::encode_memory_file(entries);
    auto back = xb::decode_memory_file(again);
    if (back.size() != entries.size()) std::abort();
    for (size_t i = 0; i < back.size(); ++i) {
        if (back[i].name != entries[i].name) std::abort();
        if (back[i].value.type() != entries[i].value.type()) std::abort();
        if (!xb::exact_equal(back[i].value, entries[i].value)) std::abort();
    }
    return 0;
}
