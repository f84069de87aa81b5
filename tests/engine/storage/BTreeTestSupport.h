// Test beds of the B-tree tests: page stores of any page size, a key made of
// one signed int32 (padded to any key size), record references, and helpers
// that build pages by hand and read the entry a key path names.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "EngineError.h"
#include "LittleEndian.h"
#include "QUVBTree.h"
#include "QUVExcept.h"
#include "QUVMemEngine.h"

// An in-memory store with pages of any size and an optional page header, so
// small pages give small fan-outs and a 40-byte header gives the disk's
// 4056-byte data area.
class TestPageManager : public TQUVMemoryPageManager {
public:
    explicit TestPageManager(std::uint16_t pageSize = 4096, std::uint16_t headerSize = 0) {
        PageSize = pageSize;
        PageHeaderSize = headerSize;
        PageDataSize = static_cast<std::uint16_t>(pageSize - headerSize);
    }
};

// Keys of one signed int32 at offset 0; the rest of the key is padding.
class IntKeyRef : public TQUVBTreeKeyRef {
public:
    explicit IntKeyRef(std::int32_t keySize = 4, std::uint16_t valueSize = QUVRecordRefSize) {
        SetColumnCount(1);
        KeySize = FullKeySize = keySize;
        ValueSize = valueSize;
        CompareColumnCount = 1;
    }
    std::int32_t CompareKeys(const std::uint8_t* g, const std::uint8_t* e, const std::uint8_t*, const std::uint8_t*,
                             std::int32_t, bool) override {
        return CompareFullKeys(g, e);
    }
    std::int32_t CompareFullKeys(const std::uint8_t* a, const std::uint8_t* b) override {
        const std::int32_t x = rtl::LoadI32(a), y = rtl::LoadI32(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
};

struct IntKey {
    explicit IntKey(std::int32_t v, std::int32_t size = 4) : bytes(static_cast<std::size_t>(size), 0) {
        rtl::StoreI32(bytes.data(), 0, v);
    }
    const std::uint8_t* data() const { return bytes.data(); }
    std::vector<std::uint8_t> bytes;
};

// A value of the given size holding `v`: a record reference {v / 1000, v % 1000}
// when 6 bytes wide, else the low bytes of v.
inline std::vector<std::uint8_t> ValueBytes(std::int64_t v, std::int32_t size) {
    std::vector<std::uint8_t> b(static_cast<std::size_t>(size), 0);
    if (size == QUVRecordRefSize) {
        rtl::StoreI32(b.data(), 0, static_cast<std::int32_t>(v / 1000));
        rtl::StoreU16(b.data(), 4, static_cast<std::uint16_t>(v % 1000));
    } else {
        for (std::int32_t i = 0; i < size && i < 8; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    return b;
}

inline std::int64_t ValueOf(const std::uint8_t* p, std::int32_t size) {
    if (size == QUVRecordRefSize) return std::int64_t(rtl::LoadI32(p)) * 1000 + rtl::LoadU16(p, 4);
    std::int64_t v = 0;
    for (std::int32_t i = size - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// One tree over a store: its root, and the operations the tests drive.
struct TestTree {
    // A new empty tree, or a view of the tree whose root is `existingRoot`.
    TestTree(TQUVPageManager& pm, TQUVBTreeKeyRef& keyRef, std::int32_t existingRoot = -1)
        : pm(pm), keyRef(keyRef), rootNo(existingRoot) {
        if (existingRoot != -1) return;
        auto root = TQUVBTreePage::New(pm, keyRef, 0);
        root->InitRoot();
        root->SetDirty(true);
        rootNo = root->GetPageNo();
    }
    TQUVBTreePagePtr Root() { return TQUVBTreePage::Load(pm, keyRef, 0, rootNo, TQUVBTreePageRole::Root); }
    TQUVBTreePagePtr Page(std::int32_t no) { return TQUVBTreePage::Load(pm, keyRef, 0, no, TQUVBTreePageRole::Any); }
    void Insert(std::int32_t key, std::int64_t value) {
        TQUVKeyPath path;
        IntKey k(key, keyRef.KeySize);
        Root()->Insert(0, k.data(), path, ValueBytes(value, keyRef.ValueSize).data());
    }
    bool Delete(std::int32_t key, std::int64_t value) {
        TQUVKeyPath path;
        IntKey k(key, keyRef.KeySize);
        return Root()->Delete(0, k.data(), path, ValueBytes(value, keyRef.ValueSize).data());
    }
    void Check() {
        TQUVKeyPath path;
        Root()->CheckIntegrity(0, path);
    }
    // Key and value of the leaf entry the path ends at.
    std::pair<std::int32_t, std::int64_t> EntryAt(const TQUVKeyPath& path) {
        const TQUVKeyPathLevel& level = path.Levels[path.LevelCount - 1];
        auto leaf = Page(level.PageNo);
        return {rtl::LoadI32(leaf->KeyAt(level.EntryNo)), ValueOf(leaf->ValueAt(level.EntryNo), keyRef.ValueSize)};
    }
    // Every entry in key order, walked with the level links.
    std::vector<std::pair<std::int32_t, std::int64_t>> Walk() {
        std::vector<std::pair<std::int32_t, std::int64_t>> out;
        TQUVKeyPath path;
        for (bool more = Root()->First(0, path); more; more = QUVBTreePathStep(pm, keyRef, 0, path, true, 1, 2))
            out.push_back(EntryAt(path));
        return out;
    }
    void Commit() { pm.CommitSessionPages(0); }

    TQUVPageManager& pm;
    TQUVBTreeKeyRef& keyRef;
    std::int32_t rootNo = -1;
};

// A page written by hand: header fields and int32 keys with their values
// (child page numbers on nodes).
struct RawEntry {
    std::int32_t key;
    std::int64_t value;
};

inline std::int32_t NewRawPage(TQUVPageManager& pm, TQUVBTreeKeyRef& keyRef) {
    auto page = TQUVBTreePage::New(pm, keyRef, 0);
    return page->GetPageNo();
}

inline void WriteRawPage(TQUVPageManager& pm, TQUVBTreeKeyRef& keyRef, std::int32_t pageNo, bool isRoot, bool isLeaf,
                         std::int32_t prev, std::int32_t next, const std::vector<RawEntry>& entries) {
    TQUVPageGuard guard = TQUVPageGuard::Get(pm, 0, pageNo, QUVBTreePageType, false);
    TQUVBTreePage view(pm, keyRef);
    view.Page = guard.get();
    view.InitHeader();
    view.SetIsRoot(isRoot ? 1 : 0);
    view.SetIsLeaf(isLeaf ? 1 : 0);
    view.SetPrevPageNo(prev);
    view.SetNextPageNo(next);
    view.SetKeySize(static_cast<std::uint16_t>(keyRef.KeySize));
    view.SetEntryCount(static_cast<std::int32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto n = static_cast<std::int32_t>(i);
        IntKey k(entries[i].key, keyRef.KeySize);
        view.SetKey(n, k.data());
        view.SetValue(n, ValueBytes(entries[i].value, view.GetValueSize()).data());
    }
    view.SetDirty(true);
    view.Page = nullptr;
}
