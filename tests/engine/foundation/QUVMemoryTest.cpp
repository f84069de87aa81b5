#include <gtest/gtest.h>

#include <cstring>

#include "EngineError.h"
#include "LittleEndian.h"
#include "OSMemory.h"
#include "QUVExcept.h"
#include "QUVMemory.h"

namespace {

std::uint8_t MethodOf(const void* p) { return rtl::LoadU8(static_cast<const std::uint8_t*>(p) - 5); }

} // namespace

TEST(QUVMemory, BlockLayoutAndMethodBoundaries) {
    struct Case {
        std::int64_t userSize;
        std::uint8_t method;
    };
    const Case cases[] = {{1, gmmHeap},         {713, gmmHeap},           {714, gmmGlobal},
                          {64487, gmmGlobal},   {64488, gmmHeap},         {1048563, gmmHeap},
                          {1048564, gmmGlobal}, {3 * 1048576, gmmGlobal}};
    TQUVMemoryManager m;
    for (const auto& c : cases) {
        void* p = m.Allocate(c.userSize);
        EXPECT_EQ(c.method, MethodOf(p)) << c.userSize;
        EXPECT_EQ(c.userSize, m.GetBlockSize(p));
        EXPECT_EQ(c.userSize, rtl::LoadI32(static_cast<std::uint8_t*>(p) - 9));
        EXPECT_EQ(QUVMemHeadSignature, rtl::LoadU32(static_cast<std::uint8_t*>(p) - 4));
        EXPECT_EQ(QUVMemTailSignature, rtl::LoadU32(p, static_cast<std::size_t>(c.userSize)));
        EXPECT_EQ(c.userSize, m.AllocatedSize());
        m.Release(p);
        EXPECT_EQ(nullptr, p);
        EXPECT_EQ(0, m.AllocatedSize());
    }
}

TEST(QUVMemory, EveryMethodIsReleasedByItsOwnWay) {
    TQUVMemoryManager m;
    for (std::uint8_t method : {gmmHeap, gmmVirtual, gmmGlobal}) {
        void* p = m.AllocateByMethod(100, method);
        std::memset(p, 0xAB, 100);
        EXPECT_EQ(method, MethodOf(p));
        m.Release(p);
    }
    EXPECT_EQ(0, m.AllocatedSize());
    auto e = CatchEngineError([&] { m.AllocateByMethod(10, 7); });
    EXPECT_EQ(30015, e.NativeError);
    EXPECT_NE(std::string::npos, e.Message.find("Unknown GetMem method type: 7 - Native error: 30340"));
    EXPECT_EQ(0, m.AllocatedSize());
}

TEST(QUVMemory, SizeErrors) {
    TQUVMemoryManager m;
    EXPECT_EQ(30286, CatchEngineError([&] { m.Allocate(0); }).NativeError);
    EXPECT_EQ(0, m.GetBlockSize(nullptr));
    // Sizes the 32-bit header cannot hold fail and allocate nothing.
    EXPECT_EQ(30015, CatchEngineError([&] { m.Allocate(-5); }).NativeError);
    EXPECT_EQ(30015, CatchEngineError([&] { m.Allocate(std::int64_t(1) << 31); }).NativeError);
    EXPECT_EQ(0, m.AllocatedSize());
}

TEST(QUVMemory, LimitIsEnforced) {
    TQUVMemoryManager m;
    m.MemoryLimit = 100;
    void* p = m.Allocate(60);
    auto e = CatchEngineError([&] { m.Allocate(41); });
    EXPECT_EQ(30004, e.NativeError);
    EXPECT_EQ("Memory limit exceeded (Limit = 100 bytes) - Native error: 30004", e.Message);
    void* q = m.Allocate(40);
    m.Release(p);
    m.Release(q);
}

TEST(QUVMemory, TailOverrunDetectedAndBlockStillFreed) {
    TQUVMemoryManager m;
    void* keep = m.Allocate(5);
    void* p = m.Allocate(16);
    static_cast<std::uint8_t*>(p)[16] ^= 0xFF;  // one byte past the end
    auto e = CatchEngineError([&] { m.Release(p); });
    EXPECT_EQ(30137, e.NativeError);
    EXPECT_EQ("Memory overrun detected - Native error: 30137", e.Message);
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(5, m.AllocatedSize());
    m.Release(keep);
}

