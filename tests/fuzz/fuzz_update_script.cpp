// libFuzzer target of the update script's reader.  The input is a script file's bytes; the first
// byte picks how it is read (even: the stored form, odd: plain text), the rest is the file.
// Checks: reading never fails otherwise than by naming the damage; the sections of a script hold
// significant lines only (trimmed, no comment, no line end, numbers rising); the line reader
// that goes block by block through a file gives the same lines; and the stored form the
// updater writes of any plain text reads back to the same sections with its sum matched.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "scratch_folder.h"
#include "uaktualn.h"
#include "updkit/szyfruj.h"
#include "xb/files.h"

namespace {

bool same_sections(const patch::ScriptText& a, const patch::ScriptText& b) {
    if (a.sections.size() != b.sections.size()) return false;
    for (size_t i = 0; i < a.sections.size(); ++i) {
        const auto& x = a.sections[i];
        const auto& y = b.sections[i];
        if (x.code != y.code || x.lines.size() != y.lines.size()) return false;
        for (size_t j = 0; j < x.lines.size(); ++j)
            if (x.lines[j].text != y.lines[j].text || x.lines[j].number != y.lines[j].number)
                return false;
    }
    return true;
}

void check_lines(const patch::ScriptText& t) {
    if (!t.damage.empty() && !t.sections.empty()) std::abort();
    int last = 0;
    for (const auto& s : t.sections) {
        if (s.code < 1 || s.code > 6) std::abort();
        for (const auto& l : s.lines) {
            if (l.text.empty() || l.number <= last) std::abort();
            if (l.text.find_first_of(";\n") != std::string::npos) std::abort();
            if (l.text.front() == ' ' || l.text.back() == ' ') std::abort();
            last = l.number;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const fuzz::ScratchFolder scratch("fuzz_update_script");
    const int mode = (data[0] & 1) ? 2 : 1;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    patch::ScriptText t = patch::read_script_text(bytes, mode);
    check_lines(t);

    // The block reader of a file: the same significant lines, whatever the text check says.
    std::string path = scratch.path() + "/s.bin";
    int out = xb::f_create(path);
    if (out < 0) std::abort();
    xb::f_write(out, std::string(bytes));
    xb::f_close(out);
    int in = xb::f_open(path, xb::FO_READ);
    if (in < 0) std::abort();
    patch::ScriptReader reader(in, mode);
    std::vector<patch::ScriptLine> lines;
    while (auto l = reader.next()) lines.push_back(*l);
    xb::f_close(in);
    if (reader.failed()) std::abort();
    std::string decoded = mode == 1 ? patch::A_DEKODUJ(bytes, 2) : std::string(bytes);
    bool eof_mark = !decoded.empty() && decoded.back() == '\x1A';  // cut off by the text reader
    if (t.damage.empty() && !eof_mark) {
        // Every line of a section is one the block reader gives, with its number.
        size_t k = 0;
        for (const auto& s : t.sections)
            for (const auto& l : s.lines) {
                while (k < lines.size() && lines[k].number < l.number) ++k;
                if (k == lines.size() || lines[k].text != l.text) std::abort();
            }
    }

    // The stored form of the bytes taken as plain text reads back the same, its sum matched.
    patch::ScriptText plain = patch::read_script_text(bytes, 2);
    patch::ScriptText stored = patch::read_script_text(patch::stored_update_script(bytes), 1);
    if (plain.damage.empty()) {
        if (!stored.damage.empty() || !stored.summed || !same_sections(plain, stored)) std::abort();
    }
    return 0;
}
