// Work areas and index files: the production index opened with a table, the orders named by the
// data model attached to its tags, tags built into files (INDEX ON, orders missing from the
// file), further index files (ORDLISTADD, INDEX ON ... TO), REINDEX, PACK and ZAP rebuilding.
//
// Decisions:
// - An order the data model names and the production index lacks is built into the file when
//   the table is used exclusively (the file is created when there is none); in shared use it is
//   kept in memory, since the other users would not maintain a tag that appeared under them.
//   A file tag of the same name as a data-model order is used as the file has it.
// - INDEX ON in shared use goes into memory, except for a tag the production index holds: that
//   one every user maintains, so replacing it needs exclusive use.
// - An index file is named as a table is (relative to the current directory); without an
//   extension it is ".cdx".  A new index file (TO file) closes the other added index files unless additive,
//   as INDEX ON does; the production index stays open (ORDLISTCLEAR keeps it too).
// - REINDEX, PACK and ZAP write each index file anew beside the old one and then put it in its
//   place, so that a key failing on some record leaves the old file whole.
#include <strings.h>
#include <unistd.h>

#include <algorithm>

#include "xb/cdx.h"
#include "xb/durable.h"
#include "xb/error.h"
#include "xb/workarea.h"

namespace xb {

namespace {

bool same_name(std::string_view a, std::string_view b) {
    auto trimmed = [](std::string_view s) {
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
        return s;
    };
    a = trimmed(a);
    b = trimmed(b);
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

OrderDef def_of(const CdxTag& t) { return OrderDef{t.name, t.key, t.for_cond, t.descending, t.unique}; }

[[noreturn]] void no_table(const char* op) { throw Error(ErrCode::NoTable, "work area not in use", op); }

}  // namespace

// The index file a bag name stands for: found as table names are (relative to the current
// directory, without regard to case), with ".cdx" when it has no extension.
static std::string bag_path(const std::string& bag) { return resolve_table_path(bag, ".cdx"); }

void WorkArea::open_bag(const std::string& path, bool production) {
    std::shared_ptr<CdxFile> file = CdxFile::open(path, f_->shared(), f_->readonly());
    Bag b{path, file, production};
    if (production) bags_.insert(bags_.begin(), std::move(b));
    else bags_.push_back(std::move(b));
}

WorkArea::Bag& WorkArea::production_bag(bool create) {
    for (auto& b : bags_)
        if (b.production) return b;
    if (!create) throw Error(ErrCode::NoOrder, "work area not indexed", alias_);
    if (f_->shared() || f_->readonly()) throw Error(ErrCode::Shared, "exclusive use required", "index file of " + alias_);
    std::string path = production_index_path(f_->path());
    std::shared_ptr<CdxFile> file = CdxFile::create(path, false);
    bags_.insert(bags_.begin(), Bag{path, file, true});
    if (!(f_->table_flags() & 0x01)) f_->set_table_flags(uint8_t(f_->table_flags() | 0x01));
    return bags_.front();
}

void WorkArea::attach_orders(const std::optional<std::vector<OrderDef>>& defs) {
    std::vector<std::unique_ptr<Order>> tags;
    for (auto& b : bags_)
        for (size_t i = 0; i < b.file->tags().size(); ++i) {
            auto o = std::make_unique<CdxOrder>(def_of(b.file->tags()[i]), b.file, int(i));
            prepare(*o);
            tags.push_back(std::move(o));
        }
    if (defs) {
        for (const auto& d : *defs) {
            auto it = std::find_if(tags.begin(), tags.end(), [&](auto& t) { return t && same_name(t->def.tag, d.tag); });
            if (it != tags.end()) {
                orders_.push_back(std::move(*it));
                continue;
            }
            if (!f_->shared() && !f_->readonly()) {
                try {
                    orders_.push_back(build_into(production_bag(true).file, d));
                    continue;
                } catch (const Error&) {
                    // kept in memory: the error shows when the order is used
                }
            }
            orders_.push_back(std::make_unique<MemOrder>(d));
        }
    }
    for (auto& t : tags)
        if (t) orders_.push_back(std::move(t));
}

// The sorted keys of an order for an index file (unique orders: the first record of each key),
// computed record after record into a sorter that holds a bounded amount of memory (spilling
// to a temporary file beside `near` beyond it).  The records are read in chunks into one buffer,
// not through the table's map, so that a build neither faults in nor keeps the table's pages.
std::unique_ptr<CdxKeySource> WorkArea::sorted_keys(Order& o, const std::string& near) {
    auto s = std::make_unique<CdxSorter>(o.key_len, o.def.unique, near);
    uint32_t n = f_->count();
    std::vector<uint8_t> k(size_t(std::max(1, o.key_len)));
    size_t rl = size_t(f_->record_len());
    uint32_t per = uint32_t(std::max<size_t>(1, (size_t(64) << 10) / rl));
    std::vector<uint8_t> chunk(size_t(per) * rl);
    for (uint32_t r = 1, m = 0; r <= n; r += m) {
        m = std::min(per, n - r + 1);
        f_->read_records(r, m, chunk.data());
        for (uint32_t i = 0; i < m; ++i) {
            bool in;
            compute_key(o, chunk.data() + size_t(i) * rl, k.data(), in, r + i);
            if (in) s->add(k.data(), r + i);
        }
        if (m == n - r + 1) break;
    }
    s->finish();
    return s;
}

std::unique_ptr<Order> WorkArea::build_into(const std::shared_ptr<CdxFile>& file, const OrderDef& def) {
    MemOrder probe(def);
    prepare(probe);
    std::unique_ptr<CdxKeySource> keys = sorted_keys(probe, file->path());
    CdxTag t;
    t.name = def.tag;
    t.key = def.key;
    t.for_cond = def.for_cond;
    t.key_len = probe.key_len;
    t.unique = def.unique;
    t.descending = def.descending;
    int tag = file->add_tag(t, probe.key_type == 'C' || probe.key_type == 'L', *keys);
    auto o = std::make_unique<CdxOrder>(def_of(file->tags()[size_t(tag)]), file, tag);
    prepare(*o);
    return o;
}

void WorkArea::put_order(std::unique_ptr<Order> o, bool production_only) {
    for (size_t i = 0; i < orders_.size(); ++i) {
        Order& old = *orders_[i];
        if (!same_name(old.def.tag, o->def.tag)) continue;
        if (production_only && old.in_file()) {
            bool prod = false;
            for (auto& b : bags_)
                if (b.file.get() == old.file()) prod = b.production;
            if (!prod) continue;
        }
        orders_[i] = std::move(o);
        cur_order_ = int(i) + 1;
        return;
    }
    orders_.push_back(std::move(o));
    cur_order_ = int(orders_.size());
}

void WorkArea::remove_bag_orders(const CdxFile* file) {
    const Order* cur = cur_order_ > 0 ? orders_[size_t(cur_order_ - 1)].get() : nullptr;
    std::erase_if(orders_, [&](auto& o) { return o->file() == file; });
    cur_order_ = 0;
    for (size_t i = 0; i < orders_.size(); ++i)
        if (orders_[i].get() == cur) cur_order_ = int(i) + 1;
    pos_ = {};
    pos_order_ = nullptr;
}

void WorkArea::order_create(const OrderDef& def0, const std::string& bag, bool additive) {
    if (!f_) no_table("INDEX ON");
    flush();
    OrderDef def = def0;
    while (!def.tag.empty() && def.tag.back() == ' ') def.tag.pop_back();
    if (def.tag.size() > 10) def.tag.resize(10);
    std::string path = bag.empty() ? std::string() : bag_path(bag);
    bool production = bag.empty() || same_name(path, production_index_path(f_->path()));
    if (production) {
        if (f_->shared() || f_->readonly()) {
            for (auto& b : bags_)
                if (b.production && b.file->tag_index(def.tag) >= 0)
                    throw Error(ErrCode::Shared, "exclusive use required", "INDEX ON ... TAG " + def.tag + ": " + b.path);
            auto m = std::make_unique<MemOrder>(def);
            ready(*m);
            put_order(std::move(m), true);
        } else {
            put_order(build_into(production_bag(true).file, def), true);
        }
    } else {
        if (!additive) order_list_clear();
        auto open = std::find_if(bags_.begin(), bags_.end(), [&](const Bag& b) { return same_name(b.path, path); });
        if (open != bags_.end()) {
            if (f_->shared()) throw Error(ErrCode::Shared, "exclusive use required", "INDEX ON ... TO " + path);
            std::shared_ptr<CdxFile> file = open->file;
            auto o = build_into(file, def);
            put_order(std::move(o), false);
        } else {
            // Built in a file of this process's own, then opened as the table is.
            {
                std::shared_ptr<CdxFile> file;
                if (::access(path.c_str(), F_OK) == 0) {
                    try {
                        file = CdxFile::open(path, false, false);
                    } catch (const Error& e) {
                        // A damaged index file is written anew; a file of another kind is not
                        // overwritten.
                        bool cdx = path.size() > 4 && same_name(path.substr(path.size() - 4), ".cdx");
                        if (e.code() != ErrCode::Corruption || !cdx)
                            throw Error(ErrCode::Create, "create error", path + ": not an index file").with_filename(path);
                    }
                }
                if (!file) file = CdxFile::create(path, false);
                build_into(file, def);
            }
            open_bag(path, false);
            Bag& b = bags_.back();
            int first = int(orders_.size());
            for (size_t i = 0; i < b.file->tags().size(); ++i) {
                auto o = std::make_unique<CdxOrder>(def_of(b.file->tags()[i]), b.file, int(i));
                prepare(*o);
                orders_.push_back(std::move(o));
            }
            int tag = b.file->tag_index(def.tag);
            cur_order_ = first + std::max(tag, 0) + 1;
        }
    }
    pos_ = {};
    pos_order_ = nullptr;
    go_top();
}

void WorkArea::order_list_add(const std::string& bag) {
    if (!f_) no_table("ORDLISTADD");
    flush();
    std::string path = bag_path(bag);
    for (auto& b : bags_)
        if (same_name(b.path, path)) return;
    if (::access(path.c_str(), F_OK) != 0)
        throw Error(ErrCode::Open, "index file cannot be opened", path).with_filename(path);
    open_bag(path, false);
    Bag& b = bags_.back();
    int first = int(orders_.size()) + 1;
    for (size_t i = 0; i < b.file->tags().size(); ++i) {
        auto o = std::make_unique<CdxOrder>(def_of(b.file->tags()[i]), b.file, int(i));
        prepare(*o);
        orders_.push_back(std::move(o));
    }
    recover_bags();
    if (cur_order_ == 0 && first <= int(orders_.size())) {
        set_order(first);
        go_top();
    }
}

void WorkArea::order_list_clear() {
    if (!f_) return;
    flush();
    for (auto& b : bags_)
        if (!b.production) {
            b.file->flush();
            remove_bag_orders(b.file.get());
        }
    std::erase_if(bags_, [](const Bag& b) { return !b.production; });
    cur_order_ = 0;  // the natural order, as after closing every index file
    pos_ = {};
    pos_order_ = nullptr;
}

std::string WorkArea::order_bag(int n) const {
    if (n < 1 || size_t(n) > orders_.size()) return {};
    const CdxFile* file = orders_[size_t(n - 1)]->file();
    return file ? file->path() : std::string();
}

// Every order anew: memory orders when next used, index files written anew.
void WorkArea::rebuild_orders() {
    hashes_.clear();
    pos_ = {};
    pos_order_ = nullptr;
    for (auto& o : orders_) {
        if (!o->in_file()) {
            static_cast<MemOrder&>(*o).built = false;
            o->prepared = false;
        } else {
            o->prepared = false;
            prepare(*o);
            if (!o->broken.empty()) throw Error(ErrCode::Corruption, "index key cannot be evaluated", o->broken);
        }
    }
    for (auto& b : bags_) {
        b.file->rewrite([&](int tag) {
            for (auto& o : orders_)
                if (o->file() == b.file.get() && static_cast<CdxOrder&>(*o).tag == tag) return sorted_keys(*o, b.path);
            throw Error(ErrCode::NoOrder, "order does not exist", b.path);
        });
    }
}

void WorkArea::reindex() {
    if (!f_) no_table("REINDEX");
    flush();
    if (!bags_.empty() && (f_->shared() || f_->readonly()))
        throw Error(ErrCode::Shared, "exclusive use required", "REINDEX " + alias_);
    rebuild_orders();
    go_top();
}

// A unique tag of an index file lost the record that held `key`: the next record with the key
// (the lowest number) takes its place.
void WorkArea::refill_unique(Order& o, const std::string& key, uint32_t changed, const uint8_t* rec) {
    uint32_t n = std::max(f_->count(), changed);
    std::vector<uint8_t> k(size_t(o.key_len));
    for (uint32_t r = 1; r <= n; ++r) {
        bool in;
        compute_key(o, r == changed ? rec : f_->record(r), k.data(), in, r);
        if (in && std::memcmp(k.data(), key.data(), k.size()) == 0) {
            o.add(r, k.data());
            return;
        }
    }
}

// Index files that a writer of this runtime left in the middle of a change are mended when
// opened: every tag built anew from the table (under the index lock in shared use).
void WorkArea::recover_bags() {
    bool recovered = false;
    for (auto& b : bags_) {
        CdxFile* file = b.file.get();
        file->set_repair([this, file](int tag) -> std::unique_ptr<CdxKeySource> {
            if (f_->shared()) f_->refresh(true);  // under the index lock: the file as it is
            for (auto& o : orders_)
                if (o->file() == file && static_cast<CdxOrder&>(*o).tag == tag) {
                    if (!o->prepared) prepare(*o);
                    if (!o->broken.empty()) throw Error(ErrCode::Corruption, "index key cannot be evaluated", o->broken);
                    return sorted_keys(*o, file->path());
                }
            throw Error(ErrCode::NoOrder, "order does not exist", file->path());
        });
        if (b.file->recover()) recovered = true;
    }
    if (recovered) remove_leftovers();
}

// Temporary files of the table and its index files whose writer was killed (a PACK, a REINDEX
// that did not finish): each carries its writer's lock, so those nobody holds are removed.
// Decisions: looked for at an exclusive open (PACK, ZAP and REINDEX need exclusive use) and when
// a writer's mark was found, not at every shared open (a listing of the folder each time).
void WorkArea::remove_leftovers() {
    auto split = [](const std::string& p) {
        size_t slash = p.rfind('/');
        if (slash == std::string::npos) return std::pair<std::string, std::string>(".", p);
        return std::pair<std::string, std::string>(slash ? p.substr(0, slash) : "/", p.substr(slash + 1));
    };
    auto [dir, table] = split(f_->path());
    std::vector<std::string> names{table, split(production_index_path(f_->path())).second};
    for (auto& b : bags_)
        if (split(b.path).first == dir) names.push_back(split(b.path).second);
    remove_orphans(dir, [&](std::string_view name) {
        for (const std::string& n : names)
            if (OwnedTempFile::is_temp_name(name, n)) return true;
        return false;
    });
}

}  // namespace xb
