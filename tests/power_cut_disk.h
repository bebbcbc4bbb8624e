// A disk as a power cut leaves it: built from the log of the power-cut
// test build of MAILCONV (tests/power_cut_mailconv.cc), it knows for every
// file what is sure to be on the disk (its bytes as of its last flush) and
// for every folder which names are (as of the folder's last flush), and
// keeps the changes made since, in order. After a cut the disk holds the
// sure state and any subset of those changes, as the disk chose to write
// them:
//   - a write may be lost, kept, or torn at a 512-byte boundary of the
//     file (only the part before it, or only the part after it, kept);
//     a lost write below a kept one leaves zeros when the file grew;
//   - a length set (a truncation) may be lost or kept;
//   - a name made, linked, renamed or removed may be lost or kept until
//     its folder is flushed; a rename is kept or lost whole;
//   - the bytes of a file are the file's, whatever happens to its names
//     (a file whose name is lost is gone, one whose removal is lost is
//     back with the bytes it has on the disk).
// Flushes are what they promise: once a file or a folder is flushed,
// what it held then stays. Nothing is more adversarial than that: a
// flushed byte is never lost, a byte never written never appears (but for
// the zeros of a hole).
#ifndef TESTS_POWER_CUT_DISK_H_
#define TESTS_POWER_CUT_DISK_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/temp_dir.h"

namespace power_cut {

namespace fs = std::filesystem;

// What the file layer reports; the values of platform::FileChange.
enum class Change : uint8_t {
  kCreate,
  kWrite,
  kTruncate,
  kLink,
  kRename,
  kRemove,
  kMakeDir,
  kRemoveDir,
  kSyncFile,
  kSyncDir,
};

struct Event {
  Change change;
  std::string path, to;
  int64_t offset = 0;
  std::string bytes;
};

// The events of a log, in order; false when the log is damaged (a record
// is cut short: the test build writes every record whole).
inline bool ReadLog(const std::string& name, std::vector<Event>* events) {
  events->clear();
  const std::string log = testing_support::ReadFile(name);
  size_t at = 0;
  auto number = [&](uint64_t* v) {
    if (log.size() - at < 8) return false;
    *v = 0;
    for (int i = 0; i < 8; ++i) {
      *v |= static_cast<uint64_t>(static_cast<uint8_t>(log[at + i])) << (8 * i);
    }
    at += 8;
    return true;
  };
  auto text = [&](std::string* s) {
    uint64_t n = 0;
    if (!number(&n) || log.size() - at < n) return false;
    *s = log.substr(at, n);
    at += n;
    return true;
  };
  while (at < log.size()) {
    Event e;
    e.change = static_cast<Change>(log[at++]);
    uint64_t offset = 0;
    if (!text(&e.path) || !text(&e.to) || !number(&offset) || !text(&e.bytes)) {
      return false;
    }
    e.offset = static_cast<int64_t>(offset);
    events->push_back(std::move(e));
  }
  return true;
}

// The files and folders under a folder by relative name: a folder's name
// ends in "/" and has no bytes.
using Tree = std::map<std::string, std::string>;

// The tree on the disk, leaving out the names in skip (at the top).
inline Tree ReadTree(const std::string& root,
                     const std::set<std::string>& skip) {
  Tree t;
  for (auto it = fs::recursive_directory_iterator(root);
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    if (skip.count(rel)) continue;
    if (it->is_directory()) {
      t[rel + "/"] = "";
    } else {
      t[rel] = testing_support::ReadFile(it->path().string());
    }
  }
  return t;
}

// Makes the disk under root hold the tree (the names in skip are left):
// what differs is removed and written anew.
inline void WriteTree(const std::string& root, const Tree& t,
                      const std::set<std::string>& skip) {
  const Tree now = ReadTree(root, skip);
  std::string removed;  // a folder removed with all in it
  for (const auto& [rel, bytes] : now) {
    if (!removed.empty() && rel.compare(0, removed.size(), removed) == 0) {
      continue;
    }
    auto it = t.find(rel);
    if (it != t.end() && (rel.back() == '/' || it->second == bytes)) continue;
    fs::remove_all(root + "/" +
                   (rel.back() == '/' ? rel.substr(0, rel.size() - 1) : rel));
    if (rel.back() == '/') removed = rel;
  }
  for (const auto& [rel, bytes] : t) {
    auto it = now.find(rel);
    if (it != now.end() && (rel.back() == '/' || it->second == bytes)) continue;
    if (rel.back() == '/') {
      fs::create_directories(root + "/" + rel);
    } else {
      fs::create_directories(fs::path(root + "/" + rel).parent_path());
      testing_support::WriteFile(root + "/" + rel, bytes);
    }
  }
}

// What became of one change that was not flushed.
struct Fate {
  enum What { kLost, kKept, kHead, kTail } what = kKept;
  int64_t at = 0;  // kHead, kTail: the 512-byte boundary of the tear
};

class Disk {
 public:
  // The disk under root holding the tree, all of it flushed.
  Disk(const std::string& root, const Tree& start) : root_(root) {
    nodes_.push_back(Node{});
    nodes_[0].dir = true;
    for (const auto& [rel, bytes] : start) {
      const bool dir = rel.back() == '/';
      const std::string name = dir ? rel.substr(0, rel.size() - 1) : rel;
      int parent = 0;
      std::string leaf;
      if (!Parent(root_ + "/" + name, &parent, &leaf)) continue;
      const int n = NewNode(dir);
      nodes_[n].durable = nodes_[n].live = bytes;
      nodes_[parent].durable_names[leaf] = n;
      nodes_[parent].live_names[leaf] = n;
    }
  }

