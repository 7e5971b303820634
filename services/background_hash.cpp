#include "services/background_hash.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

BackgroundHash::~BackgroundHash() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

bool BackgroundHash::Begin() {
    if (!worker_.joinable()) {
        try {
            for (Block& block : blocks_) block.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(kBlockBytes);
            worker_ = std::thread(&BackgroundHash::Work, this);
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::system_error&) {
            return false;
        }
    }
    Abandon();
    return true;
}

void BackgroundHash::Add(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        Block& block = blocks_[published_ % kBlocks];
        const std::size_t n = std::min(size, kBlockBytes - block.used);
        std::memcpy(block.bytes.get() + block.used, data, n);
        block.used += n;
        data += n;
        size -= n;
        if (block.used == kBlockBytes) Publish();
    }
}

void BackgroundHash::Publish() {
    {
        std::unique_lock lock(mutex_);
        ++published_;
        // The next block to fill must not be one the worker still has to hash.
        changed_.notify_all();
        changed_.wait(lock, [this] { return published_ - hashed_ < kBlocks; });
    }
    blocks_[published_ % kBlocks].used = 0;
}

const certstore::ContentHash& BackgroundHash::Finish() {
    if (blocks_[published_ % kBlocks].used > 0) Publish();
    WaitIdle();
    return hash_;
}

void BackgroundHash::Abandon() {
    WaitIdle();
    blocks_[published_ % kBlocks].used = 0;
    hash_.Restart();
}

void BackgroundHash::WaitIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return hashed_ == published_; });
}

void BackgroundHash::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || hashed_ < published_; });
        if (hashed_ == published_) return;  // stopping, and nothing left
        const Block& block = blocks_[hashed_ % kBlocks];
        lock.unlock();
        hash_.Update(block.bytes.get(), block.used);
        lock.lock();
        ++hashed_;
        changed_.notify_all();
    }
}
