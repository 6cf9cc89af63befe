// How the entries of a host folder look from DOS: each host name (UTF-8)
// gets a long name in the bytes of the active code page and a unique 8.3
// name, its own when it is a valid one, otherwise an alias "LONGNA~1.TXT".
//
// Every DOS name denotes exactly one entry, whatever its case. A host name
// the code page shows exactly has its own long name, unless an earlier one
// in byte order differs from it only in case; such a name, and one that can
// only be shown by substituting characters ('_' for what the code page or a
// DOS name cannot hold), gets a long name no other entry has, with "~N"
// before its extension when its own form is taken ("report_1~1.txt",
// "report~1.txt" beside "Report.txt").
//
// Aliases and substituted long names are handed out in the byte order of
// the host names, after every entry whose own name is a valid 8.3 name or
// an exact long name has taken it, so they stay the same for as long as
// the folder holds the same names.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class code_page;
struct drive_anchor;

struct host_entry {
    std::string host_name;   // as on the host, UTF-8
    std::string long_name;   // what the long-name services show, code page bytes
    std::string short_name;  // the unique 8.3 name, upper case
    bool aliased = false;    // short_name is an alias, not the long name itself
    ino_t inode = 0;         // as the folder lists it (a link's own)
    bool directory = false;  // a folder, or a link to one
    bool regular = false;    // a plain file, or a link to one
    // A link inside the drive: the path below the root, without links, of
    // what it leads to (links that lead out are not listed at all).
    std::optional<std::string> link_target;
};

// The identity and change times of a folder: its listing holds while they
// stay the same.
struct folder_stamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const folder_stamp& o) const;
    static folder_stamp of(const struct stat& st);
};

// The host path of `name` inside the host folder `folder`.
std::string join_host_path(const std::string& folder, std::string_view name);

class host_directory {
  public:
    // The entries of the folder `relative` (host names without links below
    // the root, empty for the root) in host-name order, without "." and
    // "..". Links that lead out of the drive (or nowhere) are left out: a
    // DOS path never reaches a file outside its drive. nullopt when the
    // folder cannot be read.
    static std::optional<host_directory> read(const drive_anchor& root, std::string_view relative,
                                              const code_page& cp);
    // Names the entries of a listing already read (tests, and the folders
    // the platform reads itself).
    static host_directory of_entries(std::vector<host_entry> entries, const code_page& cp);

    // The entries in host-name order, as a range over the listing.
    class entry_range {
      public:
        class iterator {
          public:
            iterator(const std::vector<host_entry>& store, std::vector<uint32_t>::const_iterator at)
                : store_(&store), at_(at) {}
            const host_entry& operator*() const { return (*store_)[*at_]; }
            iterator& operator++() {
                ++at_;
                return *this;
            }
            bool operator==(const iterator& other) const { return at_ == other.at_; }

          private:
            const std::vector<host_entry>* store_;
            std::vector<uint32_t>::const_iterator at_;
        };
        entry_range(const std::vector<host_entry>& store, const std::vector<uint32_t>& order)
            : store_(store), order_(order) {}
        iterator begin() const { return {store_, order_.begin()}; }
        iterator end() const { return {store_, order_.end()}; }
        size_t size() const { return order_.size(); }

      private:
        const std::vector<host_entry>& store_;
        const std::vector<uint32_t>& order_;
    };
    entry_range entries() const {
        name_the_rest();
        put_in_order();
        return {store_, order_};
    }
    // Lookups. An entry found stays valid until the listing is changed
    // (add_made_file, remove_file) or dropped.
    // By 8.3 name; `short_name` must be upper case (see shorten_name).
    const host_entry* find_short(std::string_view short_name) const;
    // By long name: the exact bytes first, then regardless of case.
    const host_entry* find_long(std::string_view long_name, const code_page& cp) const;
    const host_entry* find_host(std::string_view host_name) const;