  // Follows one event; false (with the reason) when it does not fit the
  // disk as it stands (a change the file layer did not report before).
  bool Apply(const Event& e, std::string* why) {
    auto fail = [&](const std::string& what) {
      *why = what + ": " + e.path;
      return false;
    };
    int dir = 0, node = -1;
    std::string leaf;
    switch (e.change) {
      case Change::kCreate:
      case Change::kMakeDir:
        if (!Parent(e.path, &dir, &leaf)) return fail("no folder");
        if (nodes_[dir].live_names.count(leaf)) return fail("already there");
        node = NewNode(e.change == Change::kMakeDir);
        nodes_[dir].live_names[leaf] = node;
        AddNames({{dir, leaf, node}});
        return true;
      case Change::kWrite:
      case Change::kTruncate: {
        node = Find(e.path);
        if (node < 0 || nodes_[node].dir) return fail("no file");
        Unflushed p;
        p.node = node;
        p.truncate = e.change == Change::kTruncate;
        p.offset = e.offset;
        p.bytes = e.bytes;
        ApplyData(nodes_[node].live, p, Fate{});
        pending_.push_back(std::move(p));
        return true;
      }
      case Change::kLink:
      case Change::kRename: {
        node = Find(e.path);
        int to_dir = 0;
        std::string to_leaf;
        if (node < 0) return fail("no file");
        if (!Parent(e.path, &dir, &leaf) || !Parent(e.to, &to_dir, &to_leaf)) {
          return fail("no folder");
        }
        if (e.change == Change::kLink) {
          if (nodes_[to_dir].live_names.count(to_leaf)) {
            return fail("link target there");
          }
          nodes_[to_dir].live_names[to_leaf] = node;
          AddNames({{to_dir, to_leaf, node}});
        } else if (dir != to_dir || leaf != to_leaf) {
          nodes_[dir].live_names.erase(leaf);
          nodes_[to_dir].live_names[to_leaf] = node;
          AddNames({{dir, leaf, -1}, {to_dir, to_leaf, node}});
        }
        return true;
      }
      case Change::kRemove:
      case Change::kRemoveDir:
        if (!Parent(e.path, &dir, &leaf) ||
            !nodes_[dir].live_names.count(leaf)) {
          return fail("nothing to remove");
        }
        nodes_[dir].live_names.erase(leaf);
        AddNames({{dir, leaf, -1}});
        return true;
      case Change::kSyncFile:
        node = Find(e.path);
        if (node < 0 || nodes_[node].dir) return fail("no file to flush");
        nodes_[node].durable = nodes_[node].live;
        std::erase_if(pending_,
                      [&](const Unflushed& p) { return p.node == node; });
        return true;
      case Change::kSyncDir:
        node = Find(e.path);
        if (node < 0 || !nodes_[node].dir) return fail("no folder to flush");
        for (auto it = pending_.begin(); it != pending_.end();) {
          if (it->node >= 0 || !it->unflushed.erase(node) ||
              !it->unflushed.empty()) {
            ++it;
            continue;
          }
          for (const Name& n : it->names)
            SetName(nodes_[n.dir].durable_names, n);
          it = pending_.erase(it);
        }
        return true;
    }
    return fail("unknown change");
  }

