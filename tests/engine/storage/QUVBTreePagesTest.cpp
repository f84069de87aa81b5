/*
 * Exercises the tree pages themselves: byte layout, splits, merges, root collapse, lookups by
 * condition, the integrity check and the refusal of damaged pages. Trees are grown through
 * TestTree, or written page by page with WriteRawPage where a test needs an exact or damaged
 * shape. Many tests use small pages, so that four or five entries fill a leaf; what fits follows
 * from 18 header bytes and the entry size. Oracle and Lookup put the same question to an ordered
 * set and to the tree, and the two answers must be equal.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>

#include "BTreeTestSupport.h"

namespace {

using Entry = std::pair<std::int32_t, std::int64_t>;

// Entry order of a tree: by key, then by the value's stored bytes.
struct EntryOrder {
    // Six bytes compare as page and slot. Any other size compares the stored bytes from the first,
    // so two-byte values need not come in numeric order.
    std::int32_t valueSize = QUVRecordRefSize;
    bool operator()(const Entry& a, const Entry& b) const {
        if (a.first != b.first) return a.first < b.first;
        return QUVCompareRecordRefs(ValueBytes(a.second, valueSize).data(), ValueBytes(b.second, valueSize).data(),
                                    valueSize) < 0;
    }
};
using Model = std::set<Entry, EntryOrder>;

// Answers a lookup by a plain scan of the model, from the front for the first match and from the
// back for the last. A condition other than the five named ones accepts every key, which is how
// QUVConditionNone yields the first or last entry of the whole set.
std::optional<Entry> Oracle(const Model& model, std::uint8_t condition, std::int32_t key, bool first) {
    auto satisfies = [&](std::int32_t k) {
        switch (condition) {
        case QUVConditionEqual: return k == key;
        case QUVConditionLess: return k < key;
        case QUVConditionGreater: return k > key;
        case QUVConditionLessOrEqual: return k <= key;
        case QUVConditionGreaterOrEqual: return k >= key;
        default: return true;
        }
    };
    if (first) {
        for (const auto& e : model)
            if (satisfies(e.first)) return e;
    } else {
        for (auto it = model.rbegin(); it != model.rend(); ++it)
            if (satisfies(it->first)) return *it;
    }
    return std::nullopt;
}

// Puts the question to the tree and turns the resulting path into an entry, so the answer compares
// directly with Oracle's. The path starts empty, and a miss must leave it so.
std::optional<Entry> Lookup(TestTree& tree, std::uint8_t condition, std::int32_t key, bool first) {
    TQUVKeyPath path;
    IntKey k(key, tree.keyRef.KeySize);
    if (!tree.Root()->FindByCondition(0, first, path, condition, k.data())) {
        EXPECT_EQ(path.LevelCount, 0) << "a failed lookup leaves the path as it was";
        return std::nullopt;
    }
    return tree.EntryAt(path);
}

std::string Hex(const std::uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Takes the page only up to its last entry. What lies behind is not part of the layout, and
// comparing it would tie the expected images to leftover bytes.
std::string PageHex(TestTree& tree, std::int32_t pageNo) {
    auto page = tree.Page(pageNo);
    return Hex(page->GetData(),
               static_cast<std::size_t>(page->GetFirstEntryOffset() + page->GetEntryCount() * page->GetEntrySize()));
}

// ---------------------------------------------------------------------------
// Layout

TEST(BTreePageLayout, GoldenImagesOfALeafRootAndOfARootSplit) {
    TestPageManager pm(48);  // 30 bytes of entries: five 6-byte leaf entries
    TQUVBTreeRecordPageIndex index(&pm);
    index.MaxRecordsPerPage = 100;
    index.CreateRoot(0);
    // The amount comes before the page number, so page 7 is counted twice by 1. The leaf then
    // holds pages 3, 5 and 7 in key order with counters 2, 4 and 2.
    index.AddToCounter(0, 1, 7);
    index.AddToCounter(0, 2, 3);
    index.AddToCounter(0, 1, 7);
    index.AddToCounter(0, 4, 5);
    TestTree view(pm, index.KeyRef, index.RootPageNo);
    EXPECT_EQ(PageHex(view, index.RootPageNo),
              "01 01 FF FF FF FF FF FF FF FF 01 00 04 00 03 00 00 00 "
              "03 00 00 00 02 00 05 00 00 00 04 00 07 00 00 00 02 00");

    // With pages 1, 9 and 11 there are six entries, split three and three: 1, 3 and 5 go left, 7,
    // 9 and 11 go right, and 7 becomes the second separator.
    for (const std::int32_t page : {1, 9, 11}) index.AddToCounter(0, 1, page);
    // Six entries overflow the root leaf: it keeps its number and becomes a
    // node over two new leaves, the first separator all zero.
    const std::int32_t left = 1, right = 2;
    EXPECT_EQ(PageHex(view, index.RootPageNo),
              "01 00 FF FF FF FF FF FF FF FF 01 00 04 00 02 00 00 00 "
              "00 00 00 00 01 00 00 00 07 00 00 00 02 00 00 00");
    EXPECT_EQ(PageHex(view, left),
              "00 01 FF FF FF FF 02 00 00 00 01 00 04 00 03 00 00 00 "
              "01 00 00 00 01 00 03 00 00 00 02 00 05 00 00 00 04 00");
    EXPECT_EQ(PageHex(view, right),
              "00 01 01 00 00 00 FF FF FF FF 01 00 04 00 03 00 00 00 "
              "07 00 00 00 02 00 09 00 00 00 01 00 0B 00 00 00 01 00");
}

TEST(BTreePageLayout, LeafOfADiskPageHolds237ElevenByteKeysThenSplitsEvenly) {
    TestPageManager pm(4096, 40);  // data size 4056
    IntKeyRef keyRef(11, 6);       // entries of 17 bytes
    TestTree tree(pm, keyRef);
    // (4056 - 18) / 17 is 237 with 9 bytes over, so these inserts fill the root leaf without
    // splitting it.
    for (std::int32_t k = 0; k < 237; ++k) tree.Insert(k, 1000 + k);
    {
        auto root = tree.Root();
        EXPECT_EQ(root->GetIsLeaf(), 1);
        EXPECT_EQ(root->GetEntryCount(), 237);
        EXPECT_FALSE(root->HasRoomForOne());
    }
    // One entry more does not fit, and the 238 entries are shared evenly: keys 0 to 118 go left,
    // 119 to 237 go right.
    tree.Insert(237, 1237);
    auto root = tree.Root();
    ASSERT_EQ(root->GetIsLeaf(), 0);
    ASSERT_EQ(root->GetEntryCount(), 2);
    // The root page keeps its number while its entries move out, so whoever holds that number
    // needs no update.
    EXPECT_EQ(root->GetPageNo(), tree.rootNo);
    const std::vector<std::uint8_t> zeros(11, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(root->KeyAt(0), root->KeyAt(0) + 11), zeros);
    auto left = tree.Page(root->ChildAt(0));
    auto right = tree.Page(root->ChildAt(1));
    EXPECT_EQ(left->GetEntryCount(), 119);
    EXPECT_EQ(right->GetEntryCount(), 119);
    EXPECT_EQ(rtl::LoadI32(root->KeyAt(1)), 119);
    EXPECT_EQ(left->GetNextPageNo(), right->GetPageNo());
    EXPECT_EQ(right->GetPrevPageNo(), left->GetPageNo());
    EXPECT_EQ(left->GetPrevPageNo(), -1);
    EXPECT_EQ(right->GetNextPageNo(), -1);
    EXPECT_EQ(left->GetIsRoot(), 0);
    EXPECT_EQ(right->GetRootInitFlag(), 1);
    tree.Check();
}

TEST(BTreePageLayout, UnderfullBelowHalfAndMergeOnlyStrictlyBelowTheDataSize) {
    {
        TestPageManager pm(4096, 40);  // (4056 - 18) div 2 = 2019 = 3 x 673
        IntKeyRef keyRef(667, 6);
        auto page = TQUVBTreePage::New(pm, keyRef, 0);
        page->InitRoot();
        page->SetIsRoot(0);
        // Two entries take 2 x 673 = 1346 bytes, below the half of 2019. Three take exactly 2019,
        // which no longer counts as below.
        page->SetEntryCount(2);
        EXPECT_TRUE(page->IsUnderfull());
        page->SetEntryCount(3);
        EXPECT_FALSE(page->IsUnderfull());
    }
    TestPageManager pm(48);  // five 6-byte entries fill the data area exactly
    IntKeyRef keyRef(4, 2);
    auto a = TQUVBTreePage::New(pm, keyRef, 0);
    auto b = TQUVBTreePage::New(pm, keyRef, 0);
    for (auto* p : {a.get(), b.get()}) {
        p->InitRoot();
        p->SetIsRoot(0);
    }
    struct Case {
        std::int32_t own, sibling;
        bool merges;
    };
    // Five entries need 18 + 5 x 6 = 48 bytes, the whole data size, so 2 + 3 and 1 + 4 stay apart
    // while 1 + 3 with 42 bytes may merge. An empty page may go even beside a full one, as it has
    // nothing to move.
    const Case cases[] = {{2, 3, false}, {1, 3, true}, {1, 4, false}, {0, 5, true}};
    for (const auto& c : cases) {
        a->SetEntryCount(c.own);
        b->SetEntryCount(c.sibling);
        EXPECT_EQ(a->MayMergeInto(*b), c.merges) << c.own << "+" << c.sibling;
    }
}

TEST(BTreePageLayout, NodeOnlyOperationsRefuseLeavesAndEmptyRemoveRaises) {
    TestPageManager pm(64);
    IntKeyRef keyRef;
    TestTree tree(pm, keyRef);
    auto root = tree.Root();
    TQUVKeyPath path;
    // The root of a fresh tree is an empty leaf. The two node calls fail on the kind of page, the
    // first one before it would need the null key, and RemoveAt fails because there is no entry to
    // remove.
    EXPECT_EQ(EngineErrorCode([&] { root->InsertChildEntry(0, nullptr, path, 3); }), 20020);
    EXPECT_EQ(EngineErrorCode([&] { root->RemoveChildEntry(0, path, true); }), 20024);
    EXPECT_EQ(EngineErrorCode([&] { root->LeafController.RemoveAt(0); }), 20025);
}

#ifndef NDEBUG
// The debug build stops at an entry index outside the page's buffer.
TEST(BTreePageLayout, DebugChecksKeepEntryIndexesInsideThePageBuffer) {
    // The threadsafe style runs the death statements in a newly started process, so they do not
    // depend on threads already running in this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestPageManager pm(64);  // 46 bytes for entries of 10: four of them
    IntKeyRef keyRef;
    TestTree tree(pm, keyRef);
    auto root = tree.Root();
    EXPECT_EQ(4, root->GetCapacity());
    EXPECT_NE(nullptr, root->KeyAt(4)) << "the end of the entries";
    EXPECT_DEATH(root->KeyAt(5), "inside the page's buffer");
    EXPECT_DEATH(root->KeyAt(-1), "inside the page's buffer");
    // Index 4 is the position behind the last entry. It has a key address, used as the end of the
    // entries, but no value, so ValueAt stops one index earlier than KeyAt.
    EXPECT_DEATH(root->ValueAt(4), "inside the page's buffer");
    root->ExpandBuffer(64 + 10);
    EXPECT_EQ(5, root->GetCapacity()) << "room for the entry of an insert waiting for its split";
    EXPECT_NE(nullptr, root->ValueAt(4));
}
#endif

// ---------------------------------------------------------------------------
// Insert and delete

TEST(BTreeChanges, EqualKeysAreOrderedByValueAndDeletesNeedTheValue) {
    TestPageManager pm(64);
    IntKeyRef keyRef;
    TestTree tree(pm, keyRef);
    tree.Insert(5, 3002);
    tree.Insert(5, 1007);
    tree.Insert(5, 3001);
    tree.Insert(4, 9000);
    const std::vector<Entry> expected = {{4, 9000}, {5, 1007}, {5, 3001}, {5, 3002}};
    EXPECT_EQ(tree.Walk(), expected);

    // Value 2000 sorts between 1007 and 3001, so the search ends inside the run of key 5 and must
    // still remove nothing.
    EXPECT_FALSE(tree.Delete(5, 2000));  // key present, value not
    EXPECT_FALSE(tree.Delete(6, 1007));
    EXPECT_EQ(tree.Walk(), expected);
    EXPECT_TRUE(tree.Delete(5, 3001));
    EXPECT_EQ(tree.Walk(), (std::vector<Entry>{{4, 9000}, {5, 1007}, {5, 3002}}));
}

TEST(BTreeChanges, RootLeafNeverMergesAndARootWithOneChildCollapses) {
    TestPageManager pm(64);  // leaves of 4 entries
    IntKeyRef keyRef;
    TestTree tree(pm, keyRef);
    tree.Insert(1, 1);
    EXPECT_TRUE(tree.Delete(1, 1));
    EXPECT_EQ(tree.Root()->GetEntryCount(), 0);

    for (std::int32_t k = 1; k <= 5; ++k) tree.Insert(k, k);
    ASSERT_EQ(tree.Root()->GetIsLeaf(), 0);
    tree.Commit();
    const std::int32_t pages = pm.PageCount;
    // Deleting from the high end thins the right leaf until the two leaves fit together. The root
    // is then over a single child, takes over its entries and becomes a leaf again under its old
    // page number.
    for (std::int32_t k = 5; k >= 3; --k) EXPECT_TRUE(tree.Delete(k, k));
    auto root = tree.Root();
    EXPECT_EQ(root->GetIsLeaf(), 1);
    EXPECT_EQ(root->GetIsRoot(), 1);
    EXPECT_EQ(root->GetPageNo(), tree.rootNo);
    EXPECT_EQ(tree.Walk(), (std::vector<Entry>{{1, 1}, {2, 2}}));
    root.reset();
    tree.Commit();
    EXPECT_EQ(pm.PageCount, pages - 2);  // both leaves freed at the commit
}

TEST(BTreeChanges, AnEmptyPageLeavesEvenWhenItsSiblingIsExactlyFull) {
    TestPageManager pm(48);  // five 6-byte entries fill a leaf exactly
    IntKeyRef keyRef(4, 2);
    TestTree tree(pm, keyRef);
    // The sixth key splits the leaf into 10 20 30 and 40 50 60 with 40 as the separator, so 31 and
    // 32 below go to the left leaf.
    for (const std::int32_t k : {10, 20, 30, 40, 50, 60}) tree.Insert(k, k);
    tree.Insert(31, 31);
    tree.Insert(32, 32);  // left leaf: 10 20 30 31 32, exactly full
    for (const std::int32_t k : {40, 50}) EXPECT_TRUE(tree.Delete(k, k));
    EXPECT_EQ(tree.Root()->GetIsLeaf(), 0);  // one entry left on the right: too many to merge
    // The empty page needs no room in its sibling. It cannot stay either, since an empty leaf
    // below the root is refused as corrupt when it is loaded.
    EXPECT_TRUE(tree.Delete(60, 60));
    tree.Check();
    EXPECT_EQ(tree.Walk(), (std::vector<Entry>{{10, 10}, {20, 20}, {30, 30}, {31, 31}, {32, 32}}));
    EXPECT_EQ(tree.Root()->GetIsLeaf(), 1);
    tree.Commit();
    EXPECT_EQ(pm.PageCount, 1);
}

TEST(BTreeChanges, ACollapsedRootWithOneChildCollapsesAgain) {
    // Two single-entry nodes over one leaf each: emptying the second leaf
    // empties the second node, and the root is left over one node of one child.
    TestPageManager pm(64);
    IntKeyRef keyRef;
    for (int i = 0; i < 5; ++i) NewRawPage(pm, keyRef);
    WriteRawPage(pm, keyRef, 0, true, false, -1, -1, {{0, 1}, {20, 2}});
    WriteRawPage(pm, keyRef, 1, false, false, -1, 2, {{0, 3}});
    WriteRawPage(pm, keyRef, 2, false, false, 1, -1, {{20, 4}});
    WriteRawPage(pm, keyRef, 3, false, true, -1, 4, {{10, 10}});
    WriteRawPage(pm, keyRef, 4, false, true, 3, -1, {{20, 20}});
    TestTree tree(pm, keyRef, 0);
    tree.Check();
    // Leaf 4 goes, then node 2. The root takes over the content of node 1, is again over a single
    // child, and then takes over leaf 3. Stopping after the first step would leave a root over one
    // child, which the integrity check refuses.
    EXPECT_TRUE(tree.Delete(20, 20));
    EXPECT_EQ(tree.Root()->GetIsLeaf(), 1);
    EXPECT_EQ(tree.Walk(), (std::vector<Entry>{{10, 10}}));
    EXPECT_TRUE(tree.Delete(10, 10));
    EXPECT_TRUE(tree.Walk().empty());
    tree.Commit();
    EXPECT_EQ(pm.PageCount, 1);
}

TEST(BTreeChanges, DropFreesTheTreeOrKeepsItsRoot) {
    for (const bool keepRoot : {false, true}) {
        TestPageManager pm(64);
        IntKeyRef keyRef;
        TestTree tree(pm, keyRef);
        for (std::int32_t k = 0; k < 60; ++k) tree.Insert(k, k);
        tree.Commit();
        // Sixty entries at four a leaf need at least 15 leaves, so Drop has nodes below the root
        // as well as leaves to free.
        ASSERT_GT(pm.PageCount, 10);
        tree.Root()->Drop(0, keepRoot);
        tree.Commit();
        EXPECT_EQ(pm.PageCount, keepRoot ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------
// Lookups

TEST(BTreeLookups, ConditionsOnALeafOf10_20_20_30) {
    TestPageManager pm(4096);
    IntKeyRef keyRef;
    TestTree tree(pm, keyRef);
    Model model = {{10, 1}, {20, 2}, {20, 3}, {30, 4}};
    for (const auto& e : model) tree.Insert(e.first, e.second);

    // The cases the lookups are known by: entry values 1..4 name entries 0..3.
    struct Case {
        std::uint8_t condition;
        std::int32_t key;
        bool first;
        std::int64_t value;  // 0: no entry
    };
    const Case cases[] = {
        {QUVConditionLess, 20, true, 1},         {QUVConditionLess, 20, false, 1},
        {QUVConditionGreater, 20, true, 4},      {QUVConditionLessOrEqual, 20, false, 3},
        {QUVConditionGreaterOrEqual, 25, true, 4}, {QUVConditionGreaterOrEqual, 25, false, 4},
        {QUVConditionEqual, 25, true, 0},        {QUVConditionEqual, 20, true, 2},
        {QUVConditionEqual, 20, false, 3},       {QUVConditionNone, 0, false, 4},
    };
    for (const auto& c : cases) {
        const auto found = Lookup(tree, c.condition, c.key, c.first);
        // Only the value is judged: the found entry's own key is copied into the expected one. A
        // miss then compares an empty optional with an entry and fails without reading through it.
        if (c.value == 0) EXPECT_FALSE(found) << int(c.condition) << " " << c.key;
        else EXPECT_EQ(found, Entry(found ? found->first : 0, c.value)) << int(c.condition) << " " << c.key;
    }
    // Every condition, first and last, around every key.
    for (std::uint8_t condition = 0; condition <= 5; ++condition)
        for (const std::int32_t key : {5, 10, 15, 20, 25, 30, 35})
            for (const bool first : {true, false})
                EXPECT_EQ(Lookup(tree, condition, key, first), Oracle(model, condition, key, first))
                    << int(condition) << " " << key << " " << first;
}

TEST(BTreeLookups, ARunOfEqualKeysAcrossLeaves) {
    TestPageManager pm(64);  // leaves of 4 entries
    IntKeyRef keyRef;
    TestTree tree(pm, keyRef);
    tree.Insert(10, 1);
    // Eight entries of key 20 cannot share a leaf of four, so a separator can itself be 20. The
    // first match may then lie in the child before that separator, where a search that only goes
    // right on equality would miss it.
    for (std::int64_t v = 100; v < 108; ++v) tree.Insert(20, v);
    tree.Insert(30, 2);
    tree.Check();

    TQUVKeyPath first, last;
    IntKey k(20);
    ASSERT_TRUE(tree.Root()->FindByCondition(0, true, first, QUVConditionEqual, k.data()));
    ASSERT_TRUE(tree.Root()->FindByCondition(0, false, last, QUVConditionEqual, k.data()));
    EXPECT_EQ(tree.EntryAt(first), Entry(20, 100));
    EXPECT_EQ(tree.EntryAt(last), Entry(20, 107));
    EXPECT_NE(first.Levels[first.LevelCount - 1].PageNo, last.Levels[last.LevelCount - 1].PageNo);

    // Below every key: nothing is less, and the first at or above is the first entry.
    EXPECT_FALSE(Lookup(tree, QUVConditionLess, 1, true));
    EXPECT_EQ(Lookup(tree, QUVConditionGreaterOrEqual, 1, true), Entry(10, 1));
}

TEST(BTreeLookups, FindOfAnAbsentEntryLeavesThePathUnchanged) {
    TestPageManager pm(64);
    IntKeyRef keyRef;
    TestTree tree(pm, keyRef);
    for (std::int32_t k = 0; k < 20; ++k) tree.Insert(k, k);
    TQUVKeyPath path;
    // A made-up level marks the path. A failed Find must leave it as it is, with its depth and
    // current level.
    path.PushLevel(77, 3, 9);
    IntKey k(7);
    // Key 7 exists, but only with value 7, and key and value must both match. The value bytes are
    // a temporary that lives until the end of the full expression, long enough for the call.
    EXPECT_FALSE(tree.Root()->Find(0, k.data(), path, ValueBytes(8, 6).data()));
    EXPECT_EQ(path.LevelCount, 1);
    EXPECT_EQ(path.CurrentLevel, 1);
    EXPECT_EQ(path.Levels[0].PageNo, 77);
    path.Clear();
    ASSERT_TRUE(tree.Root()->Find(0, k.data(), path, ValueBytes(7, 6).data()));
    EXPECT_EQ(tree.EntryAt(path), Entry(7, 7));
}

// ---------------------------------------------------------------------------
// Integrity check and damaged pages

TEST(BTreeIntegrity, EachViolationOnASmallFixture) {
    struct Case {
        const char* name;
        std::int32_t code;
        // Writes pages 1.. below root page 0 (page numbers are handed out in order).
        std::function<void(TQUVPageManager&, TQUVBTreeKeyRef&)> build;
    };
    const auto root = [](TQUVPageManager& pm, TQUVBTreeKeyRef& ref, std::vector<RawEntry> children) {
        WriteRawPage(pm, ref, 0, true, false, -1, -1, children);
    };
    const auto leaf = [](TQUVPageManager& pm, TQUVBTreeKeyRef& ref, std::int32_t no, std::int32_t prev,
                         std::int32_t next, std::vector<RawEntry> entries) {
        WriteRawPage(pm, ref, no, false, true, prev, next, entries);
    };
    const Case cases[] = {
        {"leaf keys out of order", 20028,
         [&](TQUVPageManager& pm, TQUVBTreeKeyRef& ref) { WriteRawPage(pm, ref, 0, true, true, -1, -1, {{20, 1}, {10, 2}}); }},
        {"separators out of order", 20029,
         [&](TQUVPageManager& pm, TQUVBTreeKeyRef& ref) {
             // Three children are used because a node of two entries has no separators to check.
             // Here 20 follows 30.
             root(pm, ref, {{0, 1}, {30, 2}, {20, 3}});
             leaf(pm, ref, 1, -1, 2, {{10, 1}});
             leaf(pm, ref, 2, 1, 3, {{30, 2}});
             leaf(pm, ref, 3, 2, -1, {{40, 3}});
         }},
        {"last key above the next separator", 20030,
         [&](TQUVPageManager& pm, TQUVBTreeKeyRef& ref) {
             root(pm, ref, {{0, 1}, {20, 2}, {30, 3}});
             leaf(pm, ref, 1, -1, 2, {{10, 1}, {25, 2}});
             leaf(pm, ref, 2, 1, 3, {{26, 3}});
             leaf(pm, ref, 3, 2, -1, {{30, 4}});
         }},
        {"first key below its separator", 20031,
         [&](TQUVPageManager& pm, TQUVBTreeKeyRef& ref) {
             root(pm, ref, {{0, 1}, {20, 2}, {30, 3}});
             leaf(pm, ref, 1, -1, 2, {{10, 1}});
             leaf(pm, ref, 2, 1, 3, {{20, 2}});
             leaf(pm, ref, 3, 2, -1, {{28, 3}});
         }},
        {"equal keys across children out of value order", 20194,
         [&](TQUVPageManager& pm, TQUVBTreeKeyRef& ref) {
             // The keys are equal, so the values decide: page 2 ends in 1006 and page 3 goes back
             // to 1003.
             root(pm, ref, {{0, 1}, {20, 2}, {20, 3}});
             leaf(pm, ref, 1, -1, 2, {{20, 1005}});
             leaf(pm, ref, 2, 1, 3, {{20, 1006}});
             leaf(pm, ref, 3, 2, -1, {{20, 1003}});
         }},
        {"a page twice on one path", 20032,
         [&](TQUVPageManager& pm, TQUVBTreeKeyRef& ref) {
             root(pm, ref, {{0, 1}, {20, 2}});
             // The descent would go 0, 1, 1 and so on; finding page 1 already on the path is what
             // ends it.
             WriteRawPage(pm, ref, 1, false, false, -1, 2, {{0, 1}});  // its only child is itself
             leaf(pm, ref, 2, 1, -1, {{20, 1}});
         }},
        {"previous link not the previous child", 20033,
         [&](TQUVPageManager& pm, TQUVBTreeKeyRef& ref) {
             root(pm, ref, {{0, 1}, {20, 2}});
             leaf(pm, ref, 1, -1, 2, {{10, 1}});
             leaf(pm, ref, 2, 3, -1, {{20, 2}});
             leaf(pm, ref, 3, -1, -1, {{5, 2}});
         }},
        {"next link not the next child", 20034,
         [&](TQUVPageManager& pm, TQUVBTreeKeyRef& ref) {
             root(pm, ref, {{0, 1}, {20, 2}});
             leaf(pm, ref, 1, -1, 3, {{10, 1}});
             leaf(pm, ref, 2, 1, -1, {{20, 2}});
             leaf(pm, ref, 3, -1, -1, {{5, 2}});
         }},
        {"a root over one child", 20350,
         [&](TQUVPageManager& pm, TQUVBTreeKeyRef& ref) {
             // The keys and links are in order. The shape is refused, since a root left with one
             // child takes over that child's content.
             root(pm, ref, {{0, 1}});
             leaf(pm, ref, 1, -1, -1, {{10, 1}, {20, 2}});
         }},
        {"two nodes over one leaf", 20350,
         [&](TQUVPageManager& pm, TQUVBTreeKeyRef& ref) {
             root(pm, ref, {{0, 1}, {20, 2}});
             // Leaf 3 is reached once through page 1 and once through page 2. No single path holds
             // it twice, so looking for repeated pages on the path would not find it.
             WriteRawPage(pm, ref, 1, false, false, -1, 2, {{0, 3}});
             WriteRawPage(pm, ref, 2, false, false, 1, -1, {{20, 3}});
             leaf(pm, ref, 3, -1, -1, {{10, 1}, {20, 2}});
         }},
    };
    for (const auto& c : cases) {
        TestPageManager pm(64);
        IntKeyRef keyRef;
        for (int i = 0; i < 4; ++i) NewRawPage(pm, keyRef);
        c.build(pm, keyRef);
        TQUVKeyPath path;
        const auto e = CatchEngineError([&] {
            TQUVBTreePage::Load(pm, keyRef, 0, 0, TQUVBTreePageRole::Root)->CheckIntegrity(0, path);
        });
        EXPECT_EQ(e.NativeError, c.code) << c.name << ": " << e.Message;
    }
}

TEST(BTreeIntegrity, NodeOfTwoEntriesHasNoSeparatorsToCheck) {
    TestPageManager pm(64);
    IntKeyRef keyRef;
    for (int i = 0; i < 3; ++i) NewRawPage(pm, keyRef);
    WriteRawPage(pm, keyRef, 0, true, false, -1, -1, {{0, 1}, {20, 2}});
    WriteRawPage(pm, keyRef, 1, false, true, -1, 2, {{10, 1}, {25, 2}});  // 25 lies above separator 20
    WriteRawPage(pm, keyRef, 2, false, true, 1, -1, {{30, 3}});
    TQUVKeyPath path;
    // Leaf 1 ends in 25 above separator 20, as in the case with code 20030. The root there has
    // three entries; with two the check passes.
    EXPECT_NO_THROW(TQUVBTreePage::Load(pm, keyRef, 0, 0, TQUVBTreePageRole::Root)->CheckIntegrity(0, path));
}

TEST(BTreeIntegrity, DamagedPageHeadersAreRefusedWhenLoaded) {
    struct Case {
        const char* name;
        std::function<void(TQUVBTreePage&)> damage;
    };
    const Case cases[] = {
        {"key size of another tree", [](TQUVBTreePage& p) { p.SetKeySize(5); }},
        {"more entries than fit", [](TQUVBTreePage& p) { p.SetEntryCount(5); }},
        {"entry references", [](TQUVBTreePage& p) { p.SetHasEntryRefs(1); }},
        {"extra header", [](TQUVBTreePage& p) { p.SetExtraHeaderSize(2); }},
        {"leaf flag out of range", [](TQUVBTreePage& p) { p.SetIsLeaf(2); }},
        {"empty leaf below the root", [](TQUVBTreePage& p) { p.SetEntryCount(0); }},
        {"root flag below the root", [](TQUVBTreePage& p) { p.SetIsRoot(1); }},
        {"linked to itself", [](TQUVBTreePage& p) { p.SetNextPageNo(p.GetPageNo()); }},
    };
    for (const auto& c : cases) {
        TestPageManager pm(64);  // leaves of 4 entries
        IntKeyRef keyRef;
        TestTree tree(pm, keyRef);
        for (std::int32_t k = 0; k < 6; ++k) tree.Insert(k, k);
        // Six keys make two leaves, and key 5 lies in the second. The walk, the insert and the
        // delete therefore all have to load the damaged child.
        const std::int32_t child = tree.Root()->ChildAt(1);
        c.damage(*tree.Page(child));
        for (const auto& op : std::vector<std::function<void()>>{
                 [&] { tree.Walk(); },
                 [&] { tree.Insert(5, 99); },
                 [&] { tree.Delete(5, 5); },
             })
            EXPECT_EQ(EngineErrorCode(op), QUVBTreeCorruptPageCode) << c.name;
    }
}

TEST(BTreeIntegrity, CyclesInDamagedTreesEndInAnError) {
    TestPageManager pm(64);
    IntKeyRef keyRef;
    for (int i = 0; i < 3; ++i) NewRawPage(pm, keyRef);
    WriteRawPage(pm, keyRef, 0, true, false, -1, -1, {{0, 1}, {20, 2}});
    WriteRawPage(pm, keyRef, 1, false, false, -1, 2, {{0, 1}});  // a node whose only child is itself
    WriteRawPage(pm, keyRef, 2, false, true, 1, -1, {{20, 2}});
    auto root = TQUVBTreePage::Load(pm, keyRef, 0, 0, TQUVBTreePageRole::Root);
    // Page 1 leads only to itself, so a descent needs an end of its own. The insert adds a level
    // to its path at each step until none is left, while Drop and GetFirstKey, which are given no
    // path, report a corrupt page.
    EXPECT_EQ(EngineErrorCode([&] { root->Drop(0, false); }), QUVBTreeCorruptPageCode);
    IntKey k(10);
    TQUVKeyPath path;
    EXPECT_EQ(EngineErrorCode([&] { root->Insert(0, k.data(), path, ValueBytes(1, 6).data()); }),
              QUVBTreeKeyPathFullCode);
    std::vector<std::uint8_t> first(4);
    EXPECT_EQ(EngineErrorCode([&] { root->GetFirstKey(0, first.data()); }), QUVBTreeCorruptPageCode);
}

// ---------------------------------------------------------------------------
// Random operations against an ordered model

// Every key of a subtree lies between its separator and the next one; the
// integrity check leaves the first separator of a node to this test.
bool SeparatorsBound(TestTree& tree, std::int32_t pageNo, std::int32_t low, std::int32_t high) {
    auto page = tree.Page(pageNo);
    const std::int32_t count = page->GetEntryCount();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t key = rtl::LoadI32(page->KeyAt(i));
        if (page->GetIsLeaf() == 1) {
            if (key < low || key > high) return false;
            continue;
        }
        // Both bounds are inclusive, as a run of equal keys may cross from one child to the next.
        // The first separator is passed over, because it may be all zero and says nothing about
        // its child.
        if (i > 0 && (key < low || key > high)) return false;
        // Separators 0, 20 and 40 under bounds 10 and 50 give the children the ranges 10 to 20, 20
        // to 40 and 40 to 50.
        const std::int32_t childLow = i == 0 ? low : key;
        const std::int32_t childHigh = i + 1 < count ? rtl::LoadI32(page->KeyAt(i + 1)) : high;
        if (!SeparatorsBound(tree, page->ChildAt(i), childLow, childHigh)) return false;
    }
    return true;
}

struct ModelConfig {
    const char* name;
    std::uint16_t pageSize, headerSize;
    std::int32_t keySize;
    std::uint16_t valueSize;
    std::int32_t keyRange;
    std::int32_t operations;
};

// Test names and failure messages show the configuration by name, not as raw bytes.
void PrintTo(const ModelConfig& cfg, std::ostream* os) { *os << cfg.name; }

class BTreeModel : public ::testing::TestWithParam<ModelConfig> {};

// Each step makes the same change to tree and model, or tries a delete that must fail, and then
// compares the two: structure first, then one lookup by condition, one exact find and, at
// intervals, the whole sequence. The seed is fixed, so a failing step number comes back on the
// next run.
TEST_P(BTreeModel, RandomInsertsDeletesAndLookupsMatchAnOrderedSet) {
    const ModelConfig cfg = GetParam();
    TestPageManager pm(cfg.pageSize, cfg.headerSize);
    IntKeyRef keyRef(cfg.keySize, cfg.valueSize);
    keyRef.CheckKeyFits(pm.PageDataSize);
    TestTree tree(pm, keyRef);
    Model model(EntryOrder{cfg.valueSize});
    std::mt19937 gen(12345);
    auto rnd = [&](std::int32_t n) { return static_cast<std::int32_t>(gen() % static_cast<std::uint32_t>(n)); };
    std::int64_t nextValue = 1;
    auto randomEntry = [&] {
        auto it = model.begin();
        std::advance(it, rnd(static_cast<std::int32_t>(model.size())));
        return *it;
    };

    for (std::int32_t step = 0; step < cfg.operations; ++step) {
        // Grow for the first half, shrink to nothing in the second.
        const bool growing = step < cfg.operations / 2;
        // While growing, 65 of 100 draws insert and 30 delete; while shrinking, 25 insert and 70
        // delete. The other five try an absent entry. An empty model forces an insert, which also
        // keeps randomEntry from dividing by a size of 0.
        const std::int32_t r = rnd(100);
        if (model.empty() || (growing ? r < 65 : r < 25)) {
            // Each insert takes a new value, so no entry repeats, and a set can stand for the tree
            // even when keys are equal.
            const Entry e{rnd(cfg.keyRange), nextValue++};
            tree.Insert(e.first, e.second);
            model.insert(e);
        } else if (r < 95) {
            const Entry e = randomEntry();
            ASSERT_TRUE(tree.Delete(e.first, e.second)) << "step " << step;
            model.erase(e);
        } else {
            // The value nextValue + 1 has not been handed out yet, so nothing may be deleted even
            // when the key exists.
            ASSERT_FALSE(tree.Delete(rnd(cfg.keyRange), nextValue + 1)) << "step " << step;
        }
        ASSERT_NO_THROW(tree.Check()) << "step " << step;
        // Check does not cover the first separator of a node, so the bounds are tested separately,
        // from the root with the widest range.
        ASSERT_TRUE(SeparatorsBound(tree, tree.rootNo, INT32_MIN, INT32_MAX)) << "step " << step;

        const std::uint8_t condition = static_cast<std::uint8_t>(rnd(6));
        // The draw runs from -1 to keyRange, so one key below and one above the stored range are
        // asked for as well.
        const std::int32_t key = rnd(cfg.keyRange + 2) - 1;
        const bool first = rnd(2) == 0;
        ASSERT_EQ(Lookup(tree, condition, key, first), Oracle(model, condition, key, first))
            << "step " << step << " condition " << int(condition) << " key " << key;
        if (!model.empty()) {
            const Entry e = randomEntry();
            TQUVKeyPath path;
            IntKey k(e.first, keyRef.KeySize);
            ASSERT_TRUE(tree.Root()->Find(0, k.data(), path, ValueBytes(e.second, keyRef.ValueSize).data()));
            ASSERT_EQ(tree.EntryAt(path), e);
        }
        // A full walk reads the whole tree, so it runs only at steps 0, 97, 194 and so on, and
        // after the last step.
        if (step % 97 == 0 || step == cfg.operations - 1) {
            ASSERT_EQ(tree.Walk(), std::vector<Entry>(model.begin(), model.end())) << "step " << step;
        }
        tree.Commit();
    }
    // Shrinking need not reach zero by the last step, so the rest is deleted here from the
    // smallest entry up.
    while (!model.empty()) {
        const Entry e = *model.begin();
        ASSERT_TRUE(tree.Delete(e.first, e.second));
        model.erase(e);
    }
    tree.Check();
    tree.Commit();
    EXPECT_EQ(pm.PageCount, 1) << "every page but the root is freed";
}

// The sizes put leaves at different limits: 18 + 5 x 6 fills 48 bytes exactly, four entries of 10
// leave 6 of 64 bytes over, and four of 19 leave 2 of 96. The last one has the 4056 data bytes of
// a disk page. The names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Configurations, BTreeModel,
    ::testing::Values(ModelConfig{"ExactlyFullSixByteLeaves", 48, 0, 4, 2, 60, 4000},
                      ModelConfig{"RecordReferences", 64, 0, 4, 6, 200, 4000},
                      ModelConfig{"WideKeys", 96, 0, 13, 6, 30, 3000},
                      ModelConfig{"DiskPagesSixByteEntries", 4096, 40, 4, 2, 1000000, 3000}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