    const folder_stamp& stamp() const { return stamp_; }
    // False while the listing was taken too close to the folder's last
    // change to tell a later change by the times alone (the file system
    // keeps times only so finely): such a listing is read again at its
    // next use.
    bool settled() const { return settled_; }
    // Whether the listing may be used at `now` (nanoseconds of the host
    // clock) while the folder's stamp is the same: when it is settled, or
    // while the folder's last change is one of the platform's own, taken
    // in by add_made_file, and no older than the file system's time
    // granularity. A change by another program in the same tick as one of
    // ours is thus seen at the first use after that tick, when the folder
    // is read again.
    bool trusted(int64_t now) const { return settled_ || now <= own_change_until_; }

    // Takes in a plain file the platform has just made in this folder under
    // `host_name`, with the folder's stamp `now_stamp` after it, without
    // reading the folder again. Only a name that is its own valid 8.3 name
    // and that no entry's names meet is taken in, so every other entry keeps
    // the names a fresh reading would give it; false otherwise, and the
    // folder is to be read again.
    bool add_made_file(const std::string& host_name, ino_t inode, const folder_stamp& now_stamp,
                       const code_page& cp);

    // Lets go of a plain file the platform has just removed from this
    // folder, the folder's stamp being `now_stamp` after it. Only while every
    // entry has its own names (no alias, no substituted long name), so that
    // no other entry's names could change with it; false otherwise, and the
    // folder is to be read again.
    bool remove_file(const std::string& host_name, const folder_stamp& now_stamp,
                     const code_page& cp);

  private:
    // Entry numbers (places in store_) hashed by one of the entries' names,
    // open-addressed: a lookup costs the same in any folder, and building
    // one allocates once.
    class entry_index {
      public:
        static constexpr uint32_t none = UINT32_MAX;
        void reserve(size_t count);
        void insert(uint32_t at, uint64_t hash);
        // The first entry of that hash `matches` accepts, or none.
        template <typename Matches>
        uint32_t find(uint64_t hash, Matches matches) const;
        void erase(uint32_t at, uint64_t hash);

      private:
        struct slot {
            uint32_t at;
            uint32_t hash;
        };
        static constexpr uint32_t empty = UINT32_MAX, removed = UINT32_MAX - 1;
        std::vector<slot> slots_;
        size_t filled_ = 0;  // slots not empty, removed ones too
    };

    // Names every entry that can be named by itself: its long name, and
    // its own 8.3 name where it has one; the others wait for name_the_rest.
    void name_own();
    // Gives the waiting entries their aliases and substituted long names,
    // the first time a listing, or a lookup the own names cannot answer,
    // needs them. Until then a folder of long names costs no alias making.
    void name_the_rest() const;
    // Sorts order_, the first time it is needed.
    void put_in_order() const;
    const host_entry* named(uint32_t at) const;
    // Where a name is among the names given so far, or entry_index::none.
    uint32_t short_at(std::string_view short_name) const;
    uint32_t long_at(std::string_view long_name, const code_page& cp) const;
    uint32_t long_at(std::string_view long_name, uint64_t hash, const code_page& cp) const;
    void index_entry(uint32_t at);
    void took_own_change(const folder_stamp& now_stamp);

    // Entries as the folder listed them, then those added since; order_
    // lists them in host-name order once ordered_. The names the waiting
    // entries get later are filled in place.
    mutable std::vector<host_entry> store_;
    mutable std::vector<uint32_t> order_;
    mutable bool ordered_ = false;
    mutable entry_index by_short_, by_long_;  // by_long_ regardless of case
    entry_index by_host_;
    const code_page* cp_ = nullptr;  // a carried page: it outlives every listing
    // Entries still without an alias (and a substituted long name, when
    // their long name is not exact), in host-name order.
    mutable std::vector<uint32_t> need_alias_, need_long_name_;
    folder_stamp stamp_;
    bool settled_ = false;
    int64_t granularity_ = 0;
    int64_t own_change_until_ = 0;
    size_t derived_names_ = 0;  // entries with an alias or a substituted long name
};

// The long name DOS sees for a host name: code page bytes, with '_' for
// characters the code page lacks or a DOS name cannot hold. `exact` tells
// whether it converts back to the same host name.
std::string long_name_of(std::string_view host_name, const code_page& cp, bool* exact = nullptr);

}  // namespace platform