TEST(QUVMemory, WrongHeadGuardRefusedAndNothingFreed) {
    TQUVMemoryManager m;
    void* p = m.Allocate(32);
    auto* head = static_cast<std::uint8_t*>(p) - 4;
    head[0] ^= 1;
    void* bad = p;
    EXPECT_EQ(30001, CatchEngineError([&] { m.Release(bad); }).NativeError);
    EXPECT_EQ(p, bad);
    auto e = CatchEngineError([&] { m.Reallocate(bad, 64); });
    EXPECT_EQ(30014, e.NativeError);
    EXPECT_NE(std::string::npos, e.Message.find("Invalid pointer - Native error: 30002"));
    EXPECT_EQ(p, bad);
    EXPECT_EQ(30005, CatchEngineError([&] { m.GetBlockSize(bad); }).NativeError);
    EXPECT_EQ(32, m.AllocatedSize());
    head[0] ^= 1;
    m.Release(p);
}

TEST(QUVMemory, ReallocateMovesAndFills) {
    TQUVMemoryManager m;
    void* p = m.Allocate(8);
    std::memcpy(p, "ABCDEFGH", 8);
    void* before = p;
    m.Reallocate(p, 4);
    EXPECT_NE(before, p);  // always moves
    EXPECT_EQ(0, std::memcmp(p, "ABCD", 4));
    m.ReallocateZeroed(p, 20);
    EXPECT_EQ(0, std::memcmp(p, "ABCD", 4));
    for (int i = 4; i < 20; ++i) EXPECT_EQ(0, static_cast<std::uint8_t*>(p)[i]);
    EXPECT_EQ(20, m.AllocatedSize());
    m.Release(p);
}

TEST(QUVMemory, ReallocateOfOverrunBlockKeepsTheNewBlock) {
    TQUVMemoryManager m;
    void* p = m.Allocate(4);
    std::memcpy(p, "WXYZ", 4);
    static_cast<std::uint8_t*>(p)[4] ^= 0xFF;
    auto e = CatchEngineError([&] { m.Reallocate(p, 8); });
    EXPECT_EQ(30014, e.NativeError);
    EXPECT_NE(std::string::npos, e.Message.find("Memory overrun detected"));
    ASSERT_NE(nullptr, p);  // never left pointing at the freed block
    EXPECT_EQ(8, m.GetBlockSize(p));
    EXPECT_EQ(0, std::memcmp(p, "WXYZ", 4));
    m.Release(p);
    EXPECT_EQ(0, m.AllocatedSize());
}

TEST(QUVMemory, AvailableMemoryFollowsSourceAndLimit) {
    TQUVMemoryManager m;
    os::SetAvailableMemorySource([] { return std::int64_t(1) << 30; });
    EXPECT_EQ(std::int64_t(1) << 30, m.AvailableMemory());
    EXPECT_EQ(std::int64_t(1) << 30, m.AvailablePhysical);
    os::SetAvailableMemorySource([] { return std::int64_t(64) << 30; });
    EXPECT_EQ(0xFFFFFFFFLL, m.AvailableMemory());  // a 32-bit count
    m.MemoryLimit = 1000;
    EXPECT_EQ(1000, m.AvailableMemory());
    os::SetAvailableMemorySource({});
}

TEST(QUVMemory, HolderReleasesOnceAndGlobalCounts) {
    const std::int64_t before = QUVMemoryManager.AllocatedSize();
    {
        TQUVMemoryHolder h(100, true);
        EXPECT_EQ(0, h.get()[99]);
        EXPECT_EQ(before + 100, QUVMemoryManager.AllocatedSize());
        h.resize(200, true);
        EXPECT_EQ(200, h.size());
    }
    EXPECT_EQ(before, QUVMemoryManager.AllocatedSize());
}

TEST(MoveOverlapSafe, ShiftsWithoutSmearing) {
    for (int d : {1, 2, 3, 5, -1, -3, -5}) {
        std::uint8_t buf[32];
        for (int i = 0; i < 32; ++i) buf[i] = static_cast<std::uint8_t>(i);
        MoveOverlapSafe(buf + 10, buf + 10 + d, 10);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(10 + i, buf[10 + d + i]) << d;
    }
}
