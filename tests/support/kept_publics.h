// The public variables of the process as a test found them, given back when the object ends: the
// values of the publics there were, and the publics declared meanwhile removed again.  The test
// runner keeps one for every test (test_guards.h), so that no test leaves a later one a folder of
// its own that is gone (the register of process names lies in `_path_inst`).
#pragma once

#include <map>
#include <string>
#include <utility>

#include "xb/memvar.h"

namespace xbtest {

class KeptPublics {
  public:
    KeptPublics() : kept_(publics()) {}
    ~KeptPublics() { restore(); }
    KeptPublics(const KeptPublics&) = delete;
    KeptPublics& operator=(const KeptPublics&) = delete;

    void restore() {
        for (const auto& [name, value] : publics()) {
            auto it = kept_.find(name);
            xb::Symbol* s = xb::find_symbol(name);
            if (!s) continue;
            for (auto b = s->stack_.begin(); b != s->stack_.end(); ++b) {
                if (b->frame != 0) continue;
                if (it != kept_.end()) {
                    *b->cell = it->second;
                } else {
                    s->stack_.erase(b);
                    xb::release_symbol(xb::hold_symbol(name));  // freed when nothing needs it
                }
                break;
            }
        }
        for (const auto& [name, value] : kept_)
            if (!publics().count(name)) xb::declare_public(name, value);
    }

  private:
    // Every public by name (also one a private hides now) with its value.
    static std::map<std::string, xb::Value> publics() {
        std::map<std::string, xb::Value> out;
        for (const auto& v : xb::visible_vars()) {
            const xb::Symbol* s = xb::find_symbol(v.name);
            if (!s) continue;
            for (const auto& b : s->stack_)
                if (b.frame == 0) out.emplace(v.name, *b.cell);
        }
        return out;
    }

    std::map<std::string, xb::Value> kept_;
};

}  // namespace xbtest