  // The changes that a power cut now may lose.
  size_t PendingCount() const { return pending_.size(); }

  // True when the pending change i is a write that crosses a 512-byte
  // boundary of its file.
  bool Tearable(size_t i) const {
    const auto& p = pending_[i];
    return p.node >= 0 && !p.truncate &&
           (p.offset / 512 + 1) * 512 <
               p.offset + static_cast<int64_t>(p.bytes.size());
  }

  // Every pending change kept or lost as the bits of mask say (bit i set:
  // change i kept; all ones: all kept).
  std::vector<Fate> FatesOf(uint64_t mask) const {
    std::vector<Fate> fates(pending_.size());
    for (size_t i = 0; i < fates.size(); ++i) {
      const bool kept = i < 64 ? (mask >> i) & 1 : mask == ~uint64_t{0};
      fates[i].what = kept ? Fate::kKept : Fate::kLost;
    }
    return fates;
  }

  // Each pending change kept or lost at random; a kept write that can be
  // torn is torn now and then.
  std::vector<Fate> RandomFates(std::mt19937& random) const {
    std::vector<Fate> fates(pending_.size());
    for (size_t i = 0; i < fates.size(); ++i) {
      if (random() % 2 == 0) {
        fates[i].what = Fate::kLost;
        continue;
      }
      if (!Tearable(i) || random() % 3 != 0) continue;
      const auto& p = pending_[i];
      const int64_t first = p.offset / 512 + 1;
      const int64_t last =
          (p.offset + static_cast<int64_t>(p.bytes.size()) - 1) / 512;
      fates[i].what = random() % 2 ? Fate::kHead : Fate::kTail;
      fates[i].at =
          512 * (first + static_cast<int64_t>(random() % (last - first + 1)));
    }
    return fates;
  }

  // The files and folders as the disk has them after a cut now, when the
  // pending changes fared as told.
  Tree AfterCut(const std::vector<Fate>& fates) const {
    std::vector<Node> nodes = nodes_;
    for (Node& n : nodes) {
      n.live = n.durable;
      n.live_names = n.durable_names;
    }
    for (size_t i = 0; i < pending_.size(); ++i) {
      const auto& p = pending_[i];
      if (fates[i].what == Fate::kLost) continue;
      if (p.node >= 0) {
        ApplyData(nodes[p.node].live, p, fates[i]);
      } else {
        for (const Name& n : p.names) SetName(nodes[n.dir].live_names, n);
      }
    }
    return TreeOf(nodes);
  }

  // The files and folders as the running program sees them.
  Tree Live() const { return TreeOf(nodes_); }

  // A line on the pending change i and its fate, for a failure's message.
  std::string Describe(size_t i, const Fate& f) const {
    static const char* const kFate[] = {"lost", "kept", "head kept",
                                        "tail kept"};
    const auto& p = pending_[i];
    std::string s = std::string(kFate[f.what]) + ": ";
    if (f.what == Fate::kHead || f.what == Fate::kTail) {
      s += "(at " + std::to_string(f.at) + ") ";
    }
    if (p.node >= 0) {
      s += (p.truncate ? "length "
                       : std::to_string(p.bytes.size()) + " bytes at ") +
           std::to_string(p.offset) + " of " + NameOf(p.node);
    } else {
      for (const Name& n : p.names) {
        s += (n.node < 0 ? "remove " : "name ") + NameOf(n.dir) + n.leaf + " ";
      }
    }
    return s;
  }

