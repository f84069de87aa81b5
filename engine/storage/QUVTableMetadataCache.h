// The expanded metadata of the tables of a database file, kept by its
// database data so that opening a table whose stored metadata is unchanged
// skips the decompression. An entry answers only for the very stored bytes
// it was expanded from: a change made by any session or process changes
// those bytes, and the next open expands them again and replaces the entry.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

class TQUVTableMetadataCache {
public:
    // The contents expanded from exactly these stored bytes of the table, or nullptr.
    const std::vector<std::uint8_t>* Find(std::int32_t tableId, std::uint8_t algorithm, std::int32_t originalSize,
                                          const std::vector<std::uint8_t>& stored) const;
    // Keeps `contents` as the expansion of `stored` for the table, in place of any earlier entry.
    const std::vector<std::uint8_t>& Store(std::int32_t tableId, std::uint8_t algorithm, std::int32_t originalSize,
                                           std::vector<std::uint8_t> stored, std::vector<std::uint8_t> contents);
    // A dropped table's entry goes with it.
    void Forget(std::int32_t tableId) { entries_.erase(tableId); }

private:
    struct TEntry {
        std::uint8_t Algorithm = 0;
        std::int32_t OriginalSize = 0;
        std::vector<std::uint8_t> Stored;
        std::vector<std::uint8_t> Contents;
    };
    std::unordered_map<std::int32_t, TEntry> entries_;
};
