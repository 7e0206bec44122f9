// Values by code point in a two-level table indexed by the code point itself:
// a top level of page numbers by the code point's bits 5 and up, and pages of
// 32 values made when a page's first character comes. Nothing is hashed, so
// no choice of characters makes a table slower: every look-up is two loads,
// every first character of a page one page more.
//
// A value left at zero is no value: get() gives zero for every code point
// that has none. The top level reaches just past the highest page that the
// table has made, its last entry always zero, and a look-up beyond it reads
// that entry: a table of Greek letters has a top level of a few dozen
// entries, and any char32_t, whatever a decoder gave, is looked up safely. A
// loop reads a table through a View, whose four words it keeps in registers.
//
// A Lease lends a thread's own table to one user at a time and empties it
// when given back, clearing only the pages that user made: the top level and
// the pages stay from user to user, so a short text pays for its own pages
// and nothing more. Pages are small so that a text whose characters lie far
// apart, a page for each (as ideographs do), is quick to fill and to clear.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/thread_object.hpp"

namespace vesk::core::unicode {

// How long the user of a table keeps it: within one call on one thread, or
// beyond it, in an object that any thread may read.
enum class TableUse : bool { Call, Kept };

template <class V>
class CodePointTable {
  public:
    static constexpr unsigned kPageBits = 5;
    static constexpr size_t kPageSize = size_t{1} << kPageBits;
    // Page numbers. Scalar values take at most 0x110000 / 32 pages; only
    // what a decoder reads from bytes that are not UTF-8 could need more
    // numbers than 16 bits hold.
    using Page = uint16_t;

    // Reads a table: valid until the table's next new page.
    class View {
      public:
        // The view of a table without values.
        View() noexcept : top_(kNoPages), pages_(kZeroPage), first_(0), last_(0) {}

        // The value of c, zero when c has none. Below the first entry the
        // difference wraps round to beyond the last.
        [[gnu::always_inline]] V get(char32_t c) const noexcept {
            size_t p = (c >> kPageBits) - first_;
            p = p < last_ ? p : last_;
            return pages_[size_t{top_[p]} << kPageBits | (c & (kPageSize - 1))];
        }

      private:
        friend class CodePointTable;
        View(const Page* top, const V* pages, size_t first, size_t last) noexcept
            : top_(top), pages_(pages), first_(first), last_(last) {}
        const Page* top_;  // from the entry of page `first_`
        const V* pages_;
        size_t first_;  // the code point's bits 5 and up of the first entry
        size_t last_;   // the last entry, always zero
    };

    CodePointTable() = default;
    CodePointTable(CodePointTable&&) noexcept = default;
    CodePointTable& operator=(CodePointTable&&) noexcept = default;

    View view() const noexcept {
        if (top_.empty()) return View();
        return View(top_.data(), pages_.data(), 0, top_.size() - 1);
    }

    class Filler;
    class Lease;

    // The entry of c (below 2^21, as a decoder gives), its page made when it
    // has none; valid until the next new page.
    V& at(char32_t c);

    // f(c, value) for every code point with a value, in code point order.
    template <class F>
    void each(F&& f) const {
        if (used_ == 0) return;
        std::vector<Page> made(numbers_.begin() + 1, numbers_.begin() + static_cast<std::ptrdiff_t>(used_) + 1);
        std::sort(made.begin(), made.end());
        for (const size_t p : made) {
            const V* page = pages_.data() + (size_t{top_[p]} << kPageBits);
            for (size_t low = 0; low < kPageSize; ++low)
                if (page[low] != V{}) f(static_cast<char32_t>(p << kPageBits | low), page[low]);
        }
    }

    // No values left, at a cost of the pages made: the memory stays for the
    // next use, but for what one unusually varied text took. The pages made
    // follow one another, so one call of the library's memset, which takes
    // the widest stores the processor has, clears them all.
    void clear() noexcept {
        if (used_ == 0) return;
        std::memset(static_cast<void*>(pages_.data() + kPageSize), 0, used_ * kPageSize * sizeof(V));
        for (size_t page = 1; page <= used_; ++page) top_[numbers_[page]] = 0;
        used_ = 0;
        if (numbers_.size() > kKeptPages) {
            numbers_.resize(kKeptPages);
            numbers_.shrink_to_fit();
            pages_.resize(kKeptPages * kPageSize);
            pages_.shrink_to_fit();
        }
        if (top_.size() > kKeptTop) {
            top_.resize(kKeptTop);  // all zero, so the new last entry too
            top_.shrink_to_fit();
        }
    }

  private:
    // Kept for the next use: 64 KiB of pages, and the top level of the Basic
    // Multilingual Plane.
    static constexpr size_t kKeptPages = (size_t{64} << 10) / (kPageSize * sizeof(V));
    static constexpr size_t kKeptTop = (size_t{0x10000} >> kPageBits) + 1;
    static constexpr Page kNoPages[1] = {};
    static constexpr V kZeroPage[kPageSize] = {};

    // Room for top entry p and one page more.
    [[gnu::noinline]] void grow(size_t p) {
        // No decoder gives a code point of more than 21 bits; for one, the
        // top level alone would take up to a gigabyte.
        if (p >= (size_t{1} << (21 - kPageBits))) throw_fault("a code point beyond 21 bits in a table by code point");
        if (p + 1 >= top_.size()) top_.resize(p + 2);  // the new last entry zero
        if (used_ + 1 >= numbers_.size()) {
            if (numbers_.size() > UINT16_MAX) throw_fault("more pages than a table by code point numbers");
            // The zero page among them.
            const size_t pages = std::min<size_t>(std::max<size_t>(2 * numbers_.size(), 8), size_t{UINT16_MAX} + 1);
            numbers_.resize(pages);
            pages_.resize(pages * kPageSize);
        }
    }

