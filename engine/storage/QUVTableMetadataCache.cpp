/*
 * Hands out a table's expanded metadata while its stored form is unchanged: Store fills the
 * table's slot, and Find compares algorithm, size and stored bytes in full before it lends the
 * contents.
 */
#include "QUVTableMetadataCache.h"

#include <utility>

const std::vector<std::uint8_t>* TQUVTableMetadataCache::Find(std::int32_t tableId, std::uint8_t algorithm,
                                                              std::int32_t originalSize,
                                                              const std::vector<std::uint8_t>& stored) const {
    const auto it = entries_.find(tableId);
    if (it == entries_.end()) return nullptr;
    const TEntry& entry = it->second;
    if (entry.Algorithm != algorithm || entry.OriginalSize != originalSize || entry.Stored != stored) return nullptr;
    // Points into the map's node: it outlives the adding of other tables, but a Forget of this
    // table ends it and a Store changes what it shows.
    return &entry.Contents;
}

const std::vector<std::uint8_t>& TQUVTableMetadataCache::Store(std::int32_t tableId, std::uint8_t algorithm,
                                                               std::int32_t originalSize,
                                                               std::vector<std::uint8_t> stored,
                                                               std::vector<std::uint8_t> contents) {
    TEntry& entry = entries_[tableId];
    entry = TEntry{algorithm, originalSize, std::move(stored), std::move(contents)};
    return entry.Contents;
}