 private:
  struct Node {
    bool dir = false;
    std::string durable, live;                             // a file's bytes
    std::map<std::string, int> durable_names, live_names;  // a folder's
  };
  struct Name {
    int dir;
    std::string leaf;
    int node;  // -1: the name removed
  };
  struct Unflushed {
    int node = -1;  // a change of a file's bytes or length
    bool truncate = false;
    int64_t offset = 0;
    std::string bytes;
    std::vector<Name> names;  // else a change of names, made at once
    std::set<int> unflushed;  // folders whose flush it waits for
  };

  int NewNode(bool dir) {
    nodes_.push_back(Node{});
    nodes_.back().dir = dir;
    return static_cast<int>(nodes_.size()) - 1;
  }

  static void SetName(std::map<std::string, int>& names, const Name& n) {
    if (n.node < 0) {
      names.erase(n.leaf);
    } else {
      names[n.leaf] = n.node;
    }
  }

  void AddNames(std::vector<Name> names) {
    Unflushed p;
    for (const Name& n : names) p.unflushed.insert(n.dir);
    p.names = std::move(names);
    pending_.push_back(std::move(p));
  }

  static void ApplyData(std::string& bytes, const Unflushed& p, const Fate& f) {
    if (p.truncate) {
      bytes.resize(static_cast<size_t>(p.offset));
      return;
    }
    int64_t from = p.offset;
    std::string_view piece = p.bytes;
    if (f.what == Fate::kHead) piece = piece.substr(0, f.at - p.offset);
    if (f.what == Fate::kTail) {
      piece = piece.substr(f.at - p.offset);
      from = f.at;
    }
    const size_t end = static_cast<size_t>(from) + piece.size();
    if (bytes.size() < end) bytes.resize(end);
    bytes.replace(static_cast<size_t>(from), piece.size(), piece);
  }

  // The folder and the last part of a full path under the root.
  bool Parent(const std::string& path, int* dir, std::string* leaf) const {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) return false;
    *leaf = p.substr(slash + 1);
    *dir = Find(p.substr(0, slash));
    return *dir >= 0 && nodes_[*dir].dir && !leaf->empty();
  }

  // The node a full path names now, or -1.
  int Find(const std::string& path) const {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p == root_) return 0;
    if (p.compare(0, root_.size() + 1, root_ + "/") != 0) return -1;
    int node = 0;
    size_t at = root_.size() + 1;
    while (at <= p.size()) {
      size_t end = p.find('/', at);
      if (end == std::string::npos) end = p.size();
      auto it = nodes_[node].live_names.find(p.substr(at, end - at));
      if (!nodes_[node].dir || it == nodes_[node].live_names.end()) return -1;
      node = it->second;
      at = end + 1;
    }
    return node;
  }

  std::string NameOf(int node) const {
    std::string found = node == 0 ? "" : "?";
    Walk(nodes_, 0, "", [&](int n, const std::string& rel) {
      if (n == node) found = rel;
    });
    return found;
  }

  template <typename F>
  static void Walk(const std::vector<Node>& nodes, int dir,
                   const std::string& prefix, F&& visit) {
    for (const auto& [leaf, n] : nodes[dir].live_names) {
      const std::string rel = prefix + leaf + (nodes[n].dir ? "/" : "");
      visit(n, rel);
      // A folder reached twice (it cannot be linked) would loop; names
      // are followed once.
      if (nodes[n].dir && n != dir) Walk(nodes, n, rel, visit);
    }
  }

  static Tree TreeOf(const std::vector<Node>& nodes) {
    Tree t;
    Walk(nodes, 0, "", [&](int n, const std::string& rel) {
      t[rel] = nodes[n].dir ? std::string() : nodes[n].live;
    });
    return t;
  }

  std::string root_;
  std::vector<Node> nodes_;
  std::vector<Unflushed> pending_;
};

}  // namespace power_cut

#endif  // TESTS_POWER_CUT_DISK_H_