    std::vector<Page> top_;      // page by the code point's bits 5 and up; 0: the zero page
    std::vector<V> pages_;       // page 0, then pages 1 to used_, then room: all zero but pages made
    std::vector<Page> numbers_;  // by page: its top entry
    size_t used_ = 0;            // pages made
};

// Gives entries in a loop, the table's pointers held in registers: through
// the table, every store of a one-byte value would make the compiler read
// them again. The table is used through nothing else while a Filler lives.
template <class V>
class CodePointTable<V>::Filler {
  public:
    explicit Filler(CodePointTable& table) noexcept : table_(table) { load(); }
    Filler(const Filler&) = delete;
    Filler& operator=(const Filler&) = delete;
    ~Filler() { table_.used_ = used_; }

    // As CodePointTable::at.
    [[gnu::always_inline]] V& at(char32_t c) {
        const size_t p = c >> kPageBits;
        size_t page = p < last_ ? top_[p] : 0;
        if (page == 0) [[unlikely]]
            page = new_page(p);
        return pages_[page << kPageBits | (c & (kPageSize - 1))];
    }

  private:
    // A page for top entry p, already zero.
    [[gnu::always_inline]] size_t new_page(size_t p) {
        if (p >= last_ || used_ + 1 >= room_) [[unlikely]] {
            table_.used_ = used_;
            table_.grow(p);
            load();
        }
        const size_t page = ++used_;
        numbers_[page] = static_cast<Page>(p);
        top_[p] = static_cast<Page>(page);
        return page;
    }

    void load() noexcept {
        top_ = table_.top_.data();
        last_ = table_.top_.empty() ? 0 : table_.top_.size() - 1;
        pages_ = table_.pages_.data();
        numbers_ = table_.numbers_.data();
        room_ = table_.numbers_.size();
        used_ = table_.used_;
    }

    CodePointTable& table_;
    Page* top_;
    size_t last_;
    V* pages_;
    Page* numbers_;
    size_t room_, used_;
};

template <class V>
V& CodePointTable<V>::at(char32_t c) {
    return Filler(*this).at(c);
}

// The table of one user. It is filled in the calling thread's own table,
// taken on first use (or in a table of the user's own when another user on
// the thread has that one), and given back emptied when the user is done
// with it. A user kept beyond the call, in an object that any thread may
// read, keeps a copy of what it filled in one block of its own: the top
// level from its lowest page to its highest, and its pages.
template <class V>
class CodePointTable<V>::Lease {
  public:
    explicit Lease(TableUse use = TableUse::Call) noexcept : use_(use) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { give_back(); }

    // The table to fill.
    CodePointTable& get() {
        if (table_) [[likely]]
            return *table_;
        Lent* mine = thread_lent();
        if (!mine->busy) {
            mine->busy = true;
            lent_ = mine;
            return *(table_ = &mine->table);
        }
        own_ = std::make_unique<CodePointTable>();
        return *(table_ = own_.get());
    }

    // The view of what was filled, once it is all filled. A kept user's
    // table is copied and given back here.
    View done() {
        if (use_ == TableUse::Call) return table_ ? table_->view() : View();
        if (table_) {
            keep(*table_);
            give_back();
        }
        return kept_view_;
    }

  private:
    struct Lent {
        CodePointTable table;
        bool busy = false;
    };

    // This thread's table, made on its first use.
    static Lent* thread_lent() { return &thread_object<Lent>(); }

    void give_back() noexcept {
        if (lent_) {
            lent_->table.clear();
            lent_->busy = false;
            lent_ = nullptr;
        }
        own_.reset();
        table_ = nullptr;
    }

    // Copies the pages made and the top level from the lowest of them to the
    // highest.
    void keep(const CodePointTable& t) {
        if (t.used_ == 0) return;
        size_t lowest = SIZE_MAX, highest = 0;
        for (size_t page = 1; page <= t.used_; ++page) {
            lowest = std::min<size_t>(lowest, t.numbers_[page]);
            highest = std::max<size_t>(highest, t.numbers_[page]);
        }
        const size_t top = highest - lowest + 2, values = (t.used_ + 1) * kPageSize;
        kept_ = std::make_unique_for_overwrite<std::byte[]>(values * sizeof(V) + top * sizeof(Page));
        V* pages = reinterpret_cast<V*>(kept_.get());
        Page* tops = reinterpret_cast<Page*>(kept_.get() + values * sizeof(V));
        std::memcpy(static_cast<void*>(pages), t.pages_.data(), values * sizeof(V));
        std::memcpy(tops, t.top_.data() + lowest, (top - 1) * sizeof(Page));
        tops[top - 1] = 0;
        kept_view_ = View(tops, pages, lowest, top - 1);
    }

    TableUse use_;
    CodePointTable* table_ = nullptr;
    Lent* lent_ = nullptr;
    std::unique_ptr<CodePointTable> own_;
    std::unique_ptr<std::byte[]> kept_;  // the pages, then the top level
    View kept_view_;
};

}  // namespace vesk::core::unicode
